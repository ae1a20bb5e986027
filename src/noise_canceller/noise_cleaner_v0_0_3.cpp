/*
 * Generation 3 cleaner on SpectralCleaner. initParameters reads the weights, framing and shared
 * settings, then the level-gain settings. checkModel sizes the recurrent network and the
 * level-gain buffers against the memory budget, and buildState then allocates them. For each
 * frame, extractFeatures writes level-scaled log magnitudes of the spectrum into work, and
 * runNetwork replaces work with the mask. restartState zeroes the network state and the level gain
 * together.
 */
#include "noise_canceller/noise_cleaner_v0_0_3.h"

#include <limits>

#include "noise_canceller/features.h"

namespace KORVA {
namespace NOISE_CANCELLER {

NoiseCleaner_v0_0_3::NoiseCleaner_v0_0_3(std::shared_ptr<Model> model, int frameDurationMs)
    : SpectralCleaner(std::move(model), 3) {
  construct(frameDurationMs);
}

void NoiseCleaner_v0_0_3::initParameters(int frameDurationMs) {
  readNetworkWeights();
  readFramingValues();
  readShapingSettings();
  readClipFixSettings();
  readGateSettings();
  // A bin's scaled magnitude may reach the largest float: ln(x + 1) stays finite.
  levelGain.readSettings(settingsReader(), params.enableRmThreshold,
                         LevelGain::largestAmplitude(params.frameLength, std::numeric_limits<float>::max()));
  cacheWindowAndTransform(WindowKind::Vorbis);
  finishParameters(frameDurationMs);
}

uint32_t NoiseCleaner_v0_0_3::checkModel(MemoryBudget& budget) {
  const uint32_t band = params.bandWidth();
  // The network input is previewFrames frames of band values each. For example, 3 frames of 257
  // values give 771 inputs, and the mask is band wide.
  network.check(params, static_cast<uint64_t>(params.previewFrames) * band, band, budget);
  levelGain.addBuffers(params, budget);
  return band;
}

void NoiseCleaner_v0_0_3::buildState() {
  network.build();
  levelGain.build(params);
}

void NoiseCleaner_v0_0_3::extractFeatures(const float* frame) {
  const float gain = levelGain.gain(frame, params.frameLength);
  logMagnitudeFeatures(spectrum, params.filtrBegin, params.filtrEnd, gain, work);
}

void NoiseCleaner_v0_0_3::runNetwork() { network.run(params, work); }

bool NoiseCleaner_v0_0_3::stateFinite() const { return network.stateFinite(); }

void NoiseCleaner_v0_0_3::restartState() {
  network.restart();
  levelGain.restart();
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
