// Generations 1 and 2: the Headen network, the NAT features fed back into
// the network, generation 1's window-after mode, and the models they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "noise_canceller/headen_network.h"
#include "noise_canceller/noise_cleaner_v0_0_1.h"
#include "noise_canceller/noise_cleaner_v0_0_2.h"
#include "noise_canceller/settings.h"
#include "support/capture.h"
#include "support/model_builder.h"
#include "support/reference.h"
#include "support/signals.h"
#include "utils/korva_exception.h"

using namespace KORVA::NOISE_CANCELLER;
using KORVA::UTILS::KORVA_Exception;
using qeltest::HeadenModelSpec;
using qeltest::makeMatrix;
using qeltest::Matrix;
using qeltest::Settings;
using qeltest::WeightRecords;
using Vectors = std::vector<std::vector<float>>;

using qeltest::logistic;
using qeltest::referenceDense;

namespace {

// Only weight version "0.0.2" selects the generation-2 class; any other version builds generation
// 1.
std::unique_ptr<NoiseCleaner> cleanerOn(const std::shared_ptr<Model>& model, int ms = 10) {
  if (model->first->getWeightVersion() == "0.0.2") return std::make_unique<NoiseCleaner_v0_0_2>(model, ms);
  return std::make_unique<NoiseCleaner_v0_0_1>(model, ms);
}

HeadenModelSpec specOf(const std::string& version) {
  HeadenModelSpec spec;
  spec.version = version;
  return spec;
}

// Reads a derived object from the model's cache, throwing with the entry's name when it is absent,
// so that a test fails with that name instead of dereferencing null.
const std::vector<float>& cached(const std::shared_ptr<Model>& model, const char* name) {
  auto window = model->second.get<std::vector<float>>(name);
  if (!window) throw std::runtime_error(std::string("no cache entry ") + name);
  return *window;
}

}  // namespace

// Two hidden layers, each scaled and lowered by its Headen vectors, then the
// logistic output layer. The last "WeightLinear" entry only counts the layer.
TEST(HeadenNetwork, FollowsItsLayers) {
  const uint32_t input = 5, first = 4, second = 3, mask = 2;
  qeltest::LayerLists net;
  net.nonLinear = {makeMatrix(input, first, qeltest::randomValues(input * first, 0.8f, 1)),
                                   makeMatrix(first, second, qeltest::randomValues(first * second, 0.8f, 2)),
                                   makeMatrix(second, mask, qeltest::randomValues(second * mask, 0.8f, 3))};
  net.linear = {makeMatrix(input, first, qeltest::randomValues(input * first, 0.8f, 4)),
                                makeMatrix(first, second, qeltest::randomValues(first * second, 0.8f, 5)),
                                makeMatrix(1, 1)};
  net.nonLinearBias = {qeltest::randomValues(first, 0.5f, 6), qeltest::randomValues(second, 0.5f, 7),
                       qeltest::randomValues(mask, 0.5f, 8)};
  net.linearBias = {qeltest::randomValues(first, 0.5f, 9), qeltest::randomValues(second, 0.5f, 10)};
  Vectors multiplier = {qeltest::randomValues(first, 2.0f, 11), qeltest::randomValues(second, 2.0f, 12)};
  Vectors reducer = {qeltest::randomValues(first, 1.0f, 13), qeltest::randomValues(second, 1.0f, 14)};
  Parameters p = net.parameters();
  HeadenParameters headen;
  headen.headenMultiplier = &multiplier;
  headen.headenReducer = &reducer;
  // With two hidden layers the check must return the mask width, 2.
  ASSERT_EQ(checkHeadenNetwork(p, headen, input, mask), mask);

  HeadenScratch scratch;
  for (uint32_t seed = 20; seed < 24; ++seed) {
    std::vector<float> x = qeltest::randomValues(input, 3.0f, seed);
    std::vector<double> h(x.begin(), x.end());
    for (size_t layer = 0; layer < 2; ++layer) {
      h = net.referenceHidden(h, layer);
      // The Headen step scales each hidden value by its multiplier and then subtracts its reducer.
      for (size_t j = 0; j < h.size(); ++j) h[j] = h[j] * multiplier[layer][j] - reducer[layer][j];
    }
    const std::vector<double> out = referenceDense(h, net.nonLinear[2], net.nonLinearBias[2]);
    headenNetwork(x, p, headen, scratch);
    ASSERT_EQ(x.size(), mask);
    for (size_t j = 0; j < mask; ++j) EXPECT_NEAR(x[j], logistic(out[j]), 1e-5) << seed;
  }

  // One layer: the logistic of the first non-linear branch alone.
  net.linear.resize(1);
  std::vector<float> x = qeltest::randomValues(input, 3.0f, 30);
  // The reference is computed before headenNetwork overwrites x.
  const std::vector<double> out = referenceDense(std::vector<double>(x.begin(), x.end()), net.nonLinear[0], net.nonLinearBias[0]);
  ASSERT_EQ(checkHeadenNetwork(p, headen, input, first), first);
  headenNetwork(x, p, headen, scratch);
  ASSERT_EQ(x.size(), first);
  for (size_t j = 0; j < first; ++j) EXPECT_NEAR(x[j], logistic(out[j]), 1e-6);
}

