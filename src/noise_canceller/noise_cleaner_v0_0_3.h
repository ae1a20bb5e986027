#pragma once

#include <memory>
#include <vector>

#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/level_gain.h"
#include "noise_canceller/recurrent_network.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Generation 3: log-magnitude features at a normalised input level, and a
// recurrent network whose last hidden output is fed back with the next
// frame's features.
class NoiseCleaner_v0_0_3 : public SpectralCleaner {
 public:
  NoiseCleaner_v0_0_3(std::shared_ptr<Model> model, int frameDurationMs);

 private:
  void initParameters(int frameDurationMs) override;
  uint32_t checkModel(MemoryBudget& budget) override;
  void buildState() override;
  void extractFeatures(const float* frame) override;
  void runNetwork() override;
  bool stateFinite() const override;
  void restartState() override;

  LevelGain levelGain;
  RecurrentNetwork network;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
