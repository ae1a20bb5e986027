#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <new>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "noise_canceller/band_average.h"
#include "noise_canceller/level_tracker.h"
#include "noise_canceller/noise_cleaner.h"
#include "noise_canceller/vad_cleaner_v0_0_1.h"
#include "support/capture.h"
#include "support/model_builder.h"
#include "support/signals.h"
#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

using namespace KORVA::NOISE_CANCELLER;
using KORVA::UTILS::KORVA_Exception;
using qeltest::Matrix;
using qeltest::Settings;
using qeltest::VoiceModelSpec;
using qeltest::WeightRecords;

namespace {
std::atomic<long> allocations{0};
}  // namespace

// Counts every allocation of this test program, to watch the frame path.
// Kept out of line, so that the compiler does not pair an inlined malloc
// with a delete expression.
__attribute__((noinline)) void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const uint32_t kFeatures = VoiceModelSpec::featureCount;

std::unique_ptr<VadCleaner_v0_0_1> vad(const WeightRecords& records, const Settings& settings = {}, int ms = 10) {
  return std::make_unique<VadCleaner_v0_0_1>(qeltest::makeModel(records, settings), ms);
}

// One call of clean: the one value it leaves.
float scoreOf(NoiseCleaner& cleaner, std::vector<float> chunk) {
  cleaner.clean(chunk);
  EXPECT_EQ(chunk.size(), 1u);
  return chunk.empty() ? std::numeric_limits<float>::quiet_NaN() : chunk[0];
}

// Samples of +-amplitude with pseudo-random signs: the mean power of any
// stretch is exactly amplitude^2.
std::vector<float> randomSigns(size_t count, float amplitude, uint32_t seed) {
  std::vector<float> v = qeltest::randomValues(count, 1.0f, seed);
  for (float& x : v) x = x < 0.0f ? -amplitude : amplitude;
  return v;
}

std::vector<float> tail(const std::vector<float>& v, size_t count) {
  return std::vector<float>(v.end() - static_cast<std::ptrdiff_t>(count), v.end());
}

// A model with one state value whose raw output is bias - k on its k-th
// frame: layer 0 gives state + 1, the gate is 1 (so the state takes layer
// 0's output whole) and the output layer negates it.
WeightRecords counterModel(float bias) {
  VoiceModelSpec spec;
  spec.hidden = {1};
  spec.gateBias = 100.0f;
  WeightRecords r = qeltest::voiceModel(spec);
  auto& linear = r.at<std::vector<Matrix>>("WeightLinear");
  linear[0].data[0] = 1.0f;  // from the state
  linear[1].data[0] = -1.0f;
  r.at<std::vector<std::vector<float>>>("BaesLinear") = {{1.0f}, {bias}};
  return r;
}

// The frames after which the counter restarted: those whose next output is
// larger than their own.
std::vector<size_t> resetFrames(const std::vector<float>& outputs) {
  std::vector<size_t> frames;
  for (size_t k = 0; k + 1 < outputs.size(); ++k) {
    if (outputs[k + 1] > outputs[k]) frames.push_back(k + 1);  // 1-based
  }
  return frames;
}

}  // namespace

// 121 bins (a 240-sample frame) whose values are their indexes: bins 0 to 30
// stay, then the means of the pairs 31-32 to 59-60 and of the quadruples
// 61-64 to 117-120.
TEST(BandAverage, HandMadeSpectra) {
  std::vector<float> v(121);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(k);
  bandAverage(v);
  std::vector<float> expected;
  for (int k = 0; k <= 30; ++k) expected.push_back(static_cast<float>(k));
  for (int k = 31; k <= 59; k += 2) expected.push_back(k + 0.5f);
  for (int k = 61; k <= 117; k += 4) expected.push_back(k + 1.5f);
  ASSERT_EQ(expected.size(), 61u);
  EXPECT_EQ(v, expected);

  std::vector<float> small = {1, 2, 3, 4, 5, 6, 8, 10, 20, 30, 50, 70, 90, 100, 0, 4, 8};
  bandAverage(small);
  EXPECT_EQ(small, (std::vector<float>{1, 2, 3, 4, 5, 7, 15, 60, 28}));

  // 10 bins: two kept, one pair, one quadruple; the band of 8 that would
  // follow passes the last bin and is left out.
  std::vector<float> partial = {1, 2, 3, 5, 1, 2, 3, 6, 100, 100};
  bandAverage(partial);
  EXPECT_EQ(partial, (std::vector<float>{1, 2, 4, 3}));

  struct Case {
    size_t bins;
    size_t count;
  };
  const Case counts[] = {{121, 61}, {129, 65}, {17, 9}, {9, 5}, {1, 1}, {0, 0}, {122, 0}, {2, 0}, {10, 0}};
  for (const Case& c : counts) EXPECT_EQ(bandAverageCount(c.bins), c.count) << c.bins << " bins";
}

