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

// The largest feature any cleaner computes: every feature is the natural
// logarithm of a finite float plus an offset, so it lies in [0, 89).
constexpr double largestFeature = 89.0;
// The largest normalised network input a model may ask for.
constexpr double largestNormalisedInput = 1e38;

// True when every feature between 0 and largestFeature, normalised as
// (f - mu) / divisor, stays within +-largestNormalisedInput.
bool normalisable(float mu, double divisor);
// Throws KORVA_Exception naming the pair of MU and SD entries that fails.
[[noreturn]] void refuseNormalisation(size_t muIndex, float mu, size_t sdIndex, float sd);
// Runs normalisable on the pairs (mu[i mod |mu|], sd[i mod |sd|]) of the
// input positions i below count, the normalisation of generations 1 to 5.
// Neither vector may be empty.
void requireNormalisable(const std::vector<float>& mu, const std::vector<float>& sd, size_t count);

// True when none of the count values is NaN or infinite. Cheap enough for
// every frame.
bool allFinite(const float* values, size_t count);
inline bool allFinite(const std::vector<float>& values) { return allFinite(values.data(), values.size()); }

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
