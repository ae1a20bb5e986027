#pragma once

// The dense layers' matrix-vector product, included by one source file per
// instruction set it is built for (maths_kit.cpp, maths_kit_avx2.cpp).

#include <Eigen/Core>
#include <cstdint>

namespace KORVA {
namespace UTILS {
namespace {

// y = transpose(A) x + y for a row-major A of m rows and n columns. Over maps
// of the caller's arrays, assigned without aliasing, the product needs no
// temporary: it allocates nothing and takes no lock, whatever the layer's
// size. Each output is summed over the rows in order, whatever the vector
// width, so every build of it rounds alike.
inline void denseKernel(uint32_t m, uint32_t n, const float* a, const float* x, float* y) {
  using RowMajorMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  const Eigen::Map<const RowMajorMatrix> weights(a, static_cast<Eigen::Index>(m), static_cast<Eigen::Index>(n));
  const Eigen::Map<const Eigen::VectorXf> input(x, static_cast<Eigen::Index>(m));
  Eigen::Map<Eigen::VectorXf> output(y, static_cast<Eigen::Index>(n));
  output.noalias() += weights.transpose() * input;
}

}  // namespace
}  // namespace UTILS
}  // namespace KORVA
