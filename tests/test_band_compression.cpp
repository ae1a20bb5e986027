/*
 * Checks band compression against a layout built independently. compressBands sums each band in
 * place, and checkCompressRate gives the compressed width or throws. expandBands writes each
 * band's sum back over its bins. Also checks that powerSpectrum writes gain-scaled power for a bin
 * range, and that CompressedFeatures gives ln(band sum + 1000).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "noise_canceller/band_compression.h"
#include "noise_canceller/compressed_features.h"
#include "utils/korva_exception.h"

using namespace KORVA::NOISE_CANCELLER;
using KORVA::UTILS::KORVA_Exception;

namespace {

// The band of every bin as the layout says it: the low n / 2^r bins one by
// one, then stage s = 1..r covering [2^(s-1) L, 2^s L) in bands of 2^s bins.
// Returns, for each bin, the index of its compressed value.
std::vector<size_t> bandOfBin(size_t n, int rate) {
  // Example: n 256 at rate 3 keeps 32 bins. Stage 1 then makes 16 pairs over [32, 64), stage 2
  // makes 16 fours over [64, 128) and stage 3 makes 16 eights over [128, 256), 80 values in all.
  const size_t low = n >> rate;
  std::vector<size_t> band(n);
  for (size_t k = 0; k < low; ++k) band[k] = k;
  size_t next = low;
  for (int s = 1; s <= rate; ++s) {
    const size_t width = size_t{1} << s;
    for (size_t start = low << (s - 1); start < (low << s); start += width, ++next) {
      for (size_t k = start; k < start + width; ++k) band[k] = next;
    }
  }
  return band;
}

}  // namespace

TEST(BandCompression, SumsBandsAndExpandsThemBack) {
  struct Case {
    size_t n;
    int rate;
    size_t m;
  };
  // Each stage adds low / 2 bands, so m = (n >> rate) times (1 + rate / 2): 256 at rate 2 gives 64
  // + 64 = 128, and 24 at rate 2 gives 6 + 6 = 12.
  const Case cases[] = {{256, 0, 256}, {256, 1, 192}, {256, 2, 128}, {256, 3, 80}, {257, 0, 257}, {24, 2, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " rate " + std::to_string(c.rate));
    std::vector<float> bins(c.n);
    // Whole values from 1 to 97 keep every band sum exact in float, so the vectors can be compared
    // with EXPECT_EQ.
    for (size_t k = 0; k < c.n; ++k) bins[k] = static_cast<float>(k * k % 97 + 1);
    const std::vector<size_t> band = bandOfBin(c.n, c.rate);
    std::vector<float> expected(c.m, 0.0f);
    for (size_t k = 0; k < c.n; ++k) expected[band[k]] += bins[k];

    std::vector<float> v = bins;
    compressBands(v, c.rate);
    EXPECT_EQ(v, expected);
    EXPECT_EQ(checkCompressRate(static_cast<uint32_t>(c.n), c.rate), c.m);

    // Expansion restores n values but not the input: every bin reads its band's sum.
    expandBands(v, c.rate);
    ASSERT_EQ(v.size(), c.n);
    for (size_t k = 0; k < c.n; ++k) ASSERT_EQ(v[k], expected[band[k]]) << "bin " << k;
  }
}

TEST(BandCompression, RefusesRatesTheWalkCannotDo) {
  struct Case {
    uint32_t n;
    int rate;
  };
  // For example, 252 at rate 2 keeps 63 bins, an odd count that stage 1 cannot split into pairs.
  for (const Case& c : {Case{256, -1}, Case{257, 1}, Case{252, 2}, Case{256, 8}, Case{256, 30}, Case{256, 31},
                        Case{256, 0x7fffffff}, Case{2, 1}}) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " rate " + std::to_string(c.rate));
    EXPECT_THROW(checkCompressRate(c.n, c.rate), KORVA_Exception);
  }
  EXPECT_EQ(checkCompressRate(256, 7), 9u);  // two kept bins, one band a stage
}

TEST(BandCompression, PowerOfTheBandBinsScaledByTheGain) {
  const std::vector<Complex> spectrum = {{9.0f, 9.0f}, {3.0f, 4.0f}, {0.0f, -2.0f}, {7.0f, 7.0f}};
  std::vector<float> out = {5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
  // Only bins 1 and 2 count, with the gain squared: |3 + 4i|² is 25, times 4 is 100; |-2i|² is 4,
  // times 4 is 16. The earlier contents of out are replaced.
  powerSpectrum(spectrum, out, 2.0f, 1, 3);
  EXPECT_EQ(out, (std::vector<float>{100.0f, 16.0f}));
}

TEST(BandCompression, FeaturesAreTheLogOfBandSumsPlus1000) {
  CompressedFeatures features(1);
  features.levelGain.enableRescale = false;
  Parameters p;
  p.frameLength = 8;
  p.step = 4;
  p.sampleRate = 16000;
  p.filtrBegin = 1;
  p.filtrEnd = 5;
  // Bins 1 to 4 give two kept values and one band of two, so 3 features.
  ASSERT_EQ(features.build(p), 3u);
  const std::vector<float> raw(8, 0.0f);
  // Powers 4, 9 kept; 3 and 5 summed into one band.
  const std::vector<Complex> spectrum = {
      {100.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 3.0f}, {std::sqrt(3.0f), 0.0f}, {0.0f, std::sqrt(5.0f)}};
  std::vector<float> out;
  features.extract(raw.data(), spectrum, p, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0], std::log(1004.0f));
  EXPECT_FLOAT_EQ(out[1], std::log(1009.0f));
  // 3 + 5 = 8 in the band, so ln 1008.
  EXPECT_FLOAT_EQ(out[2], std::log(1008.0f));

  // Silence is ln 1000 in every feature.
  features.extract(raw.data(), std::vector<Complex>(5), p, out);
  for (float x : out) EXPECT_EQ(x, static_cast<float>(std::log(1000.0)));
}
