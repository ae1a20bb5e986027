#pragma once

#include <memory>
#include <vector>

#include "noise_canceller/compressed_features.h"
#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/gru_network.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Generation 5: the band-compressed features of generation 4 with a gated
// recurrent network. It can also pass silent chunks without running the
// network (SKIP_FRAME), raise the output volume (VOLUME_UP) and serves 20 ms
// weight frames.
class NoiseCleaner_v0_0_5 : public SpectralCleaner {
 public:
  NoiseCleaner_v0_0_5(std::shared_ptr<Model> model, int frameDurationMs);

  const std::vector<float>& recurrentState() const { return networkState; }

 private:
  void initParameters(int frameDurationMs) override;
  uint32_t checkModel(MemoryBudget& budget) override;
  void buildState() override;
  void readSkipSettings();    // SKIP_FRAME
  void readVolumeSettings();  // VOLUME_UP, VOLUME_UP_PERCENT
  void beforeChunk(const std::vector<float>& chunk) override;
  void extractFeatures(const float* frame) override;
  void runNetwork() override;
  void afterInverse(std::vector<float>& samples) override;
  bool stateFinite() const override;
  void restartState() override;

  GateWeights gate;
  CompressedFeatures bands{2};
  bool volumeUp = false;
  float volumeUpPercent = 0.0f;
  bool skipFrame = false;
  float skipThreshold = 0.0f;  // peak at or below which a chunk is silent
  bool chunkSilent = false;    // decided per call, for every frame of the call
  uint32_t maskWidth = 0;
  uint32_t stateLength = 0;
  std::vector<float> networkState;
  GruWidths scratchWidths;
  GruScratch scratch;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
