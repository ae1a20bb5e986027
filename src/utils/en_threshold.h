#pragma once

#include <cstdint>
#include <vector>

#include "utils/non_copyable.h"

namespace KORVA {
namespace UTILS {

// Energy gate: compares the short-term mean power of the frames with the mean
// power of the loud frames of the last seconds and yields a gain in [0, 1].
class EnThreshold : public NonCopyMovable {
 public:
  EnThreshold(int32_t winLen, int32_t histLen, float refEnergy);
  ~EnThreshold() = default;

  float update(const std::vector<float>& frame);  // returns the new gain
  void apply(std::vector<float>& values) const;   // values *= gain
  float currentGain() const { return gain; }
  // Back to the state of a new gate, without allocating.
  void reset();

 private:
  uint32_t winLen;
  uint32_t histLen;
  double refEnergy;
  // The state below takes its starting values from reset() alone.
  std::vector<double> recent;   // ring of winLen shares, oldest at recentPos
  std::vector<double> history;  // ring of histLen loud powers, oldest at historyPos
  uint32_t recentPos;
  uint32_t historyPos;
  double recentSum;
  double historySum;
  uint32_t count;
  float gain;
};

}  // namespace UTILS
}  // namespace KORVA
