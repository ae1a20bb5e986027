/*
 * Implements one cleaner generation on the shared spectral pipeline. Its features are log
 * magnitudes over the filter band, and its network input is built from the feature history
 * together with a running sum of NAT vectors. The Headen network then writes the band mask. After
 * each final mask, the frame's NAT vector goes into the running sum that the next frame's
 * normalisation reads, and restartState clears that sum.
 */
#include "noise_canceller/headen_cleaner.h"

#include "noise_canceller/features.h"
#include "noise_canceller/nat_features.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

HeadenCleaner::HeadenCleaner(std::shared_ptr<Model> model, int generation)
    : SpectralCleaner(std::move(model), generation) {}

void HeadenCleaner::readWeights() {
  readNetworkWeights();
  headen.headenMultiplier = &weight().getReference<std::vector<std::vector<float>>>("HeadenMultiplier");
  headen.headenReducer = &weight().getReference<std::vector<std::vector<float>>>("HeadenReducer");
  readFramingValues();
  headen.natFrameCount = weight().getReference<int>("NATFrameCount");
  // NATFrameCount is the length of the running sum's history, which needs at least one frame.
  if (headen.natFrameCount < 1) KORVA_THROW("NATFrameCount must be at least 1");
}

uint32_t HeadenCleaner::checkModel(MemoryBudget& budget) {
  const uint64_t band = params.bandWidth();
  checkNatInputLengths(params);
  // The mask covers coefficientNumber - filtrBegin bins: e.g. 257 coefficients from bin 3 give 254
  // mask values.
  checkHeadenNetwork(params, headen, params.mu->size(),
                     static_cast<uint32_t>(params.coefficientNumber - params.filtrBegin));
  // The network runs in work (counted with the shared buffers): its input,
  // then each hidden output.
  const size_t layers = params.weightLinear->size();
  // networkWidth covers only the hidden layers, which run in work; layerWidth also takes in the
  // output layer, whose values go through the layer scratch.
  networkWidth = widestOutput(*params.weightNonLinear, layers - 1);
  layerWidth = widestOutput(*params.weightNonLinear, layers);
  budget.add({networkWidth, sizeof(float)});  // the scaled hidden output
  LayerScratch::count(budget, layerWidth);
  // The last NATFrameCount NAT vectors, their mean and the newest one.
  budget.add({static_cast<uint64_t>(headen.natFrameCount) + 2, band, sizeof(float)});
  return params.bandWidth();
}

void HeadenCleaner::buildState() {
  natAverage = std::make_unique<UTILS::RunningSum>(static_cast<uint32_t>(headen.natFrameCount), params.bandWidth());
  natVector.reserve(params.bandWidth());
  scratch.scaled.reserve(networkWidth);
  scratch.layers.reserve(layerWidth);
}

// The network input length is set by MU's length, not by the history size.
size_t HeadenCleaner::normalisedInputs() const { return params.mu->size(); }

void HeadenCleaner::restartState() { natAverage->reset(); }

void HeadenCleaner::extractFeatures(const float* /*frame*/) {
  logMagnitudeFeatures(spectrum, params.filtrBegin, params.filtrEnd, 1.0f, work);
}

void HeadenCleaner::normalise() {
  natNetworkInput(featureHistory->readPointer(), featureHistory->unread(), natAverage->sum(), params, work);
}

void HeadenCleaner::runNetwork() { headenNetwork(work, params, headen, scratch); }

void HeadenCleaner::afterFinalMask() { updateNatFeatures(storedMask, spectrum, *natAverage, params, natVector); }

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
