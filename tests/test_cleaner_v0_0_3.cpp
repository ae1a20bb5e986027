/*
 * Checks the recurrent network against a double-precision reference over several frames, then the
 * v0_0_3 cleaner's settings. The rescale reference amplitude is read only with the RM threshold
 * on, and values it cannot use keep the default. The level gain stays at 1 while input is quiet,
 * and the same input through fresh cleaners gives the same output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "noise_canceller/noise_cleaner_v0_0_3.h"
#include "noise_canceller/recurrent_network.h"
#include "support/model_builder.h"
#include "support/platform.h"
#include "support/reference.h"
#include "support/signals.h"

using namespace KORVA::NOISE_CANCELLER;
using qeltest::makeMatrix;
using qeltest::Matrix;
using qeltest::RecurrentModelSpec;
using qeltest::Settings;

using qeltest::logistic;
using qeltest::referenceDense;

namespace {

// Builds a fresh cleaner on every call, with small weights and fixed normalisation, and feeds the
// input in 160-sample chunks, so two calls differ only through their settings.
std::vector<float> run(const Settings& settings, const std::vector<float>& input) {
  RecurrentModelSpec spec;
  spec.weightScale = 0.05f;
  spec.outputBias = 0.0f;
  spec.mu = {3.0f};
  spec.sd = {2.0f};
  NoiseCleaner_v0_0_3 cleaner(qeltest::makeModel(qeltest::recurrentModel(spec), settings), 10);
  return qeltest::runCleaner(cleaner, input, 160);
}

}  // namespace

// Two hidden layers; the state is the second one's output of the frame before.
TEST(RecurrentNetwork, FollowsItsRecurrenceOverFrames) {
  const uint32_t state = 2, input = 3, hidden = 4, mask = 2;
  qeltest::LayerLists net;
  // Layer 0 reads state plus input, layer 1 maps hidden to state, and layer 2 maps state to the
  // mask; only the two hidden layers have a linear part. Every matrix and bias gets its own seed.
  net.nonLinear = {
      makeMatrix(state + input, hidden, qeltest::randomValues((state + input) * hidden, 0.8f, 1)),
      makeMatrix(hidden, state, qeltest::randomValues(hidden * state, 0.8f, 2)),
      makeMatrix(state, mask, qeltest::randomValues(state * mask, 0.8f, 3))};
  net.linear = {
      makeMatrix(state + input, hidden, qeltest::randomValues((state + input) * hidden, 0.8f, 4)),
      makeMatrix(hidden, state, qeltest::randomValues(hidden * state, 0.8f, 5))};
  net.nonLinearBias = {qeltest::randomValues(hidden, 0.5f, 6), qeltest::randomValues(state, 0.5f, 7),
                       qeltest::randomValues(mask, 0.5f, 8)};
  net.linearBias = {qeltest::randomValues(hidden, 0.5f, 9), qeltest::randomValues(state, 0.5f, 10)};
  const Parameters p = net.parameters();
  // The state width comes from the second hidden layer's output, 2 here.
  ASSERT_EQ(checkRecurrentNetwork(p, input, mask), state);

  std::vector<float> networkState(state, 0.0f);
  std::vector<double> reference(state, 0.0);
  LayerScratch scratch;
  std::vector<float> layerInput;
  for (int frame = 0; frame < 5; ++frame) {
    std::vector<float> x = qeltest::randomValues(input, 2.0f, 100 + frame);
    // The reference input is the previous state followed by this frame's features.
    std::vector<double> h(reference);
    h.insert(h.end(), x.begin(), x.end());
    for (size_t layer = 0; layer < 2; ++layer) {
      h = net.referenceHidden(h, layer);
    }
    std::vector<double> out = referenceDense(h, net.nonLinear[2], net.nonLinearBias[2]);
    // The second hidden layer's output becomes the next frame's state.
    reference = h;

    // x goes in as 3 features and comes back as the 2 mask values. networkState is updated in
    // place, and scratch and layerInput are reused from frame to frame.
    recurrentNetwork(networkState, x, p, scratch, layerInput);
    ASSERT_EQ(x.size(), mask);
    // Float is checked against double, hence the 1e-5 tolerance.
    for (size_t j = 0; j < mask; ++j) EXPECT_NEAR(x[j], logistic(out[j]), 1e-5) << frame;
    ASSERT_EQ(networkState.size(), state);
    for (size_t j = 0; j < state; ++j) EXPECT_NEAR(networkState[j], reference[j], 1e-5) << frame;
  }
}

TEST(NoiseCleanerV3, RescaleNumbersAreReadOnlyWithTheRmThreshold) {
  const std::vector<float> input = qeltest::noise(16000, 8000.0f, 4);
  const Settings rmOn = {{"KORVA_ENABLE_RM_THRESHOLD_v0_0_3", "TRUE"}, {"KORVA_RM_THRESHOLD_v0_0_3", "1e-30"}};
  auto with = [](Settings s, std::pair<std::string, std::string> extra) {
    s.push_back(extra);
    return s;
  };
  const std::vector<float> plain = run({}, input);
  // Without the RM threshold the amplitude is not read, so the output is identical to the plain
  // run.
  EXPECT_EQ(run({{"KORVA_RESCALE_REF_AMPL_v0_0_3", "1000"}}, input), plain);
  const std::vector<float> thresholded = run(rmOn, input);
  EXPECT_NE(run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "1000"}), input), thresholded);
  // An amplitude that would make every feature NaN keeps the default.
  EXPECT_EQ(run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "-5"}), input), thresholded);
  // "inf" is infinity where the C run-time reads it so, and kept out; the
  // Windows run-time reads 0, an amplitude that is taken.
  EXPECT_EQ(run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "inf"}), input),
            qeltest::kAtofReadsSpecialForms ? thresholded
                                            : run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "0"}), input));
  // For NaN the test only requires every output sample to be finite.
  for (float v : run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "nan"}), input)) ASSERT_TRUE(std::isfinite(v));
  // Text reads as 0, which the range takes: not the default.
  const std::vector<float> zero = run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "0"}), input);
  EXPECT_EQ(run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "abc"}), input), zero);
  EXPECT_NE(zero, thresholded);
  // Its square, the tracker's initial mean, must be a float: 1e20 keeps the
  // default, 1e19 is taken.
  EXPECT_EQ(run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "1e20"}), input), thresholded);
  EXPECT_NE(run(with(rmOn, {"KORVA_RESCALE_REF_AMPL_v0_0_3", "1e19"}), input), thresholded);
}

TEST(NoiseCleanerV3, LevelGainStaysOneUntilAFrameIsAdmitted) {
  const Settings off = {{"KORVA_ENABLE_RESCALE_v0_0_3", "FALSE"}};
  // Power well below the reference energy of 100: the tracker admits nothing.
  const std::vector<float> quiet = qeltest::noise(16000, 5.0f, 2);
  // On quiet input, rescale on and off give equal output because the gain never leaves 1.
  EXPECT_EQ(run({}, quiet), run(off, quiet));
  const std::vector<float> loud = qeltest::noise(16000, 8000.0f, 2);
  // Loud input has frames the tracker admits, so the gain changes the output.
  EXPECT_NE(run({}, loud), run(off, loud));
}

TEST(NoiseCleanerV3, SameChunksSameOutputAcrossCleaners) {
  const std::vector<float> input = qeltest::noise(8000, 8000.0f, 6);
  const std::vector<float> once = run({}, input);
  // Two fresh cleaners on the same input must match bit for bit.
  EXPECT_EQ(run({}, input), once);
  for (float v : once) ASSERT_TRUE(std::isfinite(v));
}
