#pragma once

#include <cstdint>
#include <vector>

#include "noise_canceller/sliding_buffer.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Output delay in milliseconds for a weight frame duration and a session
// frame duration; 0 for a pair without a row. Only generation 5 has the row
// of 20 ms weight frames.
uint32_t latencyMs(uint32_t weightFrameMs, int32_t sessionFrameMs, bool withTwentyMsRow);

// One generation's frame routine: reads frameLength samples and leaves the
// processed frame (frameLength samples) in out.
class FrameRoutine {
 public:
  virtual int processFrame(const float* frame, std::vector<float>& out) = 0;

 protected:
  ~FrameRoutine() = default;
};

struct Framing {
  uint32_t frameLength;
  uint32_t step;
  uint32_t sampleRate;
  uint32_t weightFrameMs;
  int32_t sessionFrameMs;
  bool withTwentyMsRow;
};

// Throws KORVA_Exception when the framing cannot work: no latency row, a
// step of 0, frames longer than two steps, a delay too short for the session
// frame, or buffers too small for it.
void checkFraming(const Framing& framing);

// The stream side of every noise cleaner: chunks go into the input buffer,
// every step new samples one frame is processed and overlap-added onto the
// output buffer, and one session frame is handed back per call. The output
// buffer is primed with the latency table's delay in zeros. Nothing is
// allocated after construction, as long as the chunk has room for a session
// frame.
class ChunkLoop {
 public:
  // Checks the framing first (checkFraming).
  explicit ChunkLoop(const Framing& framing);

  int run(std::vector<float>& chunk, FrameRoutine& routine);

  // Samples handed back per call: sessionFrameMs x sampleRate / 1000.
  uint32_t chunkSize() const { return handBack; }

  SlidingBuffer inputBuffer;
  SlidingBuffer outputBuffer;

 private:
  uint32_t step;
  uint32_t handBack;
  std::vector<float> frame;  // the processed frame, room for frameLength samples
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
