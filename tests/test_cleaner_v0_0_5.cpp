/*
 * Tests the generation-5 recurrent noise cleaner on synthetic models. spec5 describes a model, and
 * cleaner5 turns its weight records and settings into a cleaner for one chunk length. Each test
 * feeds audio chunk by chunk and compares the joined output with an expectation computed here. The
 * cases cover the delay when the mask is all ones, frames skipped during silent chunks, volume-up
 * and the clip fix it turns on, the order of setting warnings, refused models, and selection by
 * the factory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "noise_canceller/noise_cleaner.h"
#include "noise_canceller/noise_cleaner_v0_0_5.h"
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

// It is compared against the whole captured text, so the wording and trailing newline must match
// exactly. It is printed when a volume-up setting is accepted while the clip fix is not already
// switched on.
const std::string volumeWarning = "WARNING: Enabled Clip fix, because VolumeUp is Enabled\n";

// A generation-5 model for the default compression rate 2, its band every
// bin but the highest, with a gate of one value.
RecurrentModelSpec spec5(int32_t frameLength = 512) {
  RecurrentModelSpec spec;
  spec.version = "0.0.5";
  spec.frameLength = frameLength;
  spec.step = frameLength / 2;
  spec.filtrEnd = frameLength / 2;
  spec.featureWidth = spec.maskWidth = qeltest::compressedWidth(static_cast<uint32_t>(frameLength / 2), 2);
  spec.gateWidth = 1;
  return spec;
}

// ms is the chunk length in milliseconds. At the 16 samples per millisecond these tests count, 10
// ms is 160 samples and 40 ms is 640.
std::unique_ptr<NoiseCleaner_v0_0_5> cleaner5(const RecurrentModelSpec& spec, const Settings& settings = {},
                                              int ms = 10) {
  return std::make_unique<NoiseCleaner_v0_0_5>(qeltest::makeModel(qeltest::recurrentModel(spec), settings), ms);
}

// Runs the chunks one call each and joins the outputs.
std::vector<float> runChunks(NoiseCleaner& cleaner, const std::vector<std::vector<float>>& chunks) {
  std::vector<float> out;
  // Each chunk is copied because clean rewrites its argument in place and may resize it. The
  // joined output keeps every returned sample in call order.
  for (std::vector<float> chunk : chunks) {
    cleaner.clean(chunk);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

}  // namespace

// With spec5's defaults the mask passes the signal. So for each frame length and chunk duration in
// the table, the output must be the input shifted by its delay, within 0.05.
TEST(NoiseCleanerV5, MaskOneReconstructsTheInputDelayed) {
  qeltest::expectDelayTable(
      qeltest::delayTable(true),
      [](int32_t frameLength, int ms) -> std::unique_ptr<NoiseCleaner> { return cleaner5(spec5(frameLength), {}, ms); },
      qeltest::fadedTones(16000, 16000.0), 0.05f);
}

// A model whose mask is 0 everywhere: only the frames processed during a
// silent call (with SKIP_FRAME) pass, with the mask of ones, so each comes
// out as its input times the window twice. Those frames reach back into the
// loud chunk before.
TEST(NoiseCleanerV5, SilentCallsPassTheirFramesWithTheWindowOnly) {
  struct Case {
    const char* label;
    int ms;
    bool skip;
    float silentValue;   // every sample of the quiet chunk
    float oddSample;     // its first sample
    bool passes;
  };
  const Case cases[] = {
      {"10 ms chunks", 10, true, 0.0f, 0.0f, true},
      {"40 ms chunks", 40, true, 0.0f, 0.0f, true},
      {"negative zeros are silent", 40, true, -0.0f, -0.0f, true},
      {"a tiny sample is not silence", 40, true, 0.0f, 1e-30f, false},
      {"without skipping", 40, false, 0.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecurrentModelSpec spec = spec5();
    // A bias of -200 drives every mask value to zero, so a frame the model processes contributes
    // nothing. Only frames skipped as silent come through.
    spec.outputBias = -200.0f;
    const Settings settings = c.skip ? Settings{{"KORVA_SKIP_FRAME_v0_0_5", "TRUE"}} : Settings{};
    auto cleaner = cleaner5(spec, settings, c.ms);
    const size_t n = static_cast<size_t>(c.ms) * 16;
    const size_t step = 256;
    const size_t delay = c.ms == 10 ? 496 : 448;
    const std::vector<float> loud = qeltest::noise(8 * n, 10000.0f, 7);
    std::vector<std::vector<float>> chunks;
    std::vector<float> primed(step, 0.0f);  // the input stream as the frames see it
    // Eight chunks are cut from one noise stream, and chunk 1 becomes the quiet one. primed holds
    // step leading zeros and then every input sample, so frame j starts at primed[j * step].
    for (size_t k = 0; k < 8; ++k) {
      std::vector<float> chunk(loud.begin() + static_cast<std::ptrdiff_t>(k * n),
                               loud.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
      if (k == 1) {
        chunk.assign(n, c.silentValue);
        // A single 1e-30 sample is enough to make the chunk count as not silent. A -0.0 sample
        // still counts as silent.
        chunk[0] = c.oddSample;
      }
      primed.insert(primed.end(), chunk.begin(), chunk.end());
      chunks.push_back(chunk);
    }
    const std::vector<float> out = runChunks(*cleaner, chunks);

    std::vector<float> expected(out.size(), 0.0f);
    if (c.passes) {
      const std::vector<float>& w = *cleaner->parameters().window;
      // Frame j is processed in the call that first holds its last sample.
      for (size_t j = 0; (j + 2) * step <= step + 2 * n; ++j) {
        // Frames finished by the loud first call are skipped. With 10 ms chunks (n = 160) the
        // bounds are 416 and 576, so only frame 0, ending at 512, counts: 256 zeros, 160 loud
        // samples and 96 quiet ones. With 40 ms chunks the bounds are 896 and 1536, giving frames
        // 2, 3 and 4.
        if ((j + 2) * step <= step + n) continue;
        // The band leaves out the highest bin, whose share of the windowed
        // frame x is (-1)^i sum_k x[k] (-1)^k / N.
        const float* frame = primed.data() + j * step;
        double highest = 0.0;
        for (size_t i = 0; i < 2 * step; ++i) highest += (i % 2 ? -1.0 : 1.0) * frame[i] * w[i];
        highest /= static_cast<double>(2 * step);
        for (size_t i = 0; i < 2 * step; ++i) {
          const double inBand = frame[i] * w[i] - (i % 2 ? -1.0 : 1.0) * highest;
          // Overlap-add with the window applied a second time. Frame j's first sample lands at
          // delay + (j - 1) * step, so with 10 ms chunks frame 0 starts at output index 240.
          expected[delay + j * step - step + i] += static_cast<float>(inBand * w[i]);
        }
      }
    }
    EXPECT_LT(qeltest::maxDifference(out, expected), 0.05f);
    if (c.passes) {
      // A near-zero expectation would let a silent output pass the comparison above, so the
      // passing cases must expect real signal.
      EXPECT_GT(qeltest::rms(expected, 0, expected.size()), 100.0);
    }
  }
}

TEST(NoiseCleanerV5, SkippedFramesLeaveTheStateAsItWas) {
  RecurrentModelSpec spec = spec5();
  // With these weights, processing even silence changes the recurrent state, as the run without
  // skipping checks.
  spec.weightScale = 0.2f;
  spec.outputBias = 0.0f;
  const std::vector<float> loud = qeltest::noise(640, 10000.0f, 3);
  const std::vector<float> silent(640, 0.0f);
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip);
    auto cleaner = cleaner5(spec, skip ? Settings{{"KORVA_SKIP_FRAME_v0_0_5", "TRUE"}} : Settings{}, 40);
    runChunks(*cleaner, {loud, loud});
    const std::vector<float> before = cleaner->recurrentState();
    runChunks(*cleaner, {silent});
    // The state stays equal across the silent chunk exactly when skipping is on. The loud chunk
    // after it must change the state in both runs.
    EXPECT_EQ(cleaner->recurrentState() == before, skip);
    runChunks(*cleaner, {loud});
    EXPECT_NE(cleaner->recurrentState(), before);
  }

  // An empty chunk counts as silent, reads nothing, and still hands back a
  // session frame.
  auto cleaner = cleaner5(spec, {{"KORVA_SKIP_FRAME_v0_0_5", "TRUE"}}, 40);
  std::vector<float> empty;
  cleaner->clean(empty);
  EXPECT_EQ(empty.size(), 640u);
}

// Percents strictly between 0 and 200 scale the plain output by 1 + percent/100. Zero, 200,
// negative, non-numeric, nan or inf percents, a missing percent, or any switch value but
// upper-case TRUE change nothing, print no warning and leave the clip fix off. An accepted raise
// warns and sets the clip point to 25000, unless the clip fix is already switched on with its own
// point.
TEST(NoiseCleanerV5, VolumeUpRaisesTheFramesAndSwitchesTheClipFixOn) {
  struct Case {
    const char* label;
    Settings settings;
    float factor;
    bool warns;
    float clipFixPoint;  // 0: clip fix off
  };
  auto volume = [](const char* on, const char* percent) {
    Settings s = {{"KORVA_VOLUME_UP_v0_0_5", on}};
    if (percent != nullptr) s.push_back({"KORVA_VOLUME_UP_PERCENT_v0_0_5", percent});
    return s;
  };
  auto with = [](Settings s, const Settings& more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
  };
  const Settings clipAt20000 = {{"KORVA_ENABLE_CLIP_FIX_v0_0_5", "TRUE"}, {"KORVA_CLIP_FIX_POINT_v0_0_5", "20000"}};
  const Case cases[] = {
      {"50 percent", volume("TRUE", "50"), 1.5f, true, 25000.0f},
      {"199.9 percent", volume("TRUE", "199.9"), 2.999f, true, 25000.0f},
      {"0 percent", volume("TRUE", "0"), 1.0f, false, 0.0f},
      {"200 percent", volume("TRUE", "200"), 1.0f, false, 0.0f},
      {"negative", volume("TRUE", "-5"), 1.0f, false, 0.0f},
      {"text", volume("TRUE", "loud"), 1.0f, false, 0.0f},
      {"not a number", volume("TRUE", "nan"), 1.0f, false, 0.0f},
      {"infinite", volume("TRUE", "inf"), 1.0f, false, 0.0f},
      {"percent absent", volume("TRUE", nullptr), 1.0f, false, 0.0f},
      {"lower-case true", volume("true", "50"), 1.0f, false, 0.0f},
      {"1 is not TRUE", volume("1", "50"), 1.0f, false, 0.0f},
      {"clip fix already on keeps its point", with(volume("TRUE", "50"), clipAt20000), 1.5f, false, 20000.0f},
      {"a point without the switch stays at the default",
       with(volume("TRUE", "50"), {{"KORVA_CLIP_FIX_POINT_v0_0_5", "20000"}}), 1.5f, true, 25000.0f},
  };
  // Quiet enough that neither the raised frames nor the plain ones reach
  // any clip point.
  std::vector<float> input = qeltest::fadedTones(16000, 16000.0);
  for (float& v : input) v *= 0.4f;
  auto plain = cleaner5(spec5());
  // The plain cleaner, run in 160-sample chunks, gives the reference. Each case's output must
  // equal it after scaling by that case's factor.
  const std::vector<float> reference = qeltest::runCleaner(*plain, input, 160);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qeltest::OutputCapture capture;
    auto cleaner = cleaner5(spec5(), c.settings);
    const std::vector<float> out = qeltest::runCleaner(*cleaner, input, 160);
    EXPECT_EQ(capture.out(), c.warns ? volumeWarning : "");
    // This is checked on every case, so a rejected raise must leave the clip fix off.
    EXPECT_EQ(cleaner->parameters().enableClipFix, c.clipFixPoint > 0.0f);
    if (c.clipFixPoint > 0.0f) {
      EXPECT_EQ(cleaner->parameters().clipFixPoint, c.clipFixPoint);
    }
    std::vector<float> raised = reference;
    for (float& v : raised) v *= c.factor;
    EXPECT_LT(qeltest::maxDifference(out, raised), 0.05f);
  }
}

TEST(NoiseCleanerV5, SettingsAreReadInOrder) {
  auto key = [](const std::string& name) { return "KORVA_" + name + "_v0_0_5"; };
  const Settings settings = {{key("SMOOT_COEF"), "0"},         {key("VOLUME_UP"), "TRUE"},
                             {key("VOLUME_UP_PERCENT"), "50"}, {key("ENABLE_THRESH_CUT"), "TRUE"},
                             {key("THRESH_CUT_REF_EN"), "0"},  {key("ENABLE_RM_THRESHOLD"), "TRUE"},
                             {key("RM_THRESHOLD"), "2"},       {"KORVA_SMOOT_COEF_v0_0_4", "0"}};
  qeltest::OutputCapture capture;
  auto cleaner = cleaner5(spec5(), settings);
  // The captured text must be exactly these four warnings back to back in this order. The
  // generation-4 key adds nothing.
  EXPECT_EQ(capture.out(), std::string(smootCoefWarning) + volumeWarning + threshCutRefWarning + rmThresholdWarning);
}

TEST(NoiseCleanerV5, RefusesModelsItCannotRun) {
  using Edit = std::function<void(RecurrentModelSpec&, qeltest::WeightRecords&)>;
  // Each case edits the spec, the weight records or both, and may add settings. Every case must
  // make the constructor throw.
  struct Case {
    const char* label;
    Edit edit;
    Settings settings;
  };
  // Changes the spec and rebuilds the records from it, so only the intended property differs from
  // a valid model.
  auto spec = [](std::function<void(RecurrentModelSpec&)> change) {
    return Edit([change](RecurrentModelSpec& s, qeltest::WeightRecords& r) {
      change(s);
      r = qeltest::recurrentModel(s);
    });
  };
  auto records = [](std::function<void(qeltest::WeightRecords&)> change) {
    return Edit([change](RecurrentModelSpec&, qeltest::WeightRecords& r) { change(r); });
  };
  const Case cases[] = {
      {"no gate matrix", records([](auto& r) { r.remove("WeightGRU"); }), {}},
      {"no gate bias", records([](auto& r) { r.remove("BaesGRU"); }), {}},
      {"gate matrix of another type", records([](auto& r) { r.set("WeightGRU", std::vector<float>{1.0f}); }), {}},
      {"gate of two values", spec([](auto& s) { s.gateWidth = 2; }), {}},
      {"gate rows against the input",
       records([](auto& r) { r.set("WeightGRU", qeltest::makeMatrix(100, 1)); }), {}},
      {"short gate bias",
       Edit([](RecurrentModelSpec& s, qeltest::WeightRecords& r) {
         s.gateWidth = 8;
         r = qeltest::recurrentModel(s);
         r.at<std::vector<float>>("BaesGRU").resize(7);
       }),
       {}},
      {"first layer narrower than the state", spec([](auto& s) { s.hidden = {6, 8}; }), {}},
      {"mask of the band width", spec([](auto& s) { s.maskWidth = 256; }), {}},
      {"negative rate", spec([](auto&) {}), {{"KORVA_COMPRESS_RATE_v0_0_5", "-2"}}},
      {"rate too large", spec([](auto&) {}), {{"KORVA_COMPRESS_RATE_v0_0_5", "40"}}},
      {"band width the rate does not divide", spec([](auto& s) { s.filtrEnd = 252; }), {}},
      {"10 ms weight frames", spec([](auto& s) { s = spec5(160); }), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecurrentModelSpec s = spec5();
    qeltest::WeightRecords r = qeltest::recurrentModel(s);
    c.edit(s, r);
    EXPECT_THROW(NoiseCleaner_v0_0_5(qeltest::makeModel(r, c.settings), 10), KORVA_Exception);
  }
}

// No compression-rate setting is given, yet the widths computed for rate 2 are accepted. The test
// checks that the factory returns the generation-5 class.
TEST(NoiseCleanerV5, BuiltByTheFactoryWithRateTwoByDefault) {
  RecurrentModelSpec spec = spec5();
  spec.gateWidth = 8;  // one gate value for each state value
  std::vector<std::shared_ptr<Model>> models = {qeltest::makeModel(qeltest::recurrentModel(spec))};
  std::unique_ptr<NoiseCleaner> cleaner = create(models, {{"nc", 0}}, 16000, 10, "nc", 1);
  EXPECT_NE(dynamic_cast<NoiseCleaner_v0_0_5*>(cleaner.get()), nullptr);
}
