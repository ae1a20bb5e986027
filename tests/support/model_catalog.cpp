/*
 * Gives the small models shared by the tests. Every spec uses random weights at scale 0.05 and an
 * output bias of 0, so the mask follows the input. everyCleaner pairs each catalogue name with its
 * records. wideNetworks reuses the same specs at 8 kHz with a hidden layer wider than the input.
 * everyOption chooses settings from the generation digit at the end of a model name.
 */
#include "support/model_catalog.h"

namespace qeltest {

HeadenModelSpec headenSpec(int generation) {
  HeadenModelSpec spec;
  spec.version = "0.0." + std::to_string(generation);
  spec.weightScale = 0.05f;
  spec.outputBias = 0.0f;
  spec.natFrameCount = 3;
  return spec;
}

RecurrentModelSpec recurrentSpec(int generation, int compressRate) {
  RecurrentModelSpec spec;
  spec.version = "0.0." + std::to_string(generation);
  spec.weightScale = 0.05f;
  spec.outputBias = 0.0f;
  // Generation 3 keeps the full 257-bin band and no compression.
  if (generation == 3) return spec;
  if (compressRate < 0) compressRate = generation == 4 ? 1 : 2;
  // The band becomes bins 0 to 256, which is 256 wide. Generation 4 at rate 1 then has 192 values
  // and generation 5 at rate 2 has 128.
  spec.filtrEnd = spec.frameLength / 2;
  spec.featureWidth = spec.maskWidth = compressedWidth(static_cast<uint32_t>(spec.filtrEnd), compressRate);
  if (generation == 5) spec.gateWidth = 1;
  return spec;
}

VoiceModelSpec voiceSpec() {
  VoiceModelSpec spec;
  spec.weightScale = 0.05f;
  spec.minMax = {-4.0f, 4.0f};
  spec.bestF1 = {0.0f};
  return spec;
}

std::vector<CatalogModel> everyCleaner() {
  return {{"cleaner1", headenModel(headenSpec(1))},       {"cleaner2", headenModel(headenSpec(2))},
          {"cleaner3", recurrentModel(recurrentSpec(3))}, {"cleaner4", recurrentModel(recurrentSpec(4))},
          {"cleaner5", recurrentModel(recurrentSpec(5))}, {"cleanervad", voiceModel(voiceSpec())}};
}

std::vector<CatalogModel> wideNetworks() {
  const auto narrow = [](ModelFrame& frame) {
    frame.sampleRate = 8000;
    frame.frameLength = 256;
    frame.step = 128;
    frame.previewFrames = 3;
  };
  HeadenModelSpec feedForward = headenSpec(1);
  narrow(feedForward);
  feedForward.hidden = {600, 8};  // on 4 x 129 values
  RecurrentModelSpec recurrent = recurrentSpec(3);
  narrow(recurrent);
  recurrent.hidden = {450, 8};  // on 8 + 3 x 129 values
  RecurrentModelSpec gated = recurrentSpec(5);
  narrow(gated);
  // A band of 128 bins at rate 2 gives 64 values per frame.
  gated.filtrEnd = 128;
  gated.featureWidth = gated.maskWidth = compressedWidth(128, 2);
  gated.hidden = {8, 300, 8};  // on 8 + 3 x 64 values
  return {{"widecleaner1", headenModel(feedForward)},
          {"widecleaner3", recurrentModel(recurrent)},
          {"widecleaner5", recurrentModel(gated)}};
}

Settings everyOption(const std::string& name) {
  if (name == "cleanervad") return {{"KORVA_VAD_ENABLE_STATE_RESET_v0_0_1", "TRUE"}};
  // The last character selects the generation. For example, "cleaner4" and "widecleaner4" both
  // give the suffix "_v0_0_4".
  const char digit = name.back();
  const std::string g = std::string("_v0_0_") + digit;
  Settings settings = {{"KORVA_SMOOT_COEF" + g, "0.5"},
                       {"KORVA_ENABLE_THRESH_CUT" + g, "TRUE"},
                       {"KORVA_ENABLE_RM_THRESHOLD" + g, "TRUE"},
                       {"KORVA_ENABLE_CLIP_FIX" + g, "TRUE"},
                       {"KORVA_HIGH_FREQ_SMOOT" + g, "TRUE"}};
  // Only generation 1 takes a window setting, and only generation 5 takes the frame-skip and
  // volume settings.
  if (digit == '1') settings.push_back({"KORVA_WINDOW_AFTER_v0_0_1", "HAMMING"});
  if (digit == '5') {
    settings.push_back({"KORVA_SKIP_FRAME_v0_0_5", "TRUE"});
    settings.push_back({"KORVA_VOLUME_UP_v0_0_5", "TRUE"});
    settings.push_back({"KORVA_VOLUME_UP_PERCENT_v0_0_5", "50"});
  }
  return settings;
}

}  // namespace qeltest
