#pragma once

#include <cstdint>
#include <vector>

#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/network_layers.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The recurrent network of generations 3 and 4: the state (the last hidden
// layer's output of the previous frame) followed by the input goes through
// the hidden layers; the output layer's logistic values are the band mask,
// which replaces x.
void recurrentNetwork(std::vector<float>& networkState, std::vector<float>& x, const Parameters& p,
                      LayerScratch& scratch, std::vector<float>& layerInput);

// Checks the network's shape for inputLength feature values and a band mask
// of maskWidth values; returns the state length.
uint32_t checkRecurrentNetwork(const Parameters& p, uint64_t inputLength, uint32_t maskWidth);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
