#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "containers/matrix.h"
#include "utils/non_copyable.h"

namespace KORVA {
namespace UTILS {

// Windows of length N, computed in double and rounded once to float.
void hammingWindow(std::vector<float>& window);        // fills window.size() values
void vorbisWindow(uint32_t n, float* window);          // power-complementary sine window
void triangleWindow(uint32_t n, float* window);        // amplitude-complementary triangle

// destination[i] = source[i] * factor; source and destination may be the same.
void scaleVector(const float* source, uint32_t count, float factor, float* destination);

// output = transpose(W) x + bias, W.cols values: W has one row per input value
// and one column per output value. Throws KORVA_Exception instead of reading
// past x or the bias (the cleaners check shapes once, at construction).
void denseLayer(const std::vector<float>& x, const CONTAINERS::Matrix& w, const std::vector<float>& bias,
                std::vector<float>& output);

// True when denseLayer of W can run on an input of inputLength values with a
// bias of biasLength values.
bool denseLayerFits(const CONTAINERS::Matrix& w, size_t inputLength, size_t biasLength);

// The mean of the last frameCount frames of dim values (frames not yet pushed
// count as zeros).
class RunningSum : public NonCopyMovable {
 public:
  RunningSum(uint32_t frameCount, uint32_t dim);
  ~RunningSum() = default;

  // frame holds len values, len equal to dim.
  void push(const float* frame, uint32_t len);

  const std::vector<float>& sum() const { return total; }
  // Back to frameCount zero frames, without allocating.
  void reset();

 private:
  uint32_t frameCount;
  uint32_t dim;
  // The state below takes its starting values from reset() alone.
  std::vector<float> total;
  std::vector<float> frames;  // frameCount stored frames (already divided), ring of rows
  uint32_t oldest;
};

}  // namespace UTILS
}  // namespace KORVA
