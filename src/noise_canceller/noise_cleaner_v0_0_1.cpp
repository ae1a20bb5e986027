#include "noise_canceller/noise_cleaner_v0_0_1.h"

#include <string>

#include "noise_canceller/gen_cache.h"

namespace KORVA {
namespace NOISE_CANCELLER {

NoiseCleaner_v0_0_1::NoiseCleaner_v0_0_1(std::shared_ptr<Model> model, int frameDurationMs)
    : HeadenCleaner(std::move(model), 1) {
  construct(frameDurationMs);
}

void NoiseCleaner_v0_0_1::initParameters(int frameDurationMs) {
  readWeights();
  readShapingSettings();
  readWindowAfterSettings();
  readClipFixSettings();
  readGateSettings();
  const uint32_t length = static_cast<uint32_t>(params.frameLength);
  if (after.enable && after.type == 0) after.synthesis = cachedWindow(settings(), WindowKind::Triangle, length);
  params.window = cachedWindow(settings(), WindowKind::Hamming, length);
  if (after.enable && after.type == 1) after.synthesis = params.window;
  params.fft = cachedFFT(settings(), length);
  finishParameters(frameDurationMs);
}

void NoiseCleaner_v0_0_1::readWindowAfterSettings() {
  settingsReader().readSwitch("ENABLE_WINDOW_AFTER", after.enable);
  if (!after.enable) return;
  // Spelled as the model files spell them; any other text keeps the type.
  if (const std::string* type = settingsReader().text(settingsReader().key("WINDOW_AFTER"))) {
    if (*type == "HAMMING") after.type = 1;
    if (*type == "TRIANGL") after.type = 0;
  }
}

void NoiseCleaner_v0_0_1::reconstruct(const float* frame, std::vector<float>& out) {
  if (!after.enable) {
    maskedInverse(spectrum, out);
    return;
  }
  // The features and the NAT values are done with the windowed spectrum; the
  // mask goes onto the spectrum of the raw frame.
  spectrum.resize(static_cast<size_t>(params.coefficientNumber));
  params.fft->forward(frame, static_cast<uint32_t>(params.frameLength), spectrum.data(),
                      static_cast<uint32_t>(spectrum.size()));
  maskedInverse(spectrum, samples);
  synthesize(samples, *after.synthesis, out);
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
