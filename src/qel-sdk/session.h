#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "noise_canceller/noise_cleaner.h"
#include "utils/non_copyable.h"
#include "utils/resampler.h"

// One open audio stream, owned by the instance's session list: the cleaner
// for its model and frame duration, and the two resamplers around it (stream
// rate to model rate, model rate to output rate). Samples inside are floats
// on the 16-bit scale.
class QelSessionT : public KORVA::UTILS::NonCopyMovable {
 public:
  // kind 2 asks for a voice-activity model and keeps the model rate at the
  // output (no output frame); anything else asks for a noise-cancelling one.
  // Throws when no cleaner can be built for the model or the duration is not
  // 10, 20, 30 or 40 ms.
  QelSessionT(int inRate, int outRate, int frameDurationMs, const char* modelName, int kind);
  ~QelSessionT() = default;

  // 2 when the model is a voice-activity model, otherwise 1; asked of the
  // model on every call.
  int kind() const;

  // Clean one frame. False (after the size message on standard error) when a
  // count differs from the session's frame sizes or a buffer is null; the
  // session is then left as it was.
  bool processInt16(const int16_t* in, int inCount, int16_t* out, int outCount);
  bool processFloat(const float* in, int inCount, float* out, int outCount);

 private:
  // Both counts match the session's frame sizes and neither buffer is null.
  bool acceptsFrame(const void* in, int inCount, const void* out, int outCount) const;
  // Resamples, clamps and cleans the frame held in buffer; returns the
  // clamped output stage (at the output rate, or at the model rate when the
  // output resampler delivered nothing).
  const std::vector<float>& cleanFrame();

  std::unique_ptr<KORVA::NOISE_CANCELLER::NoiseCleaner> cleaner;
  KORVA::UTILS::Resampler inResampler;
  KORVA::UTILS::Resampler outResampler;
  uint32_t inFrameSize;
  uint32_t outFrameSize;
  // Frame scratch, reserved at construction and swapped between stages, so
  // that frames allocate nothing.
  std::vector<float> buffer;
  std::vector<float> converted;
};

// Writes each int16 sample as the float of the same value; returns the end of
// the written range.
float* int16ToFloat(const int16_t* first, const int16_t* last, float* destination);
