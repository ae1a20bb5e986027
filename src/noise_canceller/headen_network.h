#pragma once

#include <cstdint>
#include <vector>

#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/network_layers.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The values that generations 1 and 2 read beside the shared ones; the two
// vector lists are referenced in place in the weight.
struct HeadenParameters {
  int32_t natFrameCount = 0;
  const std::vector<std::vector<float>>* headenMultiplier = nullptr;
  const std::vector<std::vector<float>>* headenReducer = nullptr;
};

struct HeadenScratch {
  LayerScratch layers;
  std::vector<float> scaled;
};

// The feed-forward network of generations 1 and 2. Its layer count is the
// number of "WeightLinear" matrices; every hidden output is scaled by
// "HeadenMultiplier" and shifted down by "HeadenReducer", and the last
// layer's logistic values, the band mask, replace x.
void headenNetwork(std::vector<float>& x, const Parameters& p, const HeadenParameters& headen,
                   HeadenScratch& scratch);

// Checks the network's shape for an input of inputLength values; returns
// the mask width, which must lie between 1 and maxMaskWidth.
uint32_t checkHeadenNetwork(const Parameters& p, const HeadenParameters& headen, uint64_t inputLength,
                            uint32_t maxMaskWidth);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
