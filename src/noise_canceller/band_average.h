#pragma once

#include <cstddef>
#include <vector>

namespace KORVA {
namespace NOISE_CANCELLER {

// Averages a power spectrum of n bins in place into bands that widen with
// frequency: the first n/4 bins (one more when n - 1 is a multiple of 8) stay
// as they are, then come means of 2 bins, then of 4, doubling each time the
// bands have covered as many bins again. n = 8k + 1 gives 4k + 1 values
// ending exactly at the last bin. A band that would reach past the last bin
// is left out.
void bandAverage(std::vector<float>& v);

// The number of values bandAverage yields from n bins, or 0 when one of its
// bands would reach past the last bin.
size_t bandAverageCount(size_t n);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
