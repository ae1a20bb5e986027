#pragma once

#include <cstdint>
#include <memory>

#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/memory_budget.h"
#include "noise_canceller/settings.h"
#include "utils/mean_energy.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The level normalisation of generations 3 to 5: a long-term mean of the
// input power scales the spectrum that the features are taken from, so the
// network sees the input at the reference amplitude. The output level is not
// touched.
class LevelGain {
 public:
  // ENABLE_RESCALE, then RESCALE_REF_AMPL and RESCALE_REF_EN, which are read
  // only while the RM threshold is on. An amplitude that is negative, not
  // finite or above largestAmplitude keeps its default: it would turn the
  // features into NaN or infinity.
  void readSettings(const SettingsReader& reader, bool enableRmThreshold, float largestAmplitude);
  // The largest amplitude for which no 16-bit frame of frameLength samples
  // can overflow the features, when the gain times a bin's magnitude may
  // reach largestScaledMagnitude: the tracker's initial mean (the amplitude
  // squared) must be a float, and the gain can reach the amplitude over
  // sqrt(1e-6), a bin's magnitude 32768 x frameLength.
  static float largestAmplitude(int32_t frameLength, double largestScaledMagnitude);
  // The tracker's history when rescaling is on.
  void addBuffers(const Parameters& p, MemoryBudget& budget) const;
  // Makes the tracker when rescaling is on (four seconds of frame steps);
  // Step must have passed the framing check.
  void build(const Parameters& p);
  // The gain for one raw frame; 1 when rescaling is off.
  float gain(const float* rawFrame, int32_t frameLength);
  // The tracker back to its start.
  void restart() {
    if (meanEnergy) meanEnergy->reset();
  }

  bool enableRescale = true;
  float rescaleRefEn = 100.0f;
  float rescaleRefAmpl = 2000.0f;
  std::shared_ptr<UTILS::MeanEnergy> meanEnergy;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
