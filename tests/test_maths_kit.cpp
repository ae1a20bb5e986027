#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/signals.h"
#include "utils/maths_kit.h"

using KORVA::UTILS::vsMul;
using KORVA::UTILS::vsSub;

TEST(MathsKit, ElementWise) {
  const float a[] = {1.5f, -2.0f, 4.0f};
  const float b[] = {2.0f, 3.0f, -0.5f};
  float r[4] = {9.0f, 9.0f, 9.0f, 9.0f};
  vsMul(3, a, b, r);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{3.0f, -6.0f, -2.0f, 9.0f}));
  vsSub(3, a, b, r);
  EXPECT_EQ(std::vector<float>(r, r + 4), (std::vector<float>{-0.5f, -5.0f, 4.5f, 9.0f}));
}

#ifdef QEL_AVX2_KERNEL
// The product runs the widest build the processor has; every build must give
// the same bits, or the Linux library would round differently from the
// Windows one (SSE2 only). Shapes around the vector widths, with remainders.
TEST(MathsKit, DenseProductBuildsGiveTheSameBits) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
  uint32_t seed = 1;
  for (uint32_t m : {1u, 7u, 64u, 257u, 768u}) {
    for (uint32_t n : {1u, 3u, 8u, 31u, 256u, 512u}) {
      const std::vector<float> a = qeltest::randomValues(m * n, ++seed);
      const std::vector<float> x = qeltest::randomValues(m, ++seed);
      std::vector<float> baseline = qeltest::randomValues(n, ++seed);
      std::vector<float> avx2 = baseline;
      KORVA::UTILS::sgemvTransposedBaseline(m, n, a.data(), x.data(), baseline.data());
      KORVA::UTILS::sgemvTransposedAvx2(m, n, a.data(), x.data(), avx2.data());
      EXPECT_EQ(std::memcmp(baseline.data(), avx2.data(), n * sizeof(float)), 0) << m << " x " << n;
    }
  }
}
#endif