TEST(HeadenCleaners, MaskOneReconstructsTheInputDelayed) {
  struct Case {
    const char* label;
    const char* version;
    Settings settings;
    int32_t frameLength;
    int ms;
    size_t delay;
  };
  // Each case gives its own frame length, second constructor argument and expected delay; the step
  // is always half the frame, and the chunk handed to expectDelayedCopy is that argument times 16
  // samples.
  const Case cases[] = {
      {"generation 2", "0.0.2", {}, 512, 10, 496},
      {"generation 2, 30 ms frames", "0.0.2", {}, 480, 30, 240},
      {"generation 1, triangle by default", "0.0.1", {}, 512, 20, 448},
      {"generation 1, window-after on", "0.0.1", {{"KORVA_ENABLE_WINDOW_AFTER_v0_0_1", "TRUE"}}, 512, 40, 448},
      {"generation 1, TRIANGL", "0.0.1", {{"KORVA_WINDOW_AFTER_v0_0_1", "TRIANGL"}}, 480, 10, 400},
  };
  const std::vector<float> input = qeltest::noise(16000, 20000.0f, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HeadenModelSpec spec = specOf(c.version);
    spec.frameLength = c.frameLength;
    spec.step = c.frameLength / 2;
    auto cleaner = cleanerOn(qeltest::makeModel(qeltest::headenModel(spec), c.settings), c.ms);
    qeltest::expectDelayedCopy(*cleaner, input, static_cast<size_t>(c.ms) * 16, c.delay, spec.step, 0.5f);
  }
}

// A Hamming window on one side only does not add up to one at half overlap:
// each sample comes out scaled by the sum of the two window values over it,
// about 1.08.
TEST(NoiseCleanerV1, HammingOnOneSidePassesItsOverlapGain) {
  // Hamming as the synthesis window and window-after switched off both leave a single Hamming
  // window in the path.
  const Settings cases[] = {{{"KORVA_WINDOW_AFTER_v0_0_1", "HAMMING"}},
                            {{"KORVA_ENABLE_WINDOW_AFTER_v0_0_1", "FALSE"}}};
  const std::vector<float> tone = qeltest::sine(24000, 1000.0, 16000.0, 10000.0);
  const size_t delay = 496, step = 256;
  for (const Settings& settings : cases) {
    SCOPED_TRACE(settings[0].first + " " + settings[0].second);
    auto model = qeltest::makeModel(qeltest::headenModel({}), settings);
    auto cleaner = cleanerOn(model);
    const std::vector<float> out = qeltest::runCleaner(*cleaner, tone, 160);
    const std::vector<float>& hamming = cached(model, "GEN_HammingWindow");
    for (size_t t = 0; t + delay < out.size(); ++t) {
      // Each output sample is the input scaled by the two window values that overlap it. At t %
      // 256 == 0 these are hamming[0] = 0.08 and hamming[256], which is close to 1, giving about
      // 1.08.
      const float overlap = hamming[t % step] + hamming[t % step + step];
      ASSERT_NEAR(out[t + delay], tone[t] * overlap, 0.5f) << t;
    }
    const double gain = qeltest::rms(out, 8000 + delay, out.size()) / qeltest::rms(tone, 8000, out.size() - delay);
    EXPECT_GT(gain, 1.07);
    EXPECT_LT(gain, 1.085);
  }
}

