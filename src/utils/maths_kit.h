#pragma once

#include <cstdint>

namespace KORVA {
namespace UTILS {

// The element-wise vector operations of the maths layer. The output array
// holds at least n values and is distinct from both inputs.
void vsMul(uint32_t n, const float* a, const float* b, float* r);  // r = a * b
void vsSub(uint32_t n, const float* a, const float* b, float* r);  // r = a - b

// y = transpose(A) x + y for a row-major A of m rows and n columns; y holds
// the bias on entry (single precision, sequential, on the calling thread).
void sgemvTransposed(uint32_t m, uint32_t n, const float* a, const float* x, float* y);

}  // namespace UTILS
}  // namespace KORVA
