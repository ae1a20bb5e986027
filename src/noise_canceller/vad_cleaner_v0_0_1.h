#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "noise_canceller/frame_ops.h"
#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/gru_network.h"
#include "noise_canceller/level_tracker.h"
#include "noise_canceller/noise_cleaner.h"
#include "noise_canceller/sliding_buffer.h"
#include "utils/fft.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The weight values and settings of the voice-activity cleaner, read once.
struct VadParameters {
  int32_t frameLength = 0;
  uint32_t historyFrames = 4;
  int32_t sampleRate = 0;
  uint32_t featureCount = 61;
  uint32_t stateLength = 0;
  float varianceEpsilon = 1e-7f;
  // {MIN, BESTF1, MAX} from "Test_MINMAX" and "Test_BestF1", or empty.
  std::vector<float> scoreThresholds;
  // "MU", "SD" and the four layer lists, in the record the shared network
  // code reads; its other fields stay unused.
  Parameters network;
  GateWeights gate;
  bool enableStateReset = false;
  uint32_t resetRingSize = 200;
  float speechThreshold = 0.75f;
  float resetRatio = 0.95f;
  uint32_t resetMinFrames = 300;
  std::shared_ptr<std::vector<float>> window;
  std::shared_ptr<UTILS::FFT> fft;
  int32_t sessionFrameMs = 0;
  // The bytes the memory budget counted for the cleaner's own buffers.
  uint64_t budgetedBytes = 0;

  // Refuses a model that the frame path could not run on.
  void initParameters(Model& model, int frameDurationMs);
};

// The voice-activity cleaner: every chunk becomes one speech score of the
// newest frameLength samples. The input level is normalised, the Hamming-
// windowed power spectrum is averaged into bands, and the logarithms of the
// last four frames go through a gated recurrent network whose raw output is
// mapped to a score between 0 and 1 when the model carries calibration
// values. The state can be reset after long stretches without speech.
class VadCleaner_v0_0_1 : public NoiseCleaner {
 public:
  VadCleaner_v0_0_1(std::shared_ptr<Model> model, int sessionFrameMs);
  ~VadCleaner_v0_0_1() override = default;

  // Replaces the chunk by its score; returns 1.
  int clean(std::vector<float>& chunk) override;

  const VadParameters& parameters() const { return params; }
  const LevelTracker& level() const { return levelTracker; }

 private:
  float processFrame(const float* frame);
  float score(float h) const;
  void stateReset(float output);

  VadParameters params;
  LevelTracker levelTracker{2000.0f, 100.0f, 2.0f, 3.0f, 1.0f};
  SlidingBuffer featureHistory;
  std::vector<float> networkState;
  SlidingBuffer inputBuffer;
  std::vector<uint8_t> resetFlags;
  uint32_t resetPos = 0;
  uint32_t resetCount = 0;
  uint32_t framesSinceReset = 0;

  // sqrt(SD[i] + varianceEpsilon), the divisors of the features.
  std::vector<float> deviation;
  // Frame scratch, reused from frame to frame.
  std::vector<float> windowed;
  std::vector<Complex> spectrum;
  std::vector<float> features;
  std::vector<float> networkInput;
  GruScratch scratch;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
