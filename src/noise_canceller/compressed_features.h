#pragma once

#include <cstdint>
#include <vector>

#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/level_gain.h"
#include "noise_canceller/settings.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The band features of generations 4 and 5: the power of the band bins at the
// normalised input level, compressed into bands that widen towards the high
// bins, as ln(x + 1000); and the expansion of the network's band mask back to
// one value a bin.
class CompressedFeatures {
 public:
  explicit CompressedFeatures(int32_t defaultRate) : compressRate(defaultRate) {}

  // The level gain's settings, its amplitude bounded so that the power of a
  // band of bins, summed, stays a float.
  void readLevelSettings(const SettingsReader& reader, const Parameters& p);
  // Both generations read the rate under the generation-5 key, so one
  // control-file line sets it for either.
  void readRate(const SettingsReader& reader);
  // Refuses a rate the band walk cannot do on the model's band, adds the
  // level gain's buffers and returns the compressed width.
  uint32_t check(const Parameters& p, MemoryBudget& budget) const;
  // Makes the level gain's tracker and returns the compressed width; the
  // framing must have passed its check.
  uint32_t build(const Parameters& p);

  // The features of one frame into out (the compressed width of values).
  void extract(const float* rawFrame, const std::vector<Complex>& spectrum, const Parameters& p,
               std::vector<float>& out);
  // The band mask of the compressed width, expanded in place to the band.
  void expand(std::vector<float>& mask) const;

  LevelGain levelGain;
  int32_t compressRate;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
