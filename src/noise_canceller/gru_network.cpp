/*
 * Builds, sizes and runs the gated recurrent networks. readGateWeights references the gate's
 * matrix and bias in the Weight. The check functions validate every shape once when a cleaner is
 * built, and gruWidths turns those shapes into scratch room so that frames do not allocate. Per
 * frame, gatedInput forms [state; features] and computes the gate, then the hidden layers run,
 * replacing the state by the blend after layer 0. The last layer then writes into x: through a
 * logistic for gruNetwork, raw for vadNetwork.
 */
#include "noise_canceller/gru_network.h"

#include <algorithm>
#include <string>

#include "noise_canceller/frame_ops.h"
#include "noise_canceller/recurrent_network.h"
#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

GateWeights readGateWeights(WEIGHTS::Weight& weight) {
  GateWeights gate;
  gate.weightGRU = &weight.getReference<CONTAINERS::Matrix>("WeightGRU");
  gate.baesGRU = &weight.getReference<std::vector<float>>("BaesGRU");
  return gate;
}

void GruWidths::count(MemoryBudget& budget) const {
  budget.add({layerInput, sizeof(float)});
  budget.add({gate, 2, sizeof(float)});  // the sum and its logistic values
  LayerScratch::count(budget, layerOutput);
}

void GruWidths::reserve(GruScratch& scratch) const {
  scratch.layerInput.reserve(layerInput);
  scratch.gateSum.reserve(gate);
  scratch.gate.reserve(gate);
  scratch.layers.reserve(layerOutput);
}

GruWidths gruWidths(const Parameters& p, const GateWeights& gate, size_t hiddenLayers, uint64_t inputLength,
                    uint32_t outputWidth) {
  GruWidths widths;
  const uint32_t hidden = widestOutput(*p.weightNonLinear, hiddenLayers);
  // The layer input first holds [state; features] and then each hidden output, so its room is the
  // wider of the two: e.g. 64 state plus 42 features with 64-wide hidden layers gives 106.
  widths.layerInput = std::max<uint64_t>(inputLength, hidden);
  // Covers the hidden outputs and, for gruNetwork, the final layer written into
  // scratch.layers.nonLinear; vadNetwork passes 0 because it writes straight into x.
  widths.layerOutput = std::max(hidden, outputWidth);
  // The gate's column count is its number of outputs, 1 or the state length as checkGate demands.
  widths.gate = gate.weightGRU->cols;
  return widths;
}

void gruGate(const std::vector<float>& x, const GateWeights& gate, std::vector<float>& gateSum,
             std::vector<float>& z) {
  UTILS::denseLayer(x, *gate.weightGRU, *gate.baesGRU, gateSum);
  sigmoid(gateSum, z);
}

void gruBlend(const std::vector<float>& x, const std::vector<float>& z, const std::vector<float>& h,
              std::vector<float>& out) {
  out.resize(x.size());
  // One gate value is shared by every element: g = 0.25 gives out[i] = 0.25 x[i] + 0.75 h[i].
  if (z.size() == 1) {
    const float g = z[0];
    for (size_t i = 0; i < x.size(); ++i) out[i] = x[i] * g + (1.0f - g) * h[i];
  } else {
    for (size_t i = 0; i < x.size(); ++i) out[i] = x[i] * z[i] + (1.0f - z[i]) * h[i];
  }
}

void gruHiddenLayers(std::vector<float>& state, std::vector<float>& x, const std::vector<float>& z,
                     const Parameters& p, size_t layers, LayerScratch& scratch) {
  for (size_t i = 0; i < layers; ++i) {
    hiddenLayer(x, (*p.weightNonLinear)[i], (*p.baesNonLinear)[i], (*p.weightLinear)[i], (*p.baesLinear)[i],
                scratch);
    // z was computed from the previous state before layer 0 ran, so the blend mixes layer 0's
    // output with that old state under a gate taken from it.
    if (i == 0) gruBlend(x, z, state, state);
  }
}

