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
  if (generation == 3) return spec;
  if (compressRate < 0) compressRate = generation == 4 ? 1 : 2;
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
  return {{"gen1", headenModel(headenSpec(1))},       {"gen2", headenModel(headenSpec(2))},
          {"gen3", recurrentModel(recurrentSpec(3))}, {"gen4", recurrentModel(recurrentSpec(4))},
          {"gen5", recurrentModel(recurrentSpec(5))}, {"vad", voiceModel(voiceSpec())}};
}

}  // namespace qeltest
