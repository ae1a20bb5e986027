#pragma once

#include <memory>

#include "noise_canceller/headen_cleaner.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Generation 2: generation 1's features and network with the Vorbis window
// on both sides of the transform.
class NoiseCleaner_v0_0_2 : public HeadenCleaner {
 public:
  NoiseCleaner_v0_0_2(std::shared_ptr<Model> model, int frameDurationMs);

 private:
  void initParameters(int frameDurationMs) override;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
