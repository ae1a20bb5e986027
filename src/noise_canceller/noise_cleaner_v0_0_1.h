#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "noise_canceller/headen_cleaner.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// How generation 1 rebuilds the frame. With window-after on, the Hamming
// window serves only the features, the NAT values and the energy gate: the
// mask is applied to the spectrum of the unwindowed frame and the synthesis
// window follows the inverse transform. With it off, the mask is applied to
// the Hamming-windowed spectrum and the inverse transform is the output.
struct WindowAfter {
  bool enable = true;
  int32_t type = 0;  // 0 triangle, 1 Hamming
  std::shared_ptr<std::vector<float>> synthesis;  // empty when off
};

// Generation 1: the Headen network on log-magnitude and NAT features, with a
// Hamming analysis window and the window-after mode.
class NoiseCleaner_v0_0_1 : public HeadenCleaner {
 public:
  NoiseCleaner_v0_0_1(std::shared_ptr<Model> model, int frameDurationMs);

  const WindowAfter& windowAfter() const { return after; }

 private:
  void initParameters(int frameDurationMs) override;
  void readWindowAfterSettings();
  void reconstruct(const float* frame, std::vector<float>& out) override;

  WindowAfter after;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
