#pragma once

#include <cstdint>
#include <vector>

#include "noise_canceller/frame_ops.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// out[j] = ln(|X[begin + j]| x gain + 1) for the bins [begin, end): the
// magnitude, product and sum in single precision, the logarithm in double.
void logMagnitudeFeatures(const std::vector<Complex>& spectrum, int32_t begin, int32_t end, float gain,
                          std::vector<float>& out);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
