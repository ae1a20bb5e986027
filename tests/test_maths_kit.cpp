#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/signals.h"
#include "support/symbols.h"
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

namespace {

// The symbols an object defines that the linker may match with another
// object's: strong and weak, hidden ones included.
std::set<std::string> externallyDefined(const std::string& object) {
  const qeltest::Command nm =
      qeltest::runCommand(std::string(QEL_NM) + " --defined-only --extern-only " + qeltest::shellQuoted(object));
  EXPECT_EQ(nm.status, 0) << object << ": " << nm.output;
  return qeltest::symbolNames(nm.output);
}

bool anyContains(const std::set<std::string>& names, const std::string& part) {
  for (const std::string& name : names) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

// Both builds define these, out of reach of the AVX2 file's renaming of
// Eigen, and either copy serves both: the exception routine's address (a
// data word, the same in every object) and std::min<long>, which Eigen calls
// on sizes (integer code, the same instructions in both builds).
const std::set<std::string> kSameInBothBuilds = {"DW.ref.__gxx_personality_v0", "_ZSt3minIlERKT_S2_S2_"};

}  // namespace

// Of a symbol both objects define, the linker keeps one copy for both paths,
// which one depending on link order: the baseline path then runs AVX2
// instructions (a processor without them stops) or the AVX2 path silently
// runs the baseline's. Either way is a fault, so any symbol in common but
// the two above fails, not only one holding AVX2 instructions. Without
// optimisation the compiler leaves the most template functions out of line,
// so those objects show a shared symbol that the library's own build may
// happen to make local.
TEST(MathsKit, DenseProductBuildsShareNoSymbol) {
  struct Build {
    const char* name;
    const char* baselineObject;
    const char* avx2Object;
  };
  const Build builds[] = {
      {"as the library builds them", QEL_BASELINE_OBJECT, QEL_AVX2_OBJECT},
      {"without optimisation", QEL_BASELINE_OBJECT_O0, QEL_AVX2_OBJECT_O0},
  };
  for (const Build& build : builds) {
    SCOPED_TRACE(build.name);
    const std::set<std::string> baseline = externallyDefined(build.baselineObject);
    const std::set<std::string> avx2 = externallyDefined(build.avx2Object);
    // Read from the right objects, so that an empty listing cannot pass.
    ASSERT_TRUE(anyContains(baseline, "sgemvTransposedBaseline")) << build.baselineObject;
    ASSERT_TRUE(anyContains(avx2, "sgemvTransposedAvx2")) << build.avx2Object;
    std::vector<std::string> shared;
    for (const std::string& name : baseline) {
      if (avx2.count(name) != 0 && kSameInBothBuilds.count(name) == 0) shared.push_back(name);
    }
    std::string some;
    for (size_t i = 0; i < shared.size() && i < 5; ++i) some += "\n  " + shared[i];
    EXPECT_TRUE(shared.empty()) << shared.size() << " symbols defined by both, among them:" << some;
  }
}
#endif
