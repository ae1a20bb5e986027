/*
 * Generation 4 cleaner. bands fixes the network's input and mask width, turns each frame into
 * compressed features, and later widens the network's band mask. checkModel needs that width from
 * bands before it can check the network against previewFrames times the width. restartState zeroes
 * the network state and the bands' level gain.
 */
#include "noise_canceller/noise_cleaner_v0_0_4.h"

namespace KORVA {
namespace NOISE_CANCELLER {

NoiseCleaner_v0_0_4::NoiseCleaner_v0_0_4(std::shared_ptr<Model> model, int frameDurationMs)
    : SpectralCleaner(std::move(model), 4) {
  construct(frameDurationMs);
}

uint32_t NoiseCleaner_v0_0_4::checkModel(MemoryBudget& budget) {
  const uint32_t width = bands.check(params, budget);
  network.check(params, static_cast<uint64_t>(params.previewFrames) * width, width, budget);
  return width;
}

void NoiseCleaner_v0_0_4::buildState() {
  bands.build(params);
  network.build();
}

void NoiseCleaner_v0_0_4::initParameters(int frameDurationMs) {
  readNetworkWeights();
  readFramingValues();
  readShapingSettings();
  readClipFixSettings();
  readGateSettings();
  bands.readLevelSettings(settingsReader(), params);
  cacheWindowAndTransform(WindowKind::Vorbis);
  bands.readRate(settingsReader());
  finishParameters(frameDurationMs);
}

void NoiseCleaner_v0_0_4::extractFeatures(const float* frame) { bands.extract(frame, spectrum, params, work); }

void NoiseCleaner_v0_0_4::runNetwork() {
  network.run(params, work);
  // expand must follow run, because it widens the band mask that run left in work.
  bands.expand(work);
}

bool NoiseCleaner_v0_0_4::stateFinite() const { return network.stateFinite(); }

void NoiseCleaner_v0_0_4::restartState() {
  network.restart();
  bands.levelGain.restart();
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
