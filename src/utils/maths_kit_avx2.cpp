// The dense product built for AVX2, chosen at run time on processors that
// have it (built on x86-64 Linux only). Without FMA, so that it rounds
// exactly as the baseline build and the Windows library do.
//
// Eigen's namespace is renamed in this file: its out-of-line templates (the
// product kernel among them) then get names of their own, and the linker
// cannot merge them with the baseline build's and so run AVX2 code on a
// processor without it.
#include <cstdint>
#define Eigen QelEigenAvx2
#include "utils/dense_kernel.h"
#include "utils/maths_kit.h"

namespace KORVA {
namespace UTILS {

void sgemvTransposedAvx2(uint32_t m, uint32_t n, const float* a, const float* x, float* y) {
  denseKernel(m, n, a, x, y);
}

}  // namespace UTILS
}  // namespace KORVA
