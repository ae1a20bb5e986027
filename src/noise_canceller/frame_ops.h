#pragma once

#include <complex>
#include <vector>

namespace KORVA {
namespace NOISE_CANCELLER {

using Complex = std::complex<float>;

// out[i] = mask[i] * spectrum[i] for every mask value (out has the mask's
// length); the spectrum has at least as many bins as the mask.
void applyMask(const std::vector<Complex>& spectrum, const std::vector<float>& mask, std::vector<Complex>& out);

// out[i] = b[i] + max(a[i], 0): a is the rectified branch, b the linear one
// (at least as long as a).
void reluAdd(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out);

// out[i] = 1 / (exp(-in[i]) + 1), in double, rounded once.
void sigmoid(const std::vector<float>& in, std::vector<float>& out);

// Squares every value from `start` on.
void squareFrom(std::vector<float>& values, size_t start);

// m -> m*m / (exp(-((m - c) b) / c) + 1) + m / (exp(((m - c) a) / c) + 1):
// small gains pass nearly unchanged, larger ones are squared.
void softBlend(std::vector<float>& values, double a, double b, double c);

// Scales the frame down so that its largest sample (signed: a negative peak
// never counts) becomes `point`, when it lies above it.
void clipFix(std::vector<float>& frame, float point);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
