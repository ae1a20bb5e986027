/*
 * Produces the signals the noise-cleaner tests feed in and the measures they judge outputs by.
 * testSignal adds hashed noise, indexed by absolute sample, to a tone. randomValues and noise draw
 * seeded uniform values, and sine and fadedTones build pure tones. runCleaner pushes a signal
 * through a NoiseCleaner chunk by chunk. maxDifference, delayedCopyError, rms and longestSilence
 * compare or measure the results.
 */
#include "support/signals.h"

#include <algorithm>
#include <cmath>

#include <random>

namespace qeltest {

namespace {

// An integer hash of (seed, index), so that any sample can be computed on
// its own.
uint32_t noiseAt(uint32_t seed, size_t index) {
  // Mixes seed and index into one word, then scrambles it with shifts and a multiply. The result
  // depends only on (seed, index), so a stretch can start at any index and still match the stream.
  uint32_t x = seed * 2654435761u ^ static_cast<uint32_t>(index) * 2246822519u;
  x ^= x >> 15;
  x *= 2654435769u;
  x ^= x >> 13;
  return x;
}

}  // namespace

std::vector<float> testSignal(size_t count, uint32_t seed, size_t start) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t k = start + i;
    const double tone = 12000.0 * std::sin(0.0137 * static_cast<double>(k));
    // The top 12 bits give 0 to 4095, centred to -2048 to 2047 and scaled by 4 below. The noise
    // therefore spans about ±8192 on top of the ±12000 tone, with a peak near 20192, inside the
    // 16-bit range.
    const double noise = static_cast<double>(noiseAt(seed, k) >> 20) - 2048.0;
    out[i] = static_cast<float>(tone + 4.0 * noise);
  }
  return out;
}

std::vector<float> randomValues(size_t count, float scale, uint32_t seed) {
  std::vector<float> values(count, 0.0f);
  // Scale 0 gives all zeros without drawing from the engine.
  if (scale == 0.0f) return values;
  // A fixed seed reproduces the same values on a given standard library.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> dist(-scale, scale);
  for (float& v : values) v = dist(engine);
  return values;
}

std::vector<float> randomValues(size_t count, uint32_t seed) { return randomValues(count, 1.0f, seed); }

std::vector<float> sine(size_t count, double frequency, double sampleRate, double amplitude, double phase) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / sampleRate + phase));
  }
  return out;
}

std::vector<float> fadedTones(size_t count, double sampleRate) {
  const std::vector<float> a = sine(count, 300.0, sampleRate, 6000.0);
  const std::vector<float> b = sine(count, 1100.0, sampleRate, 5000.0, 1.0);
  const std::vector<float> c = sine(count, 2300.0, sampleRate, 4000.0, 2.0);
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    // Raised-cosine fade: 0 at i = 0, 0.5 at i = 512, 1 from 1024 on, so the tones start without a
    // step.
    const double fade = i < 1024 ? 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / 1024.0) : 1.0;
    out[i] = static_cast<float>((static_cast<double>(a[i]) + b[i] + c[i]) * fade);
  }
  return out;
}

std::vector<float> noise(size_t count, float amplitude, uint32_t seed) { return randomValues(count, amplitude, seed); }

std::vector<float> runCleaner(KORVA::NOISE_CANCELLER::NoiseCleaner& cleaner, const std::vector<float>& input,
                              size_t chunkSize) {
  std::vector<float> output;
  std::vector<float> chunk;
  // Each chunk is a fresh copy handed to clean, and its contents afterwards are taken as output.
  // For example, 1000 samples in chunks of 480 give two calls and 960 output samples.
  for (size_t at = 0; at + chunkSize <= input.size(); at += chunkSize) {
    chunk.assign(input.begin() + static_cast<std::ptrdiff_t>(at),
                 input.begin() + static_cast<std::ptrdiff_t>(at + chunkSize));
    cleaner.clean(chunk);
    output.insert(output.end(), chunk.begin(), chunk.end());
  }
  return output;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = 0.0f;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

float delayedCopyError(const std::vector<float>& out, const std::vector<float>& in, size_t delay) {
  float worst = 0.0f;
  // Samples before the delay must be silent, so their magnitude counts as error. With delay 240,
  // out[0..239] are measured against 0 and out[240 + t] against in[t].
  for (size_t t = 0; t < std::min(delay, out.size()); ++t) worst = std::max(worst, std::fabs(out[t]));
  for (size_t t = 0; t < in.size() && t + delay < out.size(); ++t) {
    worst = std::max(worst, std::fabs(out[t + delay] - in[t]));
  }
  return worst;
}

double rms(const std::vector<float>& values, size_t begin, size_t end) {
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(values[i]) * values[i];
  // An empty range gives 0 instead of dividing by zero.
  return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

size_t longestSilence(const std::vector<float>& values, size_t from) {
  size_t longest = 0;
  size_t run = 0;
  for (size_t t = from; t < values.size(); ++t) {
    // Any nonzero sample resets the run; only an exact 0.0f counts as silent.
    run = values[t] == 0.0f ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace qeltest
