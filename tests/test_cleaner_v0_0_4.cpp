#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "noise_canceller/noise_cleaner.h"
#include "noise_canceller/noise_cleaner_v0_0_4.h"
#include "support/model_builder.h"
#include "support/reference.h"
#include "support/signals.h"
#include "utils/korva_exception.h"

using namespace KORVA::NOISE_CANCELLER;
using KORVA::UTILS::KORVA_Exception;
using qeltest::RecurrentModelSpec;
using qeltest::Settings;

namespace {

// A generation-4 model whose band is every bin but the highest (a width that
// every small rate divides), shaped for the given compression rate.
RecurrentModelSpec spec4(int rate = 1, int32_t frameLength = 512) {
  RecurrentModelSpec spec;
  spec.version = "0.0.4";
  spec.frameLength = frameLength;
  spec.step = frameLength / 2;
  spec.filtrEnd = frameLength / 2;
  spec.featureWidth = spec.maskWidth = qeltest::compressedWidth(static_cast<uint32_t>(frameLength / 2), rate);
  return spec;
}

std::unique_ptr<NoiseCleaner_v0_0_4> cleaner4(const RecurrentModelSpec& spec, const Settings& settings = {},
                                              int ms = 10) {
  return std::make_unique<NoiseCleaner_v0_0_4>(qeltest::makeModel(qeltest::recurrentModel(spec), settings), ms);
}

}  // namespace

TEST(NoiseCleanerV4, MaskOneReconstructsTheInputDelayed) {
  qeltest::expectDelayTable(
      qeltest::delayTable(false),
      [](int32_t frameLength, int ms) -> std::unique_ptr<NoiseCleaner> { return cleaner4(spec4(1, frameLength), {}, ms); },
      qeltest::fadedTones(16000, 16000.0), 0.05f);
}

// The rate decides how many features a frame has, so a model shaped for
// another rate is refused.
TEST(NoiseCleanerV4, CompressionRateComesFromTheGenerationFiveKey) {
  struct Case {
    const char* label;
    Settings settings;
    int rate;
  };
  const Case cases[] = {
      {"absent", {}, 1},
      {"generation-5 key", {{"KORVA_COMPRESS_RATE_v0_0_5", "3"}}, 3},
      {"generation-4 key has no effect", {{"KORVA_COMPRESS_RATE_v0_0_4", "3"}}, 1},
      {"zero switches compression off", {{"KORVA_COMPRESS_RATE_v0_0_5", "0"}}, 0},
      {"text reads as zero", {{"KORVA_COMPRESS_RATE_v0_0_5", "abc"}}, 0},
      {"whole numbers truncate", {{"KORVA_COMPRESS_RATE_v0_0_5", "2.9"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NO_THROW(cleaner4(spec4(c.rate), c.settings));
    EXPECT_THROW(cleaner4(spec4(c.rate + 1), c.settings), KORVA_Exception);
  }
}

// A network that gives each band the mask sigmoid(100 (feature - ln 1e9)):
// 1 where the band's power exceeds about 1e9 (the bins of a loud tone), 0
// where it holds only the tone's leakage. The tone passes whole only when the
// features and the expanded mask line up with the bins at every stage.
TEST(NoiseCleanerV4, EachBandGatesItsOwnBins) {
  for (int rate : {0, 1, 2, 3}) {
    for (double frequency : {1000.0, 4500.0, 6250.0}) {
      SCOPED_TRACE("rate " + std::to_string(rate) + ", " + std::to_string(frequency) + " Hz");
      RecurrentModelSpec spec = spec4(rate);
      const uint32_t m = spec.maskWidth;
      spec.hidden = {m};
      spec.mu = {static_cast<float>(std::log(1e9))};
      qeltest::WeightRecords records = qeltest::recurrentModel(spec);
      // Layer 0 passes the normalised features (rows after the state) and
      // ignores the state; the output layer scales them by 100.
      std::vector<float> identity(static_cast<size_t>(2 * m) * m, 0.0f);
      for (uint32_t j = 0; j < m; ++j) identity[static_cast<size_t>(m + j) * m + j] = 1.0f;
      std::vector<float> scale(static_cast<size_t>(m) * m, 0.0f);
      for (uint32_t j = 0; j < m; ++j) scale[static_cast<size_t>(j) * m + j] = 100.0f;
      records.at<std::vector<qeltest::Matrix>>("WeightLinear")[0] = qeltest::makeMatrix(2 * m, m, identity);
      records.at<std::vector<qeltest::Matrix>>("WeightNonLinear")[1] = qeltest::makeMatrix(m, m, scale);
      records.at<std::vector<std::vector<float>>>("BaesNonLinear")[1].assign(m, 0.0f);
      const Settings settings = {{"KORVA_COMPRESS_RATE_v0_0_5", std::to_string(rate)},
                                 {"KORVA_ENABLE_RESCALE_v0_0_4", "FALSE"}};
      NoiseCleaner_v0_0_4 cleaner(qeltest::makeModel(records, settings), 10);
      const std::vector<float> tone = qeltest::sine(16000, frequency, 16000.0, 10000.0);
      const std::vector<float> out = qeltest::runCleaner(cleaner, tone, 160);
      const double gain = qeltest::rms(out, 4000 + 496, out.size()) / qeltest::rms(tone, 4000, out.size() - 496);
      EXPECT_NEAR(gain, 1.0, 1e-3);
    }
  }
}

TEST(NoiseCleanerV4, RefusesModelsItCannotRun) {
  using Edit = std::function<void(RecurrentModelSpec&)>;
  struct Case {
    const char* label;
    Edit edit;
    Settings settings;
  };
  const Case cases[] = {
      {"negative rate", [](auto&) {}, {{"KORVA_COMPRESS_RATE_v0_0_5", "-1"}}},
      {"rate too large for the band", [](auto&) {}, {{"KORVA_COMPRESS_RATE_v0_0_5", "8"}}},
      {"huge rate", [](auto&) {}, {{"KORVA_COMPRESS_RATE_v0_0_5", "2147483647"}}},
      {"band width the rate does not divide", [](auto& s) { s.filtrEnd = 254; }, {}},
      {"odd full band at rate 1", [](auto& s) { s.filtrEnd = -1; }, {}},
      {"mask of the band width instead of the compressed width", [](auto& s) { s.maskWidth = 256; }, {}},
      {"mask one value short", [](auto& s) { s.maskWidth = 191; }, {}},
      {"features of the band width", [](auto& s) { s.featureWidth = 256; }, {}},
      {"20 ms weight frames", [](auto& s) { s = spec4(1, 320); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecurrentModelSpec spec = spec4();
    c.edit(spec);
    EXPECT_THROW(cleaner4(spec, c.settings), KORVA_Exception);
  }
}

TEST(NoiseCleanerV4, BuiltByTheFactoryForItsVersion) {
  std::vector<std::shared_ptr<Model>> models = {qeltest::makeModel(qeltest::recurrentModel(spec4()))};
  std::unique_ptr<NoiseCleaner> cleaner = create(models, {{"nc", 0}}, 16000, 10, "nc", 1);
  EXPECT_NE(dynamic_cast<NoiseCleaner_v0_0_4*>(cleaner.get()), nullptr);
}
