#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "noise_canceller/noise_cleaner.h"

namespace qeltest {

// A reproducible test signal in the 16-bit sample range: a slow tone plus
// pseudo-random noise, continuing from sample index `start` so that
// consecutive frames join into one stream.
std::vector<float> testSignal(size_t count, uint32_t seed = 1, size_t start = 0);

// Uniform values in [-scale, scale) from a fixed seed (zeros for scale 0).
std::vector<float> randomValues(size_t count, float scale, uint32_t seed);
// The same with scale 1.
std::vector<float> randomValues(size_t count, uint32_t seed = 1);

std::vector<float> sine(size_t count, double frequency, double sampleRate, double amplitude, double phase = 0.0);
// Tones of 300, 1100 and 2300 Hz (amplitudes 6000, 5000, 4000), faded in over
// the first 1024 samples: a stream with nothing near the highest bins, not
// even at its start.
std::vector<float> fadedTones(size_t count, double sampleRate);
// Uniform noise in [-amplitude, amplitude] from a fixed seed.
std::vector<float> noise(size_t count, float amplitude, uint32_t seed);

// Feeds the signal through the cleaner in chunks of chunkSize samples (the
// tail that does not fill a chunk is dropped) and joins the outputs.
std::vector<float> runCleaner(KORVA::NOISE_CANCELLER::NoiseCleaner& cleaner, const std::vector<float>& input,
                              size_t chunkSize);

// Largest |a[i] - b[i]| over the common length.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b);
// How far out is from in delayed by `delay` samples: the largest of |out[t]|
// for t < delay and |out[t + delay] - in[t]| over the common length.
float delayedCopyError(const std::vector<float>& out, const std::vector<float>& in, size_t delay);
// Root mean square of values [begin, end).
double rms(const std::vector<float>& values, size_t begin, size_t end);
// The longest run of exactly silent samples from sample `from` on.
size_t longestSilence(const std::vector<float>& values, size_t from);

}  // namespace qeltest
