#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace KORVA {
namespace NOISE_CANCELLER {

// Throws KORVA_Exception, naming the weight record, when one of the count
// values is NaN or infinite: a single one would reach every later frame
// through the network's state and the smoothed mask. Run once per value a
// cleaner reads, when it is built.
void requireFinite(const std::string& name, const float* values, size_t count);
inline void requireFinite(const std::string& name, const std::vector<float>& values) {
  requireFinite(name, values.data(), values.size());
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
