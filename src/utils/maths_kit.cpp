/*
 * Element-wise multiply and subtract loops, plus the transposed dense product, which calls through
 * a function pointer set once: the AVX2 build when compiled in and the processor supports it,
 * otherwise the baseline; both run denseKernel.
 */
#include "utils/maths_kit.h"

#include "utils/dense_kernel.h"

namespace KORVA {
namespace UTILS {

void vsMul(uint32_t n, const float* a, const float* b, float* r) {
  for (uint32_t i = 0; i < n; ++i) r[i] = a[i] * b[i];
}

void vsSub(uint32_t n, const float* a, const float* b, float* r) {
  for (uint32_t i = 0; i < n; ++i) r[i] = a[i] - b[i];
}

void sgemvTransposedBaseline(uint32_t m, uint32_t n, const float* a, const float* x, float* y) {
  denseKernel(m, n, a, x, y);
}

namespace {

#ifdef QEL_AVX2_KERNEL
DenseProduct chooseDenseProduct() {
  // Runs during static initialisation, possibly before the CPU feature data is set up, so it must
  // precede __builtin_cpu_supports.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? sgemvTransposedAvx2 : sgemvTransposedBaseline;
}
// Chosen once, when the library is loaded, never in a frame call.
const DenseProduct denseProduct = chooseDenseProduct();
#else
constexpr DenseProduct denseProduct = sgemvTransposedBaseline;
#endif

}  // namespace

void sgemvTransposed(uint32_t m, uint32_t n, const float* a, const float* x, float* y) {
  denseProduct(m, n, a, x, y);
}

}  // namespace UTILS
}  // namespace KORVA
