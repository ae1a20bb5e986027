/*
 * Checks ChunkLoop, which gathers fixed-length session chunks into frames for a FrameRoutine and
 * writes the routine's output back into each chunk in place, delayed by latencyMs. FirstHalf makes
 * that output a copy of the input, so the delay can be checked to the sample. Further tests count
 * the frames a call runs, list the framings that the constructor and checkFraming refuse, and
 * check that SlidingBuffer moves unread samples to the front instead of growing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "noise_canceller/chunk_loop.h"
#include "noise_canceller/sliding_buffer.h"
#include "support/signals.h"
#include "utils/korva_exception.h"

using namespace KORVA::NOISE_CANCELLER;
using KORVA::UTILS::KORVA_Exception;

namespace {

// Hands back the first step samples of each frame and zeros after them, so
// that every input sample reaches the output exactly once and unchanged.
class FirstHalf : public FrameRoutine {
 public:
  FirstHalf(uint32_t frameLength, uint32_t step) : frameLength(frameLength), step(step) {}
  int processFrame(const float* frame, std::vector<float>& out) override {
    out.assign(frame, frame + step);
    out.resize(frameLength, 0.0f);
    ++frames;
    return 1;
  }
  uint32_t frameLength;
  uint32_t step;
  int frames = 0;
};

// One row of the delay table: the weight frame length in ms, the flag passed as Framing's last
// field, and the expected delay in ms for each session duration.
struct Row {
  uint32_t weightFrameMs;
  bool twenty;
  uint32_t delays[6];  // for sessions of 10, 15, 20, 30, 32, 40 ms
};

const int32_t sessions[] = {10, 15, 20, 30, 32, 40};

}  // namespace

TEST(ChunkLoop, OutputIsTheInputDelayedByTheTable) {
  const Row rows[] = {
      {32, false, {31, 28, 28, 30, 16, 28}},
      {30, false, {25, 15, 25, 15, 29, 25}},
      {20, true, {10, 15, 10, 10, 18, 10}},
      {32, true, {31, 28, 28, 30, 16, 28}},
  };
  for (uint32_t rate : {8000u, 16000u, 32000u}) {
    for (const Row& row : rows) {
      for (size_t s = 0; s < 6; ++s) {
        // For example, 16 kHz and 32 ms give frames of 512 samples and a step of 256.
        const uint32_t frameLength = rate * row.weightFrameMs / 1000;
        const uint32_t step = frameLength / 2;
        const Framing framing{frameLength, step, rate, row.weightFrameMs, sessions[s], row.twenty};
        SCOPED_TRACE("rate " + std::to_string(rate) + " W " + std::to_string(row.weightFrameMs) + " S " +
                     std::to_string(sessions[s]));
        EXPECT_EQ(latencyMs(row.weightFrameMs, sessions[s], row.twenty), row.delays[s]);
        if (row.weightFrameMs == 32 && sessions[s] == 15) {
          // 28 ms is shorter than this pair needs: refused, never read outside the buffer.
          EXPECT_THROW(ChunkLoop{framing}, KORVA_Exception);
          continue;
        }
        ChunkLoop loop(framing);
        FirstHalf routine(frameLength, step);
        // Samples per chunk: 10 ms at 16 kHz is 160.
        const uint32_t n = static_cast<uint32_t>(sessions[s]) * rate / 1000;
        ASSERT_EQ(loop.chunkSize(), n);
        // The delay in samples: 31 ms at 16 kHz is 496, the primed zeros of the next test.
        const size_t delay = rate * row.delays[s] / 1000;
        const std::vector<float> input = qeltest::noise(static_cast<size_t>(n) * 300, 30000.0f, 7);
        std::vector<float> output;
        std::vector<float> chunk;
        for (size_t at = 0; at < input.size(); at += n) {
          chunk.assign(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n));
          // run returns 1 here and leaves the chunk at its size, now holding output samples.
          ASSERT_EQ(loop.run(chunk, routine), 1);
          ASSERT_EQ(chunk.size(), n);
          output.insert(output.end(), chunk.begin(), chunk.end());
        }
        // Primed zeros come out first, then every input sample unchanged and in order.
        for (size_t t = 0; t < delay; ++t) ASSERT_EQ(output[t], 0.0f) << t;
        for (size_t t = 0; t + delay < output.size(); ++t) ASSERT_EQ(output[t + delay], input[t]) << t;
      }
    }
  }
}

TEST(ChunkLoop, FramesPerCallFollowTheStep) {
  // 16 kHz, 32 ms weight frames: 496 primed zeros; 10 ms chunks process a
  // frame on every call but the first, 40 ms chunks two or three.
  const Framing framing{512, 256, 16000, 32, 10, false};
  ChunkLoop loop(framing);
  FirstHalf routine(512, 256);
  std::vector<float> chunk(160, 1.0f);
  loop.run(chunk, routine);
  EXPECT_EQ(routine.frames, 0);
  EXPECT_EQ(chunk, std::vector<float>(160, 0.0f));
  chunk.assign(160, 1.0f);
  loop.run(chunk, routine);
  EXPECT_EQ(routine.frames, 1);

  // 40 ms chunks are 640 samples, 2.5 steps of 256, so a call runs two or three frames; the first
  // call runs at least one.
  ChunkLoop wide(Framing{512, 256, 16000, 32, 40, false});
  FirstHalf counter(512, 256);
  for (int call = 0; call < 20; ++call) {
    const int before = counter.frames;
    chunk.assign(640, 1.0f);
    wide.run(chunk, counter);
    EXPECT_GE(counter.frames - before, call == 0 ? 1 : 2);
    EXPECT_LE(counter.frames - before, 3);
  }
}

TEST(ChunkLoop, RefusesFramingsItCannotServe) {
  struct Case {
    const char* label;
    Framing framing;
  };
  // For the step cases: 200 makes the 480-sample frame longer than 400, and 400 fits the frame but
  // breaks the delay rule.
  const Case cases[] = {
      {"10 ms weight frames have no row", {160, 80, 16000, 10, 10, true}},
      {"20 ms weight frames only in generation 5", {320, 160, 16000, 20, 10, false}},
      {"step 0", {480, 0, 16000, 30, 10, false}},
      {"frame longer than two steps", {480, 200, 16000, 30, 10, false}},
      {"session duration without a row", {480, 240, 16000, 30, 25, false}},
      {"session duration 0", {480, 240, 16000, 30, 0, false}},
      {"negative session duration", {480, 240, 16000, 30, -10, false}},
      {"step too long for the delay", {480, 400, 16000, 30, 10, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(ChunkLoop{c.framing}, KORVA_Exception);
  }
}

// The framings that docs/models.md gives as examples of the delay rule, at
// 16 kHz with 32 ms weight frames, for the four session durations.
TEST(ChunkLoop, DelayRuleExamplesOfTheModelGuide) {
  struct Case {
    uint32_t frameLength;
    uint32_t step;
    std::vector<int32_t> accepted;  // session durations
  };
  const Case cases[] = {
      {512, 256, {10, 20, 30, 40}}, {512, 320, {10, 20, 30, 40}}, {512, 288, {30}}, {512, 384, {}}};
  for (const Case& c : cases) {
    for (int32_t ms : {10, 20, 30, 40}) {
      SCOPED_TRACE("FrameLength " + std::to_string(c.frameLength) + ", Step " + std::to_string(c.step) + ", " +
                   std::to_string(ms) + " ms");
      const Framing framing{c.frameLength, c.step, 16000, 32, ms, false};
      if (std::find(c.accepted.begin(), c.accepted.end(), ms) != c.accepted.end()) {
        // checkFraming is called directly, so the delay rule is checked without building a loop.
        EXPECT_NO_THROW(checkFraming(framing));
      } else {
        EXPECT_THROW(checkFraming(framing), KORVA_Exception);
      }
    }
  }
}

TEST(SlidingBuffer, CompactsInsteadOfGrowing) {
  SlidingBuffer buffer(8);  // 9 slots
  const float first[] = {1, 2, 3, 4, 5, 6, 7};
  buffer.append(first, 7);
  // Read index 5 and write index 7, with two samples unread.
  buffer.consume(5);
  const float second[] = {8, 9, 10};
  buffer.append(second, 3);  // 7 + 3 > 9: the two unread move to the front
  EXPECT_EQ(buffer.readIndex, 0u);
  EXPECT_EQ(buffer.writeIndex, 5u);
  EXPECT_EQ(std::vector<float>(buffer.readPointer(), buffer.readPointer() + 5), (std::vector<float>{6, 7, 8, 9, 10}));
  EXPECT_EQ(buffer.storage.size(), 9u);
  // Four zeros fill all 9 slots. One more sample throws and leaves the unread count as it was.
  buffer.pushZeros(4);
  EXPECT_EQ(buffer.unread(), 9u);
  EXPECT_THROW(buffer.pushZeros(1), KORVA_Exception);
  EXPECT_EQ(buffer.unread(), 9u);
}
