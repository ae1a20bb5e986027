/*
 * Checks the frame helpers against hand-computed values, including how each sizes its output
 * vector and from which index a transform applies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "noise_canceller/frame_ops.h"

using namespace KORVA::NOISE_CANCELLER;

TEST(FrameOps, SoftBlendPassesSmallGainsAndSquaresLargeOnes) {
  std::vector<float> v = {0.0f, 0.05f, 0.5f, 1.0f};
  softBlend(v, 1.0, 3.0, 0.05);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_FLOAT_EQ(v[1], 0.02625f);
  EXPECT_FLOAT_EQ(v[2], 0.2500617f);
  EXPECT_FLOAT_EQ(v[3], 1.0f);
}

TEST(FrameOps, SquareFromAndSigmoid) {
  std::vector<float> v = {0.5f, 0.5f, 0.5f};
  squareFrom(v, 1);
  // Squaring starts at index 1. A start equal to the size changes nothing.
  EXPECT_EQ(v, (std::vector<float>{0.5f, 0.25f, 0.25f}));
  squareFrom(v, 3);
  EXPECT_EQ(v, (std::vector<float>{0.5f, 0.25f, 0.25f}));
  std::vector<float> out(7, 9.0f);
  // The output shrinks from 7 to 3 values. Large inputs saturate to exactly 1 and 0.
  sigmoid({100.0f, -200.0f, 0.0f}, out);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.5f}));
}

TEST(FrameOps, ReluAddAndApplyMask) {
  std::vector<float> out;
  reluAdd({-1.0f, 2.0f}, {10.0f, 20.0f, 30.0f}, out);
  // Negative values of the first vector become 0 before adding. The output takes the first
  // vector's length, so the third value is ignored.
  EXPECT_EQ(out, (std::vector<float>{10.0f, 22.0f}));
  std::vector<Complex> product(9);
  // Each bin is multiplied by its mask value. The third bin, which has no mask value, is dropped.
  applyMask({{1, 2}, {3, -4}, {5, 6}}, {0.5f, 2.0f}, product);
  ASSERT_EQ(product.size(), 2u);
  EXPECT_EQ(product[0], Complex(0.5f, 1.0f));
  EXPECT_EQ(product[1], Complex(6.0f, -8.0f));
}

TEST(FrameOps, ClipFixScalesOnlyAPositivePeakAboveThePoint) {
  struct Case {
    std::vector<float> frame;
    float point;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {{2000, 500, -100}, 1000, {1000, 250, -50}},
      {{1000, -5000, 3}, 1000, {1000, -5000, 3}},  // equal to the point: unchanged
      {{-30000, -40000}, 1000, {-30000, -40000}},  // a negative peak never counts
      {{500, 3000, 3000}, 1500, {250, 1500, 1500}},
  };
  for (const Case& c : cases) {
    std::vector<float> frame = c.frame;
    clipFix(frame, c.point);
    EXPECT_EQ(frame, c.expected);
  }
}
