#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/model_builder.h"
#include "support/sdk_host.h"
#include "support/signals.h"
#include "support/temp_dir.h"

namespace {

// One 10 ms 16-bit frame at 48 kHz in and out per iteration, through 1 s of
// the test signal (its seed given) over and over.
void cleanFramesAt48k(benchmark::State& state, void* session, uint32_t seed) {
  const int frame = 480;
  const size_t frames = 100;
  const std::vector<int16_t> input = qeltest::toInt16(qeltest::testSignal(frame * frames, seed));
  std::vector<int16_t> output(frame);
  size_t next = 0;
  for (auto _ : state) {
    const int result =
        Qel_NC_CleanAmbientNoiseInt16(session, input.data() + next * frame, frame, output.data(), frame);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(output.data());
    next = (next + 1) % frames;
  }
}

// One 10 ms frame at 48 kHz in and out through a 16 kHz generation-3 model of
// 32 ms frames over the full band, with hidden layers of 256 and 128 units:
// the host's whole cost per frame, resampling included.
void BM_SessionFrameInt16At48k(benchmark::State& state) {
  qeltest::TempDir dir;
  void* session = nullptr;
  {
    qeltest::OutputCapture quiet;
    Qel_SDK_GlobalDestroy();
    Qel_SDK_GlobalInit(dir.path().c_str());
    qeltest::RecurrentModelSpec spec;
    spec.frameLength = 512;
    spec.step = 256;
    spec.previewFrames = 1;
    spec.hidden = {256, 128};
    spec.weightScale = 0.01f;
    spec.outputBias = 0.0f;
    qeltest::registerModel(dir, "benchmark", qeltest::recurrentModel(spec));
    session = Qel_NC_CreateSession(48000, 48000, 10, "benchmark");
  }
  if (session == nullptr) {
    state.SkipWithError("the session could not be opened");
    return;
  }

  cleanFramesAt48k(state, session, 1);
  // Both over CPU time: seconds per frame, and the real-time factor as
  // seconds of audio per second.
  state.counters["cpu_per_frame"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["audio_seconds"] = benchmark::Counter(0.010, benchmark::Counter::kIsIterationInvariantRate);

  qeltest::OutputCapture quiet;
  Qel_NC_CloseSession(session);
  Qel_SDK_GlobalDestroy();
}
BENCHMARK(BM_SessionFrameInt16At48k);

#ifdef QEL_DEMO_MODEL_DIR
// Demo-model sessions at 48 kHz with 10 ms frames, one per thread, all
// cleaning at once: the time per frame stays what it is on one thread when
// nothing in a frame call waits for another thread (the demo model's layers
// are large enough for a BLAS to reach for a shared pool).
void BM_DemoFramesOnThreads(benchmark::State& state) {
  // The capture of the library's notices redirects the process's streams:
  // one thread at a time.
  static std::mutex quietly;
  static std::once_flag started;
  std::call_once(started, [] {
    std::lock_guard<std::mutex> lock(quietly);
    qeltest::OutputCapture quiet;
    Qel_SDK_GlobalDestroy();
    Qel_SDK_GlobalInit(QEL_DEMO_MODEL_DIR);
    Qel_SDK_SetModel("demo-model.txt", "demo");
  });
  void* session = nullptr;
  {
    std::lock_guard<std::mutex> lock(quietly);
    qeltest::OutputCapture quiet;
    session = Qel_NC_CreateSession(48000, 48000, 10, "demo");
  }
  if (session == nullptr) {
    state.SkipWithError("the demo session could not be opened");
    return;
  }
  // Every thread has opened its session before any passes a frame, and all
  // have left the timed loop before any closes: no open or close runs beside
  // a frame call.
  cleanFramesAt48k(state, session, 1 + static_cast<uint32_t>(state.thread_index()));
  std::lock_guard<std::mutex> lock(quietly);
  qeltest::OutputCapture quiet;
  Qel_NC_CloseSession(session);
}
BENCHMARK(BM_DemoFramesOnThreads)->Threads(1)->Threads(4)->UseRealTime();
#endif

}  // namespace
