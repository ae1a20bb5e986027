/*
 * Computes log-magnitude features of a band of spectrum bins, one value per bin.
 */
#include "noise_canceller/features.h"

#include <cmath>

namespace KORVA {
namespace NOISE_CANCELLER {

void logMagnitudeFeatures(const std::vector<Complex>& spectrum, int32_t begin, int32_t end, float gain,
                          std::vector<float>& out) {
  out.resize(static_cast<size_t>(end - begin));
  for (int32_t k = begin; k < end; ++k) {
    const Complex& bin = spectrum[static_cast<size_t>(k)];
    const float magnitude = std::hypot(bin.real(), bin.imag()) * gain;
    // Adding 1 keeps a silent bin at ln 1 = 0.
    out[static_cast<size_t>(k - begin)] = static_cast<float>(std::log(static_cast<double>(magnitude + 1.0f)));
  }
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
