#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace qeltest {

// Takes the place of a C++ stream's buffer while it lives and records what
// is written to it, marking every flush that pushes text out with
// kFlushMark. The library ends some texts without a flush on purpose; this
// is how a test sees the difference. A flush with nothing pending leaves no
// mark.
class StreamRecorder : private std::streambuf {
 public:
  static constexpr const char* kFlushMark = "<flush>";

  explicit StreamRecorder(std::ostream& stream);
  ~StreamRecorder() override;
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  // Everything so far, with the marks; text not yet flushed comes last,
  // without a mark.
  std::string text() const { return recorded + pending; }

 private:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

  std::ostream& stream;
  std::streambuf* saved;
  std::string recorded;
  std::string pending;
};

// "text\n" followed by a flush mark: a line ended as std::endl ends it.
std::string flushedLine(const std::string& text);

}  // namespace qeltest
