/*
 * Builds the compressed band features: the level gain is bounded by the band's size, the rate is
 * checked against the band before anything is built, and each frame's band power is compressed and
 * log-scaled.
 */
#include "noise_canceller/compressed_features.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "noise_canceller/band_compression.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void CompressedFeatures::readLevelSettings(const SettingsReader& reader, const Parameters& p) {
  // A band sums at most the whole band's bins.
  const double largestPower = static_cast<double>(std::numeric_limits<float>::max()) / p.bandWidth();
  levelGain.readSettings(reader, p.enableRmThreshold,
                         LevelGain::largestAmplitude(p.frameLength, std::sqrt(largestPower)));
}

void CompressedFeatures::readRate(const SettingsReader& reader) {
  // atoi gives 0 for text without a number, leaving the features uncompressed; a negative rate is
  // refused by check.
  if (const std::string* value = reader.text("KORVA_COMPRESS_RATE_v0_0_5")) compressRate = std::atoi(value->c_str());
}

uint32_t CompressedFeatures::check(const Parameters& p, MemoryBudget& budget) const {
  const uint32_t width = checkCompressRate(p.bandWidth(), compressRate);
  levelGain.addBuffers(p, budget);
  return width;
}

uint32_t CompressedFeatures::build(const Parameters& p) {
  const uint32_t width = checkCompressRate(p.bandWidth(), compressRate);
  levelGain.build(p);
  return width;
}

void CompressedFeatures::extract(const float* rawFrame, const std::vector<Complex>& spectrum, const Parameters& p,
                                 std::vector<float>& out) {
  const float gain = levelGain.gain(rawFrame, p.frameLength);
  powerSpectrum(spectrum, out, gain, p.filtrBegin, p.filtrEnd);
  // At rate 2, 256 values become 64 kept, 32 sums of 2 and 32 sums of 4: 128 values.
  compressBands(out, compressRate);
  // The offset keeps silence at ln 1000 rather than minus infinity.
  for (float& x : out) x = static_cast<float>(std::log(static_cast<double>(x + 1000.0f)));
}

void CompressedFeatures::expand(std::vector<float>& mask) const { expandBands(mask, compressRate); }

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
