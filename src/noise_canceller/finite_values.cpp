#include "noise_canceller/finite_values.h"

#include <cmath>

#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void requireFinite(const std::string& name, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) KORVA_THROW(name + " holds a value that is not a finite number");
  }
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
