/*
 * Exercises the recurrent step of the noise canceller. A gate computed from the concatenation of
 * state and features blends the first layer's output into the state, later layers continue from
 * that layer's unblended output, and the output layer's logistic replaces the features with the
 * mask. checkGruNetwork must accept each shape and return the state width. The Network helper adds
 * gate weights to the layer lists, and results are compared with a hand-traced recurrence and with
 * a double-precision reference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "noise_canceller/gru_network.h"
#include "support/model_builder.h"
#include "support/reference.h"
#include "support/signals.h"

using namespace KORVA::NOISE_CANCELLER;
using qeltest::makeMatrix;
using qeltest::Matrix;

using qeltest::logistic;
using qeltest::referenceDense;

namespace {

// gate() hands out pointers into this object, so a Network must outlive every use of its
// GateWeights.
struct Network : qeltest::LayerLists {
  Matrix gateMatrix;
  std::vector<float> gateBias;

  GateWeights gate() const { return {&gateMatrix, &gateBias}; }
};

}  // namespace

// One state value, one feature: layer 0 is h = state + feature, the gate is
// sigmoid(0) = 0.5 and the output layer passes h. So the state follows
// s_k = s_(k-1) / 2 + h_k / 2 = s_(k-1) + x_k / 2, and the mask is
// sigmoid(s_(k-1) + x_k): the output layer sees layer 0 unblended.
TEST(GruNetwork, HandSetWeightsFollowTheirRecurrence) {
  Network net;
  net.nonLinear = {makeMatrix(2, 1, {0.0f, 0.0f}), makeMatrix(1, 1, {1.0f})};
  net.nonLinearBias = {{0.0f}, {0.0f}};
  net.linear = {makeMatrix(2, 1, {1.0f, 1.0f})};
  net.linearBias = {{0.0f}};
  net.gateMatrix = makeMatrix(2, 1, {0.0f, 0.0f});
  net.gateBias = {0.0f};
  const Parameters p = net.parameters();
  // With one input and a mask width of one, the check must return a state width of one.
  ASSERT_EQ(checkGruNetwork(p, net.gate(), 1, 1), 1u);

  std::vector<float> state = {0.0f};
  GruScratch scratch;
  // s mirrors the state in float with the same operations, which is why exact equality can be
  // asserted.
  float s = 0.0f;
  for (float feature : {1.0f, 2.0f, -3.0f, 0.5f, 4.0f}) {
    std::vector<float> x = {feature};
    gruNetwork(state, x, p, net.gate(), scratch);
    ASSERT_EQ(x.size(), 1u);
    // The mask is compared before s is updated, because it uses the previous state. Traced:
    // feature 1 gives logistic(0 + 1) and then s = 0.5; feature 2 gives logistic(2.5) and then s =
    // 1.5.
    EXPECT_EQ(x[0], static_cast<float>(logistic(s + feature))) << feature;
    s += feature / 2.0f;
    EXPECT_EQ(state, std::vector<float>{s}) << feature;
  }
}

// Two hidden layers against a double reference: the gate comes from
// [state; features] before the layers, the blend follows layer 0 only, and
// layer 1 takes layer 0's unblended output. One gate value for all, or one
// per state value.
TEST(GruNetwork, BlendsAfterTheFirstLayerOnly) {
  // Both gate widths are run: 1 shares one gate value across the state, and 3 gives each state
  // value its own.
  const uint32_t state = 3, input = 4, mask = 2;
  for (uint32_t gateWidth : {1u, state}) {
    SCOPED_TRACE(gateWidth);
    Network net;
    net.nonLinear = {makeMatrix(state + input, state, qeltest::randomValues((state + input) * state, 0.8f, 1)),
                     makeMatrix(state, state, qeltest::randomValues(state * state, 0.8f, 2)),
                     makeMatrix(state, mask, qeltest::randomValues(state * mask, 0.8f, 3))};
    net.linear = {makeMatrix(state + input, state, qeltest::randomValues((state + input) * state, 0.8f, 4)),
                  makeMatrix(state, state, qeltest::randomValues(state * state, 0.8f, 5))};
    net.nonLinearBias = {qeltest::randomValues(state, 0.5f, 6), qeltest::randomValues(state, 0.5f, 7),
                         qeltest::randomValues(mask, 0.5f, 8)};
    net.linearBias = {qeltest::randomValues(state, 0.5f, 9), qeltest::randomValues(state, 0.5f, 10)};
    net.gateMatrix = makeMatrix(state + input, gateWidth, qeltest::randomValues((state + input) * gateWidth, 0.8f, 11));
    net.gateBias = qeltest::randomValues(gateWidth, 0.5f, 12);
    const Parameters valid = net.parameters();
    // The check must report the state width, 3, for four inputs and a mask of two.
    ASSERT_EQ(checkGruNetwork(valid, net.gate(), input, mask), state);

    std::vector<float> networkState(state, 0.0f);
    std::vector<double> reference(state, 0.0);
    GruScratch scratch;
    for (int frame = 0; frame < 5; ++frame) {
      std::vector<float> x = qeltest::randomValues(input, 2.0f, 100 + frame);
      // The reference input is [previous state; features] in double precision, and the gate is
      // taken from it before any layer runs.
      std::vector<double> h(reference);
      h.insert(h.end(), x.begin(), x.end());
      std::vector<double> z = referenceDense(h, net.gateMatrix, net.gateBias);
      for (double& v : z) v = logistic(v);
      for (size_t layer = 0; layer < 2; ++layer) {
        h = net.referenceHidden(h, layer);
        if (layer == 0) {
          for (size_t j = 0; j < state; ++j) {
            const double g = z.size() == 1 ? z[0] : z[j];
            reference[j] = h[j] * g + (1.0 - g) * reference[j];
          }
        }
      }
      // The output layer reads layer 1's output; the blend has already been stored in the
      // reference state.
      const std::vector<double> out = referenceDense(h, net.nonLinear[2], net.nonLinearBias[2]);

      gruNetwork(networkState, x, valid, net.gate(), scratch);
      ASSERT_EQ(x.size(), mask);
      // gruNetwork replaces x in place with the two mask values.
      for (size_t j = 0; j < mask; ++j) EXPECT_NEAR(x[j], logistic(out[j]), 1e-5) << frame;
      ASSERT_EQ(networkState.size(), state);
      for (size_t j = 0; j < state; ++j) EXPECT_NEAR(networkState[j], reference[j], 1e-5) << frame;
    }
  }
}

// Each output is g * x + (1 - g) * h. Traced with g = 0.25: 0.25 * 1 + 0.75 * 5 = 4. With one g
// per value, 1 takes x, 0 keeps h, and 0.5 gives (3 + 7) / 2 = 5, even when the output is h
// itself.
TEST(GruNetwork, BlendWithOneGateValueOrOneEach) {
  const std::vector<float> x = {1.0f, 2.0f, 3.0f};
  std::vector<float> h = {5.0f, 6.0f, 7.0f};
  std::vector<float> out;
  gruBlend(x, {0.25f}, h, out);
  EXPECT_EQ(out, (std::vector<float>{4.0f, 5.0f, 6.0f}));
  gruBlend(x, {1.0f, 0.0f, 0.5f}, h, h);
  EXPECT_EQ(h, (std::vector<float>{1.0f, 6.0f, 5.0f}));
}
