/*
 * Checks a model's framing and runs the stream loop of the noise cleaners. framingProblem sizes
 * the hand-back and the primed delay with the same helpers the constructor uses, so the limits it
 * tests are those of the buffers actually built. Each run call appends a chunk, lets the routine
 * process every window of two steps, overlap-adds the results onto the output buffer and hands
 * back one session frame.
 */
#include "noise_canceller/chunk_loop.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

namespace {

// The session durations in ms; each delay row gives, at the same index, the output delay in ms for
// the weight frame duration in its name.
constexpr int32_t sessionDurations[] = {10, 15, 20, 30, 32, 40};
constexpr uint32_t delay32[] = {31, 28, 28, 30, 16, 28};
constexpr uint32_t delay30[] = {25, 15, 25, 15, 29, 25};
constexpr uint32_t delay20[] = {10, 15, 10, 10, 18, 10};

uint32_t handBackSize(const Framing& f) {
  return static_cast<uint32_t>(static_cast<uint32_t>(f.sessionFrameMs) * f.sampleRate) / 1000u;
}

// In samples: at 16000 Hz, 32 ms weight frames and 10 ms session frames give 16000 x 31 / 1000 =
// 496 zeros.
uint32_t primedZeros(const Framing& f) {
  return f.sampleRate * latencyMs(f.weightFrameMs, f.sessionFrameMs, f.withTwentyMsRow) / 1000u;
}

// Why the framing cannot work, or null when it can: the limits within which
// the overlap-add stays inside the output buffer's unread part and every
// append fits.
const char* framingProblem(const Framing& f) {
  const bool hasRow = f.weightFrameMs == 32 || f.weightFrameMs == 30 || (f.withTwentyMsRow && f.weightFrameMs == 20);
  if (!hasRow) return "no output delay is defined for this weight frame duration";
  if (f.step == 0 || f.step > 0x7fffffffu) return "Step must be positive";
  const uint64_t step = f.step;
  if (f.frameLength > 2 * step) return "FrameLength must not exceed twice Step";
  if (f.sessionFrameMs <= 0) return "the session frame duration must be positive";
  const uint64_t n = handBackSize(f);
  const uint64_t delay = primedZeros(f);
  // Example: n = 160 with step 256 gives gcd 32 and remainder 224, so the delay must reach 480,
  // which 496 does. A session duration without a table entry gets delay 0 and fails here, since
  // step is positive.
  const uint64_t remainder = n % step == 0 ? 0 : step - std::gcd(n, step);
  if (delay < step + remainder) return "the output delay is too short for this session frame";
  if (n > 8 * step + 2 || delay + n > 10 * step + 1) return "the session frame is too long for the buffers";
  return nullptr;
}

}  // namespace

void checkFraming(const Framing& f) {
  if (const char* why = framingProblem(f)) {
    KORVA_THROW("model framing not supported: " + std::string(why) + " (FrameLength " + std::to_string(f.frameLength) +
                ", Step " + std::to_string(f.step) + ", weight frame " + std::to_string(f.weightFrameMs) +
                " ms, session frame " + std::to_string(f.sessionFrameMs) + " ms)");
  }
}

namespace {

// The step, once the framing has passed its check: nothing is built before.
uint32_t checkedStep(const Framing& f) {
  // inputBuffer is the first member initialised, so this call runs the check before any buffer is
  // sized from the step.
  checkFraming(f);
  return f.step;
}

}  // namespace

uint32_t latencyMs(uint32_t weightFrameMs, int32_t sessionFrameMs, bool withTwentyMsRow) {
  const uint32_t* row = weightFrameMs == 32                        ? delay32
                        : weightFrameMs == 30                      ? delay30
                        : (withTwentyMsRow && weightFrameMs == 20) ? delay20
                                                                   : nullptr;
  if (row == nullptr) return 0;
  for (size_t i = 0; i < std::size(sessionDurations); ++i) {
    if (sessionDurations[i] == sessionFrameMs) return row[i];
  }
  return 0;
}

ChunkLoop::ChunkLoop(const Framing& framing)
    : inputBuffer(checkedStep(framing) * 10),
      outputBuffer(framing.step * 10),
      step(framing.step),
      handBack(handBackSize(framing)) {
  frame.reserve(framing.frameLength);
  // The delay's zeros are what the first calls hand back; the step of input zeros lets the first
  // frame run once one step of samples has arrived.
  outputBuffer.pushZeros(primedZeros(framing));
  inputBuffer.pushZeros(step);
}

int ChunkLoop::run(std::vector<float>& chunk, FrameRoutine& routine) {
  inputBuffer.append(chunk.data(), static_cast<uint32_t>(chunk.size()));
  // Frames advance one step and span two, so neighbours overlap by one step.
  while (inputBuffer.unread() >= 2 * step) {
    frame.clear();  // keeps its capacity
    routine.processFrame(inputBuffer.readPointer(), frame);
    inputBuffer.consume(step);
    outputBuffer.pushZeros(step);
    // The frame covers the last 2 x step positions of the output buffer. The
    // bounds only matter for callers that feed chunks of other sizes than
    // the session frame.
    const int64_t start = static_cast<int64_t>(outputBuffer.writeIndex) - 2 * static_cast<int64_t>(step);
    const size_t count = std::min<size_t>(frame.size(), 2 * static_cast<size_t>(step));
    for (size_t i = start < 0 ? static_cast<size_t>(-start) : 0; i < count; ++i) {
      outputBuffer.storage[static_cast<size_t>(start + static_cast<int64_t>(i))] += frame[i];
    }
  }
  // With too little output ready, the chunk still becomes a full session frame, its tail zero.
  const uint32_t available = std::min(handBack, outputBuffer.unread());
  chunk.resize(handBack);
  std::copy_n(outputBuffer.readPointer(), available, chunk.begin());
  std::fill(chunk.begin() + available, chunk.end(), 0.0f);
  outputBuffer.consume(available);
  return 1;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
