#pragma once

#include <cstdint>
#include <vector>

namespace KORVA {
namespace CONTAINERS {

// Row-major matrix of floats: element (r, c) is data[r * cols + c]. A dense
// layer reads rows as its input length and cols as its output length.
class Matrix {
 public:
  std::vector<float> data;
  uint32_t rows = 0;
  uint32_t cols = 0;
};

}  // namespace CONTAINERS
}  // namespace KORVA
