#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qeltest {

// A reproducible test signal in the 16-bit sample range: a slow tone plus
// pseudo-random noise, continuing from sample index `start` so that
// consecutive frames join into one stream.
std::vector<float> testSignal(size_t count, uint32_t seed = 1, size_t start = 0);

// Pseudo-random values in [-1, 1), for matrices and vectors.
std::vector<float> randomValues(size_t count, uint32_t seed = 1);

}  // namespace qeltest
