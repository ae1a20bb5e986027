#pragma once

#include <cstddef>

namespace KORVA {
namespace UTILS {

// Mean square of n samples, each widened to double before squaring. A frame
// of no samples has power 0 rather than 0/0.
inline double framePower(const float* samples, size_t n) {
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    sum += x * x;
  }
  return sum / static_cast<double>(n);
}

}  // namespace UTILS
}  // namespace KORVA
