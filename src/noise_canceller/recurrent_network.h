#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "noise_canceller/finite_values.h"
#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/memory_budget.h"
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

// A cleaner's recurrent network with its state and scratch.
class RecurrentNetwork {
 public:
  // Checks the shape and adds the state, the layer input and the layers'
  // scratch to the budget.
  void check(const Parameters& p, uint64_t inputLength, uint32_t maskWidth, MemoryBudget& budget);
  // The state starts as zeros; the scratch gets room for every frame.
  void build();
  // Replaces the normalised input x by the band mask and advances the state.
  void run(const Parameters& p, std::vector<float>& x) { recurrentNetwork(networkState, x, p, scratch, layerInput); }
  bool stateFinite() const { return allFinite(networkState); }
  // The state back to zeros.
  void restart() { std::fill(networkState.begin(), networkState.end(), 0.0f); }

 private:
  uint32_t stateLength = 0;
  // The most values the layer input holds: [state; features], then each
  // hidden output. The state swaps with it every frame, so both get room.
  uint64_t inputWidth = 0;
  uint32_t layerWidth = 0;  // the widest layer output
  std::vector<float> networkState;
  LayerScratch scratch;
  std::vector<float> layerInput;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
