#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/non_copyable.h"
#include "weights/weight.h"

namespace KORVA {
namespace NOISE_CANCELLER {

using WEIGHTS::Model;

// The cleaner that every session owns: it takes the session's frames at the
// model's rate and gives back cleaned samples (or, for the voice-activity
// cleaner, one speech score).
class NoiseCleaner : public UTILS::NonCopyMovable {
 public:
  virtual ~NoiseCleaner() = default;

  // Processes one chunk in place; always returns 1.
  virtual int clean(std::vector<float>& chunk) = 0;

  int modelSampleRate() const;
  // The model's "Version"; throws when it has none.
  std::string modelVersion() const;

  // Builds the cleaner for a model of the global instance: by name whatever
  // its kind, or else chosen by the stream rate among the models of the kind
  // (2 voice activity, anything else noise cancelling).
  static std::unique_ptr<NoiseCleaner> create(int sampleRate, int frameDurationMs, const char* modelName, int kind);

 protected:
  explicit NoiseCleaner(std::shared_ptr<Model> model);

  std::shared_ptr<Model> model;
};

// A version that contains "VAD" marks a voice-activity model.
bool isVoiceVersion(const std::string& version);

// The model of the kind with the highest rate not above the stream rate (the
// first registered on a tie, the last of the kind when all lie above); empty
// when no model has the kind.
std::shared_ptr<Model> selectWeight(const std::vector<std::shared_ptr<Model>>& models, uint32_t sampleRate,
                                    int kind);

// NoiseCleaner::create over an explicit model list and name index.
std::unique_ptr<NoiseCleaner> create(const std::vector<std::shared_ptr<Model>>& models,
                                     const std::map<std::string, uint32_t>& modelIndex, int sampleRate,
                                     int frameDurationMs, const char* modelName, int kind);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
