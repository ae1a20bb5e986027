#pragma once

#include <cstdint>
#include <vector>

#include "utils/non_copyable.h"

namespace KORVA {
namespace UTILS {

// Long-term mean power of the frames whose short-term power reaches a
// reference, starting from an initial mean that counts as one frame.
class MeanEnergy : public NonCopyMovable {
 public:
  MeanEnergy(int32_t shortLen, int32_t longLen, float refEnergy, float initialMean);
  ~MeanEnergy() = default;

  // Updates with n samples and returns the long-term mean power.
  float update(const float* samples, int32_t n);
  // Back to the state of a new tracker, without allocating.
  void reset();

 private:
  uint32_t shortLen;
  uint32_t longLen;
  double refEnergy;
  double initialMean;
  // The state below takes its starting values from reset() alone.
  std::vector<double> recent;   // ring of shortLen shares
  std::vector<double> history;  // ring of up to max(longLen, 1) powers
  uint32_t recentPos;
  uint32_t historyStart;
  double recentSum;
  double historySum;
  uint32_t historyCount;
};

}  // namespace UTILS
}  // namespace KORVA
