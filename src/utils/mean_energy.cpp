#include "utils/mean_energy.h"

#include <algorithm>
#include <string>

#include "utils/frame_power.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace UTILS {

MeanEnergy::MeanEnergy(int32_t shortLen, int32_t longLen, float refEnergy, float initialMean)
    : shortLen(static_cast<uint32_t>(shortLen)),
      longLen(static_cast<uint32_t>(longLen)),
      refEnergy(static_cast<double>(refEnergy)),
      initialMean(static_cast<double>(initialMean)) {
  if (shortLen <= 0 || longLen < 0) {
    KORVA_THROW("mean energy needs a positive window and a history of no negative length, got " +
                std::to_string(shortLen) + " and " + std::to_string(longLen));
  }
  recent.resize(this->shortLen);
  // The history holds the initial mean, then up to longLen powers; a length
  // of 0 behaves as 1 (the newest admitted power replaces the previous one).
  history.resize(this->longLen > 0 ? this->longLen : 1);
  reset();
}

void MeanEnergy::reset() {
  std::fill(recent.begin(), recent.end(), 0.0);
  std::fill(history.begin(), history.end(), 0.0);
  history[0] = initialMean;
  recentPos = 0;
  historyStart = 0;
  recentSum = 0.0;
  historySum = initialMean;
  historyCount = 1;
}

float MeanEnergy::update(const float* samples, int32_t n) {
  // A negative count is no frame at all, not four billion samples.
  const double m = n > 0 ? framePower(samples, static_cast<uint32_t>(n)) : 0.0;
  const double e = m / static_cast<double>(shortLen);

  recentSum = (e - recent[recentPos]) + recentSum;
  recent[recentPos] = e;
  recentPos = (recentPos + 1) % shortLen;

  if (recentSum >= refEnergy) {
    const uint32_t capacity = static_cast<uint32_t>(history.size());
    if (historyCount < longLen) {
      historySum = m + historySum;
      history[(historyStart + historyCount) % capacity] = m;
      ++historyCount;
    } else {
      historySum = (m - history[historyStart]) + historySum;
      history[historyStart] = m;
      historyStart = (historyStart + 1) % capacity;
    }
  }
  return static_cast<float>(historySum / static_cast<double>(historyCount));
}

}  // namespace UTILS
}  // namespace KORVA
