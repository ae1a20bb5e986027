#include "noise_canceller/band_compression.h"

#include <cmath>
#include <string>

#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

namespace {

// Rates whose powers of two fit the unsigned arithmetic of the walk.
constexpr int maxRate = 30;

}  // namespace

void powerSpectrum(const std::vector<Complex>& spectrum, std::vector<float>& out, float gain, int32_t begin,
                   int32_t end) {
  out.clear();
  for (int32_t k = begin; k < end; ++k) {
    const Complex& bin = spectrum[static_cast<size_t>(k)];
    const float scaled = std::hypot(bin.real(), bin.imag()) * gain;
    out.push_back(static_cast<float>(std::pow(static_cast<double>(scaled), 2.0)));
  }
}

void compressBands(std::vector<float>& v, int rate) {
  if (rate < 0 || rate > maxRate) return;
  const uint32_t n = static_cast<uint32_t>(v.size());
  const uint32_t low = static_cast<uint32_t>((2ull * n) >> (rate + 1));
  uint32_t width = 2;
  uint32_t mark = low;
  uint32_t written = low;
  for (uint32_t d = low; d < n; d += width) {
    if (d == 2 * mark) {
      width *= 2;
      mark = d;
    }
    // The writes trail the reads, so the bands are summed in place.
    float sum = 0.0f;
    for (uint32_t k = d; k < d + width && k < n; ++k) sum += v[k];
    v[written++] = sum;
  }
  v.resize(written);
}

void expandBands(std::vector<float>& v, int rate) {
  if (rate < 0 || rate > maxRate) return;
  const uint64_t m = v.size();
  if (m == 0) return;
  const uint32_t n = static_cast<uint32_t>((m << (rate + 1)) / static_cast<uint64_t>(rate + 2));
  v.resize(n);
  // Filled from the top, so no band value is overwritten before it is copied.
  uint32_t width = 1u << rate;
  uint32_t half = n;
  uint32_t b = n - 1;
  uint32_t s = static_cast<uint32_t>(m - 1);
  while (b > s) {
    if (b < half / 2) {
      width /= 2;
      half /= 2;
      if (width == 1) break;
    }
    if (b + 1 < width) break;  // only a length the compression cannot give
    for (uint32_t k = b - width + 1; k <= b; ++k) v[k] = v[s];
    b -= width;
    --s;
  }
}

uint32_t checkCompressRate(uint32_t bandWidth, int32_t rate) {
  if (rate < 0) KORVA_THROW("compression rate " + std::to_string(rate) + " is negative");
  if (rate == 0) return bandWidth;
  if (rate > maxRate || bandWidth % (1u << (rate + 1)) != 0) {
    KORVA_THROW("compression rate " + std::to_string(rate) + " does not fit a band of " + std::to_string(bandWidth) +
                " bins: the band width must be a multiple of 2 to the power rate + 1");
  }
  return static_cast<uint32_t>(static_cast<uint64_t>(bandWidth) * static_cast<uint64_t>(rate + 2) >> (rate + 1));
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
