/*
 * Element-wise helpers of the frame pipeline: masking a spectrum, combining network branches, the
 * sigmoid, the mask curves and the peak limiter.
 */
#include "noise_canceller/frame_ops.h"

#include <cmath>

#include "utils/frame_utils.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void applyMask(const std::vector<Complex>& spectrum, const std::vector<float>& mask, std::vector<Complex>& out) {
  const size_t n = mask.size() < spectrum.size() ? mask.size() : spectrum.size();
  out.resize(mask.size());
  for (size_t i = 0; i < n; ++i) out[i] = Complex(mask[i] * spectrum[i].real(), mask[i] * spectrum[i].imag());
  // Mask values beyond the spectrum's bins give zero bins.
  for (size_t i = n; i < out.size(); ++i) out[i] = Complex(0.0f, 0.0f);
}

void reluAdd(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  out.resize(a.size());
  for (size_t i = 0; i < n; ++i) out[i] = a[i] < 0.0f ? b[i] : b[i] + a[i];
}

void sigmoid(const std::vector<float>& in, std::vector<float>& out) {
  out.resize(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // For a large negative input exp overflows to infinity in double, so the result is 0, not NaN.
    out[i] = static_cast<float>(1.0 / (std::exp(-static_cast<double>(in[i])) + 1.0));
  }
}

void squareFrom(std::vector<float>& values, size_t start) {
  for (size_t i = start; i < values.size(); ++i) values[i] = values[i] * values[i];
}

void softBlend(std::vector<float>& values, double a, double b, double c) {
  for (float& v : values) {
    const double m = v;
    v = static_cast<float>(m * m / (std::exp(-((m - c) * b) / c) + 1.0) + m / (std::exp(((m - c) * a) / c) + 1.0));
  }
}

void clipFix(std::vector<float>& frame, float point) {
  if (frame.empty()) return;
  float largest = frame[0];
  for (float v : frame) {
    if (v > largest) largest = v;
  }
  // Example: a peak of 40000 with point 32767 scales every sample by 32767 / 40000; a frame of
  // only negative samples is never scaled.
  if (largest > point) {
    UTILS::scaleVector(frame.data(), static_cast<uint32_t>(frame.size()), point / largest, frame.data());
  }
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
