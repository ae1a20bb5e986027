#pragma once

namespace KORVA {
namespace NOISE_CANCELLER {

// Follows the input's power per chunk and yields the gain that brings it to
// a target level: louder chunks are followed quickly (attack), while below
// the floor the tracked power only decays, so that pauses do not blow up the
// gain at once.
class LevelTracker {
 public:
  // attack and decay in seconds of 10 ms chunks until the old power weighs
  // 1 %; floor and target as amplitudes.
  LevelTracker(float targetLevel, float floor, float jumpRatio, float decay, float attack);

  // p: the chunk's mean power. Returns targetLevel / sqrt(tracked power).
  float update(double p);

  double attackCoef;
  double floorPower;
  double jumpRatio;
  double decayCoef;
  double targetLevel;
  double power;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
