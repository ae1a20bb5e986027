#pragma once

#include <cstdint>
#include <vector>

#include "utils/non_copyable.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Fixed-capacity first-in first-out store of floats. It never grows: an
// append that would run past the end first moves the unread samples to the
// front of the storage.
class SlidingBuffer : public UTILS::NonCopyMovable {
 public:
  explicit SlidingBuffer(uint32_t n);  // room for n + 1 samples
  ~SlidingBuffer() = default;

  void pushZeros(uint32_t count);
  // Throws KORVA_Exception when the samples do not fit even after compaction.
  void append(const float* samples, uint32_t count);

  uint32_t unread() const { return writeIndex - readIndex; }
  const float* readPointer() const { return storage.data() + readIndex; }
  float* readPointer() { return storage.data() + readIndex; }
  // Drops up to count unread samples.
  void consume(uint32_t count) { readIndex += count < unread() ? count : unread(); }
  // Drops every unread sample, as at construction.
  void clear() { readIndex = writeIndex = 0; }

  std::vector<float> storage;
  uint32_t readIndex = 0;
  uint32_t writeIndex = 0;

 private:
  float* makeRoom(uint32_t count);
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
