#include "utils/resampler.h"

#include <libresample.h>

#include <algorithm>
#include <climits>
#include <string>

#include "utils/korva_exception.h"

namespace KORVA {
namespace UTILS {

Resampler::Resampler(uint32_t inSize, uint32_t outSize)
    : factor(static_cast<double>(outSize) / static_cast<double>(inSize)) {
  if (inSize == 0 || outSize == 0) {
    KORVA_THROW("resampler frame sizes must not be 0, got " + std::to_string(inSize) + " and " +
                std::to_string(outSize));
  }
  // High quality; the ratio never changes, so minimum and maximum are equal.
  handle = resample_open(1, factor, factor);
  if (!handle) {
    KORVA_THROW("cannot open a resampler from " + std::to_string(inSize) + " to " + std::to_string(outSize) +
                " samples");
  }
  // The room that process takes for a frame of inSize samples, made now: a
  // frame call must not allocate, the first one included.
  if (factor != 1.0) buffer.reserve(spare + outputCount(inSize));
}

size_t Resampler::outputCount(size_t inCount) const {
  return static_cast<size_t>(static_cast<double>(inCount) * factor);
}

Resampler::~Resampler() {
  if (handle) resample_close(handle);
}

int32_t Resampler::process(const std::vector<float>& input, std::vector<float>& output) {
  if (factor == 1.0) {
    if (&output != &input) output.assign(input.begin(), input.end());
    return static_cast<int32_t>(output.size());
  }

  // libresample counts in int; larger frames are taken in part.
  const int n = static_cast<int>(std::min<size_t>(input.size(), INT_MAX));
  const size_t b = outputCount(static_cast<size_t>(n));
  buffer.resize(spare + b);
  output.resize(b);

  // libresample reads its input only; its interface just lacks the const.
  float* in = const_cast<float*>(input.data());
  int used = 0;
  size_t delivered = 0;
  for (;;) {
    const size_t start = pending + delivered;
    const int room = static_cast<int>(std::min<size_t>(buffer.size() - start, INT_MAX));
    int taken = 0;
    const int r = resample_process(handle, factor, in + used, n - used, 0, &taken, buffer.data() + start, room);
    if (taken > 0) used += std::min(taken, n - used);
    if (r > 0) delivered += static_cast<size_t>(std::min(r, room));
    // Stop on an error, once the whole input is taken and nothing more
    // comes, or when a call made no progress at all (no room left in
    // buffer: the input that was not taken is dropped rather than written
    // out of bounds).
    if (r < 0) break;
    if (r == 0 && (used == n || taken == 0)) break;
  }

  const size_t available = pending + delivered;
  if (first) {
    if (delivered == 0) {
      // Nothing delivered yet: hand out silence and keep waiting for the
      // converter's first samples, so that the stream has no gap later.
      std::fill(output.begin(), output.end(), 0.0f);
      return 0;
    }
    first = false;
    // The converter's start-up delay shows as leading zeros; the last
    // delivered sample is held back (when the frame has room for the
    // others) so that a later call delivering one short still fills its
    // frame.
    const size_t out = std::min(delivered - 1, b);
    const size_t zeros = b - out;
    std::fill(output.begin(), output.begin() + zeros, 0.0f);
    std::copy(buffer.begin(), buffer.begin() + out, output.begin() + zeros);
    pending = static_cast<uint32_t>(delivered - out);
    if (out > 0) std::copy(buffer.begin() + out, buffer.begin() + delivered, buffer.begin());
    return static_cast<int32_t>(delivered);
  }

  // Carried samples first, then this call's; a shortfall is padded with
  // zeros and a surplus carried to the next call.
  const size_t out = std::min(available, b);
  std::copy(buffer.begin(), buffer.begin() + out, output.begin());
  std::fill(output.begin() + out, output.end(), 0.0f);
  pending = static_cast<uint32_t>(available - out);
  if (out > 0) std::copy(buffer.begin() + out, buffer.begin() + available, buffer.begin());
  return static_cast<int32_t>(delivered);
}

}  // namespace UTILS
}  // namespace KORVA
