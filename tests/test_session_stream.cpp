#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/export_call.h"
#include "support/model_builder.h"
#include "support/sdk_host.h"
#include "support/signals.h"
#include "support/sine_fit.h"
#include "support/temp_dir.h"

namespace {

// Generation-3 models of 16 kHz and 32 ms frames whose mask is the same in
// every bin and frame; the mask is squared before use.
qeltest::WeightRecords constantMaskModel(float outputBias) {
  qeltest::RecurrentModelSpec spec;
  spec.outputBias = outputBias;
  return qeltest::recurrentModel(spec);
}

size_t frameSize(int rate, int ms) { return static_cast<size_t>(rate) * static_cast<size_t>(ms) / 1000; }

class SessionStream : public ::testing::Test {
 protected:
  void SetUp() override {
    qeltest::shutDownQuietly();
    ASSERT_EQ(qeltest::callExport([&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }).result, 0);
    ASSERT_EQ(qeltest::registerModel(dir, "unity", constantMaskModel(100.0f)), 0);      // mask 1
    ASSERT_EQ(qeltest::registerModel(dir, "silencer", constantMaskModel(-200.0f)), 0);     // mask 0
    ASSERT_EQ(qeltest::registerModel(dir, "quarter", constantMaskModel(0.0f)), 0);     // mask 0.25
  }
  void TearDown() override { qeltest::shutDownQuietly(); }

  // Opens a session, streams the input through it and closes it; nothing
  // may be printed on the way.
  template <typename Sample>
  std::vector<Sample> run(const char* model, int inRate, int outRate, int ms, const std::vector<Sample>& input) {
    qeltest::OutputCapture capture;
    void* session = Qel_NC_CreateSession(inRate, outRate, ms, model);
    std::vector<Sample> out;
    if (session) out = qeltest::stream(session, input, frameSize(inRate, ms), frameSize(outRate, ms));
    const int closed = Qel_NC_CloseSession(session);
    capture.stop();
    EXPECT_NE(session, nullptr);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(capture.out() + capture.err(), "");
    return out;
  }

  qeltest::TempDir dir;
};

}  // namespace

// Through the mask-1 model a sine keeps its frequency and level and comes
// out with one fixed delay: fits over consecutive stretches of the settled
// output agree in phase, so no sample is lost or repeated.
TEST_F(SessionStream, SineKeepsFrequencyLevelAndAConstantDelay) {
  struct Case {
    int inRate;
    int outRate;
    int ms;
    bool int16;
  };
  const Case cases[] = {
      {16000, 16000, 10, false}, {48000, 48000, 10, true},  {44100, 48000, 20, false},
      {8000, 96000, 30, false},  {96000, 8000, 40, true},   {12000, 24000, 20, false},
      {88200, 32000, 10, false}, {24000, 44100, 40, false}, {32000, 12000, 30, true},
  };
  const double frequency = 997.0;
  const double amplitude = 0.3;  // of full scale
  const double seconds = 0.96;  // whole frames of every duration
  const double settled = 0.2;
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.inRate) + " to " + std::to_string(c.outRate) + " at " +
                              std::to_string(c.ms) + " ms" + (c.int16 ? " int16" : " float");
    const size_t length = static_cast<size_t>(seconds * c.inRate);
    std::vector<float> out;
    if (c.int16) {
      const auto in = qeltest::toInt16(qeltest::sine(length, frequency, c.inRate, amplitude * 32768.0));
      for (int16_t v : run("unity", c.inRate, c.outRate, c.ms, in)) out.push_back(v / 32768.0f);
    } else {
      out = run("unity", c.inRate, c.outRate, c.ms, qeltest::sine(length, frequency, c.inRate, amplitude));
    }
    ASSERT_EQ(out.size(), static_cast<size_t>(seconds * c.outRate)) << label;

    const size_t begin = static_cast<size_t>(settled * c.outRate);
    const size_t stretch = (out.size() - begin) / 3;
    const qeltest::SineFit first = qeltest::fitSine(out, begin, begin + stretch, frequency, c.outRate);
    for (int k = 0; k < 3; ++k) {
      const size_t from = begin + k * stretch;
      const qeltest::SineFit fit = qeltest::fitSine(out, from, from + stretch, frequency, c.outRate);
      EXPECT_NEAR(20.0 * std::log10(fit.amplitude / amplitude), 0.0, 0.5) << label << " stretch " << k;
      EXPECT_LT(fit.residual, 1e-3 * amplitude) << label << " stretch " << k;
      EXPECT_NEAR(qeltest::phaseDifference(fit.phase, first.phase), 0.0, 0.01) << label << " stretch " << k;
    }
  }
}

