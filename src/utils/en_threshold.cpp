/*
 * Keeps a gain in [0, 1] that tells how loud the recent frames are against the loud frames heard
 * before. Each update measures one frame's mean power. It slides that power's share into a window
 * of the last winLen frames. When the frame counts as loud, it also stores the frame's power in a
 * history ring. The gain then follows from where the window's sum falls between two fractions of
 * the history's mean. apply uses whichever gain the last update or reset left, so call update
 * first for each frame.
 */
#include "utils/en_threshold.h"

#include <algorithm>
#include <string>

#include "utils/frame_power.h"
#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace UTILS {

EnThreshold::EnThreshold(int32_t winLen, int32_t histLen, float refEnergy)
    : winLen(static_cast<uint32_t>(winLen)),
      histLen(static_cast<uint32_t>(histLen)),
      refEnergy(static_cast<double>(refEnergy)) {
  // The share m / winLen needs a window of at least one frame.
  if (winLen <= 0 || histLen < 0) {
    KORVA_THROW("energy gate needs a positive window and a history of no negative length, got " +
                std::to_string(winLen) + " and " + std::to_string(histLen));
  }
  recent.resize(this->winLen);
  history.resize(this->histLen);
  reset();
}

void EnThreshold::reset() {
  std::fill(recent.begin(), recent.end(), 0.0);
  std::fill(history.begin(), history.end(), 0.0);
  recentPos = 0;
  historyPos = 0;
  recentSum = 0.0;
  historySum = 0.0;
  count = 0;
  gain = 1.0f;
}

float EnThreshold::update(const std::vector<float>& frame) {
  const double m = framePower(frame.data(), frame.size());
  // e is this frame's share of the window, so recentSum, the sum of the last winLen shares, is the
  // window's mean power. Slots not yet written count as zero.
  const double e = m / static_cast<double>(winLen);

  recentSum = (e - recent[recentPos]) + recentSum;
  recent[recentPos] = e;
  recentPos = (recentPos + 1) % winLen;

  // The test is on the share e, but the history stores the full power m.
  if (e >= refEnergy) {
    if (count < histLen) ++count;
    // A history of length 0 keeps nothing: count stays 0 and the gate open.
    if (histLen > 0) {
      historySum = (m - history[historyPos]) + historySum;
      history[historyPos] = m;
      historyPos = (historyPos + 1) % histLen;
    }
  }

  if (count == 0) {
    gain = 1.0f;
    return gain;
  }

  // historySum / count is the mean stored loud power. For example, with a mean of 8000, hi is
  // about 533.3 and lo is 100. A window at 316.7 gives a position of 0.5 and a gain of 0.25.
  const double lo = historySum / static_cast<double>(80u * count);
  const double hi = historySum / static_cast<double>(15u * count);
  if (recentSum >= hi) {
    gain = 1.0f;
  } else if (recentSum <= lo) {
    gain = 0.0f;
  } else {
    const double position = (recentSum - lo) / (hi - lo);
    gain = static_cast<float>(position * position);
  }
  return gain;
}

void EnThreshold::apply(std::vector<float>& values) const {
  if (gain == 1.0f) return;
  if (gain == 0.0f) {
    std::fill(values.begin(), values.end(), 0.0f);
    return;
  }
  scaleVector(values.data(), static_cast<uint32_t>(values.size()), gain, values.data());
}

}  // namespace UTILS
}  // namespace KORVA
