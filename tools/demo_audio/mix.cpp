/*
 * Generates seeded noise in three colours and mixes noise into speech at a chosen signal-to-noise
 * ratio. makeNoise draws Gaussian samples, filters them by colour, then rescales them to unit mean
 * square. mixAtSnr measures the speech level over its voiced parts only, measures the noise over
 * the speech's length, and scales the noise to the requested gap. It then scales clean and noisy
 * by one shared factor so the noisy peak lands at `peak`.
 */
#include "demo_audio/mix.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "demo_audio/measure.h"

namespace qeldemo {

namespace {

// Divides by the root mean square so the mean square becomes 1, e.g. {2, -2} has mean square 4, so
// the scale is 0.5 and the result is {1, -1}; empty or all-zero input gets scale 0 and stays zero.
void normalise(std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  const double scale = sum > 0.0 ? 1.0 / std::sqrt(sum / static_cast<double>(x.size())) : 0.0;
  for (float& v : x) v = static_cast<float>(v * scale);
}

}  // namespace

NoiseKind noiseKind(const std::string& name) {
  if (name == "white") return NoiseKind::White;
  if (name == "pink") return NoiseKind::Pink;
  if (name == "brown") return NoiseKind::Brown;
  // Matching is exact, so "White" is refused.
  throw std::invalid_argument("unknown noise '" + name + "' (white, pink or brown)");
}

std::vector<float> makeNoise(NoiseKind kind, size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<float> out(count);
  // Pink: white noise through a sum of first-order low-passes (close to -3 dB
  // per octave over the audio band); brown: leaky integration (-6 dB per octave).
  double b[7] = {};
  double brown = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double white = gauss(random);
    double v = white;
    if (kind == NoiseKind::Pink) {
      b[0] = 0.99886 * b[0] + white * 0.0555179;
      b[1] = 0.99332 * b[1] + white * 0.0750759;
      b[2] = 0.96900 * b[2] + white * 0.1538520;
      b[3] = 0.86650 * b[3] + white * 0.3104856;
      b[4] = 0.55000 * b[4] + white * 0.5329522;
      b[5] = -0.7616 * b[5] - white * 0.0168980;
      v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
      // Set after the sum, so b[6] adds the previous sample's white term, a one-sample delay.
      b[6] = white * 0.115926;
    } else if (kind == NoiseKind::Brown) {
      // The 0.998 leak keeps the integrator from drifting without bound.
      brown = 0.998 * brown + white;
      v = brown;
    }
    out[i] = static_cast<float>(v);
  }
  // Each colour leaves a different level, so normalising last gives every kind the same unit mean
  // square.
  normalise(out);
  return out;
}

Mixture mixAtSnr(const std::vector<float>& speech, const std::vector<float>& noise, double snrDb, int rate,
                 double peak) {
  // Only the first speech.size() noise samples are used; any longer tail is ignored.
  if (noise.size() < speech.size()) throw std::invalid_argument("the noise is shorter than the speech");
  const SpeechParts parts = speechParts(speech, rate);
  const double speechDb = partLevelDb(speech, parts, parts.voiced);
  double noiseSquare = 0.0;
  for (size_t i = 0; i < speech.size(); ++i) noiseSquare += static_cast<double>(noise[i]) * noise[i];
  const double noiseDb = 10.0 * std::log10(noiseSquare / static_cast<double>(speech.size()));
  // With speech at -20 dB, snrDb 10 and noise at 0 dB, the gain is 10^(-30/20) ≈ 0.0316, so the
  // noise ends 10 dB below the voiced speech.
  const double gain = std::pow(10.0, (speechDb - snrDb - noiseDb) / 20.0);

  Mixture m;
  m.clean = speech;
  m.noisy.resize(speech.size());
  float largest = 0.0f;
  for (size_t i = 0; i < speech.size(); ++i) {
    m.noisy[i] = static_cast<float>(speech[i] + gain * noise[i]);
    largest = std::max(largest, std::fabs(m.noisy[i]));
  }
  // One scale for both keeps clean and noisy aligned; an all-zero mix is left as is.
  const float scale = largest > 0.0f ? static_cast<float>(peak / largest) : 1.0f;
  for (size_t i = 0; i < speech.size(); ++i) {
    m.clean[i] *= scale;
    m.noisy[i] *= scale;
  }
  return m;
}

}  // namespace qeldemo
