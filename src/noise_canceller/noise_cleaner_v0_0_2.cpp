#include "noise_canceller/noise_cleaner_v0_0_2.h"

#include "noise_canceller/gen_cache.h"

namespace KORVA {
namespace NOISE_CANCELLER {

NoiseCleaner_v0_0_2::NoiseCleaner_v0_0_2(std::shared_ptr<Model> model, int frameDurationMs)
    : HeadenCleaner(std::move(model), 2) {
  initParameters(frameDurationMs);
  buildHeadenStream();
}

void NoiseCleaner_v0_0_2::initParameters(int frameDurationMs) {
  readWeights();
  readShapingSettings();
  readClipFixSettings();
  readGateSettings();
  params.window = cachedWindow(settings(), WindowKind::Vorbis, static_cast<uint32_t>(params.frameLength));
  params.fft = cachedFFT(settings(), static_cast<uint32_t>(params.frameLength));
  finishParameters(frameDurationMs);
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