// The network sees, after the feature history, the mean of the NAT values of
// the last NATFrameCount frames: ln(|X_k (1 - g_k)| + 1), X being the
// analysis-windowed spectrum and g the final mask of those frames. Here the
// mask is the same in every bin and depends on one NAT value only (bin 20),
// so the whole stream can be followed in the time domain.
TEST(HeadenCleaners, NatMeanFeedsTheNextFrame) {
  struct Case {
    const char* label;
    const char* version;
    Settings settings;
    int32_t natFrameCount;
    const char* analysis;             // the window the NAT spectrum is taken with
    std::vector<const char*> output;  // windows applied to the raw frame on the way out
  };
  const Case cases[] = {
      {"generation 2", "0.0.2", {}, 3, "GEN_VorbisWindow", {"GEN_VorbisWindow", "GEN_VorbisWindow"}},
      {"generation 1, triangle", "0.0.1", {}, 2, "GEN_HammingWindow", {"GEN_TriangleWindow"}},
      {"generation 1, HAMMING", "0.0.1", {{"KORVA_WINDOW_AFTER_v0_0_1", "HAMMING"}}, 1, "GEN_HammingWindow",
       {"GEN_HammingWindow"}},
      {"generation 1, window-after off", "0.0.1", {{"KORVA_ENABLE_WINDOW_AFTER_v0_0_1", "no"}}, 3,
       "GEN_HammingWindow", {"GEN_HammingWindow"}},
  };
  // weight, offset and scale go into the weight row, MU and SD of bin 20's NAT input, so the mask
  // is logistic(1.5 * (mean - 9) / 1.2).
  const size_t n = 512, step = 256, delay = 496, bin = 20;
  const double weight = 1.5, offset = 9.0, scale = 1.2;
  // Noise whose level changes from frame to frame.
  std::vector<float> input = qeltest::noise(16000, 1.0f, 8);
  // The envelope 3000 * (1.1 + sin(t / 700)) swings between 300 and 6300, so the NAT values change
  // from frame to frame.
  for (size_t t = 0; t < input.size(); ++t) {
    input[t] *= static_cast<float>(3000.0 * (1.1 + std::sin(static_cast<double>(t) / 700.0)));
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HeadenModelSpec spec = specOf(c.version);
    // With no hidden layers the mask is the logistic of one dense layer, which keeps the reference
    // short. natValues = bin + 1 makes bin 20 the last NAT value fed in.
    spec.hidden = {};
    spec.natValues = static_cast<int32_t>(bin) + 1;
    spec.natFrameCount = c.natFrameCount;
    spec.outputBias = 0.0f;
    WeightRecords records = qeltest::headenModel(spec);
    // The NAT values follow the band's history features in the input, so bin 20's row is the band
    // width plus 20.
    const size_t natRow = spec.bandWidth() + bin;
    Matrix& layer = records.at<std::vector<Matrix>>("WeightNonLinear")[0];
    // Every column gets the same weight from this row, so each bin's mask comes out the same.
    for (uint32_t j = 0; j < layer.cols; ++j) layer.data[natRow * layer.cols + j] = static_cast<float>(weight);
    records.at<std::vector<float>>("MU")[natRow] = static_cast<float>(offset);
    records.at<std::vector<float>>("SD")[natRow] = static_cast<float>(scale);
    auto model = qeltest::makeModel(records, c.settings);
    auto cleaner = cleanerOn(model);
    const std::vector<float> out = qeltest::runCleaner(*cleaner, input, 160);

    const std::vector<float>& analysis = cached(model, c.analysis);
    std::vector<double> through(n, 1.0);
    for (const char* name : c.output) {
      for (size_t i = 0; i < n; ++i) through[i] *= cached(model, name)[i];
    }
    // The reference puts step zeros ahead of the input, so that its frames line up with the
    // cleaner's.
    std::vector<double> primed(step, 0.0);
    primed.insert(primed.end(), input.begin(), input.end());
    // feedback false: what the stream would be if the NAT mean stayed zero.
    auto reference = [&](bool feedback) {
      std::vector<double> result(out.size(), 0.0);
      std::vector<double> natHistory(static_cast<size_t>(c.natFrameCount), 0.0);
      for (size_t j = 0; j * step + n <= primed.size(); ++j) {
        double mean = 0.0;
        for (double v : natHistory) mean += v / static_cast<double>(c.natFrameCount);
        // Without feedback the mean stays 0, so m = logistic(-11.25), about 1.3e-5, and the gain
        // is about 1.7e-10. That near-silence is what makes the fed-back stream differ from it by
        // more than 1000.
        const double m = logistic(weight * ((feedback ? mean : 0.0) - offset) / scale);
        const double gain = m * m;  // the default shaping squares the mask
        std::complex<double> x = 0.0;
        for (size_t i = 0; i < n; ++i) {
          // A single DFT bin, 20 of 512, of the analysis-windowed frame.
          x += primed[j * step + i] * analysis[i] * std::polar(1.0, -2.0 * M_PI * double(bin * i) / double(n));
        }
        // The oldest value is dropped and this frame's NAT value, taken with this frame's own
        // gain, is appended, so it first affects the next frame.
        natHistory.erase(natHistory.begin());
        natHistory.push_back(std::log(std::abs(x) * (1.0 - gain) + 1.0));
        for (size_t i = 0; i < n; ++i) {
          // Overlap-add: frame j starts at delay - step + j * step, which is 240 for the first
          // frame, and samples past the end of the output are dropped.
          const size_t at = delay - step + j * step + i;
          if (at < result.size()) result[at] += gain * primed[j * step + i] * through[i];
        }
      }
      return result;
    };
    const std::vector<double> expected = reference(true);
    const std::vector<double> withoutFeedback = reference(false);
    double worst = 0.0, apart = 0.0;
    for (size_t t = 0; t < out.size(); ++t) {
      worst = std::max(worst, std::fabs(out[t] - expected[t]));
      apart = std::max(apart, std::fabs(out[t] - withoutFeedback[t]));
    }
    EXPECT_LT(worst, 0.05);
    EXPECT_GT(apart, 1000.0);
  }
}

