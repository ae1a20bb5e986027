/*
 * Reads the rescale settings, bounds the reference amplitude, then sizes and builds the energy
 * tracker and turns each raw frame's tracked energy into a gain. The calls go readSettings, then
 * addBuffers and build with the same Parameters, then gain once per frame; gain returns 1 until
 * build has made the tracker.
 */
#include "noise_canceller/level_gain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KORVA {
namespace NOISE_CANCELLER {

void LevelGain::readSettings(const SettingsReader& reader, bool enableRmThreshold, float largestAmplitude) {
  reader.readSwitch("ENABLE_RESCALE", enableRescale);
  if (!enableRmThreshold) return;
  // The default is kept aside so an out-of-range value can be put back; the negated test also
  // sends NaN back to the default.
  const float defaultAmplitude = rescaleRefAmpl;
  reader.readNumber("RESCALE_REF_AMPL", rescaleRefAmpl);
  if (!(rescaleRefAmpl >= 0.0f && rescaleRefAmpl <= largestAmplitude)) rescaleRefAmpl = defaultAmplitude;
  reader.readNumber("RESCALE_REF_EN", rescaleRefEn);
}

float LevelGain::largestAmplitude(int32_t frameLength, double largestScaledMagnitude) {
  // For frameLength 512, the largest magnitude is 32768 x 512 = 16777216, and the gain per unit of
  // amplitude reaches 1 / sqrt(1e-6) = 1000.
  const double largestMagnitude = 32768.0 * static_cast<double>(frameLength);
  const double largestGainPerAmplitude = 1.0 / std::sqrt(1e-6);
  const double byFeatures = largestScaledMagnitude / (largestMagnitude * largestGainPerAmplitude);
  const double bySquare = std::sqrt(static_cast<double>(std::numeric_limits<float>::max()));
  return static_cast<float>(std::min(byFeatures, bySquare));
}

void LevelGain::addBuffers(const Parameters& p, MemoryBudget& budget) const {
  if (!enableRescale) return;
  // Ten plus four seconds of steps, in doubles: the same history length that build passes to
  // MeanEnergy.
  budget.add({10 + static_cast<uint64_t>(p.fourSecondsOf(p.step)), sizeof(double)});
}

void LevelGain::build(const Parameters& p) {
  if (!enableRescale) return;
  meanEnergy = std::make_shared<UTILS::MeanEnergy>(10, static_cast<int32_t>(p.fourSecondsOf(p.step)), rescaleRefEn,
                                                   rescaleRefAmpl * rescaleRefAmpl);
}

float LevelGain::gain(const float* rawFrame, int32_t frameLength) {
  if (!meanEnergy) return 1.0f;
  const float e = meanEnergy->update(rawFrame, frameLength);
  // An energy at or below 1e-6, or NaN, gives unity gain, so a near-silent input is never divided
  // by a vanishing root.
  if (!(e > 1e-6f)) return 1.0f;
  return rescaleRefAmpl / static_cast<float>(std::sqrt(static_cast<double>(e)));
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
