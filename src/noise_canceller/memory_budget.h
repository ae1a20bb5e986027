#pragma once

#include <cstdint>
#include <initializer_list>

namespace KORVA {
namespace NOISE_CANCELLER {

// The most that one cleaner may allocate for its own buffers, beyond the
// weight values it references: 64 MiB. Sensible models stay far below it (a
// 32 kHz model with a full band and several preview frames needs well under
// 1 MiB); the limit keeps a small model file from asking a host for
// gigabytes through its declared sizes (Step, PreviewFrames, NATFrameCount,
// the band, the network's widths).
constexpr uint64_t sessionBufferLimit = 64ull * 1024 * 1024;

// Adds up, before anything is allocated, the bytes of the buffers a cleaner
// is about to build from the values its model declares. Products saturate at
// the largest uint64 instead of wrapping, so no declared value can make a
// huge request look small.
class MemoryBudget {
 public:
  // Adds the product of the factors, in bytes (the element size being one of
  // the factors).
  void add(std::initializer_list<uint64_t> factors);
  uint64_t bytes() const { return total; }
  // Throws KORVA_Exception when the total exceeds sessionBufferLimit.
  void check() const;

 private:
  uint64_t total = 0;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