// Without resampling the cleaner's delay is the only one: 31 ms for 10 ms
// frames and 28 ms for 20 ms frames on a 32 ms model.
TEST_F(SessionStream, WithoutResamplingTheOutputIsTheInputDelayed) {
  const std::vector<float> input = qeltest::noise(16000, 0.5f, 3);
  for (const auto& [ms, delay] : {std::pair<int, size_t>{10, 496}, {20, 448}}) {
    const std::vector<float> out = run("unity", 16000, 16000, ms, input);
    ASSERT_EQ(out.size(), input.size());
    for (size_t i = 0; i < delay; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-6) << ms << " ms, sample " << i;
    for (size_t i = delay + 512; i < out.size(); ++i) {
      ASSERT_NEAR(out[i], input[i - delay], 1e-5) << ms << " ms, sample " << i;
    }
  }
}

// The delay a host sees is the model's lag at its own rate plus each
// resampler's delay, as the header's table gives them: I samples at the model
// rate on the way in, O samples at the output rate on the way out. Measured
// by the phase of a 10 Hz sine (one period is longer than any delay) through
// mask-1 models, to well under a sample at 96 kHz.
TEST_F(SessionStream, TheDelayIsTheModelsLagPlusTheResamplersDelays) {
  struct Model {
    const char* name;
    int32_t rate;
    int32_t frameLength;
  };
  const Model models[] = {{"unity8k", 8000, 256}, {"unity16k", 16000, 512}, {"unity32k30ms", 32000, 960}};
  for (const Model& m : models) {
    qeltest::RecurrentModelSpec spec;
    spec.sampleRate = m.rate;
    spec.frameLength = m.frameLength;
    spec.step = m.frameLength / 2;
    spec.outputBias = 100.0f;
    ASSERT_EQ(qeltest::registerModel(dir, m.name, qeltest::recurrentModel(spec)), 0) << m.name;
  }
  struct Case {
    const Model& model;
    int inRate;
    int outRate;
    int ms;
    double lagMs;  // the model's lag (docs/models.md, section 4)
    int in;        // the table's samples at the model rate
    int out;       // the table's samples at the output rate
  };
  const Case cases[] = {
      {models[1], 44100, 44100, 20, 28, 22, 78},  // the demo model's framing: 31.14 ms
      {models[1], 8000, 8000, 10, 31, 57, 24},
      {models[1], 48000, 16000, 30, 30, 22, 0},
      {models[1], 16000, 96000, 20, 28, 0, 169},  // 168 at 10 and 40 ms
      {models[0], 12000, 24000, 40, 28, 25, 84},  // 85 at 20 and 30 ms
      {models[2], 88200, 8000, 10, 25, 22, 21},
      {models[2], 96000, 48000, 30, 15, 22, 42},  // 43 at 10 and 40 ms
  };
  const double frequency = 10.0;
  for (const Case& c : cases) {
    const std::string label = std::string(c.model.name) + ", " + std::to_string(c.inRate) + " to " +
                              std::to_string(c.outRate) + " at " + std::to_string(c.ms) + " ms";
    const double documented = c.lagMs + 1000.0 * c.in / c.model.rate + 1000.0 * c.out / c.outRate;
    const size_t frames = 1200 / c.ms;  // 1.2 s
    const std::vector<float> out =
        run(c.model.name, c.inRate, c.outRate, c.ms,
            qeltest::sine(frames * frameSize(c.inRate, c.ms), frequency, c.inRate, 0.3));
    const size_t settled = static_cast<size_t>(0.2 * c.outRate);
    ASSERT_GT(out.size(), settled) << label;
    const qeltest::SineFit fit = qeltest::fitSine(out, settled, out.size(), frequency, c.outRate);
    EXPECT_NEAR(fit.amplitude, 0.3, 0.003) << label;
    const double measured = -qeltest::phaseDifference(fit.phase, 0.0) / (2.0 * M_PI * frequency) * 1000.0;
    EXPECT_NEAR(measured, documented, 0.002) << label;  // a sample at 96 kHz is 0.0104 ms
  }
}

