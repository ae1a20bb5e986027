// One input is one model: the control file up to the first NUL byte, the
// weight file after it. The library starts, registers it, opens sessions of
// both kinds by name and by rate at a few rates and durations, passes a few
// frames of both sample types through the noise-cancelling ones, closes them
// and shuts down. Output buffers have exactly the session's frame size; float
// output must be finite and within [-1, 1].

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "qel-sdk/qel-sdk.h"
#include "support/signals.h"

namespace {

const int kRates[] = {8000, 16000, 44100, 48000, 96000};
const int kDurations[] = {10, 20, 30, 40};

struct Stream {
  int inRate;
  int outRate;
  int ms;
  bool byName;
};

int frameSize(int rate, int ms) { return rate * ms / 1000; }

// Both frame exports on one noise-cancelling session; every call must give
// the same answer, 0 (or 2 when the named model is a voice-activity one).
void runFrames(void* session, const Stream& s) {
  const int inCount = frameSize(s.inRate, s.ms);
  const int outCount = frameSize(s.outRate, s.ms);
  const std::vector<float> signal = qeltest::testSignal(static_cast<size_t>(inCount) * 3, 7);
  std::vector<int16_t> in16(static_cast<size_t>(inCount));
  std::vector<float> inFloat(static_cast<size_t>(inCount));
  std::vector<int16_t> out16(static_cast<size_t>(outCount));
  std::vector<float> outFloat(static_cast<size_t>(outCount));
  int answer = -100;
  for (int frame = 0; frame < 3; ++frame) {
    const float* samples = signal.data() + static_cast<size_t>(frame) * inCount;
    for (int i = 0; i < inCount; ++i) {
      in16[i] = static_cast<int16_t>(samples[i]);
      inFloat[i] = samples[i] / 32768.0f;
    }
    const int a = Qel_NC_CleanAmbientNoiseInt16(session, in16.data(), inCount, out16.data(), outCount);
    const int b = Qel_NC_CleanAmbientNoiseFloat(session, inFloat.data(), inCount, outFloat.data(), outCount);
    if (answer == -100) answer = a;
    if (a != answer || b != answer || (answer != 0 && answer != 2)) qelfuzz::fail("a frame of a session was refused");
    for (float v : outFloat) {
      if (!std::isfinite(v) || v < -1.0f || v > 1.0f) qelfuzz::fail("float output outside [-1, 1]");
    }
  }
}

uint32_t hash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = qelfuzz::scratchDir();
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t controlSize = nul ? static_cast<size_t>(nul - data) : size;
  qelfuzz::writeFile(root + "/model.txt", data, controlSize);
  qelfuzz::writeFile(root + "/model.bin", nul ? nul + 1 : data + size, nul ? size - controlSize - 1 : 0);

  if (Qel_SDK_GlobalInit(root.c_str()) != 0) qelfuzz::fail("start-up");
  const int registered = Qel_SDK_SetModel("model.txt", "model");
  if (registered != 0 && registered != 2) qelfuzz::fail("registration answered neither 0 nor 2");

  // A few streams chosen by the input, always one at the model's usual rate.
  uint32_t pick = hash(data, size);
  std::vector<Stream> streams = {{16000, 16000, 10, true}};
  for (int k = 0; k < 2; ++k) {
    streams.push_back({kRates[pick % 5], kRates[(pick / 5) % 5], kDurations[(pick / 25) % 4], ((pick / 100) & 1) != 0});
    pick = pick * 1664525u + 1013904223u;
  }
  for (const Stream& s : streams) {
    const char* name = s.byName ? "model" : nullptr;
    if (void* session = Qel_NC_CreateSession(s.inRate, s.outRate, s.ms, name)) {
      runFrames(session, s);
      if (Qel_NC_CloseSession(session) != 0 && Qel_VAD_CloseSession(session) != 0) qelfuzz::fail("close");
    }
    if (void* session = Qel_VAD_CreateSession(s.inRate, s.ms, name)) {
      if (Qel_VAD_CloseSession(session) != 0 && Qel_NC_CloseSession(session) != 0) qelfuzz::fail("close");
    }
  }
  if (Qel_SDK_GlobalDestroy() != 0) qelfuzz::fail("shut-down");
  return 0;
}
