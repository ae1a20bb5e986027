/*
 * Drives the version 0.0.3 noise cleaner end to end, over models built by the qeltest helpers.
 * Most tests fix the output layer's bias so that the network yields a constant mask, stream a
 * signal through runCleaner in 160-sample chunks, and compare the output with the input, taken a
 * fixed delay later, or with a steady-state gain. Other tests check how settings are parsed and
 * which warnings the constructor prints, which models are refused, and that the window and
 * transform built for a model are cached in the model and shared. The last test checks that
 * cleaners running in parallel on one model match sequential runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "noise_canceller/noise_cleaner_v0_0_3.h"
#include "noise_canceller/settings.h"
#include "support/capture.h"
#include "support/model_builder.h"
#include "support/reference.h"
#include "support/signals.h"
#include "utils/korva_exception.h"

using namespace KORVA::NOISE_CANCELLER;
using KORVA::UTILS::KORVA_Exception;
using qeltest::RecurrentModelSpec;
using qeltest::Settings;

namespace {

// The second constructor argument is passed through unchanged; the tests vary it between 10, 20,
// 30 and 40.
std::unique_ptr<NoiseCleaner_v0_0_3> cleanerOn(const std::shared_ptr<Model>& model, int ms = 10) {
  return std::make_unique<NoiseCleaner_v0_0_3>(model, ms);
}

// Only the output bias of the spec is changed. The tests use 100 for a mask of one, -200 for a
// mask of zero and 0 for a mask of 0.5 in every bin.
std::unique_ptr<NoiseCleaner_v0_0_3> constantMask(float outputBias, const Settings& settings = {}, int ms = 10,
                                                  RecurrentModelSpec spec = {}) {
  spec.outputBias = outputBias;
  return cleanerOn(qeltest::makeModel(qeltest::recurrentModel(spec), settings), ms);
}

// Ratio of output to input level once the stream has settled, the output
// taken delay samples later.
double steadyGain(const std::vector<float>& in, const std::vector<float>& out, size_t delay) {
  // Skipping the first 8000 samples keeps start-up and smoothing transients out of the ratio. The
  // input span is shortened by the delay so that both spans match: for 24000 samples and delay
  // 496, the output covers [8496, 24000) and the input covers [8000, 23504), 15504 samples each.
  const size_t from = 8000;
  return qeltest::rms(out, from + delay, out.size()) / qeltest::rms(in, from, out.size() - delay);
}

}  // namespace

// Every frame length and second-argument pair in the non-alternate delay table must give a copy of
// the noise input within 0.5, with the step always half the frame so that frames overlap by half.
TEST(FramePipeline, MaskOneReconstructsTheInputDelayed) {
  qeltest::expectDelayTable(
      qeltest::delayTable(false),
      [](int32_t frameLength, int ms) -> std::unique_ptr<NoiseCleaner> {
        RecurrentModelSpec spec;
        spec.frameLength = frameLength;
        spec.step = frameLength / 2;
        return constantMask(100.0f, {}, ms, spec);
      },
      qeltest::noise(16000, 20000.0f, 3), 0.5f);
}

// The mask is pushed so far negative that every sample must be exactly 0.0, not merely small;
// ASSERT stops at the first sample that is not.
TEST(FramePipeline, MaskZeroGivesExactZeros) {
  auto cleaner = constantMask(-200.0f);
  const std::vector<float> out = qeltest::runCleaner(*cleaner, qeltest::noise(8000, 30000.0f, 1), 160);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

// A constant mask of 0.5 in every bin: the shaping, smoothing and threshold
// steps turn it into the gain that their formulas give.
TEST(FramePipeline, MaskShapingGains) {
  // Worked value: the first term has exponent -(0.45 * 3) / 0.05 = -27, so it is 0.25 to within
  // about 1e-12. The second term is 0.5 / (e^9 + 1), about 6.2e-5, which puts the blend near
  // 0.25006.
  const double blended = 0.5 * 0.5 / (std::exp(-((0.5 - 0.05) * 3.0) / 0.05) + 1.0) +
                         0.5 / (std::exp(((0.5 - 0.05) * 1.0) / 0.05) + 1.0);
  // Steady state of smoothing with c = 0.5 against the thresholded mask.
  auto smoothedThreshold = [] {
    // Iterates smoothing with coefficient 0.5 of the squared mask 0.25 against the stored value,
    // then squares and doubles anything below the default threshold 0.5. Starting at 0 it gives
    // 0.03125, then about 0.0396, and it converges to the root of s^2 - 1.5 s + 0.0625 = 0, about
    // 0.0429; 200 rounds are far more than enough.
    float stored = 0.0f;
    for (int i = 0; i < 200; ++i) {
      float m = 0.25f * 0.5f + 0.5f * stored;
      stored = m < 0.5f ? 2.0f * m * m : m;
    }
    return stored;
  };
  struct Case {
    const char* label;
    Settings settings;
    double gain;
  };
  // Case gains: by default the mask 0.5 is squared to 0.25. With the RM threshold at its default
  // 0.5, 0.25 falls below it and becomes 2 * 0.25 * 0.25 = 0.125. With a threshold of 0.2, 0.25
  // passes unchanged. Only the exact text "TRUE" turns a switch on.
  const Case cases[] = {
      {"defaults square the mask", {}, 0.25},
      {"soft blend", {{"KORVA_SMOOT_RM_MODIFY_v0_0_3", "TRUE"}}, blended},
      {"smoothing settles on the same gain", {{"KORVA_SMOOT_COEF_v0_0_3", "0.5"}}, 0.25},
      {"RM threshold squares values below it", {{"KORVA_ENABLE_RM_THRESHOLD_v0_0_3", "TRUE"}}, 0.125},
      {"RM threshold below the mask",
       {{"KORVA_ENABLE_RM_THRESHOLD_v0_0_3", "TRUE"}, {"KORVA_RM_THRESHOLD_v0_0_3", "0.2"}},
       0.25},
      {"smoothing against the thresholded mask",
       {{"KORVA_ENABLE_RM_THRESHOLD_v0_0_3", "TRUE"}, {"KORVA_SMOOT_COEF_v0_0_3", "0.5"}},
       smoothedThreshold()},
      {"lower-case true is off", {{"KORVA_SMOOT_RM_MODIFY_v0_0_3", "true"}}, 0.25},
  };
  // One input serves every case, and each case gets a fresh cleaner, so no state carries over
  // between settings.
  const std::vector<float> input = qeltest::noise(24000, 10000.0f, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto cleaner = constantMask(0.0f, c.settings);
    const std::vector<float> out = qeltest::runCleaner(*cleaner, input, 160);
    // The tolerance is relative, 0.1% of the expected gain, and 496 is the delay at which output
    // lines up with input for this frame setup.
    EXPECT_NEAR(steadyGain(input, out, 496), c.gain, c.gain * 1e-3);
  }
}

// The two cleaners have identical settings; separate instances keep each tone's stream state
// apart. By the bin comments, the 1000 Hz tone gets the plain squared mask 0.25, while the 6000 Hz
// tone, in the upper half, is squared again to 0.0625.
TEST(FramePipeline, HighFrequencySmoothingSquaresTheUpperHalfAgain) {
  auto low = constantMask(0.0f, {{"KORVA_HIGH_FREQ_SMOOT_v0_0_3", "TRUE"}});
  auto high = constantMask(0.0f, {{"KORVA_HIGH_FREQ_SMOOT_v0_0_3", "TRUE"}});
  const std::vector<float> lowTone = qeltest::sine(24000, 1000.0, 16000.0, 10000.0);   // bin 32
  const std::vector<float> highTone = qeltest::sine(24000, 6000.0, 16000.0, 10000.0);  // bin 192
  EXPECT_NEAR(steadyGain(lowTone, qeltest::runCleaner(*low, lowTone, 160), 496), 0.25, 0.25 * 0.01);
  EXPECT_NEAR(steadyGain(highTone, qeltest::runCleaner(*high, highTone, 160), 496), 0.0625, 0.0625 * 0.01);
}

// With the band set to bins 32 to 100 and a mask of one, 2000 Hz (bin 64 on the same scale as the
// comments above) passes whole, while 500 Hz (bin 16) and 5000 Hz (bin 160) must be removed to
// within 1e-3.
TEST(FramePipeline, BinsOutsideTheBandAreRemoved) {
  RecurrentModelSpec spec;
  spec.filtrBegin = 32;
  spec.filtrEnd = 100;
  struct Case {
    double frequency;
    double gain;
  };
  for (const Case& c : {Case{2000.0, 1.0}, Case{500.0, 0.0}, Case{5000.0, 0.0}}) {
    SCOPED_TRACE(c.frequency);
    auto cleaner = constantMask(100.0f, {}, 10, spec);
    const std::vector<float> tone = qeltest::sine(16000, c.frequency, 16000.0, 10000.0);
    EXPECT_NEAR(steadyGain(tone, qeltest::runCleaner(*cleaner, tone, 160), 496), c.gain, 1e-3);
  }
}

// A sine wave with amplitude 8000 and a clip point of 1000 must come out with a peak between 500
// and 2000 once the first 4000 samples have passed, so the peak is held near the clip point rather
// than at the input level.
TEST(FramePipeline, ClipFixWorksOnEachFrame) {
  const Settings clip = {{"KORVA_ENABLE_CLIP_FIX_v0_0_3", "TRUE"}, {"KORVA_CLIP_FIX_POINT_v0_0_3", "1000"}};
  const std::vector<float> loud = qeltest::sine(16000, 440.0, 16000.0, 8000.0);
  auto fixed = constantMask(100.0f, clip);
  const std::vector<float> out = qeltest::runCleaner(*fixed, loud, 160);
  float peak = 0.0f;
  for (size_t t = 4000; t < out.size(); ++t) peak = std::max(peak, std::fabs(out[t]));
  EXPECT_GT(peak, 500.0f);
  EXPECT_LT(peak, 2000.0f);

  // A stream whose frames only dip below zero is never touched.
  const std::vector<float> negative(16000, -20000.0f);
  auto plain = constantMask(100.0f);
  auto negativeFixed = constantMask(100.0f, clip);
  EXPECT_EQ(qeltest::runCleaner(*negativeFixed, negative, 160), qeltest::runCleaner(*plain, negative, 160));
}

// The stream is 32000 loud noise samples followed by 16000 samples of amplitude 10, with the mask
// fixed at one so that only the gate can change the output.
TEST(FramePipeline, EnergyGateMutesQuietStretches) {
  auto cleaner = constantMask(100.0f, {{"KORVA_ENABLE_THRESH_CUT_v0_0_3", "TRUE"}});
  std::vector<float> input = qeltest::noise(32000, 10000.0f, 9);
  const std::vector<float> quiet = qeltest::noise(16000, 10.0f, 10);
  input.insert(input.end(), quiet.begin(), quiet.end());
  const std::vector<float> out = qeltest::runCleaner(*cleaner, input, 160);
  // Loud: passes whole. Quiet, once ten frames of it have filled the short window: silence.
  for (size_t t = 8000; t < 31000; ++t) ASSERT_NEAR(out[t + 496], input[t], 0.5f) << t;
  for (size_t t = 32000 + 4000; t + 496 < input.size(); ++t) ASSERT_EQ(out[t + 496], 0.0f) << t;
}

// Each case builds a model with its settings, records what the constructor prints, and optionally
// inspects the parsed parameters. Refused values print their warning, in the fixed order below,
// and fall back: smoothing coefficient 1, clip point 25000, thresh-cut reference 100, RM threshold
// 0.5.
TEST(FramePipeline, SettingsAndTheirWarnings) {
  struct Case {
    const char* label;
    Settings settings;
    std::string warnings;
    std::function<void(const Parameters&)> check;
  };
  // The expected warnings are the library's own constants, so these cases follow any change to
  // their text.
  const std::string w1 = smootCoefWarning, w2 = clipFixPointWarning, w3 = threshCutRefWarning,
                    w4 = rmThresholdWarning;
  auto key = [](const std::string& name) { return "KORVA_" + name + "_v0_0_3"; };
  // Traced rules: 0 and 1.5 are outside the accepted smoothing range but 1 is inside; 32768 is the
  // top clip point and 32769 is refused. "12.9" truncates to 12, "0.5abc" reads as 0.5 and "abc"
  // reads as 0, which is then refused. A switch given anything but "TRUE" leaves its numbers
  // unread, and so unwarned.
  const Case cases[] = {
      {"all four refused run together",
       {{key("SMOOT_COEF"), "0"},
        {key("ENABLE_CLIP_FIX"), "TRUE"},
        {key("CLIP_FIX_POINT"), "0"},
        {key("ENABLE_THRESH_CUT"), "TRUE"},
        {key("THRESH_CUT_REF_EN"), "1001"},
        {key("ENABLE_RM_THRESHOLD"), "TRUE"},
        {key("RM_THRESHOLD"), "nan"}},
       w1 + w2 + w3 + w4,
       [](const Parameters& p) {
         EXPECT_EQ(p.smootCoef, 1.0f);
         EXPECT_EQ(p.clipFixPoint, 25000.0f);
         EXPECT_EQ(p.threshCutRefEn, 100.0f);
         EXPECT_EQ(p.rmThreshold, 0.5f);
       }},
      {"edges accepted",
       {{key("SMOOT_COEF"), "1"},
        {key("ENABLE_CLIP_FIX"), "TRUE"},
        {key("CLIP_FIX_POINT"), "32768"},
        {key("ENABLE_THRESH_CUT"), "TRUE"},
        {key("THRESH_CUT_REF_EN"), "1000"},
        {key("ENABLE_RM_THRESHOLD"), "TRUE"},
        {key("RM_THRESHOLD"), "1"}},
       "",
       [](const Parameters& p) {
         EXPECT_EQ(p.clipFixPoint, 32768.0f);
         EXPECT_EQ(p.threshCutRefEn, 1000.0f);
         EXPECT_EQ(p.rmThreshold, 1.0f);
       }},
      {"whole numbers truncate",
       {{key("ENABLE_CLIP_FIX"), "TRUE"}, {key("CLIP_FIX_POINT"), "12.9"}, {key("SMOOT_COEF"), "0.5abc"}},
       "",
       [](const Parameters& p) {
         EXPECT_EQ(p.clipFixPoint, 12.0f);
         EXPECT_EQ(p.smootCoef, 0.5f);
       }},
      {"out of range above", {{key("SMOOT_COEF"), "1.5"}, {key("ENABLE_CLIP_FIX"), "TRUE"}, {key("CLIP_FIX_POINT"), "32769"}},
       w1 + w2, nullptr},
      {"text is zero", {{key("SMOOT_COEF"), "abc"}}, w1, nullptr},
      // At or below 2^-128 the reciprocal that scales the mask is infinite.
      {"an RM threshold without a finite reciprocal",
       {{key("ENABLE_RM_THRESHOLD"), "TRUE"}, {key("RM_THRESHOLD"), "2.9e-39"}},
       w4,
       [](const Parameters& p) { EXPECT_EQ(p.rmThreshold, 0.5f); }},
      {"the smallest RM threshold with a finite reciprocal",
       {{key("ENABLE_RM_THRESHOLD"), "TRUE"}, {key("RM_THRESHOLD"), "3e-39"}},
       "",
       [](const Parameters& p) { EXPECT_EQ(p.rmThreshold, 3e-39f); }},
      {"numbers of a switch that is off are not read",
       {{key("CLIP_FIX_POINT"), "0"}, {key("ENABLE_RM_THRESHOLD"), "yes"}, {key("RM_THRESHOLD"), "0"}},
       "",
       [](const Parameters& p) {
         EXPECT_FALSE(p.enableClipFix);
         EXPECT_FALSE(p.enableRmThreshold);
       }},
      {"keys of another generation are ignored", {{"KORVA_SMOOT_COEF_v0_0_4", "0"}}, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The settings belong to the model, so each case needs a fresh one. The capture must start
    // before the cleaner is constructed, because warnings are printed during construction.
    auto model = qeltest::makeModel(qeltest::recurrentModel({}), c.settings);
    qeltest::OutputCapture capture;
    auto cleaner = cleanerOn(model);
    EXPECT_EQ(capture.out(), c.warnings);
    // check is null for the cases that test only the warning text.
    if (c.check) c.check(cleaner->parameters());
  }
}

// Two cleaners on one model, even with different second arguments, must hold the very same window
// and transform pointers. The window must be the entry "GEN_VorbisWindow" in the model's cache,
// and no Hamming window is built for this generation.
TEST(FramePipeline, DerivedObjectsAreSharedPerModel) {
  qeltest::WeightRecords records = qeltest::recurrentModel({});
  auto model = qeltest::makeModel(records);
  auto first = cleanerOn(model);
  auto second = cleanerOn(model, 20);
  EXPECT_EQ(first->parameters().window, second->parameters().window);
  EXPECT_EQ(first->parameters().fft, second->parameters().fft);
  EXPECT_EQ(model->second.get<std::vector<float>>("GEN_VorbisWindow"), first->parameters().window);
  EXPECT_FALSE(model->second.get<std::vector<float>>("GEN_HammingWindow"));

  // Another model on the very same weight builds its own.
  auto sibling = std::make_shared<Model>();
  sibling->first = model->first;
  auto third = cleanerOn(sibling);
  EXPECT_NE(third->parameters().window, first->parameters().window);
  EXPECT_NE(third->parameters().fft, first->parameters().fft);
  EXPECT_EQ(*third->parameters().window, *first->parameters().window);
}

// Each case edits a fresh default recurrent model, or adds a setting, and construction must throw
// KORVA_Exception. Worked shapes: step 200 gives 2 * 200 = 400, less than the frame length of 512;
// a coefficient count of 256 and a band end of 258 do not fit 257 bins; settings named like the
// cache entries "GEN_VorbisWindow" or "GEN_FFTCalculator" are refused.
TEST(FramePipeline, RefusesModelsItCannotRun) {
  using Edit = std::function<void(qeltest::WeightRecords&)>;
  // The name and value are captured by copy, so the edit still works after set has returned and
  // the case table has been built.
  auto set = [](const std::string& name, qeltest::WeightValue v) {
    return Edit([=](qeltest::WeightRecords& r) { r.set(name, v); });
  };
  // Returns a reference into the records, so that resizing or replacing an entry changes the model
  // that is then built.
  auto matrices = [](qeltest::WeightRecords& r, const char* name) -> std::vector<qeltest::Matrix>& {
    return r.at<std::vector<qeltest::Matrix>>(name);
  };
  struct Case {
    const char* label;
    Edit edit;
    Settings settings;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"20 ms weight frames", [](auto& r) { r.set("FrameLength", 320).set("Step", 160).set("CoefficientNumber", 161)
                                                 .set("FiltrEnd", 161); }, {}},
      {"rate a session refuses", set("SampleRate", 44100), {}},
      {"step 0", set("Step", 0), {}},
      {"negative step", set("Step", -256), {}},
      {"frame longer than two steps", set("Step", 200), {}},
      {"coefficient count", set("CoefficientNumber", 256), {}},
      {"band begins below 0", set("FiltrBegin", -1), {}},
      {"band beyond the bins", set("FiltrEnd", 258), {}},
      {"empty band", set("FiltrBegin", 257), {}},
      {"no preview frame", set("PreviewFrames", 0), {}},
      {"empty MU", set("MU", std::vector<float>{}), {}},
      {"empty SD", set("SD", std::vector<float>{}), {}},
      {"zero in SD", set("SD", std::vector<float>{1.0f, 0.0f}), {}},
      {"NaN in SD", set("SD", std::vector<float>{nan}), {}},
      {"one matrix only", [&](auto& r) { matrices(r, "WeightNonLinear").resize(1); }, {}},
      {"layer rows against the input", [&](auto& r) { matrices(r, "WeightNonLinear")[0] = qeltest::makeMatrix(10, 8); },
       {}},
      {"linear branch width", [&](auto& r) { matrices(r, "WeightLinear")[0] = qeltest::makeMatrix(265, 9); }, {}},
      {"short bias",
       [](auto& r) { r.template at<std::vector<std::vector<float>>>("BaesNonLinear")[0].resize(7); }, {}},
      {"no linear layer", [&](auto& r) { matrices(r, "WeightLinear").clear(); }, {}},
      {"mask narrower than the band",
       [&](auto& r) {
         matrices(r, "WeightNonLinear")[1] = qeltest::makeMatrix(8, 200);
       },
       {}},
      {"missing PreviewFrames", [](auto& r) { r.remove("PreviewFrames"); }, {}},
      {"a setting named like a derived object", [](auto&) {}, {{"GEN_VorbisWindow", "x"}}},
      {"a setting named like the transform", [](auto&) {}, {{"GEN_FFTCalculator", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qeltest::WeightRecords records = qeltest::recurrentModel({});
    c.edit(records);
    auto model = qeltest::makeModel(records, c.settings);
    EXPECT_THROW(cleanerOn(model), KORVA_Exception);
  }
}

// A weight scale of 0.05 and output bias 0 are used instead of the large bias of a fixed mask.
// Fresh cleaners are built for the parallel runs, so the sequential runs leave them no stream
// state.
TEST(FramePipeline, TwoCleanersOnOneModelFromTwoThreads) {
  RecurrentModelSpec spec;
  spec.weightScale = 0.05f;
  spec.outputBias = 0.0f;
  auto model = qeltest::makeModel(qeltest::recurrentModel(spec));
  const std::vector<float> a = qeltest::noise(32000, 10000.0f, 1);
  const std::vector<float> b = qeltest::sine(32000, 700.0, 16000.0, 5000.0);
  auto sequentialA = cleanerOn(model);
  auto sequentialB = cleanerOn(model);
  const std::vector<float> expectedA = qeltest::runCleaner(*sequentialA, a, 160);
  const std::vector<float> expectedB = qeltest::runCleaner(*sequentialB, b, 160);
  auto parallelA = cleanerOn(model);
  auto parallelB = cleanerOn(model);
  std::vector<float> gotA;
  std::vector<float> gotB;
  std::thread first([&] { gotA = qeltest::runCleaner(*parallelA, a, 160); });
  std::thread second([&] { gotB = qeltest::runCleaner(*parallelB, b, 160); });
  first.join();
  second.join();
  // Bit-for-bit equality: two cleaners running at once on one model, sharing its cached objects,
  // must produce what each produces alone.
  EXPECT_EQ(gotA, expectedA);
  EXPECT_EQ(gotB, expectedB);
}
