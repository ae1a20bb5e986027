#pragma once

#include <cstdint>

namespace KORVA {
namespace UTILS {

// The element-wise vector operations of the maths layer. The output array
// holds at least n values and is distinct from both inputs.
void vsMul(uint32_t n, const float* a, const float* b, float* r);  // r = a * b
void vsSub(uint32_t n, const float* a, const float* b, float* r);  // r = a - b

// y = transpose(A) x + y for a row-major A of m rows and n columns; y holds
// the bias on entry (single precision, on the calling thread; allocates
// nothing and takes no lock). Runs the widest build of the product that the
// processor has; all builds give the same bits.
void sgemvTransposed(uint32_t m, uint32_t n, const float* a, const float* x, float* y);

// The builds of that product.
using DenseProduct = void (*)(uint32_t m, uint32_t n, const float* a, const float* x, float* y);
void sgemvTransposedBaseline(uint32_t m, uint32_t n, const float* a, const float* x, float* y);
#ifdef QEL_AVX2_KERNEL
// Only on a processor with AVX2.
void sgemvTransposedAvx2(uint32_t m, uint32_t n, const float* a, const float* x, float* y);
#endif

}  // namespace UTILS
}  // namespace KORVA