// For generation 1, window-after is on when not given, but once given only the exact text "TRUE"
// turns it on. Type 1 comes only from the exact text "HAMMING", and the type is not read when the
// switch is off. No case may print anything.
TEST(NoiseCleanerV1, WindowAfterSettings) {
  struct Case {
    const char* label;
    Settings settings;
    bool enable;
    int32_t type;
  };
  const std::string enable = "KORVA_ENABLE_WINDOW_AFTER_v0_0_1", type = "KORVA_WINDOW_AFTER_v0_0_1";
  const Case cases[] = {
      {"none given", {}, true, 0},
      {"on", {{enable, "TRUE"}}, true, 0},
      {"off", {{enable, "FALSE"}}, false, 0},
      {"lower-case true is off", {{enable, "true"}}, false, 0},
      {"empty is off", {{enable, ""}}, false, 0},
      {"HAMMING", {{type, "HAMMING"}}, true, 1},
      {"TRIANGL", {{type, "TRIANGL"}}, true, 0},
      {"on and HAMMING", {{enable, "TRUE"}, {type, "HAMMING"}}, true, 1},
      {"lower-case hamming is ignored", {{type, "hamming"}}, true, 0},
      {"TRIANGLE is ignored", {{type, "TRIANGLE"}}, true, 0},
      {"HAMMING with a blank is ignored", {{type, "HAMMING "}}, true, 0},
      {"the type is not read when off", {{enable, "FALSE"}, {type, "HAMMING"}}, false, 0},
      {"keys of generation 2 are not read", {{"KORVA_WINDOW_AFTER_v0_0_2", "HAMMING"}}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto model = qeltest::makeModel(qeltest::headenModel({}), c.settings);
    qeltest::OutputCapture capture;
    NoiseCleaner_v0_0_1 cleaner(model, 10);
    EXPECT_EQ(capture.out(), "");
    const WindowAfter& after = cleaner.windowAfter();
    EXPECT_EQ(after.enable, c.enable);
    EXPECT_EQ(after.type, c.type);
    // The Hamming window is always cached, as the analysis window. The triangle window is cached
    // only when it is used for synthesis, and a Vorbis window never is for generation 1.
    auto hamming = model->second.get<std::vector<float>>("GEN_HammingWindow");
    auto triangle = model->second.get<std::vector<float>>("GEN_TriangleWindow");
    EXPECT_EQ(cleaner.parameters().window, hamming);  // the analysis window
    EXPECT_TRUE(model->second.get<std::shared_ptr<KORVA::UTILS::FFT>>("GEN_FFTCalculator"));
    EXPECT_FALSE(model->second.get<std::vector<float>>("GEN_VorbisWindow"));
    const bool usesTriangle = c.enable && c.type == 0;
    EXPECT_EQ(static_cast<bool>(triangle), usesTriangle);
    std::shared_ptr<std::vector<float>> synthesis;
    // synthesis is expected to be the very cached object, the triangle or the Hamming window, and
    // null when window-after is off.
    if (c.enable) synthesis = usesTriangle ? triangle : hamming;
    EXPECT_EQ(after.synthesis, synthesis);
  }
}

// Even with window-after keys carrying its own generation's suffix, generation 2 caches only the
// Vorbis window and the transform, and shares both between cleaners.
TEST(NoiseCleanerV2, BuildsOnlyTheVorbisWindowAndTheTransform) {
  auto model = qeltest::makeModel(qeltest::headenModel(specOf("0.0.2")),
                                  {{"KORVA_WINDOW_AFTER_v0_0_2", "HAMMING"},
                                   {"KORVA_ENABLE_WINDOW_AFTER_v0_0_2", "TRUE"}});
  NoiseCleaner_v0_0_2 first(model, 10);
  NoiseCleaner_v0_0_2 second(model, 20);
  EXPECT_EQ(first.parameters().window, model->second.get<std::vector<float>>("GEN_VorbisWindow"));
  EXPECT_EQ(first.parameters().window, second.parameters().window);
  EXPECT_EQ(first.parameters().fft, second.parameters().fft);
  EXPECT_FALSE(model->second.get<std::vector<float>>("GEN_HammingWindow"));
  EXPECT_FALSE(model->second.get<std::vector<float>>("GEN_TriangleWindow"));
}

TEST(HeadenCleaners, SettingsKeysCarryTheGenerationDigit) {
  for (const char* version : {"0.0.1", "0.0.2"}) {
    SCOPED_TRACE(version);
    // version[4] is the last digit of "0.0.1" or "0.0.2", so own is that generation's key. The
    // value 0 is refused there and prints the smoothing warning, while the generation-3 key is
    // never read.
    const std::string own = std::string("KORVA_SMOOT_COEF_v0_0_") + version[4];
    for (const auto& [key, warning] : {std::pair<std::string, std::string>{own, smootCoefWarning},
                                       std::pair<std::string, std::string>{"KORVA_SMOOT_COEF_v0_0_3", ""}}) {
      auto model = qeltest::makeModel(qeltest::headenModel(specOf(version)), {{key, "0"}});
      qeltest::OutputCapture capture;
      auto cleaner = cleanerOn(model);
      EXPECT_EQ(capture.out(), warning) << key;
    }
  }
}

TEST(HeadenCleaners, TheFactoryBuildsThemByVersion) {
  std::vector<std::shared_ptr<Model>> models = {qeltest::makeModel(qeltest::headenModel(specOf("0.0.1"))),
                                                qeltest::makeModel(qeltest::headenModel(specOf("0.0.2")))};
  std::map<std::string, uint32_t> index = {{"one", 0}, {"two", 1}};
  // create finds the model by name through the index, and the class it builds must match that
  // model's weight version.
  auto one = create(models, index, 16000, 10, "one", 1);
  auto two = create(models, index, 16000, 10, "two", 1);
  EXPECT_NE(dynamic_cast<NoiseCleaner_v0_0_1*>(one.get()), nullptr);
  EXPECT_NE(dynamic_cast<NoiseCleaner_v0_0_2*>(two.get()), nullptr);
}

// Every weight is looked up by name and type; one that is missing or of
// another type stops the construction with the store's own message.
TEST(HeadenCleaners, MissingOrMistypedWeightsAreRefused) {
  const char* names[] = {"MU", "SD", "WeightLinear", "WeightNonLinear", "BaesLinear", "BaesNonLinear",
                         "HeadenMultiplier", "HeadenReducer", "SampleRate", "Step", "FiltrBegin", "FiltrEnd",
                         "FrameLength", "PreviewFrames", "CoefficientNumber", "NATFrameCount"};
  // A value of the wrong type must give the same message as a missing weight.
  const std::pair<const char*, qeltest::WeightValue> mistyped[] = {
      {"NATFrameCount", 1.0f},
      {"HeadenMultiplier", std::vector<float>(8, 1.0f)},
      {"HeadenReducer", std::vector<Matrix>{}},
      {"MU", makeMatrix(1, 514)},
      {"FiltrEnd", std::string("257")},
  };
  // Returns the exception's text, or "constructed" if nothing was thrown; other exception types
  // still propagate.
  auto messageOf = [](const std::shared_ptr<Model>& model) -> std::string {
    try {
      cleanerOn(model);
    } catch (const KORVA_Exception& e) {
      return e.what();
    }
    return "constructed";
  };
  for (const char* version : {"0.0.1", "0.0.2"}) {
    for (const char* name : names) {
      SCOPED_TRACE(std::string(version) + " without " + name);
      WeightRecords records = qeltest::headenModel(specOf(version));
      records.remove(name);
      // The expected text is the store's prefix, the name and "doesn't exists", joined with no
      // space before the last part.
      EXPECT_NE(messageOf(qeltest::makeModel(records)).find(std::string("ERROR DATA With Key: ") + name +
                                                           "doesn't exists"),
                std::string::npos);
    }
    for (const auto& [name, value] : mistyped) {
      SCOPED_TRACE(std::string(version) + " with a mistyped " + name);
      WeightRecords records = qeltest::headenModel(specOf(version));
      records.set(name, value);
      EXPECT_NE(messageOf(qeltest::makeModel(records)).find(std::string("ERROR DATA With Key: ") + name +
                                                           "doesn't exists"),
                std::string::npos);
    }
  }
}

TEST(HeadenCleaners, RefusesModelsItCannotRun) {
  using Edit = std::function<void(WeightRecords&)>;
  auto matrices = [](WeightRecords& r, const char* name) -> std::vector<Matrix>& {
    return r.at<std::vector<Matrix>>(name);
  };
  auto vectors = [](WeightRecords& r, const char* name) -> Vectors& { return r.at<Vectors>(name); };
  auto resized = [](const char* name, size_t size) {
    return Edit([=](WeightRecords& r) { r.at<std::vector<float>>(name).resize(size, 1.0f); });
  };
  struct Case {
    const char* label;
    Edit edit;
    std::function<void(HeadenModelSpec&)> shape = nullptr;
  };
  // Worked sizes: 257 coefficients of one preview frame make the history, and 257 NAT values on
  // top make 514 inputs.
  const size_t history = 257, input = 514;  // one preview frame and a full band of NAT values
  // Each case must be refused by both generations. For example, a band starting at 10 with 248
  // mask columns reaches bin 258, past the last of 257, while the accepted case below with 247
  // columns stops at 257 exactly.
  const Case cases[] = {
      {"MU shorter than the history", resized("MU", history - 1)},
      {"MU longer than history and NAT values", resized("MU", input + 1)},
      {"SD shorter than MU", resized("SD", input - 1)},
      {"NATFrameCount 0", [](auto& r) { r.set("NATFrameCount", 0); }},
      {"negative NATFrameCount", [](auto& r) { r.set("NATFrameCount", -3); }},
      {"no layer", [&](auto& r) { matrices(r, "WeightLinear").clear(); }},
      {"fewer non-linear layers than linear ones", [&](auto& r) { matrices(r, "WeightNonLinear").pop_back(); }},
      {"no output bias", [&](auto& r) { vectors(r, "BaesNonLinear").pop_back(); }},
      {"no linear bias of a hidden layer", [&](auto& r) { vectors(r, "BaesLinear").clear(); }},
      {"no multiplier for a hidden layer", [&](auto& r) { vectors(r, "HeadenMultiplier").clear(); }},
      {"no reducer for the second hidden layer", [&](auto& r) { vectors(r, "HeadenReducer").pop_back(); },
       [](auto& s) { s.hidden = {8, 4}; }},
      {"short multiplier", [&](auto& r) { vectors(r, "HeadenMultiplier")[0].resize(7); }},
      {"short reducer", [&](auto& r) { vectors(r, "HeadenReducer")[0].resize(7); }},
      {"first layer rows against MU", [&](auto& r) {
         matrices(r, "WeightNonLinear")[0] = makeMatrix(history, 8);
         matrices(r, "WeightLinear")[0] = makeMatrix(history, 8);
       }},
      {"linear branch width", [&](auto& r) { matrices(r, "WeightLinear")[0] = makeMatrix(input, 9); }},
      {"output layer rows against the hidden width",
       [&](auto& r) { matrices(r, "WeightNonLinear")[1] = makeMatrix(9, 257); }},
      {"mask past the last bin",
       [&](auto& r) {
         matrices(r, "WeightNonLinear")[1] = makeMatrix(8, 248);
         vectors(r, "BaesNonLinear")[1].resize(248);
       },
       [](auto& s) {
         s.filtrBegin = 10;
         s.filtrEnd = 100;
       }},
      {"output layer without columns", [&](auto& r) { matrices(r, "WeightNonLinear")[1] = makeMatrix(8, 0); }},
      {"short output bias", [&](auto& r) { vectors(r, "BaesNonLinear")[1].resize(256); }},
      {"zero in SD", [](auto& r) { r.template at<std::vector<float>>("SD")[300] = 0.0f; }},
      {"frame longer than two steps", [](auto& r) { r.set("Step", 200); }},
  };
  for (const char* version : {"0.0.1", "0.0.2"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version) + ": " + c.label);
      HeadenModelSpec spec = specOf(version);
      // The shape changes the spec before the records are built, and the edit then changes the
      // built records.
      if (c.shape) c.shape(spec);
      WeightRecords records = qeltest::headenModel(spec);
      c.edit(records);
      EXPECT_THROW(cleanerOn(qeltest::makeModel(records)), KORVA_Exception);
    }
  }
}

