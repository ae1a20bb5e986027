/*
 * Computes the NAT features from the final mask, builds the normalised network input from the
 * feature history and the NAT running mean, and checks the lengths of MU and SD. updateNatFeatures
 * runs after a frame's mask is known, so natNetworkInput reads a mean over earlier frames only.
 */
#include "noise_canceller/nat_features.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

void updateNatFeatures(const std::vector<float>& mask, const std::vector<Complex>& spectrum,
                       UTILS::RunningSum& average, const Parameters& p, std::vector<float>& natVector) {
  // natVector is indexed from 0 at bin FiltrBegin, while mask and spectrum are indexed by absolute
  // bin.
  natVector.resize(p.bandWidth());
  for (int32_t k = p.filtrBegin; k < p.filtrEnd; ++k) {
    const size_t bin = static_cast<size_t>(k);
    const float removed = 1.0f - mask[bin];
    // Scaling both parts by 1 - mask before hypot gives the magnitude of X_k (1 - mask_k); the + 1
    // makes a fully kept bin yield a log of 0.
    const float magnitude = std::hypot(spectrum[bin].real() * removed, spectrum[bin].imag() * removed);
    natVector[bin - static_cast<size_t>(p.filtrBegin)] =
        static_cast<float>(std::log(static_cast<double>(magnitude + 1.0f)));
  }
  average.push(natVector.data(), static_cast<uint32_t>(natVector.size()));
}

void natNetworkInput(const float* history, size_t historyCount, const std::vector<float>& natMean,
                     const Parameters& p, std::vector<float>& x) {
  const std::vector<float>& mu = *p.mu;
  const std::vector<float>& sd = *p.sd;
  x.resize(mu.size());
  // For 3 preview frames over a 40-bin band and 150 MU values, the first 120 come from the history
  // and the last 30 from the first NAT means.
  for (size_t i = 0; i < historyCount; ++i) x[i] = (history[i] - mu[i]) / sd[i];
  for (size_t i = historyCount; i < x.size(); ++i) x[i] = (natMean[i - historyCount] - mu[i]) / sd[i];
}

void checkNatInputLengths(const Parameters& p) {
  const uint64_t band = p.bandWidth();
  const uint64_t history = static_cast<uint64_t>(p.previewFrames) * band;
  const uint64_t mu = p.mu->size();
  // The upper bound keeps natMean[i - historyCount] inside one band.
  if (mu < history || mu > history + band) {
    KORVA_THROW("MU holds " + std::to_string(mu) + " values where the network input needs " +
                std::to_string(history) + " to " + std::to_string(history + band));
  }
  if (p.sd->size() < mu) {
    KORVA_THROW("SD holds " + std::to_string(p.sd->size()) + " values, fewer than the " + std::to_string(mu) +
                " of MU");
  }
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