namespace {

// [state; x] into the scratch's layer input, and the gate computed from it
// before any hidden layer.
std::vector<float>& gatedInput(const std::vector<float>& state, const std::vector<float>& x, const GateWeights& gate,
                               GruScratch& scratch) {
  std::vector<float>& h = scratch.layerInput;
  // State first, then features: this order must match the rows of WeightGRU and of hidden layer 0,
  // which both take stateLength + featureLength inputs.
  h.assign(state.begin(), state.end());
  h.insert(h.end(), x.begin(), x.end());
  gruGate(h, gate, scratch.gateSum, scratch.gate);
  return h;
}

}  // namespace

void gruNetwork(std::vector<float>& state, std::vector<float>& x, const Parameters& p, const GateWeights& gate,
                GruScratch& scratch) {
  // Matrices 0 to last - 1 run as hidden layers on h; the last WeightNonLinear matrix is the
  // output layer, whose logistic values overwrite the features in x.
  const size_t last = p.weightNonLinear->size() - 1;
  std::vector<float>& h = gatedInput(state, x, gate, scratch);
  gruHiddenLayers(state, h, scratch.gate, p, last, scratch.layers);
  UTILS::denseLayer(h, (*p.weightNonLinear)[last], (*p.baesNonLinear)[last], scratch.layers.nonLinear);
  sigmoid(scratch.layers.nonLinear, x);
}

void vadNetwork(std::vector<float>& state, std::vector<float>& x, const Parameters& p, const GateWeights& gate,
                GruScratch& scratch) {
  // Here the layer count comes from WeightLinear, and the last WeightNonLinear matrix is not run
  // at all.
  const size_t last = p.weightLinear->size() - 1;
  std::vector<float>& h = gatedInput(state, x, gate, scratch);
  gruHiddenLayers(state, h, scratch.gate, p, last, scratch.layers);
  UTILS::denseLayer(h, (*p.weightLinear)[last], (*p.baesLinear)[last], x);
}

void checkGate(const GateWeights& gate, uint64_t inputLength, uint32_t stateLength) {
  const uint32_t width = checkDenseLayer("WeightGRU", 0, *gate.weightGRU, *gate.baesGRU, inputLength);
  // A width of 1 makes gruBlend use one gate for every state value, and stateLength gives one gate
  // per value; any other width would index past z or leave values ungated.
  if (width != 1 && width != stateLength) {
    KORVA_THROW("WeightGRU yields " + std::to_string(width) + " gate values; it must yield 1 or the state length " +
                std::to_string(stateLength));
  }
}

uint32_t checkGruNetwork(const Parameters& p, const GateWeights& gate, uint64_t featureLength, uint32_t maskWidth) {
  const uint32_t stateLength = checkRecurrentNetwork(p, featureLength, maskWidth);
  // The state takes the blend of layer 0's output, so that layer must keep
  // the state's length.
  checkWidth("hidden layer 0", (*p.weightNonLinear)[0].cols, stateLength);
  checkGate(gate, stateLength + featureLength, stateLength);
  return stateLength;
}

uint32_t checkVadNetwork(const Parameters& p, const GateWeights& gate, uint64_t featureLength) {
  const size_t layers = p.weightLinear->size();
  // These three checks come before any indexing below: layers - 1 and back() need the sizes they
  // test.
  if (layers < 2) KORVA_THROW("WeightLinear needs a hidden layer and an output layer");
  if (p.weightNonLinear->empty()) KORVA_THROW("WeightNonLinear has no matrix to give the state length");
  if (p.baesLinear->size() < layers) KORVA_THROW("BaesLinear has no output bias");
  // The state length is read from the last WeightNonLinear matrix's row count, e.g. 64 rows give a
  // 64-value state.
  const uint32_t stateLength = p.weightNonLinear->back().rows;
  const uint32_t hiddenOut = checkHiddenLayers(*p.weightNonLinear, *p.baesNonLinear, *p.weightLinear, *p.baesLinear,
                                               layers - 1, stateLength + featureLength);
  // The state takes the blend of layer 0's output.
  checkWidth("hidden layer 0", (*p.weightNonLinear)[0].cols, stateLength);
  checkGate(gate, stateLength + featureLength, stateLength);
  // The output layer is checked only against the last hidden width, not against a mask width,
  // because its raw output is not used as a band mask.
  checkDenseLayer("WeightLinear", layers - 1, (*p.weightLinear)[layers - 1], (*p.baesLinear)[layers - 1], hiddenOut);
  return stateLength;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
