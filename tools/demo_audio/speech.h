#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qeldemo {

// A voice-like signal in [-0.5, 0.5] for tests: words of two or three voiced
// syllables (harmonics of a gliding pitch, shaped by three formants that move
// from syllable to syllable) between silent pauses of 0.3 to 0.5 s; it
// begins with a pause. The same seed gives the same signal.
std::vector<float> syntheticSpeech(size_t count, int rate, uint32_t seed = 1);

}  // namespace qeldemo
