#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/matrix.h"
#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/memory_budget.h"
#include "noise_canceller/network_layers.h"
#include "weights/weight.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The gate of the gated networks ("WeightGRU", "BaesGRU"), referenced in the
// model's Weight.
struct GateWeights {
  const CONTAINERS::Matrix* weightGRU = nullptr;
  const std::vector<float>* baesGRU = nullptr;
};
GateWeights readGateWeights(WEIGHTS::Weight& weight);

// Scratch of the gated network, reused from frame to frame.
struct GruScratch {
  LayerScratch layers;
  std::vector<float> gateSum;
  std::vector<float> gate;
  std::vector<float> layerInput;
};

// The most values each part of a GruScratch holds in a frame: the layer
// input ([state; features], then each hidden output), the layer outputs and
// the gate. Taken from the checked shapes, so that the scratch is given its
// room when the cleaner is built and no frame call allocates.
struct GruWidths {
  uint64_t layerInput = 0;
  uint32_t layerOutput = 0;
  uint32_t gate = 0;

  void count(MemoryBudget& budget) const;
  void reserve(GruScratch& scratch) const;
};
// For hiddenLayers hidden layers on inputLength values (state and features)
// and an output layer of outputWidth values written through the scratch (0
// when it is written elsewhere).
GruWidths gruWidths(const Parameters& p, const GateWeights& gate, size_t hiddenLayers, uint64_t inputLength,
                    uint32_t outputWidth);

// z = sigmoid(transpose(WeightGRU) x + BaesGRU): one value for the whole
// state, or one per state value.
void gruGate(const std::vector<float>& x, const GateWeights& gate, std::vector<float>& gateSum,
             std::vector<float>& z);

// out[i] = x[i] z + (1 - z) h[i], z being z[0] when z holds one value and
// z[i] otherwise; out may be h.
void gruBlend(const std::vector<float>& x, const std::vector<float>& z, const std::vector<float>& h,
              std::vector<float>& out);

// Hidden layers 0 to layers - 1 on x; after layer 0 only, the state becomes
// the blend of that layer's output with the old state, while x itself goes on
// unblended.
void gruHiddenLayers(std::vector<float>& state, std::vector<float>& x, const std::vector<float>& z,
                     const Parameters& p, size_t layers, LayerScratch& scratch);

// The gated recurrent network of generation 5: x holds the features on entry
// and the band mask (logistic outputs of the last layer) on return. The gate
// is computed from [state; features] before any hidden layer.
void gruNetwork(std::vector<float>& state, std::vector<float>& x, const Parameters& p, const GateWeights& gate,
                GruScratch& scratch);

// The voice-activity variant: L being the number of "WeightLinear" matrices,
// hidden layers 0 to L - 2 as above, then x = transpose(WeightLinear[L-1])
// h + BaesLinear[L-1] with no activation (the raw output). The last
// "WeightNonLinear" matrix only gives the state length.
void vadNetwork(std::vector<float>& state, std::vector<float>& x, const Parameters& p, const GateWeights& gate,
                GruScratch& scratch);

// Shape checks, run once when a cleaner is built. The gate takes inputLength
// values and yields one value or stateLength values.
void checkGate(const GateWeights& gate, uint64_t inputLength, uint32_t stateLength);
// The whole network for featureLength input features and a band mask of
// maskWidth values; returns the state length.
uint32_t checkGruNetwork(const Parameters& p, const GateWeights& gate, uint64_t featureLength, uint32_t maskWidth);
// The voice-activity variant for featureLength input features; returns the
// state length.
uint32_t checkVadNetwork(const Parameters& p, const GateWeights& gate, uint64_t featureLength);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