// Shapes inside the limits run, with finite output.
TEST(HeadenCleaners, AcceptsTheShapesItCanRun) {
  // Small weights, output bias 0, MU 5 and SD 2 keep the network away from a fixed mask. Each
  // shape must then run on both generations, giving only finite samples and some nonzero energy.
  struct Case {
    const char* label;
    std::function<void(HeadenModelSpec&)> edit;
  };
  const Case cases[] = {
      {"no NAT value in the input", [](auto& s) { s.natValues = 0; }},
      {"one NAT value", [](auto& s) { s.natValues = 1; }},
      {"three preview frames, mean of five", [](auto& s) {
         s.previewFrames = 3;
         s.natFrameCount = 5;
       }},
      {"one layer", [](auto& s) { s.hidden = {}; }},
      {"two hidden layers", [](auto& s) { s.hidden = {16, 4}; }},
      {"band inside the bins", [](auto& s) {
         s.filtrBegin = 10;
         s.filtrEnd = 100;
       }},
      {"mask beyond the band up to the last bin", [](auto& s) {
         s.filtrBegin = 10;
         s.filtrEnd = 100;
         s.maskWidth = 247;
       }},
      {"mask narrower than the band", [](auto& s) { s.maskWidth = 100; }},
  };
  const std::vector<float> input = qeltest::noise(8000, 10000.0f, 2);
  for (const char* version : {"0.0.1", "0.0.2"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version) + ": " + c.label);
      HeadenModelSpec spec = specOf(version);
      spec.weightScale = 0.05f;
      spec.outputBias = 0.0f;
      spec.mu = 5.0f;
      spec.sd = 2.0f;
      c.edit(spec);
      auto cleaner = cleanerOn(qeltest::makeModel(qeltest::headenModel(spec)));
      const std::vector<float> out = qeltest::runCleaner(*cleaner, input, 160);
      double energy = 0.0;
      for (float v : out) {
        // ASSERT stops at the first non-finite sample, so the energy sum is never formed from one.
        ASSERT_TRUE(std::isfinite(v));
        energy += static_cast<double>(v) * v;
      }
      EXPECT_GT(energy, 0.0);
    }
  }
}
