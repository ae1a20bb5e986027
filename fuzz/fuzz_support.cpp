/*
 * Multi-byte values are built from single byte() calls, so a used-up input reads as zeros instead
 * of failing, and any broken check ends the process through abort.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace qelfuzz {

const std::string& scratchDir() {
  // As a function-local static, the folder is made on the first call and removed when its
  // destructor runs at exit.
  static const qeltest::TempDir scratch;
  return scratch.path();
}

void makeDir(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) fail("cannot make a scratch folder");
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  qeltest::writeTextFile(path, std::string(reinterpret_cast<const char*>(data), size));
}

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

uint32_t Input::u32() {
  uint32_t v = 0;
  // Bytes are taken least significant first, so 01 02 03 04 gives 0x04030201.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
  return v;
}

float Input::f32() {
  const uint32_t bits = u32();
  float v;
  // Copying the raw bits lets the input produce NaN, infinities and denormals.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string Input::line() {
  std::string text;
  while (!empty()) {
    const char c = static_cast<char>(byte());
    if (c == '\n') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace qelfuzz
