/*
 * Gives plain double-precision versions of the network layers to compare with the library, plus
 * checks of a cleaner's delay. LayerLists holds the four layer lists, lends them to the library
 * through parameters(), and computes one hidden layer with referenceHidden. expectDelayTable
 * builds a cleaner for each frame length and chunk length in the table. It checks that each
 * cleaner's output is its input delayed by the expected number of samples.
 */
#include "support/reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "utils/korva_exception.h"

#include "support/signals.h"

namespace qeltest {

std::vector<double> referenceDense(const std::vector<double>& x, const KORVA::CONTAINERS::Matrix& w,
                                   const std::vector<float>& b) {
  // The result is out[j] = b[j] + sum over i of w[i][j] x[i], with rows indexing inputs. x needs
  // w.rows entries and b needs w.cols entries.
  std::vector<double> out(w.cols);
  for (uint32_t j = 0; j < w.cols; ++j) {
    out[j] = b[j];
    for (uint32_t i = 0; i < w.rows; ++i) out[j] += static_cast<double>(w.data[i * w.cols + j]) * x[i];
  }
  return out;
}

double logistic(double v) { return 1.0 / (1.0 + std::exp(-v)); }

KORVA::NOISE_CANCELLER::Parameters LayerLists::parameters() const {
  KORVA::NOISE_CANCELLER::Parameters p;
  // The parameters hold pointers into this object, so the LayerLists must outlive any use of them.
  p.weightNonLinear = &nonLinear;
  p.weightLinear = &linear;
  p.baesNonLinear = &nonLinearBias;
  p.baesLinear = &linearBias;
  return p;
}

std::vector<double> LayerLists::referenceHidden(const std::vector<double>& h, size_t layer) const {
  std::vector<double> n = referenceDense(h, nonLinear[layer], nonLinearBias[layer]);
  const std::vector<double> l = referenceDense(h, linear[layer], linearBias[layer]);
  // Each output is the linear branch plus the rectified non-linear branch. For example, n -2 and l
  // 1 give 1, while n 3 and l 1 give 4.
  for (size_t j = 0; j < n.size(); ++j) n[j] = l[j] + std::max(n[j], 0.0);
  return n;
}

void expectDelayedCopy(KORVA::NOISE_CANCELLER::NoiseCleaner& cleaner, const std::vector<float>& input,
                       size_t chunkSize, size_t delay, size_t step, float tolerance) {
  const std::vector<float> out = runCleaner(cleaner, input, chunkSize);
  ASSERT_GT(out.size(), delay);
  // Every sample before delay - step must be exactly zero. With delay 496 and step 256, that is
  // the first 240 samples.
  for (size_t t = 0; t + step < delay; ++t) ASSERT_EQ(out[t], 0.0f) << "primed sample " << t;
  EXPECT_LT(delayedCopyError(out, input, delay), tolerance);
}

std::vector<DelayCase> delayTable(bool withTwentyMs) {
  // Each case is a frame length, a chunk length in ms and the expected delay. A delay of 0, such
  // as 512 samples at 15 ms, means building the cleaner must throw.
  std::vector<DelayCase> cases = {
      {512, 10, 496}, {512, 15, 0},   {512, 20, 448}, {512, 30, 480}, {512, 32, 256}, {512, 40, 448},
      {480, 10, 400}, {480, 15, 240}, {480, 20, 400}, {480, 30, 240}, {480, 32, 464}, {480, 40, 400},
  };
  if (withTwentyMs) {
    cases.insert(cases.end(), {{320, 10, 160}, {320, 15, 240}, {320, 20, 160}, {320, 30, 160}, {320, 32, 288},
                               {320, 40, 160}});
  }
  return cases;
}

void expectDelayTable(const std::vector<DelayCase>& cases, const CleanerMaker& make, const std::vector<float>& input,
                      float tolerance) {
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.frameLength) + " samples, " + std::to_string(c.ms) + " ms");
    if (c.delay == 0) {
      EXPECT_THROW(make(c.frameLength, c.ms), KORVA::UTILS::KORVA_Exception);
      continue;
    }
    auto cleaner = make(c.frameLength, c.ms);
    // Chunks are 16 samples per ms (16 kHz), so 10 ms is 160 samples. The step is half the frame,
    // so 512 samples gives 256.
    expectDelayedCopy(*cleaner, input, static_cast<size_t>(c.ms) * 16, c.delay, static_cast<size_t>(c.frameLength / 2),
                      tolerance);
  }
}

}  // namespace qeltest
