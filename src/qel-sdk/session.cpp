#include "qel-sdk/session.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

using KORVA::NOISE_CANCELLER::isVoiceVersion;
using KORVA::NOISE_CANCELLER::NoiseCleaner;
using KORVA::UTILS::KORVA_Exception;

namespace {

constexpr int kVoiceKind = 2;

// Both duration refusals carry the constructor's name: hosts see one text.
[[noreturn]] void refuseDuration() {
  throw KORVA_Exception("RESAMPLER WORKS WITH WRONG FRAMEDURATION ", __FILE__, 58, "QelSessionT");
}

// duration x rate / 1000 samples, truncated. Every accepted rate and
// duration gives a whole number; odd durations only have to stay defined
// until the duration check refuses them.
uint32_t frameSize(int durationMs, int rate) {
  const double size = static_cast<double>(durationMs) * static_cast<double>(rate) / 1000.0;
  if (!(size > 0.0)) return 0;
  if (size >= 4294967295.0) return 0xffffffffu;
  return static_cast<uint32_t>(size);
}

std::unique_ptr<NoiseCleaner> buildCleaner(int inRate, int durationMs, const char* modelName, int kind) {
  // Empty or negative frames are meaningless to every stage: refuse them
  // before anything is built.
  if (durationMs <= 0) refuseDuration();
  return NoiseCleaner::create(inRate, durationMs, modelName, kind);
}

void clampToInt16Range(std::vector<float>& samples) {
  for (float& v : samples) {
    if (v >= 32767.0f) {
      v = 32767.0f;
    } else if (v <= -32768.0f) {
      v = -32768.0f;
    }
  }
}

// Copies what fits into outCount samples and fills the rest with zeros: the
// output stage may yield another count than the host's frame (a
// voice-activity session on a noise model, a resampler that delivered
// nothing).
template <typename Sample, typename Convert>
void writeFrame(const std::vector<float>& result, Sample* out, uint32_t outCount, Convert convert) {
  const uint32_t n = std::min(outCount, static_cast<uint32_t>(result.size()));
  convert(result.data(), n, out);
  std::fill(out + n, out + outCount, Sample(0));
}

}  // namespace

float* int16ToFloat(const int16_t* first, const int16_t* last, float* destination) {
  for (; first != last; ++first, ++destination) *destination = static_cast<float>(*first);
  return destination;
}

QelSessionT::QelSessionT(int inRate, int outRate, int frameDurationMs, const char* modelName, int kind)
    : cleaner(buildCleaner(inRate, frameDurationMs, modelName, kind)),
      inResampler(frameSize(frameDurationMs, inRate), frameSize(frameDurationMs, cleaner->modelSampleRate())),
      outResampler(frameSize(frameDurationMs, cleaner->modelSampleRate()),
                   frameSize(frameDurationMs, kind == kVoiceKind ? cleaner->modelSampleRate() : outRate)),
      inFrameSize(frameSize(frameDurationMs, inRate)),
      outFrameSize(frameSize(frameDurationMs, kind == kVoiceKind ? 1 : outRate)) {
  const int d = frameDurationMs;
  if (d != 10 && d != 20 && d != 30 && d != 40) refuseDuration();
  const size_t largest = std::max({inFrameSize, frameSize(d, cleaner->modelSampleRate()), frameSize(d, outRate)});
  buffer.reserve(largest);
  converted.reserve(largest);
}

bool QelSessionT::acceptsFrame(const void* in, int inCount, const void* out, int outCount) const {
  return inCount >= 0 && static_cast<uint32_t>(inCount) == inFrameSize && outCount >= 0 &&
         static_cast<uint32_t>(outCount) == outFrameSize && in != nullptr && out != nullptr;
}

int QelSessionT::kind() const { return isVoiceVersion(cleaner->modelVersion()) ? kVoiceKind : 1; }

const std::vector<float>& QelSessionT::cleanFrame() {
  if (inResampler.process(buffer, converted) > 0) buffer.swap(converted);
  clampToInt16Range(buffer);
  cleaner->clean(buffer);
  std::vector<float>& result = outResampler.process(buffer, converted) > 0 ? converted : buffer;
  clampToInt16Range(result);
  return result;
}

bool QelSessionT::processInt16(const int16_t* in, int inCount, int16_t* out, int outCount) {
  if (!acceptsFrame(in, inCount, out, outCount)) {
    std::cerr << "ERROR input dataSize or output dataSize or pointers of inputData output Data is wrong\n input size "
                 "must be "
              << inFrameSize << "\n output size must be " << outFrameSize << std::endl;
    return false;
  }
  buffer.resize(inFrameSize);
  int16ToFloat(in, in + inFrameSize, buffer.data());
  writeFrame(cleanFrame(), out, outFrameSize, [](const float* samples, uint32_t n, int16_t* to) {
    // Truncation toward zero; the clamp keeps every number in range, and a
    // NaN (which the clamp lets through) becomes silence.
    for (uint32_t i = 0; i < n; ++i) to[i] = std::isnan(samples[i]) ? int16_t(0) : static_cast<int16_t>(samples[i]);
  });
  return true;
}

bool QelSessionT::processFloat(const float* in, int inCount, float* out, int outCount) {
  if (!acceptsFrame(in, inCount, out, outCount)) {
    std::cerr << "ERROR input dataSize or output dataSize is wrong \n input size must be " << inFrameSize
              << "\n output size must be " << outFrameSize << std::endl;
    return false;
  }
  buffer.resize(inFrameSize);
  KORVA::UTILS::scaleVector(in, inFrameSize, 32768.0f, buffer.data());
  // One NaN or infinity would spread through the resampler's filter and the
  // cleaner's recurrent state and energy sums for the rest of the stream.
  for (float& v : buffer) {
    if (!std::isfinite(v)) v = 0.0f;
  }
  writeFrame(cleanFrame(), out, outFrameSize, [](const float* samples, uint32_t n, float* to) {
    KORVA::UTILS::scaleVector(samples, n, 0.000030517578125f, to);
    // A NaN (which the clamp lets through) becomes silence, as in the 16-bit
    // call. The cleaners already leave a frame that overflows out of the
    // overlap-add; this is the last guard before the host's audio.
    for (uint32_t i = 0; i < n; ++i) {
      if (!std::isfinite(to[i])) to[i] = 0.0f;
    }
  });
  return true;
}
