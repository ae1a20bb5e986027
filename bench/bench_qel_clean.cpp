#ifdef QEL_CLEAN_PROGRAM

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "audio_file/sound_file.h"
#include "demo_audio/mix.h"
#include "demo_audio/speech.h"
#include "support/temp_dir.h"

namespace {

// qel-clean as a user runs it, on a 60-second 48 kHz 16-bit recording of
// speech with pink noise, with the demo model and 10 ms frames: start-up,
// model loading, reading, cleaning and writing. real_time_factor is wall time
// over audio time.
void BM_QelCleanSixtySecondsAt48k(benchmark::State& state) {
  const int rate = 48000;
  const double seconds = 60.0;
  const size_t count = static_cast<size_t>(seconds * rate);
  qeltest::TempDir dir;
  const qeldemo::Mixture mixture = qeldemo::mixAtSnr(
      qeldemo::syntheticSpeech(count, rate), qeldemo::makeNoise(qeldemo::NoiseKind::Pink, count), 5.0, rate);
  qelaudio::writeSound(dir.file("noisy.wav"), {rate, qelaudio::SampleFormat::Pcm16, mixture.noisy});
  const std::string command = std::string("'") + QEL_CLEAN_PROGRAM + "' '" + dir.file("noisy.wav") + "' '" +
                              dir.file("cleaned.wav") + "' > /dev/null";

  double wall = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      state.SkipWithError("qel-clean failed");
      return;
    }
    state.SetIterationTime(elapsed);
    wall += elapsed;
  }
  state.counters["real_time_factor"] = wall / (static_cast<double>(state.iterations()) * seconds);
}
BENCHMARK(BM_QelCleanSixtySecondsAt48k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

#endif
