#pragma once

#include <cstdint>
#include <vector>

#include "noise_canceller/frame_ops.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// out[j] = (|X[begin + j]| x gain)^2 for the bins [begin, end): the magnitude
// and product in single precision, the square in double, rounded once.
void powerSpectrum(const std::vector<Complex>& spectrum, std::vector<float>& out, float gain, int32_t begin,
                   int32_t end);

// Band compression of n values at rate r, in place. The low n / 2^r values
// stay; above them the values are summed into bands of 2, 4, ... 2^r bins
// (one stage per doubling, each stage n / 2^(r+1) bands), so that the result
// holds n (r + 2) / 2^(r+1) values. Rate 0 leaves the values as they are.
void compressBands(std::vector<float>& v, int rate);

// The inverse layout: every band value is copied onto each bin of its band,
// giving back one value a bin.
void expandBands(std::vector<float>& v, int rate);

// The number of values that compressBands leaves from bandWidth values at
// rate. Throws KORVA_Exception for a rate the band walk cannot do on that
// width: a negative rate, or a rate of 1 or more whose 2^(rate+1) does not
// divide the width (the walk would run past the last bin and the expansion
// would not invert it).
uint32_t checkCompressRate(uint32_t bandWidth, int32_t rate);

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
