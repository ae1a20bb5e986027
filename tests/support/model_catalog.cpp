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
  return {{"cleaner1", headenModel(headenSpec(1))},       {"cleaner2", headenModel(headenSpec(2))},
          {"cleaner3", recurrentModel(recurrentSpec(3))}, {"cleaner4", recurrentModel(recurrentSpec(4))},
          {"cleaner5", recurrentModel(recurrentSpec(5))}, {"cleanervad", voiceModel(voiceSpec())}};
}

}  // namespace qeltest
