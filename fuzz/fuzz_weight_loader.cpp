// The weight-file loader on arbitrary bytes. A second reading of the records,
// written here from the file format and its documented limits alone, must
// agree with what the store holds: the first record of each name, every
// record up to the first cut one, nothing else; or, for a file over the
// limits, nothing at all and a failed load.

#include <cstring>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "utils/korva_exception.h"
#include "weights/weight.h"

namespace {

using KORVA::CONTAINERS::Matrix;
using Value = std::variant<float, int, std::string, std::vector<float>, Matrix, std::vector<std::vector<float>>,
                           std::vector<Matrix>>;

// The most bytes of a file (beyond libFuzzer's usual input sizes, kept for a
// run given larger ones), the most records of a file, and the most elements
// of its lists together.
constexpr uint64_t kMaxFileBytes = 64 * 1024 * 1024;
constexpr uint32_t kMaxRecords = 65536;
constexpr uint64_t kMaxListElements = 65536;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data(data), left(size) {}
  bool u32(uint32_t& v) { return take(&v, 4); }
  bool take(void* to, uint64_t n) {
    if (n > left) return false;
    if (n > 0) std::memcpy(to, data, n);
    data += n;
    left -= n;
    return true;
  }
  bool text(std::string& v, uint32_t n) {
    if (n > left) return false;
    v.resize(n);
    return take(v.data(), n);
  }
  bool floats(std::vector<float>& v) {
    uint32_t n;
    if (!u32(n) || uint64_t{n} * 4 > left) return false;
    v.resize(n);
    return take(v.data(), uint64_t{n} * 4);
  }
  bool matrix(Matrix& m) {
    if (!u32(m.rows) || !u32(m.cols)) return false;
    const uint64_t n = uint64_t{m.rows} * m.cols;
    if (n * 4 > left) return false;
    m.data.resize(n);
    return take(m.data.data(), n * 4);
  }
  // A count the rest of the file cannot hold is a cut; one that takes the
  // file's lists past their limit refuses the file.
  template <typename T, typename ReadOne>
  bool list(std::vector<T>& v, ReadOne readOne, uint64_t minElementBytes) {
    uint32_t n;
    if (!u32(n) || n * minElementBytes > left) return false;
    listElements += n;
    if (listElements > kMaxListElements) {
      refused = true;
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      T element;
      if (!(this->*readOne)(element)) return false;
      v.push_back(std::move(element));
    }
    return true;
  }

  bool refused = false;

 private:
  const uint8_t* data;
  uint64_t left;
  uint64_t listElements = 0;
};

// Reads one value of a known code; false when the record is cut.
bool readValue(Bytes& in, uint32_t code, Value& value) {
  switch (code) {
    case 0: { float v; if (!in.take(&v, 4)) return false; value = v; return true; }
    case 1: { int32_t v; if (!in.take(&v, 4)) return false; value = static_cast<int>(v); return true; }
    case 2: { uint32_t n; std::string v; if (!in.u32(n) || !in.text(v, n)) return false; value = v; return true; }
    case 3: { std::vector<float> v; if (!in.floats(v)) return false; value = v; return true; }
    case 4: { Matrix v; if (!in.matrix(v)) return false; value = v; return true; }
    case 5: { std::vector<std::vector<float>> v; if (!in.list(v, &Bytes::floats, 4)) return false; value = v; return true; }
    default: { std::vector<Matrix> v; if (!in.list(v, &Bytes::matrix, 8)) return false; value = v; return true; }
  }
}

struct Expected {
  std::map<std::string, Value> records;
  bool refused = false;
};

Expected expectedRecords(const uint8_t* data, size_t size) {
  Expected expected;
  if (size > kMaxFileBytes) {
    expected.refused = true;  // before any record is read
    return expected;
  }
  Bytes in(data, size);
  uint32_t count = 0;
  for (;;) {
    uint32_t length, code;
    std::string name;
    if (!in.u32(length) || !in.text(name, length)) break;
    // A record counts once its name is read, whatever follows.
    if (++count > kMaxRecords) {
      expected.refused = true;
      break;
    }
    if (!in.u32(code)) break;
    if (code > 6) continue;  // no value follows an unknown code
    Value value;
    if (!readValue(in, code, value)) {
      expected.refused = in.refused;
      break;
    }
    expected.records.emplace(name, std::move(value));  // the first of a name stays
  }
  return expected;
}

bool same(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * 4) == 0);
}
bool same(const Matrix& a, const Matrix& b) { return a.rows == b.rows && a.cols == b.cols && same(a.data, b.data); }
bool same(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }
bool same(int a, int b) { return a == b; }
bool same(const std::string& a, const std::string& b) { return a == b; }
template <typename T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qelfuzz::scratchDir() + "/weights.bin";
  qelfuzz::writeFile(path, data, size);
  KORVA::WEIGHTS::Weight weight;
  const bool loaded = weight.load(path.c_str());

  const Expected expected = expectedRecords(data, size);
  if (expected.refused) {
    if (loaded || !weight.empty() || weight.status != "Corrupted weight file!") {
      qelfuzz::fail("a file over the limits was not refused");
    }
    return 0;
  }
  if (!loaded) qelfuzz::fail("a readable file was reported corrupted");
  if (weight.size() != expected.records.size()) qelfuzz::fail("the store holds another number of values");
  for (const auto& [name, value] : expected.records) {
    const bool found = std::visit(
        [&, &name = name](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          auto stored = weight.get<T>(name);
          return stored && same(*stored, v);
        },
        value);
    if (!found) qelfuzz::fail("a record differs from the store");
  }

  // The metadata questions a session asks: answers or refusals, nothing else.
  try {
    weight.getWeightInfo();
  } catch (const KORVA::UTILS::KORVA_Exception&) {
  }
  try {
    weight.getWeightVersion();
  } catch (const KORVA::UTILS::KORVA_Exception&) {
  }
  return 0;
}
