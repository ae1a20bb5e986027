#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "noise_canceller/noise_cleaner.h"
#include "support/model_builder.h"
#include "support/model_catalog.h"
#include "support/signals.h"

// A frame whose samples or recurrent state are no longer finite is given as
// silence, and the cleaner starts afresh: the overflow costs that frame, not
// the rest of the stream.

using KORVA::NOISE_CANCELLER::NoiseCleaner;
using qeltest::Matrix;
using qeltest::Settings;
using qeltest::WeightRecords;
using Matrices = std::vector<Matrix>;
using Vectors = std::vector<std::vector<float>>;

namespace {

constexpr size_t kStep = 256;   // of every catalogue model: 32 ms frames at 16 kHz
constexpr size_t kDelay = 496;  // 31 ms, 32 ms frames cleaned in 10 ms chunks
constexpr size_t kChunk = 160;

std::unique_ptr<NoiseCleaner> cleanerOn(const WeightRecords& records, const Settings& settings = {}) {
  return KORVA::NOISE_CANCELLER::create({qeltest::makeModel(records, settings)}, {{"model", 0}}, 16000, 10, "model",
                                        1);
}

// A recurrent model (generation 3, 4 or 5) whose state of one value grows as
// s' = 5 s + 1 whatever the input, so that it becomes infinite after some 55
// frames and, unchecked, stays there: linear + relu(s) of infinity is
// infinity. Its mask, sigmoid(134 - 1e-37 s) in every bin, is exactly 1
// while the state is finite and 0 once it is infinite: the output stays
// finite, so only the check of the state sees the overflow. In generation 5
// the gate, sigmoid(100 + 1e-37 s), passes the new state on.
WeightRecords runawayState(int generation) {
  qeltest::RecurrentModelSpec spec = qeltest::recurrentSpec(generation);
  spec.hidden = {1};
  spec.weightScale = 0.0f;
  spec.gateBias = 100.0f;
  WeightRecords r = qeltest::recurrentModel(spec);
  // Row 0 of the first layer is the state; the feature rows stay 0.
  r.at<Matrices>("WeightLinear")[0].data[0] = 4.0f;
  r.at<Vectors>("BaesLinear")[0][0] = 1.0f;
  r.at<Matrices>("WeightNonLinear")[0].data[0] = 1.0f;
  r.at<Vectors>("BaesNonLinear")[0][0] = 0.0f;
  Matrix& output = r.at<Matrices>("WeightNonLinear")[1];
  std::fill(output.data.begin(), output.data.end(), -1e-37f);
  std::fill(r.at<Vectors>("BaesNonLinear")[1].begin(), r.at<Vectors>("BaesNonLinear")[1].end(), 134.0f);
  if (generation == 5) r.at<Matrix>("WeightGRU").data[0] = 1e-37f;
  return r;
}

}  // namespace

TEST(OverflowRecovery, AStateThatRunsAwayCostsOneFrame) {
  for (int generation : {3, 4, 5}) {
    SCOPED_TRACE("generation " + std::to_string(generation));
    auto cleaner = cleanerOn(runawayState(generation));
    const std::vector<float> input = qeltest::noise(3 * 16000, 10000.0f, 5);
    const std::vector<float> output = qeltest::runCleaner(*cleaner, input, kChunk);
    ASSERT_EQ(output.size(), input.size());
    // The state does run away: frames are lost.
    EXPECT_GT(qeltest::delayedCopyError(output, input, kDelay), 1000.0f);
    // But each costs its own frame, which the frames on either side overlap;
    // two lost in a row would leave a step of silence.
    EXPECT_LT(qeltest::longestSilence(output, kDelay), kStep / 4);
    const size_t lastSecond = output.size() - 16000;
    EXPECT_GT(qeltest::rms(output, lastSecond, output.size()), 0.8 * qeltest::rms(input, lastSecond, input.size()));
  }
}

