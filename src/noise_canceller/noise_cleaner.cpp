/*
 * Picks a model and builds the cleaner class that matches its version string. NoiseCleaner::create
 * passes the global instance's model list and name index to the free create. That function
 * resolves a model by name, or by rate and kind through selectWeight, and then looks its version
 * up in versionTable. The base class only keeps the model, which modelSampleRate and modelVersion
 * read from the weight.
 */
#include "noise_canceller/noise_cleaner.h"

#include <utility>

#include "noise_canceller/noise_cleaner_v0_0_1.h"
#include "noise_canceller/noise_cleaner_v0_0_2.h"
#include "noise_canceller/noise_cleaner_v0_0_3.h"
#include "noise_canceller/noise_cleaner_v0_0_4.h"
#include "noise_canceller/noise_cleaner_v0_0_5.h"
#include "noise_canceller/vad_cleaner_v0_0_1.h"
#include "qel-sdk/instance.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

namespace {

// One function per cleaner class, all with the same signature, so the table can hold plain
// function pointers.
template <typename Cleaner>
std::unique_ptr<NoiseCleaner> make(std::shared_ptr<Model> model, int frameDurationMs) {
  return std::make_unique<Cleaner>(std::move(model), frameDurationMs);
}

struct VersionEntry {
  const char* version;
  std::unique_ptr<NoiseCleaner> (*build)(std::shared_ptr<Model>, int);
};

// The cleaner class of every supported "Version", compared whole and
// case-sensitively in this order.
const VersionEntry versionTable[] = {
    {"0.0.1", &make<NoiseCleaner_v0_0_1>},
    {"0.0.2", &make<NoiseCleaner_v0_0_2>},
    {"0.0.3", &make<NoiseCleaner_v0_0_3>},
    {"0.0.4", &make<NoiseCleaner_v0_0_4>},
    {"0.0.5", &make<NoiseCleaner_v0_0_5>},
    {"VAD_0.0.1", &make<VadCleaner_v0_0_1>},
};

}  // namespace

NoiseCleaner::NoiseCleaner(std::shared_ptr<Model> model) : model(std::move(model)) {}

int NoiseCleaner::modelSampleRate() const { return model->first->getWeightInfo().sampleRate; }

std::string NoiseCleaner::modelVersion() const { return model->first->getWeightVersion(); }

// A substring test: a version with "VAD" anywhere in it counts as voice activity.
bool isVoiceVersion(const std::string& version) { return version.find("VAD") != std::string::npos; }

std::shared_ptr<Model> selectWeight(const std::vector<std::shared_ptr<Model>>& models, uint32_t sampleRate,
                                    int kind) {
  // Any kind other than 2 asks for noise-cancelling models.
  const bool wantVoice = kind == 2;
  uint32_t bestDiff = 0xffffffffu;
  std::shared_ptr<Model> best;
  std::shared_ptr<Model> lastOfKind;
  for (const auto& model : models) {
    if (isVoiceVersion(model->first->getWeightVersion()) != wantVoice) continue;
    lastOfKind = model;
    const uint32_t rate = static_cast<uint32_t>(model->first->getWeightInfo().sampleRate);
    // Rates above the stream rate are skipped; among the rest the smallest difference wins, and
    // the strict less-than keeps the first of equal candidates. A 44100 stream with models at
    // 16000, 32000 and 48000 picks 32000 (difference 12100).
    if (sampleRate >= rate && sampleRate - rate < bestDiff) {
      best = model;
      bestDiff = sampleRate - rate;
      // An exact match cannot be beaten, so the search ends there.
      if (bestDiff == 0) break;
    }
  }
  // When every model of the kind lies above the stream rate, the last one seen is used; with none
  // of the kind, both are empty and create throws.
  return best ? best : lastOfKind;
}

std::unique_ptr<NoiseCleaner> create(const std::vector<std::shared_ptr<Model>>& models,
                                     const std::map<std::string, uint32_t>& modelIndex, int sampleRate,
                                     int frameDurationMs, const char* modelName, int kind) {
  std::shared_ptr<Model> model;
  if (modelName != nullptr) {
    auto found = modelIndex.find(modelName);
    // A name lookup ignores kind, so a named model of either kind is built.
    if (found == modelIndex.end()) KORVA_THROW_AT("Weight with this name isn't found", 92);
    // at throws if the index points past the end of the list.
    model = models.at(found->second);
  } else {
    model = selectWeight(models, static_cast<uint32_t>(sampleRate), kind);
  }
  if (!model) KORVA_THROW_AT("Weight not found ", 97);
  const std::string version = model->first->getWeightVersion();
  // Versions are compared whole, so "0.0.10" or "v0.0.1" match no entry and reach the throw below.
  for (const VersionEntry& entry : versionTable) {
    if (version == entry.version) return entry.build(model, frameDurationMs);
  }
  KORVA_THROW_AT("Unsupported weight version", 115);
}

std::unique_ptr<NoiseCleaner> NoiseCleaner::create(int sampleRate, int frameDurationMs, const char* modelName,
                                                   int kind) {
  SdkInstance* instance = Instance(0);
  return NOISE_CANCELLER::create(instance->models, instance->modelIndex, sampleRate, frameDurationMs, modelName, kind);
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
