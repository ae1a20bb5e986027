#pragma once

#include <cstddef>
#include <vector>

#include "noise_canceller/frame_ops.h"
#include "noise_canceller/frame_pipeline.h"
#include "utils/frame_utils.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The NAT features of generations 1 and 2 describe what the final mask
// removes: natVector[k - FiltrBegin] = ln(|X_k (1 - mask_k)| + 1) over the
// band, pushed into the running mean that the next frame's network sees.
void updateNatFeatures(const std::vector<float>& mask, const std::vector<Complex>& spectrum,
                       UTILS::RunningSum& average, const Parameters& p, std::vector<float>& natVector);

// The network input of generations 1 and 2, as many values as "MU" holds:
// the historyCount feature values, then the NAT mean, each normalised by
// the MU and SD value of its own position.
void natNetworkInput(const float* history, size_t historyCount, const std::vector<float>& natMean,
                     const Parameters& p, std::vector<float>& x);

// "MU" must cover the feature history and at most one band of NAT values,
// and "SD" at least as many values as "MU".
void checkNatInputLengths(const Parameters& p);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