namespace {

void zeroRow(Matrix& m, uint32_t row) { std::fill_n(m.data.begin() + row * m.cols, m.cols, 0.0f); }

// Turns the last unit of the first hidden layer of a catalogue model into a
// trip wire: relu(weight x f), f the newest frame's last feature (the top of
// the band, which tones far below it leave near its floor), and no other
// input. Its value feeds nothing, by rows of zeros (the network's own rows,
// and in a recurrent model the state's row and the gate's), yet once it is
// infinite, 0 x infinity puts NaN into the mask: the frame's output is NaN.
void addTripWire(WeightRecords& r, int generation, uint32_t inputRow, float weight) {
  const bool recurrent = generation >= 3;
  Matrices& nonLinear = r.at<Matrices>("WeightNonLinear");
  Matrices& linear = r.at<Matrices>("WeightLinear");
  const uint32_t unit = nonLinear[0].cols - 1;
  for (Matrix* m : {&nonLinear[0], &linear[0]}) {
    for (uint32_t row = 0; row < m->rows; ++row) m->data[row * m->cols + unit] = 0.0f;
    if (recurrent) zeroRow(*m, unit);
  }
  nonLinear[0].data[inputRow * nonLinear[0].cols + unit] = weight;
  r.at<Vectors>("BaesNonLinear")[0][unit] = 0.0f;
  r.at<Vectors>("BaesLinear")[0][unit] = 0.0f;
  zeroRow(nonLinear[1], unit);
  if (linear.size() > 1) zeroRow(linear[1], unit);
  if (generation == 5) zeroRow(r.at<Matrix>("WeightGRU"), unit);  // the state rows come first there too
}

// A catalogue model of the generation with three frames of feature history
// and a trip wire for a click: the top feature of generations 1 to 3, ln(|X|
// g + 1), trips above 5; that of generations 4 and 5, ln(band power g^2 +
// 1000), which sits at ln 1000 = 6.9 without sound there, above 12.
WeightRecords trippedByClicks(int generation) {
  const float top = std::numeric_limits<float>::max();
  if (generation <= 2) {
    qeltest::HeadenModelSpec spec = qeltest::headenSpec(generation);
    spec.previewFrames = 3;
    WeightRecords r = qeltest::headenModel(spec);
    addTripWire(r, generation, 3 * spec.bandWidth() - 1, top / 5.0f);
    return r;
  }
  qeltest::RecurrentModelSpec spec = qeltest::recurrentSpec(generation);
  spec.previewFrames = 3;
  WeightRecords r = qeltest::recurrentModel(spec);
  const uint32_t features = spec.featureWidth ? spec.featureWidth : spec.bandWidth();
  addTripWire(r, generation, spec.hidden.back() + 3 * features - 1, top / (generation == 3 ? 5.0f : 12.0f));
  return r;
}

}  // namespace

// Restarting is starting as a new cleaner does: after the frames that
// overflow, the cleaner hands back what a new cleaner given the rest of the
// stream hands back, whatever it carried before (the feature history, the
// stored mask, the energy gate's and the level gain's histories, the
// recurrent state, generations 1 and 2's NAT mean). The stream: two seconds
// of loud tones, a click alone in its step of samples (the two frames that
// hold it overflow), a step of zeros, then two seconds of the tones 20 dB
// down, which the energy gate of the loud part would silence.
TEST(OverflowRecovery, AfterAnOverflowTheCleanerStartsAsNew) {
  const size_t loudSteps = 125;
  const size_t click = loudSteps * kStep;
  const size_t rest = click + 2 * kStep;  // where the second cleaner starts
  std::vector<float> input = qeltest::fadedTones(click, 16000.0);
  input.resize(rest, 0.0f);
  input[click + kStep / 2] = 30000.0f;
  for (float v : qeltest::fadedTones(2 * 16000, 16000.0)) input.push_back(0.1f * v);
  const std::vector<float> restOfInput(input.begin() + static_cast<std::ptrdiff_t>(rest), input.end());

  for (int generation = 1; generation <= 5; ++generation) {
    SCOPED_TRACE("generation " + std::to_string(generation));
    const WeightRecords records = trippedByClicks(generation);
    const std::string g = "_v0_0_" + std::to_string(generation);
    const Settings settings = {{"KORVA_SMOOT_COEF" + g, "0.5"}, {"KORVA_ENABLE_THRESH_CUT" + g, "TRUE"}};
    const std::vector<float> whole = qeltest::runCleaner(*cleanerOn(records, settings), input, kChunk);
    const std::vector<float> fresh = qeltest::runCleaner(*cleanerOn(records, settings), restOfInput, kChunk);
    // The click's step comes from the two frames that hold it alone: both
    // overflowed.
    for (size_t t = kDelay + click; t < kDelay + click + kStep; ++t) ASSERT_EQ(whole[t], 0.0f) << t;
    const std::vector<float> after(whole.begin() + static_cast<std::ptrdiff_t>(rest), whole.end());
    const double level = qeltest::rms(fresh, kDelay, fresh.size());
    ASSERT_GT(level, 100.0);
    EXPECT_LE(qeltest::maxDifference(after, fresh), 1e-3 * level);
  }
}

// The level gain of generations 4 and 5 squares the scaled magnitudes and
// sums them over a band, so it overflows the features at amplitudes that
// generation 3 takes: once the initial mean has left the tracker's four
// seconds, the gain of RESCALE_REF_AMPL 1e18 over the input's level makes
// the band power of the frames infinite. Such an amplitude keeps its default,
// and a cleaner whose mask is 1 in the band hands back the whole stream
// (tones well inside the band), delayed.
TEST(OverflowRecovery, AnAmplitudeThatWouldOverflowTheBandPowerKeepsItsDefault) {
  const std::vector<float> input = qeltest::fadedTones(6 * 16000, 16000.0);
  for (int generation : {4, 5}) {
    SCOPED_TRACE("generation " + std::to_string(generation));
    qeltest::RecurrentModelSpec spec = qeltest::recurrentSpec(generation);
    spec.weightScale = 0.0f;
    spec.outputBias = 100.0f;
    const std::string g = "_v0_0_" + std::to_string(generation);
    const Settings settings = {{"KORVA_ENABLE_RM_THRESHOLD" + g, "TRUE"}, {"KORVA_RESCALE_REF_AMPL" + g, "1e18"}};
    auto cleaner = cleanerOn(qeltest::recurrentModel(spec), settings);
    EXPECT_LE(qeltest::delayedCopyError(qeltest::runCleaner(*cleaner, input, kChunk), input, kDelay), 0.5f);
  }
}
