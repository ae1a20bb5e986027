#include "noise_canceller/noise_cleaner_v0_0_4.h"

#include "noise_canceller/gen_cache.h"
#include "noise_canceller/recurrent_network.h"

namespace KORVA {
namespace NOISE_CANCELLER {

NoiseCleaner_v0_0_4::NoiseCleaner_v0_0_4(std::shared_ptr<Model> model, int frameDurationMs)
    : SpectralCleaner(std::move(model), 4) {
  initParameters(frameDurationMs);
  const uint32_t width = bands.build(params);
  stateLength = checkRecurrentNetwork(params, static_cast<uint64_t>(params.previewFrames) * width, width);
  buildStream(width, false);
  networkState.assign(stateLength, 0.0f);
}

void NoiseCleaner_v0_0_4::initParameters(int frameDurationMs) {
  readNetworkWeights();
  readFramingValues();
  readShapingSettings();
  readClipFixSettings();
  readGateSettings();
  bands.levelGain.readSettings(settingsReader(), params.enableRmThreshold);
  params.window = cachedWindow(settings(), WindowKind::Vorbis, static_cast<uint32_t>(params.frameLength));
  params.fft = cachedFFT(settings(), static_cast<uint32_t>(params.frameLength));
  bands.readRate(settingsReader());
  finishParameters(frameDurationMs);
}

void NoiseCleaner_v0_0_4::extractFeatures(const float* frame) { bands.extract(frame, spectrum, params, work); }

void NoiseCleaner_v0_0_4::runNetwork() {
  recurrentNetwork(networkState, work, params, scratch, layerInput);
  bands.expand(work);
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
