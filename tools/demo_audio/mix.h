#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qeldemo {

// Stationary noises of a fixed seed, unit mean square.
enum class NoiseKind { White, Pink, Brown };
// "white", "pink" or "brown"; throws std::invalid_argument otherwise.
NoiseKind noiseKind(const std::string& name);
std::vector<float> makeNoise(NoiseKind kind, size_t count, uint32_t seed = 1);

// Clean speech and the same speech with noise, at one scale.
struct Mixture {
  std::vector<float> clean;
  std::vector<float> noisy;
};
// Adds the noise (as long as the speech) so that the voiced parts of the
// speech (speechParts) lie snrDb above the noise's mean square, then scales
// both so that the noisy peak is at `peak`.
Mixture mixAtSnr(const std::vector<float>& speech, const std::vector<float>& noise, double snrDb, int rate,
                 double peak = 0.7);

}  // namespace qeldemo
