#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/any_map.h"
#include "utils/fft.h"

namespace KORVA {
namespace NOISE_CANCELLER {

enum class WindowKind { Hamming, Triangle, Vorbis };

// Windows and the FFT object derived from a model are built by its first
// cleaner and kept in the model's settings map under "GEN_" names, so every
// cleaner of the model shares them. A control-file setting that already holds
// such a name with another type makes the cleaner's construction fail.
std::shared_ptr<std::vector<float>> cachedWindow(CONTAINERS::AnyMap& settings, WindowKind kind, uint32_t length);
std::shared_ptr<UTILS::FFT> cachedFFT(CONTAINERS::AnyMap& settings, uint32_t length);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
