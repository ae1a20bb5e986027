#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "containers/any_map.h"
#include "containers/matrix.h"
#include "utils/korva_exception.h"
#include "utils/regular_file.h"

namespace KORVA {
namespace WEIGHTS {

// Names of the metadata records of a weight file.
inline const std::string SampleRateKey = "SampleRate";
inline const std::string FrameLengthKey = "FrameLength";
inline const std::string VersionKey = "Version";

struct WeightInfo {
  int32_t frameDurationMs;
  int32_t sampleRate;
};

// The most bytes of one weight file, measured when it is opened, before any
// of it is read: 64 MiB, as much as a session may take beyond its weights.
// The values read from a file never take more than the file's bytes, so this
// bounds them; a sensible model is far smaller (the demo model: 3.5 MiB).
constexpr uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

// The most records one weight file may hold, and the most elements that its
// lists (codes 5 and 6) may hold together. Sensible models have a few dozen
// of each; the limits bound what the store's bookkeeping can cost beside the
// values themselves.
constexpr uint32_t kMaxRecords = 65536;
constexpr uint32_t kMaxListElements = 65536;

// Binary stream over a weight file. A file over the byte limit above fails at
// once. Besides the plain reads it knows how many bytes are left, so that a
// declared length the file cannot hold is taken as a cut record instead of an
// allocation of that size, and it counts records and list elements against
// the limits above.
class WeightStream {
 public:
  WeightStream(int32_t mode, const std::string& path);
  ~WeightStream();

  WeightStream& read(std::string& value);
  WeightStream& read(CONTAINERS::Matrix& value);
  WeightStream& read(std::vector<float>& value);
  WeightStream& read(void* fourBytes);
  // Reads a count of elements that each need at least `minElementBytes` in
  // the file; a count the rest of the file cannot hold ends the stream.
  WeightStream& readCount(uint32_t& count, uint64_t minElementBytes);
  // The same for the element count of a list; a count beyond what the file's
  // lists may still hold refuses the file.
  WeightStream& readListCount(uint32_t& count, uint64_t minElementBytes);
  // Counts one more record, whose name has been read; past the limit the
  // file is refused.
  WeightStream& startRecord();

  bool good() const;
  bool eof() const;
  // Why the file was refused (it then fails like a broken file); empty when
  // it was not.
  const std::string& refusal() const { return refused; }

 private:
  bool readBytes(void* to, size_t bytes);
  bool fits(uint64_t bytes);
  void refuse(const std::string& reason);

  int32_t mode;
  std::ofstream output;
  UTILS::RegularFile input;
  std::string path;
  bool ended = false;   // a read found fewer bytes than it asked for
  bool failed = false;  // a read failed, at the end or otherwise
  uint32_t records = 0;
  uint64_t listElements = 0;
  std::string refused;
};

// One loaded weight file: its named values, read only after the load.
class Weight : public CONTAINERS::AnyMap {
 public:
  bool load(const char* path);
  bool readValue(const std::string& name, uint32_t code, WeightStream& stream);

  template <typename T>
  T& getReference(const std::string& name) const {
    std::shared_ptr<T> value = get<T>(name);
    if (!value) KORVA_THROW_AT("ERROR DATA With Key: " + name + "doesn't exists", 89);
    return *value;
  }

  WeightInfo getWeightInfo() const;
  std::string getWeightVersion() const;

  std::string status;
};

// A registered model: the (possibly shared) weight and the model's settings,
// which also cache the objects that its cleaners derive ("GEN_" names).
using Model = std::pair<std::shared_ptr<Weight>, CONTAINERS::AnyMap>;

}  // namespace WEIGHTS

}  // namespace KORVA
