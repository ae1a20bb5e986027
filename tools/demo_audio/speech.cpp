/*
 * Builds a deterministic speech-like test signal. After each random pause, it writes a word of two
 * or three syllables, each a sum of pitch harmonics weighted by a vowel's formant response. Each
 * syllable fades in and out, and the whole signal is finally scaled to peak 0.5.
 */
#include "demo_audio/speech.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace qeldemo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Vowel-like formant frequencies (Hz).
constexpr double kFormants[][3] = {
    {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {300, 870, 2240}, {660, 1720, 2410},
};

// Adds three resonance peaks of widths 80, 120 and 160 Hz, the first at weight 1 and the others at
// 0.5, then tilts them down by 300/f above 300 Hz. At 730 Hz on the first vowel, the first peak
// gives about 1, and the tilt scales the total by about 0.41.
double formantGain(double f, const double* formants) {
  double gain = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double bandwidth = 80.0 + 40.0 * i;
    const double x = (f - formants[i]) / bandwidth;
    gain += (i == 0 ? 1.0 : 0.5) / (1.0 + x * x);
  }
  return gain * 300.0 / std::max(f, 300.0);  // the voice's fall toward high frequencies
}

}  // namespace

std::vector<float> syntheticSpeech(size_t count, int rate, uint32_t seed) {
  std::mt19937 random(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<double> out(count, 0.0);
  // Caps harmonics below the Nyquist frequency, e.g. 3600 Hz at an 8000 Hz rate.
  const double top = std::min(5000.0, 0.45 * rate);
  size_t at = 0;
  while (at < count) {
    // A pause can run past count; the syllable loop's `at < count` check then stops the word.
    at += static_cast<size_t>(uniform(0.3, 0.5) * rate);  // pause
    const int syllables = 2 + static_cast<int>(random() % 2);
    const double pitch = uniform(100.0, 220.0);
    for (int s = 0; s < syllables && at < count; ++s) {
      const double* formants = kFormants[random() % std::size(kFormants)];
      const size_t length = std::min(count - at, static_cast<size_t>(uniform(0.12, 0.22) * rate));
      const double glide = uniform(-0.15, 0.15);
      const size_t ramp = static_cast<size_t>(0.02 * rate);
      // Sized for pitch × 0.8, below the lowest glide (× 0.85), so every harmonic under `top` has
      // a slot; phases restart for each syllable.
      std::vector<double> phase(static_cast<size_t>(top / (pitch * 0.8)) + 1, 0.0);
      for (size_t t = 0; t < length; ++t) {
        const double progress = static_cast<double>(t) / static_cast<double>(length);
        const double f0 = pitch * (1.0 + glide * progress);
        // Fades each end over 20 ms; squaring the sine gives a smooth rise from 0 to 1.
        const double edge = std::min({1.0, static_cast<double>(t) / ramp, static_cast<double>(length - t) / ramp});
        const double envelope = std::sin(0.5 * kPi * edge) * std::sin(0.5 * kPi * edge);
        double v = 0.0;
        for (size_t k = 1; k < phase.size() && k * f0 < top; ++k) {
          phase[k] += 2.0 * kPi * k * f0 / rate;
          v += formantGain(k * f0, formants) * std::sin(phase[k]);
        }
        out[at + t] = envelope * v;
      }
      at += length;
    }
  }
  double peak = 0.0;
  for (double v : out) peak = std::max(peak, std::fabs(v));
  std::vector<float> result(count);
  // Peak 0.5 keeps headroom; an all-silent signal stays zero.
  for (size_t i = 0; i < count; ++i) result[i] = static_cast<float>(peak > 0.0 ? 0.5 * out[i] / peak : 0.0);
  return result;
}

}  // namespace qeldemo
