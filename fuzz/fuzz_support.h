#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the fuzz targets share: a scratch folder of their own, files written
// from the input, and a stop that libFuzzer reports as a
// crash with the input that caused it.
namespace qelfuzz {

// A folder under the system's temporary folder, made once per process and
// removed at exit.
const std::string& scratchDir();

void makeDir(const std::string& path);
// The bytes as the whole file (qeltest::writeTextFile writes text).
void writeFile(const std::string& path, const uint8_t* data, size_t size);

// Reports the broken promise on standard error and aborts.
[[noreturn]] void fail(const char* what);

// Consumes the input from the front, giving 0 once it is used up.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data(data), size(size) {}
  bool empty() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // A value below n (n > 0).
  uint32_t below(uint32_t n) { return byte() % n; }
  uint32_t u32();
  float f32();
  // Up to the next line end (dropped) or the end of the input.
  std::string line();

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

}  // namespace qelfuzz