TEST(LevelTracker, FollowsLoudChunksQuicklyAndDecaysBelowTheFloor) {
  LevelTracker t(2000.0f, 100.0f, 2.0f, 3.0f, 1.0f);
  EXPECT_NEAR(t.attackCoef, 0.954992586, 1e-9);
  EXPECT_NEAR(t.decayCoef, 0.984766652, 1e-9);
  EXPECT_EQ(t.floorPower, 10000.0);
  EXPECT_EQ(t.power, 4000000.0);

  EXPECT_FLOAT_EQ(t.update(4000000.0), 1.0f);  // at the target: gain 1
  t.power = 4000000.0;
  t.update(9999.0);  // below the floor: decay only
  EXPECT_DOUBLE_EQ(t.power, 4000000.0 * t.decayCoef);
  t.power = 10000.0;
  t.update(100000.0);  // above twice the power: the power jumps almost to p
  EXPECT_DOUBLE_EQ(t.power, t.attackCoef * 100000.0 + (1.0 - t.attackCoef) * 10000.0);
  t.power = 10000.0;
  t.update(20000.0);  // within twice the power: a small step toward p
  EXPECT_DOUBLE_EQ(t.power, t.attackCoef * 10000.0 + (1.0 - t.attackCoef) * 20000.0);
  t.power = 250000.0;
  EXPECT_FLOAT_EQ(t.update(1.0), static_cast<float>(2000.0 / (std::sqrt(250000.0 * t.decayCoef) + 1e-7)));
}

// All weights zero: the raw output is the output bias h in every frame,
// whatever the input. The calibration {MIN, BESTF1, MAX} maps MIN to 0,
// BESTF1 to 0.5 and MAX to 1, clamped to [0.00001, 0.99999]; without it (or
// with too few values) the score is h itself.
TEST(VadCleaner, ScoreTableOfAConstantModel) {
  struct Case {
    const char* label;
    std::vector<float> minMax;
    std::vector<float> bestF1;
    float h;
    float score;
  };
  const std::vector<float> mm = {-4.0f, 4.0f};
  const std::vector<float> zero = {0.0f};
  const Case cases[] = {
      {"best", mm, zero, 0.0f, 0.5f},
      {"above best", mm, zero, 2.0f, 0.75f},
      {"quarter above", mm, zero, 1.0f, 0.625f},
      {"below best", mm, zero, -2.0f, 0.25f},
      {"max", mm, zero, 4.0f, 0.99999f},
      {"near max", mm, zero, 3.99998f, 0.99999f},
      {"above max", mm, zero, 9.0f, 0.99999f},
      {"min", mm, zero, -4.0f, 0.00001f},
      {"below min", mm, zero, -9.0f, 0.00001f},
      {"further values are ignored", {-4.0f, 4.0f, 100.0f}, {0.0f, 3.0f}, 2.0f, 0.75f},
      {"no calibration", {}, {}, -3.5f, -3.5f},
      {"no calibration, unclamped", {}, {}, 7.0f, 7.0f},
      {"one MINMAX value", {-4.0f}, zero, -3.0f, -3.0f},
      {"no BESTF1", mm, {}, 2.0f, 2.0f},
      {"BESTF1 equal to MAX, at it", {-4.0f, 1.0f}, {1.0f}, 1.0f, 0.5f},
      {"BESTF1 equal to MAX, above", {-4.0f, 1.0f}, {1.0f}, 2.0f, 0.99999f},
      {"BESTF1 equal to MAX, below", {-4.0f, 1.0f}, {1.0f}, -1.5f, 0.25f},
      {"MIN equal to BESTF1, at it", {1.0f, 5.0f}, {1.0f}, 1.0f, 0.5f},
      {"MIN equal to BESTF1, below", {1.0f, 5.0f}, {1.0f}, 0.0f, 0.00001f},
      {"MIN equal to BESTF1, above", {1.0f, 5.0f}, {1.0f}, 3.0f, 0.75f},
      {"all three equal, at them", {2.0f, 2.0f}, {2.0f}, 2.0f, 0.5f},
      {"all three equal, above", {2.0f, 2.0f}, {2.0f}, 3.0f, 0.99999f},
      {"all three equal, below", {2.0f, 2.0f}, {2.0f}, 1.0f, 0.00001f},
  };
  const std::vector<float> input = qeltest::testSignal(480);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VoiceModelSpec spec;
    spec.outputBias = c.h;
    spec.minMax = c.minMax;
    spec.bestF1 = c.bestF1;
    auto cleaner = vad(qeltest::voiceModel(spec));
    for (size_t at = 0; at < input.size(); at += 160) {
      EXPECT_FLOAT_EQ(scoreOf(*cleaner, {input.begin() + at, input.begin() + at + 160}), c.score);
    }
  }
}

