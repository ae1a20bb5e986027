#include "weights/weight.h"

#include <iostream>

#include "utils/printable_text.h"

namespace KORVA {
namespace WEIGHTS {

WeightStream::WeightStream(int32_t mode, const std::string& path) : mode(mode), path(path) {
  if (mode == 1) {
    output.open(path, std::ios::binary);
    return;
  }
  // A file that cannot be opened or is no regular file fails the first read
  // without reaching an end, as a broken file does; only the second has a
  // reason to give.
  failed = !input.open(path, UTILS::RegularFile::Mode::Binary);
  if (input.notRegular()) refuse("is not a regular file");
  if (!failed && input.size() > kMaxFileBytes) {
    refuse("takes " + std::to_string(input.size()) + " bytes, more than the " + std::to_string(kMaxFileBytes) +
           " bytes (64 MiB) one weight file may take");
  }
}

WeightStream::~WeightStream() {
  if (mode == 1) output.close();
}

bool WeightStream::good() const { return mode == 1 ? output.good() : !ended && !failed; }

bool WeightStream::eof() const { return ended; }

bool WeightStream::readBytes(void* to, size_t bytes) {
  if (!good() || bytes == 0) return good();
  if (input.read(to, bytes) < bytes) {
    failed = true;
    ended = !input.failed();
  }
  return good();
}

// A declared size beyond the end of the file is a cut record: the stream ends
// as a short read would end it, and nothing of that size is allocated.
bool WeightStream::fits(uint64_t bytes) {
  if (bytes <= input.remaining()) return true;
  ended = failed = true;
  return false;
}

// A refused file stops here: the stream fails without reaching an end, so
// the loader takes it as broken.
void WeightStream::refuse(const std::string& reason) {
  refused = "the weight file " + path + " " + reason;
  failed = true;
}

WeightStream& WeightStream::read(void* fourBytes) {
  readBytes(fourBytes, 4);
  return *this;
}

WeightStream& WeightStream::readCount(uint32_t& count, uint64_t minElementBytes) {
  count = 0;
  if (!readBytes(&count, 4)) return *this;
  fits(static_cast<uint64_t>(count) * minElementBytes);
  return *this;
}

WeightStream& WeightStream::readListCount(uint32_t& count, uint64_t minElementBytes) {
  if (!readCount(count, minElementBytes).good()) return *this;
  listElements += count;
  if (listElements > kMaxListElements) {
    refuse("holds more than " + std::to_string(kMaxListElements) +
           " list elements, the most the lists of one weight file may hold together");
  }
  return *this;
}

WeightStream& WeightStream::startRecord() {
  if (++records > kMaxRecords) {
    refuse("holds more than " + std::to_string(kMaxRecords) + " records, the most one weight file may hold");
  }
  return *this;
}

WeightStream& WeightStream::read(std::string& value) {
  uint32_t length = 0;
  if (!readCount(length, 1).good()) return *this;
  value.assign(length, '\0');
  readBytes(value.data(), value.size());
  return *this;
}

WeightStream& WeightStream::read(std::vector<float>& value) {
  uint32_t count = 0;
  if (!readCount(count, sizeof(float)).good()) return *this;
  value.assign(count, 0.0f);
  readBytes(value.data(), value.size() * sizeof(float));
  return *this;
}

WeightStream& WeightStream::read(CONTAINERS::Matrix& value) {
  uint32_t rows = 0;
  uint32_t cols = 0;
  readBytes(&rows, 4);
  if (!readBytes(&cols, 4)) return *this;
  // rows x cols must fit in 32 bits and in the rest of the file; otherwise
  // the record is cut, so no Matrix ever holds fewer than rows x cols values.
  uint64_t elements = static_cast<uint64_t>(rows) * cols;
  if (elements > UINT32_MAX) {
    fits(UINT64_MAX);
    return *this;
  }
  if (!fits(elements * sizeof(float))) return *this;
  std::vector<float> data(elements);
  readBytes(data.data(), data.size() * sizeof(float));
  value.data = std::move(data);
  value.rows = rows;
  value.cols = cols;
  return *this;
}

bool Weight::readValue(const std::string& name, uint32_t code, WeightStream& stream) {
  switch (code) {
    case 0: {
      float v = 0.0f;
      if (!stream.read(&v).good()) return false;
      add(name, std::move(v));
      return true;
    }
    case 1: {
      int32_t v = 0;
      if (!stream.read(&v).good()) return false;
      add<int>(name, static_cast<int>(v));
      return true;
    }
    case 2: {
      std::string v;
      if (!stream.read(v).good()) return false;
      add(name, std::move(v));
      return true;
    }
    case 3: {
      std::vector<float> v;
      if (!stream.read(v).good()) return false;
      add(name, std::move(v));
      return true;
    }
    case 4: {
      CONTAINERS::Matrix v;
      if (!stream.read(v).good()) return false;
      add(name, std::move(v));
      return true;
    }
    case 5: {
      uint32_t count = 0;
      if (!stream.readListCount(count, sizeof(uint32_t)).good()) return false;
      std::vector<std::vector<float>> v(count);
      for (auto& element : v) {
        if (!stream.read(element).good()) return false;
      }
      add(name, std::move(v));
      return true;
    }
    case 6: {
      uint32_t count = 0;
      if (!stream.readListCount(count, 2 * sizeof(uint32_t)).good()) return false;
      std::vector<CONTAINERS::Matrix> v(count);
      for (auto& element : v) {
        if (!stream.read(element).good()) return false;
      }
      add(name, std::move(v));
      return true;
    }
    default:
      return false;
  }
}

bool Weight::load(const char* path) {
  WeightStream stream(0, path ? path : "");
  while (!stream.eof()) {
    std::string name;
    if (!stream.read(name).good()) {
      if (stream.eof()) continue;
      if (!stream.refusal().empty()) std::cerr << UTILS::printableText(stream.refusal()) << std::endl;
      clear();
      status = "Corrupted weight file!";
      return false;
    }
    uint32_t code = 0;
    if (stream.startRecord().read(&code).good()) readValue(name, code, stream);
  }
  if (empty()) std::cout << "Warning Nothing added from weight" << std::endl;
  status.clear();
  return true;
}

WeightInfo Weight::getWeightInfo() const {
  std::shared_ptr<int> sampleRate = get<int>(SampleRateKey);
  std::shared_ptr<int> frameLength = get<int>(FrameLengthKey);
  bool known = sampleRate && frameLength &&
               (*sampleRate == 8000 || *sampleRate == 16000 || *sampleRate == 32000);
  // Computed wide, so a huge FrameLength cannot wrap into an accepted duration.
  int64_t duration = known ? static_cast<int64_t>(*frameLength) * 1000 / *sampleRate : 0;
  bool accepted = known && (duration == 10 || duration == 15 || duration == 20 ||
                            duration == 30 || duration == 32 || duration == 40);
  if (!accepted) KORVA_THROW_AT("there are no needing Weight information in Weight ", 221);
  return {static_cast<int32_t>(duration), *sampleRate};
}

std::string Weight::getWeightVersion() const {
  std::shared_ptr<std::string> version = get<std::string>(VersionKey);
  if (!version) KORVA_THROW_AT("there are no Weight version in Weight ", 230);
  return *version;
}

}  // namespace WEIGHTS
}  // namespace KORVA
