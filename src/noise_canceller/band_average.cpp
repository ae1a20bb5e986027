#include "noise_canceller/band_average.h"

#include <cstdint>

namespace KORVA {
namespace NOISE_CANCELLER {

namespace {

// Walks the band layout of n bins, calling band(first, width) for every band
// after the kept bins; returns false when a band would pass the last bin.
template <typename Band>
bool walkBands(size_t n, size_t& kept, Band band) {
  const size_t e = (n > 0 && (n - 1) % 8 == 0) ? 1 : 0;
  size_t m = (2 * n) >> 3;
  kept = m + e;
  size_t p = m + e;
  size_t w = 2;
  while (p < n) {
    if (p - e == 2 * m) {
      w *= 2;
      m *= 2;
    }
    if (w > n - p) return false;
    band(p, w);
    p += w;
  }
  return true;
}

}  // namespace

void bandAverage(std::vector<float>& v) {
  size_t kept = 0;
  size_t write = 0;
  walkBands(v.size(), kept, [&](size_t first, size_t width) {
    float sum = 0.0f;
    for (size_t i = 0; i < width; ++i) sum += v[first + i];
    v[kept + write++] = sum / static_cast<float>(width);  // behind `first`: in place is safe
  });
  v.resize(kept + write);
}

size_t bandAverageCount(size_t n) {
  size_t kept = 0;
  size_t bands = 0;
  if (!walkBands(n, kept, [&](size_t, size_t) { ++bands; })) return 0;
  return kept + bands;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
