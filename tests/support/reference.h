#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "containers/matrix.h"
#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/noise_cleaner.h"

namespace qeltest {

// Double-precision references for checking the networks.
std::vector<double> referenceDense(const std::vector<double>& x, const KORVA::CONTAINERS::Matrix& w,
                                   const std::vector<float>& b);  // transpose(W) x + b
double logistic(double v);

// The layer lists of a network that a test holds, and the parameter record
// pointing at them.
struct LayerLists {
  std::vector<KORVA::CONTAINERS::Matrix> nonLinear;
  std::vector<KORVA::CONTAINERS::Matrix> linear;
  std::vector<std::vector<float>> nonLinearBias;
  std::vector<std::vector<float>> linearBias;

  KORVA::NOISE_CANCELLER::Parameters parameters() const;
  // Hidden layer `layer` in double: linear + max(nonLinear, 0).
  std::vector<double> referenceHidden(const std::vector<double>& h, size_t layer) const;
};

// Expects the cleaner to hand back the input delayed by `delay` samples: only
// primed zeros until the first frame lands (delay - step samples), then the
// input within `tolerance`.
void expectDelayedCopy(KORVA::NOISE_CANCELLER::NoiseCleaner& cleaner, const std::vector<float>& input,
                       size_t chunkSize, size_t delay, size_t step, float tolerance);

// Output delays at 16 kHz for frames of 512 (32 ms) and 480 (30 ms) samples
// with half-frame steps, and of 320 (20 ms) when withTwentyMs; a delay of 0
// marks a session frame the framing cannot serve.
struct DelayCase {
  int32_t frameLength;
  int ms;
  size_t delay;
};
std::vector<DelayCase> delayTable(bool withTwentyMs);

// For every case: a cleaner that make builds for (frameLength, ms) hands back
// the input delayed by the case's delay (or refuses to be built for delay 0).
using CleanerMaker =
    std::function<std::unique_ptr<KORVA::NOISE_CANCELLER::NoiseCleaner>(int32_t frameLength, int ms)>;
void expectDelayTable(const std::vector<DelayCase>& cases, const CleanerMaker& make, const std::vector<float>& input,
                      float tolerance);

}  // namespace qeltest
