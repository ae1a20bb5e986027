#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/headen_network.h"
#include "utils/frame_utils.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// What generations 1 and 2 share on top of the frame pipeline: log-magnitude
// features, a network input that ends with the running mean of the NAT
// features (what the final mask removed in the last NATFrameCount frames),
// and the feed-forward network with its Headen scaling.
class HeadenCleaner : public SpectralCleaner {
 public:
  const HeadenParameters& headenParameters() const { return headen; }

 protected:
  HeadenCleaner(std::shared_ptr<Model> model, int generation);
  ~HeadenCleaner() override = default;

  // "MU" to "HeadenReducer", then the framing values and "NATFrameCount".
  void readWeights();
  // The input lengths, the network and the NAT mean's buffers.
  uint32_t checkModel(MemoryBudget& budget) override;
  void buildState() override;  // the NAT mean
  size_t normalisedInputs() const override;  // one a value of MU
  void restartState() override;

  void extractFeatures(const float* frame) override;
  void normalise() override;
  void runNetwork() override;
  void afterFinalMask() override;

 private:
  HeadenParameters headen;
  std::unique_ptr<UTILS::RunningSum> natAverage;
  uint32_t layerWidth = 0;  // the widest layer output
  HeadenScratch scratch;
  std::vector<float> natVector;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
