/*
 * Implements the chunk power tracker: the constructor turns times into per-chunk coefficients, and
 * update blends each chunk's power in.
 */
#include "noise_canceller/level_tracker.h"

#include <cmath>

namespace KORVA {
namespace NOISE_CANCELLER {

LevelTracker::LevelTracker(float targetLevel, float floor, float jumpRatio, float decay, float attack)
    : attackCoef(std::pow(0.01, 1.0 / (static_cast<double>(attack) * 100.0))),
      floorPower(floor * floor),
      jumpRatio(jumpRatio),
      decayCoef(std::pow(0.01, 1.0 / (static_cast<double>(decay) * 100.0))),
      targetLevel(targetLevel),
      power(this->targetLevel * this->targetLevel) {}

float LevelTracker::update(double p) {
  if (p >= floorPower) {
    // Past jumpRatio times the tracked power, the new chunk gets the large coefficient's weight;
    // otherwise the old power keeps it.
    if (p > jumpRatio * power) {
      power = attackCoef * p + (1.0 - attackCoef) * power;
    } else {
      power = attackCoef * power + (1.0 - attackCoef) * p;
    }
  } else {
    power = decayCoef * power;
  }
  // The 1e-7 keeps the quotient finite once decay has driven the power to zero.
  return static_cast<float>(targetLevel / (std::sqrt(power) + 1e-7));
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