// Every frame below 0.75 speech probability: with the reset on, the state
// is cleared on frame 300 and every 300 frames after. With a full ring of
// 200 flags a reset needs more than 190 of them set, so speech frames still
// in the ring delay it: 9 allow it, 10 do not.
TEST(VadCleaner, StateResetFiresAfterLongStretchesWithoutSpeech) {
  const std::string key = "KORVA_VAD_ENABLE_STATE_RESET_v0_0_1";
  struct Case {
    const char* label;
    float bias;  // the raw output of the counter's k-th frame is bias - k
    Settings settings;
    std::vector<size_t> resets;
  };
  const Case cases[] = {
      {"never speech", 0.0f, {{key, "TRUE"}}, {300, 600}},
      {"109 speech frames, 9 of them in the ring at frame 300", 110.5f, {{key, "TRUE"}}, {300, 600}},
      {"110 speech frames, 10 of them in the ring at frame 300", 111.5f, {{key, "TRUE"}}, {301, 602}},
      {"reset absent", 0.0f, {}, {}},
      {"reset in lower case", 0.0f, {{key, "true"}}, {}},
  };
  const std::vector<float> input = qeltest::testSignal(160 * 700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto cleaner = vad(counterModel(c.bias), c.settings);
    EXPECT_EQ(cleaner->parameters().enableStateReset, !c.resets.empty());
    std::vector<float> outputs;
    for (size_t at = 0; at < input.size(); at += 160) {
      outputs.push_back(scoreOf(*cleaner, {input.begin() + at, input.begin() + at + 160}));
    }
    ASSERT_EQ(outputs[0], c.bias - 1.0f);
    EXPECT_EQ(resetFrames(outputs), c.resets);
    if (!c.resets.empty()) {
      EXPECT_EQ(outputs[c.resets[0]], c.bias - 1.0f);  // the counter starts again
    }
  }
}

// A model whose output is one normalised feature of one history slot,
// against a reference in double: Hamming window, DFT, band mean, log(x + 1),
// (x - MU) / sqrt(SD + 1e-7). Chunks of random signs at amplitude 2000 keep
// the level gain at 1, so the first frame is 80 zeros and the first chunk,
// the second frame the first chunk's last 80 samples and the second chunk;
// the history starts with three silent frames.
TEST(VadCleaner, FeaturesOfTheNewestFramesReachTheNetwork) {
  const float mu = 1.0f, sd = 3.0f;
  const std::vector<float> chunk1 = randomSigns(160, 2000.0f, 3), chunk2 = randomSigns(160, 2000.0f, 4);
  std::vector<std::vector<float>> frames(2, std::vector<float>(80, 0.0f));
  frames[0].insert(frames[0].end(), chunk1.begin(), chunk1.end());
  frames[1] = std::vector<float>(chunk1.begin() + 80, chunk1.end());
  frames[1].insert(frames[1].end(), chunk2.begin(), chunk2.end());

  std::vector<float> window(240);
  KORVA::UTILS::hammingWindow(window);
  const double silent = (0.0 - mu) / std::sqrt(static_cast<double>(sd + 1e-7f));
  auto feature = [&](const std::vector<float>& frame, uint32_t j) {
    const double pi = std::acos(-1.0);
    auto power = [&](uint32_t k) {
      std::complex<double> x = 0.0;
      for (size_t t = 0; t < frame.size(); ++t) {
        x += static_cast<double>(frame[t]) * window[t] * std::polar(1.0, -2.0 * pi * k * t / 240.0);
      }
      return std::norm(x);
    };
    const uint32_t first = j < 31 ? j : (j < 46 ? 31 + 2 * (j - 31) : 61 + 4 * (j - 46));
    const uint32_t width = j < 31 ? 1 : (j < 46 ? 2 : 4);
    double mean = 0.0;
    for (uint32_t k = first; k < first + width; ++k) mean += power(k) / width;
    return (std::log(mean + 1.0) - mu) / std::sqrt(static_cast<double>(sd + 1e-7f));
  };

  for (uint32_t j : {0u, 5u, 30u, 31u, 40u, 45u, 46u, 55u, 60u}) {
    for (uint32_t slot : {2u, 3u}) {  // the frame before, the newest frame
      SCOPED_TRACE("feature " + std::to_string(j) + " of slot " + std::to_string(slot));
      VoiceModelSpec spec;
      spec.hidden = {1};
      spec.mu = mu;
      spec.sd = sd;
      WeightRecords r = qeltest::voiceModel(spec);
      auto& linear = r.at<std::vector<Matrix>>("WeightLinear");
      linear[0].data[1 + slot * kFeatures + j] = 1.0f;
      linear[1].data[0] = 1.0f;
      auto cleaner = vad(r);
      const double first = slot == 3 ? feature(frames[0], j) : silent;
      const double second = slot == 3 ? feature(frames[1], j) : feature(frames[0], j);
      EXPECT_NEAR(scoreOf(*cleaner, chunk1), first, 1e-4);
      EXPECT_NEAR(scoreOf(*cleaner, chunk2), second, 1e-4);
    }
  }
}

