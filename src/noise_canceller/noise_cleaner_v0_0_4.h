#pragma once

#include <memory>
#include <vector>

#include "noise_canceller/compressed_features.h"
#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/recurrent_network.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Generation 4: the recurrent network of generation 3 on log band-compressed
// power features; the band mask it returns is expanded back to one value a
// bin.
class NoiseCleaner_v0_0_4 : public SpectralCleaner {
 public:
  NoiseCleaner_v0_0_4(std::shared_ptr<Model> model, int frameDurationMs);

 private:
  void initParameters(int frameDurationMs) override;
  uint32_t checkModel(MemoryBudget& budget) override;
  void buildState() override;
  void extractFeatures(const float* frame) override;
  void runNetwork() override;
  bool stateFinite() const override;
  void restartState() override;

  CompressedFeatures bands{1};
  RecurrentNetwork network;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
