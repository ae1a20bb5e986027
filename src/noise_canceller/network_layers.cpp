/*
 * Runs one hidden layer and checks every layer's shape and values before a cleaner is built.
 * checkHiddenLayers feeds each layer's output width into the next layer's checkDenseLayer as its
 * input length, and the width it returns becomes the input length of the output layer. At run
 * time, hiddenLayer and denseLayer therefore always meet matrices whose row count matches the
 * vector they multiply.
 */
#include "noise_canceller/network_layers.h"

#include <algorithm>
#include <string>

#include "noise_canceller/finite_values.h"
#include "noise_canceller/frame_ops.h"
#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void hiddenLayer(std::vector<float>& x, const CONTAINERS::Matrix& weightNonLinear,
                 const std::vector<float>& baesNonLinear, const CONTAINERS::Matrix& weightLinear,
                 const std::vector<float>& baesLinear, LayerScratch& scratch) {
  // Both branches read the same x; x is overwritten only by reluAdd, once both products are in
  // scratch.
  UTILS::denseLayer(x, weightNonLinear, baesNonLinear, scratch.nonLinear);
  UTILS::denseLayer(x, weightLinear, baesLinear, scratch.linear);
  reluAdd(scratch.nonLinear, scratch.linear, x);
}

uint32_t checkDenseLayer(const char* name, size_t index, const CONTAINERS::Matrix& w, const std::vector<float>& bias,
                         uint64_t inputLength) {
  const std::string layer = std::string(name) + "[" + std::to_string(index) + "]";
  // Rows count the inputs and columns the outputs, so a layer from 64 inputs to 32 outputs must
  // have 64 rows and 32 columns.
  if (w.rows != inputLength) {
    KORVA_THROW(layer + " has " + std::to_string(w.rows) + " rows for an input of " + std::to_string(inputLength) +
                " values");
  }
  // Rejecting zero columns means every layer passes at least one value on, which is why the mask
  // width is at least 1.
  if (w.cols == 0) KORVA_THROW(layer + " has no columns");
  if (bias.size() < w.cols) {
    KORVA_THROW(layer + " has " + std::to_string(w.cols) + " columns but its bias only " +
                std::to_string(bias.size()) + " values");
  }
  // Every weight of the matrix and the first cols bias values are read. The
  // bias list is named like the matrix list, "Baes" for "Weight".
  requireFinite(layer, w.data);
  // substr(6) drops the six letters of "Weight" that name begins with, so "WeightLinear[2]"
  // becomes "BaesLinear[2]".
  requireFinite("Baes" + layer.substr(6), bias.data(), w.cols);
  return w.cols;
}

uint32_t checkHiddenLayers(const std::vector<CONTAINERS::Matrix>& weightNonLinear,
                           const std::vector<std::vector<float>>& baesNonLinear,
                           const std::vector<CONTAINERS::Matrix>& weightLinear,
                           const std::vector<std::vector<float>>& baesLinear, size_t layers, uint64_t inputLength) {
  if (weightNonLinear.size() < layers || baesNonLinear.size() < layers || weightLinear.size() < layers ||
      baesLinear.size() < layers) {
    KORVA_THROW("the network has fewer than " + std::to_string(layers) + " hidden layers in every weight list");
  }
  uint64_t width = inputLength;
  for (size_t i = 0; i < layers; ++i) {
    const uint32_t nonLinear = checkDenseLayer("WeightNonLinear", i, weightNonLinear[i], baesNonLinear[i], width);
    const uint32_t linear = checkDenseLayer("WeightLinear", i, weightLinear[i], baesLinear[i], width);
    // The branches are summed value by value, so the linear branch must be exactly as wide as the
    // nonlinear one.
    checkWidth("the linear branch of a hidden layer", linear, nonLinear);
    // The next layer's row count is checked against this width.
    width = nonLinear;
  }
  // With no hidden layer, the input length comes back unchanged.
  return static_cast<uint32_t>(width);
}

uint32_t widestOutput(const std::vector<CONTAINERS::Matrix>& weights, size_t layers) {
  uint32_t widest = 0;
  // The loop also stops at the end of the list, so a short list yields the widest of the matrices
  // it has.
  for (size_t i = 0; i < layers && i < weights.size(); ++i) widest = std::max(widest, weights[i].cols);
  return widest;
}

void checkWidth(const char* what, uint64_t actual, uint64_t expected) {
  if (actual != expected) {
    KORVA_THROW(std::string(what) + " has " + std::to_string(actual) + " values where " + std::to_string(expected) +
                " are needed");
  }
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
