/*
 * Fits a sine of known frequency plus an offset to a stretch of samples by linear least squares,
 * and wraps phase differences. Sums of products of sin, cos and 1 form a 3x3 system solved by
 * Cramer's rule. The residual of the fit is then measured, and the sin and cos coefficients become
 * an amplitude and a phase.
 */
#include "support/sine_fit.h"

#include <cmath>

namespace qeltest {

SineFit fitSine(const std::vector<float>& values, size_t begin, size_t end, double frequency, double rate) {
  // Normal equations of y = s sin + c cos + d, solved by Cramer's rule.
  double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n = 0, ys = 0, yc = 0, y1 = 0;
  // Angle step per sample in radians; 1000 Hz at 16000 Hz gives pi/8.
  const double w = 2.0 * M_PI * frequency / rate;
  for (size_t k = begin; k < end; ++k) {
    const double s = std::sin(w * static_cast<double>(k));
    const double c = std::cos(w * static_cast<double>(k));
    const double y = values[k];
    ss += s * s, sc += s * c, s1 += s, cc += c * c, c1 += c, n += 1;
    ys += y * s, yc += y * c, y1 += y;
  }
  auto det = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  // Each coefficient is the determinant with its column replaced by the y sums, divided by D.
  const double D = det(ss, sc, s1, sc, cc, c1, s1, c1, n);
  const double a = det(ys, sc, s1, yc, cc, c1, y1, c1, n) / D;
  const double b = det(ss, ys, s1, sc, yc, c1, s1, y1, n) / D;
  const double d = det(ss, sc, ys, sc, cc, yc, s1, c1, y1) / D;
  double left = 0;
  for (size_t k = begin; k < end; ++k) {
    const double fit = a * std::sin(w * static_cast<double>(k)) + b * std::cos(w * static_cast<double>(k)) + d;
    left += (values[k] - fit) * (values[k] - fit);
  }
  // a sin + b cos = A sin(x + phase) with A cos(phase) = a, A sin(phase) = b.
  return {std::hypot(a, b), std::atan2(b, a), std::sqrt(left / n)};
}

double phaseDifference(double a, double b) {
  // std::remainder lands in [-pi, pi], and -pi is moved to pi. For example, a = 3 and b = -3 give
  // 6, which wraps to about -0.283.
  double d = std::remainder(a - b, 2.0 * M_PI);
  if (d <= -M_PI) d += 2.0 * M_PI;
  return d;
}

}  // namespace qeltest
