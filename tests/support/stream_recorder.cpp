/*
 * Swaps itself in as the stream's buffer on construction and puts the old one back on destruction.
 * Writes collect in pending. sync, which a flush calls, moves pending into recorded followed by
 * the flush mark, so a flush with nothing pending adds nothing.
 */
#include "support/stream_recorder.h"

namespace qeltest {

StreamRecorder::StreamRecorder(std::ostream& stream) : stream(stream), saved(stream.rdbuf(this)) {}

StreamRecorder::~StreamRecorder() { stream.rdbuf(saved); }

StreamRecorder::int_type StreamRecorder::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) pending += traits_type::to_char_type(c);
  return traits_type::not_eof(c);
}

std::streamsize StreamRecorder::xsputn(const char* s, std::streamsize n) {
  pending.append(s, static_cast<size_t>(n));
  return n;
}

int StreamRecorder::sync() {
  if (!pending.empty()) {
    recorded += pending;
    recorded += kFlushMark;
    pending.clear();
  }
  return 0;
}

std::string flushedLine(const std::string& text) { return text + "\n" + StreamRecorder::kFlushMark; }

}  // namespace qeltest
