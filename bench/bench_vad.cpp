#include <benchmark/benchmark.h>

#include <vector>

#include "noise_canceller/vad_cleaner_v0_0_1.h"
#include "support/model_builder.h"
#include "support/signals.h"

namespace {

// One 10 ms chunk at 16 kHz through the voice-activity cleaner with a state
// of 64 values and a second hidden layer of 32, the state reset on.
void BM_VadCleanerChunk10ms(benchmark::State& state) {
  qeltest::VoiceModelSpec spec;
  spec.hidden = {64, 32};
  spec.gateWidth = 64;
  spec.weightScale = 0.02f;
  KORVA::NOISE_CANCELLER::VadCleaner_v0_0_1 cleaner(
      qeltest::makeModel(qeltest::voiceModel(spec), {{"KORVA_VAD_ENABLE_STATE_RESET_v0_0_1", "TRUE"}}), 10);
  const size_t chunks = 100;
  const std::vector<float> input = qeltest::testSignal(160 * chunks);
  std::vector<float> chunk;
  chunk.reserve(160);
  size_t next = 0;
  for (auto _ : state) {
    chunk.assign(input.begin() + next * 160, input.begin() + (next + 1) * 160);
    benchmark::DoNotOptimize(cleaner.clean(chunk));
    benchmark::DoNotOptimize(chunk.data());
    next = (next + 1) % chunks;
  }
  state.counters["audio_seconds"] = benchmark::Counter(0.010, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VadCleanerChunk10ms);

}  // namespace
