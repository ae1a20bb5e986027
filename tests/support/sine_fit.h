#pragma once

#include <cstddef>
#include <vector>

namespace qeltest {

// The least-squares fit of a sine of known frequency (and an offset) to
// values[begin, end): amplitude * sin(2 pi frequency k / rate + phase) + offset,
// k counted from the start of values, so that fits over different stretches
// of one stream share their time origin.
struct SineFit {
  double amplitude;
  double phase;     // radians, in (-pi, pi]
  double residual;  // root mean square of what the fit leaves
};
SineFit fitSine(const std::vector<float>& values, size_t begin, size_t end, double frequency, double rate);

// a - b wrapped into (-pi, pi].
double phaseDifference(double a, double b);

}  // namespace qeltest