// Only the newest 240 samples are analysed and the gain comes from the whole
// chunk: chunks of any length that end alike and have the same power give
// the same score, also beyond the input buffer's room (961 samples).
// An empty chunk has no power: the level decays and the frame stays.
TEST(VadCleaner, LongAndEmptyChunks) {
  VoiceModelSpec spec;
  spec.hidden = {8};
  spec.weightScale = 0.05f;
  const WeightRecords model = qeltest::voiceModel(spec);
  const std::vector<float> signs = randomSigns(5000, 1500.0f, 7);
  const float reference = scoreOf(*vad(model), tail(signs, 240));
  for (size_t length : {480u, 961u, 962u, 2000u, 5000u}) {
    EXPECT_EQ(scoreOf(*vad(model), tail(signs, length)), reference) << length;
  }

  auto empty = vad(model);
  auto zeros = vad(model);
  const float fromEmpty = scoreOf(*empty, {});
  EXPECT_TRUE(std::isfinite(fromEmpty));
  EXPECT_EQ(fromEmpty, scoreOf(*zeros, std::vector<float>(160, 0.0f)));
  EXPECT_DOUBLE_EQ(empty->level().power, 4000000.0 * empty->level().decayCoef);
}

// A session duration other than 10 ms is reported once, at construction,
// without a flush; the cleaner still scores its chunks.
TEST(VadCleaner, OtherSessionDurationsAreReportedNotRefused) {
  for (int ms : {10, 15, 20, 30, 40}) {
    SCOPED_TRACE(ms);
    std::unique_ptr<VadCleaner_v0_0_1> cleaner;
    qeltest::OutputCapture capture;
    cleaner = vad(qeltest::voiceModel({}), {}, ms);
    capture.stop();
    EXPECT_EQ(capture.out(), ms == 10 ? "" : "ERROR FRAMEDURATIONS\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(scoreOf(*cleaner, qeltest::testSignal(static_cast<size_t>(ms) * 16)), 0.0f);
  }
}

TEST(VadCleaner, RefusesModelsItCannotRun) {
  using Edit = std::function<void(WeightRecords&)>;
  auto spec = [](std::function<void(VoiceModelSpec&)> change) {
    return Edit([change](WeightRecords& r) {
      VoiceModelSpec s;
      change(s);
      r = qeltest::voiceModel(s);
    });
  };
  auto frameLength = [](int32_t n) { return Edit([n](WeightRecords& r) { r.set("FrameLength", n); }); };
  auto sdValue = [](float v) {
    return Edit([v](WeightRecords& r) { r.at<std::vector<float>>("SD")[17] = v; });
  };
  struct Case {
    const char* label;
    Edit edit;
  };
  const Case cases[] = {
      {"256 samples give 65 features", frameLength(256)},
      {"242 samples reach past the last bin", frameLength(242)},
      {"no frame", frameLength(0)},
      {"negative frame", frameLength(-240)},
      {"huge frame", frameLength(1 << 30)},
      {"MU of 60", [](WeightRecords& r) { r.at<std::vector<float>>("MU").resize(60); }},
      {"SD of 62", [](WeightRecords& r) { r.at<std::vector<float>>("SD").resize(62, 1.0f); }},
      {"SD plus epsilon zero", sdValue(-1e-7f)},
      {"negative SD", sdValue(-1.0f)},
      {"SD not a number", sdValue(std::numeric_limits<float>::quiet_NaN())},
      {"infinite SD", sdValue(std::numeric_limits<float>::infinity())},
      {"no SampleRate", [](WeightRecords& r) { r.remove("SampleRate"); }},
      {"no gate bias", [](WeightRecords& r) { r.remove("BaesGRU"); }},
      {"gate of two values", spec([](VoiceModelSpec& s) { s.gateWidth = 2; })},
      {"gate rows against the input", [](WeightRecords& r) { r.set("WeightGRU", qeltest::makeMatrix(244, 1)); }},
      {"only an output layer",
       [](WeightRecords& r) {
         r.at<std::vector<Matrix>>("WeightLinear").resize(1);
         r.at<std::vector<std::vector<float>>>("BaesLinear").resize(1);
       }},
      {"no output bias", [](WeightRecords& r) { r.at<std::vector<std::vector<float>>>("BaesLinear").resize(1); }},
      {"no WeightNonLinear", [](WeightRecords& r) { r.set("WeightNonLinear", std::vector<Matrix>{}); }},
      {"state other than layer 0",
       [](WeightRecords& r) { r.at<std::vector<Matrix>>("WeightNonLinear").back() = qeltest::makeMatrix(5, 1); }},
      {"second hidden layer against the first",
       Edit([](WeightRecords& r) {
         VoiceModelSpec s;
         s.hidden = {4, 6};
         r = qeltest::voiceModel(s);
         r.at<std::vector<Matrix>>("WeightLinear")[1] = qeltest::makeMatrix(5, 6);
       })},
      {"output of no value", spec([](VoiceModelSpec& s) { s.outputWidth = 0; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WeightRecords r = qeltest::voiceModel({});
    c.edit(r);
    EXPECT_THROW(vad(r), KORVA_Exception);
  }

  // Shapes it can run: 241 samples give 121 bins as well, a gate per state
  // value, two hidden layers, several outputs (the first is the score).
  const Case accepted[] = {
      {"241 samples", frameLength(241)},
      {"a gate per state value", spec([](VoiceModelSpec& s) { s.gateWidth = 4; })},
      {"two hidden layers", spec([](VoiceModelSpec& s) { s.hidden = {4, 6}; })},
      {"three outputs", spec([](VoiceModelSpec& s) { s.outputWidth = 3; })},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.label);
    WeightRecords r = qeltest::voiceModel({});
    c.edit(r);
    std::unique_ptr<VadCleaner_v0_0_1> cleaner;
    ASSERT_NO_THROW(cleaner = vad(r));
    EXPECT_EQ(scoreOf(*cleaner, qeltest::testSignal(160)), 0.0f);
  }
}

// After the first call nothing is allocated: not by the features, the
// network, the calibration nor the reset ring as it fills and wraps.
TEST(VadCleaner, NoAllocationAfterTheFirstCall) {
  VoiceModelSpec spec;
  spec.hidden = {8, 6};
  spec.gateWidth = 8;
  spec.weightScale = 0.05f;
  spec.outputBias = -3.0f;  // little speech: the state is reset on the way
  spec.minMax = {-4.0f, 4.0f};
  spec.bestF1 = {0.0f};
  auto cleaner = vad(qeltest::voiceModel(spec), {{"KORVA_VAD_ENABLE_STATE_RESET_v0_0_1", "TRUE"}});
  const std::vector<float> input = qeltest::testSignal(160 * 700);
  std::vector<float> chunk(input.begin(), input.begin() + 160);
  cleaner->clean(chunk);
  const long before = allocations.load();
  for (size_t at = 160; at < input.size(); at += 160) {
    chunk.assign(input.begin() + at, input.begin() + at + 160);
    cleaner->clean(chunk);
  }
  EXPECT_EQ(allocations.load() - before, 0);
}

// The factory builds it for "VAD_0.0.1", by name or by kind; cleaners of one
// model share its Hamming window and transform.
TEST(VadCleaner, BuiltByTheFactoryAndSharingTheModelCache) {
  std::vector<std::shared_ptr<Model>> models = {qeltest::makeModel(qeltest::voiceModel({}))};
  std::unique_ptr<NoiseCleaner> byName = create(models, {{"vad", 0}}, 48000, 10, "vad", 1);
  std::unique_ptr<NoiseCleaner> byKind = create(models, {}, 16000, 10, nullptr, 2);
  auto* first = dynamic_cast<VadCleaner_v0_0_1*>(byName.get());
  auto* second = dynamic_cast<VadCleaner_v0_0_1*>(byKind.get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->modelSampleRate(), 16000);
  EXPECT_EQ(first->parameters().window, models[0]->second.get<std::vector<float>>("GEN_HammingWindow"));
  EXPECT_EQ(first->parameters().window, second->parameters().window);
  EXPECT_EQ(first->parameters().fft, second->parameters().fft);
  EXPECT_EQ(first->parameters().window->size(), 240u);
}
