#include "utils/maths_kit.h"

#include <cblas.h>

namespace KORVA {
namespace UTILS {

void vsMul(uint32_t n, const float* a, const float* b, float* r) {
  for (uint32_t i = 0; i < n; ++i) r[i] = a[i] * b[i];
}

void vsSub(uint32_t n, const float* a, const float* b, float* r) {
  for (uint32_t i = 0; i < n; ++i) r[i] = a[i] - b[i];
}

void sgemvTransposed(uint32_t m, uint32_t n, const float* a, const float* x, float* y) {
  // With no rows the product is zero and y keeps the bias; with no columns
  // there is nothing to write. OpenBLAS would reject lda = 0 with a message.
  if (m == 0 || n == 0) return;
  cblas_sgemv(CblasRowMajor, CblasTrans, static_cast<blasint>(m), static_cast<blasint>(n), 1.0f, a,
              static_cast<blasint>(n), x, 1, 1.0f, y, 1);
}

}  // namespace UTILS
}  // namespace KORVA
