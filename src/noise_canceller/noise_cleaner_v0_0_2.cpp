/*
 * Generation 2 cleaner on HeadenCleaner. initParameters reads the weights and the shaping,
 * clip-fix and gate settings, and caches a Vorbis window and transform before finishParameters
 * gets the frame duration.
 */
#include "noise_canceller/noise_cleaner_v0_0_2.h"


namespace KORVA {
namespace NOISE_CANCELLER {

NoiseCleaner_v0_0_2::NoiseCleaner_v0_0_2(std::shared_ptr<Model> model, int frameDurationMs)
    : HeadenCleaner(std::move(model), 2) {
  construct(frameDurationMs);
}

void NoiseCleaner_v0_0_2::initParameters(int frameDurationMs) {
  readWeights();
  readShapingSettings();
  readClipFixSettings();
  readGateSettings();
  cacheWindowAndTransform(WindowKind::Vorbis);
  finishParameters(frameDurationMs);
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
