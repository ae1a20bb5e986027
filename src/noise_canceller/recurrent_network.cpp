/*
 * Sizes and runs the recurrent network of generations 3 and 4. check validates the layer shapes
 * and counts the state, the layer input and the scratch in the budget. build reserves that room
 * and zeroes the state. Each run concatenates the state with the features, passes them through the
 * hidden layers and the logistic output layer, and keeps the last hidden output as the next state.
 */
#include "noise_canceller/recurrent_network.h"

#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void recurrentNetwork(std::vector<float>& networkState, std::vector<float>& x, const Parameters& p,
                      LayerScratch& scratch, std::vector<float>& layerInput) {
  const auto& weightNonLinear = *p.weightNonLinear;
  const auto& baesNonLinear = *p.baesNonLinear;
  const size_t last = weightNonLinear.size() - 1;
  // layerInput becomes [state; x]. For example, a state of 64 values and 771 features give 835
  // inputs to the first hidden layer.
  layerInput.assign(networkState.begin(), networkState.end());
  layerInput.insert(layerInput.end(), x.begin(), x.end());
  for (size_t i = 0; i < last; ++i) {
    hiddenLayer(layerInput, weightNonLinear[i], baesNonLinear[i], (*p.weightLinear)[i], (*p.baesLinear)[i], scratch);
  }
  // The output layer reads the last hidden output, which has stateLength values.
  UTILS::denseLayer(layerInput, weightNonLinear[last], baesNonLinear[last], scratch.nonLinear);
  sigmoid(scratch.nonLinear, x);
  // Swapping exchanges the two buffers without copying. The old state's buffer is refilled by
  // assign on the next frame, which is why build reserves inputWidth in both.
  networkState.swap(layerInput);  // the last hidden output is the next frame's state
}

void RecurrentNetwork::check(const Parameters& p, uint64_t inputLength, uint32_t maskWidth, MemoryBudget& budget) {
  stateLength = checkRecurrentNetwork(p, inputLength, maskWidth);
  const size_t layers = p.weightNonLinear->size();
  // The layer input must hold either [state; input] or the widest hidden-layer output, whichever
  // is larger. The output layer is left out because its output goes to scratch.
  inputWidth = std::max<uint64_t>(stateLength + inputLength, widestOutput(*p.weightNonLinear, layers - 1));
  layerWidth = widestOutput(*p.weightNonLinear, layers);
  // Two buffers of inputWidth floats are counted: the state and the layer input, since they swap
  // each frame.
  budget.add({inputWidth, 2, sizeof(float)});
  LayerScratch::count(budget, layerWidth);
}

void RecurrentNetwork::build() {
  networkState.reserve(inputWidth);
  layerInput.reserve(inputWidth);
  scratch.reserve(layerWidth);
  networkState.assign(stateLength, 0.0f);
}

uint32_t checkRecurrentNetwork(const Parameters& p, uint64_t inputLength, uint32_t maskWidth) {
  const size_t layers = p.weightNonLinear->size();
  // With fewer than two layers there is no hidden output to feed back as state.
  if (layers < 2) KORVA_THROW("WeightNonLinear needs a hidden layer and an output layer");
  // The output layer takes the last hidden output, so its row count fixes the state length. The
  // hidden-layer check below must agree with it.
  const uint32_t stateLength = (*p.weightNonLinear)[layers - 1].rows;
  const uint32_t hiddenOut = checkHiddenLayers(*p.weightNonLinear, *p.baesNonLinear, *p.weightLinear, *p.baesLinear,
                                               layers - 1, stateLength + inputLength);
  checkWidth("the last hidden layer", hiddenOut, stateLength);
  // Checked before (*p.baesNonLinear)[layers - 1] is read.
  if (p.baesNonLinear->size() < layers) KORVA_THROW("BaesNonLinear has no output bias");
  const uint32_t out = checkDenseLayer("WeightNonLinear", layers - 1, (*p.weightNonLinear)[layers - 1],
                                       (*p.baesNonLinear)[layers - 1], stateLength);
  checkWidth("the network's mask", out, maskWidth);
  return stateLength;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
