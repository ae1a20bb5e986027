/*
 * Gives the frame helpers: three analysis windows, elementwise scaling, a bias-seeded dense layer
 * and a running mean of fixed-length vectors over a ring of frames.
 */
#include "utils/frame_utils.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "utils/korva_exception.h"
#include "utils/maths_kit.h"

namespace KORVA {
namespace UTILS {

namespace {
constexpr double kPi = 3.141592653589793;
}

void hammingWindow(std::vector<float>& window) {
  const size_t n = window.size();
  if (n == 1) {
    // The step 2*pi/(N-1) has no value for one point; a one-point window
    // passes its sample unchanged.
    window[0] = 1.0f;
    return;
  }
  // For example, with n = 3 the step is pi, and the window is 0.08, 1, 0.08.
  const double step = 2.0 * kPi / (static_cast<double>(n) - 1.0);
  for (size_t i = 0; i < n; ++i) {
    window[i] = static_cast<float>(0.54 - std::cos(static_cast<double>(i) * step) * 0.46);
  }
}

void vorbisWindow(uint32_t n, float* window) {
  // Because t at i and i + n/2 are a sine and a cosine, the squares of those two window values add
  // up to 1.
  const double step = kPi / static_cast<double>(n);
  for (uint32_t i = 0; i < n; ++i) {
    const double t = std::sin(static_cast<double>(i) * step);
    window[i] = static_cast<float>(std::sin((t * t) * (kPi / 2.0)));
  }
}

void triangleWindow(uint32_t n, float* window) {
  // For example, n = 4 gives 0, 0.5, 1, 0.5. For an odd n, the last point is set to 0.
  const uint32_t half = n / 2;
  const double length = static_cast<double>(n);
  for (uint32_t i = 0; i < half; ++i) {
    window[i] = static_cast<float>(2.0 * static_cast<double>(i) / length);
  }
  // The falling half subtracts in single precision, so that the two halves
  // add up to exactly 1 at a shift of N/2.
  for (uint32_t i = half; i < 2 * half; ++i) {
    window[i] = 1.0f - static_cast<float>(2.0 * static_cast<double>(i - half) / length);
  }
  if (n % 2 == 1) window[n - 1] = 0.0f;
}

void scaleVector(const float* source, uint32_t count, float factor, float* destination) {
  for (uint32_t i = 0; i < count; ++i) destination[i] = source[i] * factor;
}

bool denseLayerFits(const CONTAINERS::Matrix& w, size_t inputLength, size_t biasLength) {
  const size_t rows = w.rows;
  const size_t cols = w.cols;
  // Inputs beyond rows and biases beyond cols are accepted and ignored.
  return w.data.size() == rows * cols && inputLength >= rows && biasLength >= cols;
}

void denseLayer(const std::vector<float>& x, const CONTAINERS::Matrix& w, const std::vector<float>& bias,
                std::vector<float>& output) {
  if (!denseLayerFits(w, x.size(), bias.size())) {
    KORVA_THROW("dense layer of " + std::to_string(w.rows) + "x" + std::to_string(w.cols) + " with " +
                std::to_string(w.data.size()) + " weights cannot take " + std::to_string(x.size()) +
                " inputs and " + std::to_string(bias.size()) + " biases");
  }
  output.resize(w.cols);
  // Only the first cols biases seed output before sgemvTransposed takes it, with w's rows as the
  // input length and its cols as the output length.
  std::copy(bias.begin(), bias.begin() + w.cols, output.begin());
  sgemvTransposed(w.rows, w.cols, w.data.data(), x.data(), output.data());
}

RunningSum::RunningSum(uint32_t frameCount, uint32_t dim) : frameCount(frameCount), dim(dim) {
  if (frameCount == 0) KORVA_THROW("a running sum needs at least one frame");
  total.resize(dim);
  // One slot of dim values for each of frameCount frames.
  frames.resize(static_cast<size_t>(frameCount) * dim);
  reset();
}

void RunningSum::reset() {
  std::fill(total.begin(), total.end(), 0.0f);
  std::fill(frames.begin(), frames.end(), 0.0f);
  oldest = 0;
}

void RunningSum::push(const float* frame, uint32_t len) {
  if (len != dim) {
    KORVA_THROW("running sum of " + std::to_string(dim) + " values pushed a frame of " + std::to_string(len));
  }
  // The slot being overwritten holds the oldest frame, so it leaves total first.
  float* slot = frames.data() + static_cast<size_t>(oldest) * dim;
  const float divisor = static_cast<float>(frameCount);
  for (uint32_t j = 0; j < dim; ++j) {
    total[j] = total[j] - slot[j];
  }
  for (uint32_t j = 0; j < dim; ++j) {
    // Each frame is stored already divided by frameCount, so total is the mean of the last
    // frameCount frames, with missing frames counted as zero. For example, with frameCount 4,
    // pushing 8 stores 2.
    slot[j] = frame[j] / divisor;
    total[j] = slot[j] + total[j];
  }
  oldest = (oldest + 1) % frameCount;
}

}  // namespace UTILS
}  // namespace KORVA
