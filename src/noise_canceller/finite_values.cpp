#include "noise_canceller/finite_values.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void requireFinite(const std::string& name, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) KORVA_THROW(name + " holds a value that is not a finite number");
  }
}

bool normalisable(float mu, double divisor) {
  // In double, so that the test itself cannot overflow; false for NaN.
  const double deviation = largestFeature + std::fabs(static_cast<double>(mu));
  return deviation <= largestNormalisedInput * std::fabs(divisor);
}

void refuseNormalisation(size_t muIndex, float mu, size_t sdIndex, float sd) {
  std::ostringstream text;
  text << "MU[" << muIndex << "] = " << mu << " and SD[" << sdIndex << "] = " << sd
       << " would normalise a feature beyond the float range";
  KORVA_THROW(text.str());
}

void requireNormalisable(const std::vector<float>& mu, const std::vector<float>& sd, size_t count) {
  size_t m = 0;
  size_t d = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!normalisable(mu[m], sd[d])) refuseNormalisation(m, mu[m], d, sd[d]);
    if (++m == mu.size()) m = 0;
    if (++d == sd.size()) d = 0;
  }
}

bool allFinite(const float* values, size_t count) {
  // A float is NaN or infinite exactly when its exponent bits are all set;
  // testing the bits keeps the loop free of branches.
  uint32_t notFinite = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof bits);
    notFinite |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
  }
  return notFinite == 0;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
