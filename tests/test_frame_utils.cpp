/*
 * Checks the frame helpers shared by the cleaners: the Hamming, Vorbis and triangle windows,
 * including tiny and zero lengths and their overlap at a half shift; scaleVector in place and by
 * zero; denseLayer against hand-worked and double-precision results; the shape checks that make
 * denseLayer and denseLayerFits refuse input before writing anything; and RunningSum as an average
 * over the last frames pushed, with reset and the sizes it refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "containers/matrix.h"
#include "support/signals.h"
#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

using KORVA::CONTAINERS::Matrix;
using KORVA::UTILS::denseLayer;
using KORVA::UTILS::denseLayerFits;
using KORVA::UTILS::hammingWindow;
using KORVA::UTILS::KORVA_Exception;
using KORVA::UTILS::RunningSum;
using KORVA::UTILS::scaleVector;
using KORVA::UTILS::triangleWindow;
using KORVA::UTILS::vorbisWindow;

namespace {
// The data is row-major, so element (i, j) is at i * cols + j. The size is not checked, which lets
// the refusal cases build matrices with too few or too many weights.
Matrix makeMatrix(uint32_t rows, uint32_t cols, std::vector<float> data) {
  Matrix m;
  m.rows = rows;
  m.cols = cols;
  m.data = std::move(data);
  return m;
}
}  // namespace

TEST(Windows, SmallLengths) {
  std::vector<float> hamming(4);
  hammingWindow(hamming);
  // For n = 4 the Hamming values 0.54 - 0.46 cos(2 pi i / 3) are 0.08 at i = 0 and 0.54 + 0.23 =
  // 0.77 at i = 1, and they must match exactly as floats.
  EXPECT_EQ(hamming, (std::vector<float>{0.08f, 0.77f, 0.77f, 0.08f}));

  std::vector<float> vorbis(4, -1.0f);
  vorbisWindow(4, vorbis.data());
  EXPECT_EQ(vorbis[0], 0.0f);
  EXPECT_EQ(vorbis[1], static_cast<float>(std::sin(M_PI / 4)));
  EXPECT_EQ(vorbis[2], 1.0f);
  EXPECT_EQ(vorbis[3], static_cast<float>(std::sin(M_PI / 4)));

  std::vector<float> triangle(5, -1.0f);
  triangleWindow(5, triangle.data());
  EXPECT_EQ(triangle, (std::vector<float>{0.0f, 0.4f, 1.0f, 0.6f, 0.0f}));
  triangle.assign(4, -1.0f);
  triangleWindow(4, triangle.data());
  EXPECT_EQ(triangle, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f}));
  triangle.assign(1, -1.0f);
  triangleWindow(1, triangle.data());
  EXPECT_EQ(triangle[0], 0.0f);
  float untouched = -1.0f;
  // A length of 0 must write nothing, so the single float behind the pointer keeps its -1.
  triangleWindow(0, &untouched);
  vorbisWindow(0, &untouched);
  EXPECT_EQ(untouched, -1.0f);
}

// With one point the usual denominator n - 1 would be zero; the value must still come out as
// exactly 1.
TEST(Windows, OnePointHammingIsFinite) {
  std::vector<float> hamming(1);
  hammingWindow(hamming);
  EXPECT_EQ(hamming[0], 1.0f);
}

// 480 and 512 are the frame lengths used elsewhere. At a shift of n / 2 the Vorbis squares must
// add to 1 within 1e-6, and the triangle values must add to exactly 1.
TEST(Windows, ComplementaryAtHalfShift) {
  for (uint32_t n : {480u, 512u}) {
    std::vector<float> vorbis(n), triangle(n), hamming(n);
    vorbisWindow(n, vorbis.data());
    triangleWindow(n, triangle.data());
    hammingWindow(hamming);
    EXPECT_EQ(vorbis[0], 0.0f);
    EXPECT_EQ(vorbis[n / 2], 1.0f);
    EXPECT_FLOAT_EQ(hamming[0], 0.08f);
    EXPECT_FLOAT_EQ(hamming[n - 1], 0.08f);
    for (uint32_t i = 0; i < n / 2; ++i) {
      const double a = vorbis[i], b = vorbis[i + n / 2];
      EXPECT_NEAR(a * a + b * b, 1.0, 1e-6) << "n " << n << " i " << i;
      // The falling half is formed in single precision to make this exact.
      EXPECT_EQ(triangle[i] + triangle[i + n / 2], 1.0f) << "n " << n << " i " << i;
    }
  }
}

// Source and destination may be the same buffer. Scaling -4 by 0 gives -0, which equality cannot
// tell apart from 0, so the sign bit is checked. A count of 0 leaves the output as the earlier
// call left it, with 7 * 0 = 0 in the last slot.
TEST(ScaleVector, InPlaceAndByZero) {
  std::vector<float> v{1.0f, -2.0f, 3.5f};
  scaleVector(v.data(), 3, 2.0f, v.data());
  EXPECT_EQ(v, (std::vector<float>{2.0f, -4.0f, 7.0f}));
  std::vector<float> out(3, 9.0f);
  scaleVector(v.data(), 3, 0.0f, out.data());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(std::signbit(out[1])) << "a negative input scaled by 0 is -0";
  scaleVector(v.data(), 0, 5.0f, out.data());
  EXPECT_EQ(out[2], 0.0f);
}

// Each output is out[j] = bias[j] + sum over i of x[i] * w(i, j), and out is resized to cols.
// Traced for x = {1, 1}: 1 + 4 + 0.5 = 5.5, 2 + 5 + 0.5 = 7.5, 3 + 6 + 0.5 = 9.5. The 10-slot
// output shrinks to 3.
TEST(DenseLayer, TwoByThree) {
  const Matrix w = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  std::vector<float> out(10, 99.0f);
  denseLayer({1.0f, 1.0f}, w, {0.5f, 0.5f, 0.5f}, out);
  EXPECT_EQ(out, (std::vector<float>{5.5f, 7.5f, 9.5f}));
  // Longer inputs and biases are read only as far as the matrix needs.
  denseLayer({2.0f, 0.0f, 777.0f}, w, {0.0f, 1.0f, 2.0f, 777.0f}, out);
  // Traced for x = {2, 0} with biases 0, 1 and 2: 2 + 0 = 2, 4 + 1 = 5, 6 + 2 = 8; the trailing
  // 777s are never read.
  EXPECT_EQ(out, (std::vector<float>{2.0f, 5.0f, 8.0f}));
}

// A random 67 by 45 layer is compared with a sum in double precision; 1e-4 allows for rounding in
// the float accumulation.
TEST(DenseLayer, MatchesDoubleReference) {
  const uint32_t rows = 67, cols = 45;
  const Matrix w = makeMatrix(rows, cols, qeltest::randomValues(rows * cols, 1));
  const std::vector<float> x = qeltest::randomValues(rows, 2);
  const std::vector<float> bias = qeltest::randomValues(cols, 3);
  std::vector<float> out;
  denseLayer(x, w, bias, out);
  ASSERT_EQ(out.size(), cols);
  for (uint32_t j = 0; j < cols; ++j) {
    double expected = bias[j];
    for (uint32_t i = 0; i < rows; ++i) expected += static_cast<double>(w.data[i * cols + j]) * x[i];
    EXPECT_NEAR(out[j], expected, 1e-4) << j;
  }
}

// With no rows each output is just its bias; with no columns the output becomes empty.
TEST(DenseLayer, EmptyShapes) {
  std::vector<float> out(4, 1.0f);
  denseLayer({}, makeMatrix(0, 2, {}), {3.0f, 4.0f}, out);
  EXPECT_EQ(out, (std::vector<float>{3.0f, 4.0f})) << "no inputs: the bias alone";
  denseLayer({1.0f}, makeMatrix(1, 0, {}), {}, out);
  EXPECT_TRUE(out.empty());
}

// A fit needs an input at least as long as the rows, a bias at least as long as the columns, and
// exactly rows * cols weights. A shape that does not fit throws before the output is touched, so
// it keeps its 42.
TEST(DenseLayer, RefusesShapesItWouldReadPast) {
  const Matrix w = makeMatrix(2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(denseLayerFits(w, 2, 3));
  std::vector<float> out{42.0f};
  struct Case {
    const char* what;
    Matrix w;
    std::vector<float> x;
    std::vector<float> bias;
  };
  const Case cases[] = {
      {"short input", w, {1.0f}, {0.0f, 0.0f, 0.0f}},
      {"short bias", w, {1.0f, 1.0f}, {0.0f, 0.0f}},
      {"too few weights", makeMatrix(2, 3, {1, 2, 3, 4, 5}), {1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
      {"too many weights", makeMatrix(2, 3, {1, 2, 3, 4, 5, 6, 7}), {1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(denseLayerFits(c.w, c.x.size(), c.bias.size())) << c.what;
    EXPECT_THROW(denseLayer(c.x, c.w, c.bias, out), KORVA_Exception) << c.what;
    EXPECT_EQ(out, std::vector<float>{42.0f}) << c.what << ": output untouched";
  }
}

// sum() is the mean of the last frame-count frames, with frames not yet pushed counted as zero.
// Traced for two frames of length 1: (4 + 0) / 2 = 2, (4 + 6) / 2 = 5, (6 + 8) / 2 = 7. With one
// frame the sum is just the last frame.
TEST(RunningSum, AveragesTheLastFrames) {
  RunningSum two(2, 1);
  const float values[] = {4.0f, 6.0f, 8.0f};
  const float sums[] = {2.0f, 5.0f, 7.0f};
  for (int k = 0; k < 3; ++k) {
    two.push(&values[k], 1);
    EXPECT_EQ(two.sum()[0], sums[k]) << "push " << k;
  }

  RunningSum one(1, 3);
  const float a[] = {1.0f, 2.0f, 3.0f}, b[] = {-4.0f, 0.5f, 8.0f};
  one.push(a, 3);
  one.push(b, 3);
  EXPECT_EQ(one.sum(), (std::vector<float>{-4.0f, 0.5f, 8.0f}));

  RunningSum three(3, 2);
  EXPECT_EQ(three.sum(), (std::vector<float>{0.0f, 0.0f}));
  const float f[] = {3.0f, 6.0f};
  for (int k = 0; k < 5; ++k) three.push(f, 2);
  // After five equal frames the mean equals the frame, but only near-equality is asserted, as the
  // running update may round.
  EXPECT_FLOAT_EQ(three.sum()[0], 3.0f);
  EXPECT_FLOAT_EQ(three.sum()[1], 6.0f);
}

// After reset the sum must match a new RunningSum, both at once and bit for bit after each of the
// same pushes.
TEST(RunningSum, ResetGivesANewSum) {
  RunningSum used(3, 2);
  const float frames[][2] = {{3.0f, -6.0f}, {9.0f, 1.5f}, {-12.0f, 0.0f}, {6.0f, 6.0f}};
  for (const auto& f : frames) used.push(f, 2);
  used.reset();
  RunningSum fresh(3, 2);
  EXPECT_EQ(used.sum(), fresh.sum());
  for (const auto& f : frames) {
    used.push(f, 2);
    fresh.push(f, 2);
    EXPECT_EQ(used.sum(), fresh.sum());
  }
}

TEST(RunningSum, RefusesNoFramesAndWrongLengths) {
  // A running sum over zero frames is refused, and so is a push whose length differs from the one
  // given at construction.
  EXPECT_THROW(RunningSum(0, 4), KORVA_Exception);
  RunningSum sum(2, 3);
  const float frame[] = {1.0f, 2.0f};
  EXPECT_THROW(sum.push(frame, 2), KORVA_Exception);
}
