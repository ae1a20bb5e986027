#include "support/signal.h"

#include <cmath>

namespace qeltest {

namespace {
// An integer hash of (seed, index), so that any sample can be computed on
// its own.
uint32_t noiseAt(uint32_t seed, size_t index) {
  uint32_t x = seed * 2654435761u ^ static_cast<uint32_t>(index) * 2246822519u;
  x ^= x >> 15;
  x *= 2654435769u;
  x ^= x >> 13;
  return x;
}
}  // namespace

std::vector<float> testSignal(size_t count, uint32_t seed, size_t start) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t k = start + i;
    const double tone = 12000.0 * std::sin(0.0137 * static_cast<double>(k));
    const double noise = static_cast<double>(noiseAt(seed, k) >> 20) - 2048.0;
    out[i] = static_cast<float>(tone + 4.0 * noise);
  }
  return out;
}

std::vector<float> randomValues(size_t count, uint32_t seed) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(noiseAt(seed, i) >> 8) / 8388608.0f - 1.0f;
  }
  return out;
}

}  // namespace qeltest
