#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/matrix.h"
#include "noise_canceller/memory_budget.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Scratch of the dense products, reused from frame to frame.
struct LayerScratch {
  std::vector<float> nonLinear;
  std::vector<float> linear;

  // Room for layer outputs of up to width values, made when the cleaner is
  // built: a frame call must not allocate, the first one included.
  void reserve(size_t width) {
    nonLinear.reserve(width);
    linear.reserve(width);
  }
  // The bytes that reserve(width) takes.
  static void count(MemoryBudget& budget, uint64_t width) { budget.add({width, 2, sizeof(float)}); }
};

// One hidden layer: x = linear + max(nonLinear, 0), the two branches being
// dense layers of x.
void hiddenLayer(std::vector<float>& x, const CONTAINERS::Matrix& weightNonLinear,
                 const std::vector<float>& baesNonLinear, const CONTAINERS::Matrix& weightLinear,
                 const std::vector<float>& baesLinear, LayerScratch& scratch);

// Shape checks run once, when a cleaner is built; each throws a
// KORVA_Exception that names the layer.
//
// The output count of a dense layer of W on inputLength values, whose bias
// must hold at least one value per output; every value it reads must be
// finite. name begins with "Weight".
uint32_t checkDenseLayer(const char* name, size_t index, const CONTAINERS::Matrix& w, const std::vector<float>& bias,
                         uint64_t inputLength);
// Layers 0 to layers - 1 of both branches from an input of inputLength
// values; returns the width of the last one's output.
uint32_t checkHiddenLayers(const std::vector<CONTAINERS::Matrix>& weightNonLinear,
                           const std::vector<std::vector<float>>& baesNonLinear,
                           const std::vector<CONTAINERS::Matrix>& weightLinear,
                           const std::vector<std::vector<float>>& baesLinear, size_t layers, uint64_t inputLength);
// Throws unless actual == expected.
void checkWidth(const char* what, uint64_t actual, uint64_t expected);
// The widest output of the first `layers` matrices (0 for none): what the
// scratch must hold, once the shapes have passed their checks.
uint32_t widestOutput(const std::vector<CONTAINERS::Matrix>& weights, size_t layers);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
