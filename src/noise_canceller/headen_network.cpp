/*
 * Runs and validates the feed-forward network of generations 1 and 2. headenNetwork passes x
 * through each hidden layer, scales and shifts that layer's output with its own Headen vectors,
 * then applies the last nonlinear matrix and the logistic function to produce the mask.
 * checkHeadenNetwork runs once beforehand so that those per-frame steps can index every list and
 * vector without checking bounds. Both functions take the layer count from the WeightLinear list.
 */
#include "noise_canceller/headen_network.h"

#include <string>

#include "noise_canceller/finite_values.h"
#include "noise_canceller/frame_ops.h"
#include "utils/frame_utils.h"
#include "utils/korva_exception.h"
#include "utils/maths_kit.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void headenNetwork(std::vector<float>& x, const Parameters& p, const HeadenParameters& headen,
                   HeadenScratch& scratch) {
  const size_t layers = p.weightLinear->size();
  // With no layer, x is emptied instead of reading index -1; checkHeadenNetwork rejects that model
  // before any frame runs.
  if (layers == 0) {
    x.clear();
    return;
  }
  const size_t last = layers - 1;
  // With three WeightLinear matrices, layers 0 and 1 are hidden and layer 2 is the output; at the
  // last index only WeightNonLinear and BaesNonLinear are read.
  for (size_t i = 0; i < last; ++i) {
    hiddenLayer(x, (*p.weightNonLinear)[i], (*p.baesNonLinear)[i], (*p.weightLinear)[i], (*p.baesLinear)[i],
                scratch.layers);
    // x now has the hidden layer's width, and the multiplier and reducer vectors were checked to
    // hold at least that many values. The product goes to scratch so that vsSub can write the
    // result back into x.
    const uint32_t n = static_cast<uint32_t>(x.size());
    scratch.scaled.resize(n);
    UTILS::vsMul(n, x.data(), (*headen.headenMultiplier)[i].data(), scratch.scaled.data());
    UTILS::vsSub(n, scratch.scaled.data(), (*headen.headenReducer)[i].data(), x.data());
  }
  // The output layer has no linear branch: the nonlinear scratch holds its dense product until
  // sigmoid writes the mask into x.
  UTILS::denseLayer(x, (*p.weightNonLinear)[last], (*p.baesNonLinear)[last], scratch.layers.nonLinear);
  sigmoid(scratch.layers.nonLinear, x);
}

uint32_t checkHeadenNetwork(const Parameters& p, const HeadenParameters& headen, uint64_t inputLength,
                            uint32_t maxMaskWidth) {
  const size_t layers = p.weightLinear->size();
  if (layers == 0) KORVA_THROW("WeightLinear holds no matrix: the network has no layer");
  // The last WeightLinear index is the output layer, so one matrix means no hidden layer and the
  // input feeds the output layer directly.
  const size_t hidden = layers - 1;
  const uint64_t hiddenOut =
      checkHiddenLayers(*p.weightNonLinear, *p.baesNonLinear, *p.weightLinear, *p.baesLinear, hidden, inputLength);
  if (headen.headenMultiplier->size() < hidden || headen.headenReducer->size() < hidden) {
    KORVA_THROW("HeadenMultiplier and HeadenReducer need one vector for each of the " + std::to_string(hidden) +
                " hidden layers");
  }
  for (size_t i = 0; i < hidden; ++i) {
    const size_t width = (*p.weightNonLinear)[i].cols;
    if ((*headen.headenMultiplier)[i].size() < width || (*headen.headenReducer)[i].size() < width) {
      KORVA_THROW("HeadenMultiplier[" + std::to_string(i) + "] and HeadenReducer[" + std::to_string(i) +
                  "] need " + std::to_string(width) + " values");
    }
    requireFinite("HeadenMultiplier[" + std::to_string(i) + "]", (*headen.headenMultiplier)[i].data(), width);
    requireFinite("HeadenReducer[" + std::to_string(i) + "]", (*headen.headenReducer)[i].data(), width);
  }
  // The hidden check only required hidden entries, but the output layer reads the entry at index
  // hidden, which needs layers entries.
  if (p.weightNonLinear->size() < layers || p.baesNonLinear->size() < layers) {
    KORVA_THROW("WeightNonLinear and BaesNonLinear need " + std::to_string(layers) + " layers, as WeightLinear has");
  }
  const uint32_t mask =
      checkDenseLayer("WeightNonLinear", hidden, (*p.weightNonLinear)[hidden], (*p.baesNonLinear)[hidden], hiddenOut);
  // The mask is applied from FiltrBegin on, so a wider mask would index bins past the band the
  // caller allows.
  if (mask > maxMaskWidth) {
    KORVA_THROW("the network's mask of " + std::to_string(mask) + " values runs past the " +
                std::to_string(maxMaskWidth) + " bins from FiltrBegin on");
  }
  return mask;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