// Full scale reaches the cleaner as 32767 from either format (1.0 x 32768 is
// clamped), and -1.0 as -32768: the mask-0.25 model hands back a quarter of
// it once the stream has settled.
TEST_F(SessionStream, FullScaleReachesTheCleanerAs32767) {
  const size_t frames = 20, settledFrom = 10 * 160;
  const std::vector<int16_t> in16 = run("quarter", 16000, 16000, 10, std::vector<int16_t>(160 * frames, 32767));
  for (size_t i = settledFrom; i < in16.size(); ++i) ASSERT_EQ(in16[i], 8191) << i;  // 8191.75 truncated

  const std::vector<float> plus = run("quarter", 16000, 16000, 10, std::vector<float>(160 * frames, 1.0f));
  const std::vector<float> minus = run("quarter", 16000, 16000, 10, std::vector<float>(160 * frames, -1.0f));
  for (size_t i = settledFrom; i < plus.size(); ++i) {
    ASSERT_NEAR(plus[i], 0.25 * 32767.0 / 32768.0, 1e-6) << i;
    ASSERT_NEAR(minus[i], -0.25, 1e-6) << i;
  }
}

TEST_F(SessionStream, SilenceAndTheSilencingModelGiveZeros) {
  const std::vector<float> zeros(48000 / 2, 0.0f);
  const std::vector<float> tone = qeltest::sine(48000 / 2, 440.0, 48000, 0.5);
  for (const float v : run("unity", 48000, 44100, 10, zeros)) ASSERT_EQ(v, 0.0f);
  for (const int16_t v : run("unity", 48000, 44100, 10, std::vector<int16_t>(zeros.size(), 0))) ASSERT_EQ(v, 0);
  for (const float v : run("silencer", 48000, 44100, 10, tone)) ASSERT_EQ(v, 0.0f);
  const std::vector<float> tone16 = qeltest::sine(48000 / 2, 440.0, 48000, 16000.0);
  for (const int16_t v : run("silencer", 48000, 44100, 10, qeltest::toInt16(tone16))) ASSERT_EQ(v, 0);
}

// A NaN or infinite float sample counts as silence: the rest of the stream
// is exactly what it would have been with a zero there.
TEST_F(SessionStream, NonFiniteFloatInputCountsAsZero) {
  const std::vector<float> clean = qeltest::sine(48000 / 2, 440.0, 48000, 0.5);
  std::vector<float> zeroed = clean, poisoned = clean;
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (size_t k = 0; k < 3; ++k) {
    zeroed[1000 + 3001 * k] = 0.0f;
    poisoned[1000 + 3001 * k] = bad[k];
  }
  const std::vector<float> expected = run("unity", 48000, 48000, 10, zeroed);
  EXPECT_EQ(run("unity", 48000, 48000, 10, poisoned), expected);
}

// A model whose finite but huge weights overflow its network on every frame:
// each frame is given as silence in both sample types, never as NaN or
// whatever the conversion of a NaN would give.
TEST_F(SessionStream, NanOutputIsWrittenAsZero) {
  qeltest::RecurrentModelSpec spec;
  spec.weightScale = 1e38f;
  ASSERT_EQ(qeltest::registerModel(dir, "overflow", qeltest::recurrentModel(spec)), 0);
  const std::vector<float> tone = qeltest::sine(16000 / 2, 440.0, 16000, 0.5);
  const std::vector<float> floats = run("overflow", 16000, 16000, 10, tone);
  ASSERT_FALSE(floats.empty());
  for (const float v : floats) ASSERT_TRUE(std::isfinite(v));
  EXPECT_EQ(floats.back(), 0.0f) << "the model no longer overflows";
  const std::vector<float> tone16 = qeltest::sine(16000 / 2, 440.0, 16000, 16000.0);
  for (const int16_t v : run("overflow", 16000, 16000, 10, qeltest::toInt16(tone16))) ASSERT_EQ(v, 0);
}
