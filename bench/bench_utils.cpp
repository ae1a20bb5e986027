#include <benchmark/benchmark.h>

#include <vector>

#include "containers/matrix.h"
#include "noise_canceller/finite_values.h"
#include "support/signals.h"
#include "utils/fft.h"
#include "utils/frame_utils.h"
#include "utils/resampler.h"

namespace {

using KORVA::UTILS::FFT;

void BM_FFTForwardBackward(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  auto fft = KORVA::UTILS::createFFT(n);
  const std::vector<float> frame = qeltest::testSignal(n);
  std::vector<FFT::Complex> spectrum(n / 2 + 1);
  std::vector<float> back(n);
  for (auto _ : state) {
    fft->forward(frame, spectrum);
    fft->backward(spectrum, back);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_FFTForwardBackward)->Arg(480)->Arg(512)->Arg(1311);

void BM_DenseLayer512x256(benchmark::State& state) {
  KORVA::CONTAINERS::Matrix w;
  w.rows = 512;
  w.cols = 256;
  w.data = qeltest::randomValues(512 * 256, 1);
  const std::vector<float> x = qeltest::randomValues(512, 2);
  const std::vector<float> bias = qeltest::randomValues(256, 3);
  std::vector<float> out(256);
  for (auto _ : state) {
    KORVA::UTILS::denseLayer(x, w, bias, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DenseLayer512x256);

// The test every frame of a noise cleaner ends with: its 512 output samples
// and a recurrent state of 256 values, all finite.
void BM_FrameFiniteCheck(benchmark::State& state) {
  const std::vector<float> frame = qeltest::testSignal(512);
  const std::vector<float> networkState = qeltest::randomValues(256, 4);
  for (auto _ : state) {
    const bool finite = KORVA::NOISE_CANCELLER::allFinite(frame) && KORVA::NOISE_CANCELLER::allFinite(networkState);
    benchmark::DoNotOptimize(finite);
  }
}
BENCHMARK(BM_FrameFiniteCheck);

// One 10 ms frame at 48 kHz down to the 16 kHz model rate and back up, as a
// session does around its cleaner.
void BM_Resample48kTo16kAndBack(benchmark::State& state) {
  KORVA::UTILS::Resampler down(480, 160);
  KORVA::UTILS::Resampler up(160, 480);
  std::vector<float> modelFrame, outFrame;
  // Past the first frame, whose start-up path is not the steady state.
  down.process(qeltest::testSignal(480), modelFrame);
  up.process(modelFrame, outFrame);
  std::vector<std::vector<float>> frames;
  for (int k = 1; k <= 64; ++k) frames.push_back(qeltest::testSignal(480, 1, 480 * k));
  size_t next = 0;
  for (auto _ : state) {
    down.process(frames[next], modelFrame);
    up.process(modelFrame, outFrame);
    benchmark::DoNotOptimize(outFrame.data());
    next = (next + 1) % frames.size();
  }
}
BENCHMARK(BM_Resample48kTo16kAndBack);

}  // namespace
