/*
 * A fixed-capacity float queue with read and write indices. makeRoom is the only place writeIndex
 * advances. It moves the unread samples to the front only when a write would run past the end, so
 * the whole storage can be used without ever growing.
 */
#include "noise_canceller/sliding_buffer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

SlidingBuffer::SlidingBuffer(uint32_t n) : storage(static_cast<size_t>(n) + 1, 0.0f) {}

float* SlidingBuffer::makeRoom(uint32_t count) {
  // For example, with storage 11, read 6, write 10 and count 4: 14 > 11, so the 4 unread samples
  // move to index 0, write becomes 4, and the 4 new samples fit.
  if (static_cast<uint64_t>(writeIndex) + count > storage.size()) {
    uint32_t kept = unread();
    // memmove is needed because the source and destination ranges may overlap.
    std::memmove(storage.data(), storage.data() + readIndex, kept * sizeof(float));
    readIndex = 0;
    writeIndex = kept;
  }
  if (static_cast<uint64_t>(writeIndex) + count > storage.size()) {
    KORVA_THROW("sliding buffer overflow: " + std::to_string(count) + " samples do not fit beside " +
                std::to_string(unread()) + " unread in " + std::to_string(storage.size()));
  }
  float* at = storage.data() + writeIndex;
  writeIndex += count;
  return at;
}

void SlidingBuffer::pushZeros(uint32_t count) {
  float* at = makeRoom(count);
  std::fill(at, at + count, 0.0f);
}

void SlidingBuffer::append(const float* samples, uint32_t count) {
  float* at = makeRoom(count);
  // The copy is skipped for a count of 0, where samples may be null.
  if (count) std::memcpy(at, samples, count * sizeof(float));
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
