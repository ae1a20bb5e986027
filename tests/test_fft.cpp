/*
 * Tests the real transform from createFFT against a double-precision naive DFT over odd and even
 * lengths. Forward gives n/2 + 1 bins, and backward returns the input unscaled while leaving its
 * input unchanged. The file also checks that shifted buffers give bit-identical results, that
 * short buffers are refused without writes, and that length zero throws. One shared object must
 * give identical results across threads. The object cannot be copied or moved, so it is shared
 * through shared_ptr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/signals.h"
#include "utils/fft.h"
#include "utils/korva_exception.h"

using KORVA::UTILS::createFFT;
using KORVA::UTILS::FFT;
using KORVA::UTILS::KORVA_Exception;
using Complex = FFT::Complex;

static_assert(!std::is_copy_constructible_v<FFT> && !std::is_copy_assignable_v<FFT>, "FFT must not be copied");
static_assert(!std::is_move_constructible_v<FFT> && !std::is_move_assignable_v<FFT>, "FFT must not be moved");

namespace {

// Computes only bins 0 to n/2, matching the half spectrum the real transform returns.
std::vector<std::complex<double>> naiveDft(const std::vector<float>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> out(n / 2 + 1);
  for (size_t k = 0; k < out.size(); ++k) {
    std::complex<double> sum = 0.0;
    for (size_t j = 0; j < n; ++j) {
      // Reduce j*k modulo n first so that the angle stays exact for large n.
      const double angle = -2.0 * M_PI * static_cast<double>((j * k) % n) / static_cast<double>(n);
      sum += static_cast<double>(x[j]) * std::complex<double>(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

double absSum(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += std::fabs(v);
  return sum;
}

// Compares bytes, so results must match exactly and not merely within rounding.
bool bitIdentical(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

}  // namespace

class FFTLength : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FFTLength, MatchesNaiveDftAndRoundTrips) {
  const uint32_t n = GetParam();
  std::shared_ptr<FFT> fft = createFFT(n);
  ASSERT_EQ(fft->size, n);
  const std::vector<float> x = qeltest::testSignal(n, n);

  std::vector<Complex> spectrum(10000);  // any size before: the call resizes
  ASSERT_TRUE(fft->forward(x, spectrum));
  ASSERT_EQ(spectrum.size(), n / 2 + 1);
  const std::vector<std::complex<double>> expected = naiveDft(x);
  // Single-precision rounding grows with the magnitude of the input.
  const double tolerance = 1e-6 * absSum(x);
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_NEAR(spectrum[k].real(), expected[k].real(), tolerance) << "bin " << k;
    EXPECT_NEAR(spectrum[k].imag(), expected[k].imag(), tolerance) << "bin " << k;
  }

  const std::vector<Complex> before = spectrum;
  std::vector<float> back(3);
  ASSERT_TRUE(fft->backward(spectrum, back));
  ASSERT_EQ(back.size(), n);
  EXPECT_TRUE(bitIdentical(before.data(), spectrum.data(), before.size() * sizeof(Complex)))
      << "the backward transform must leave its input unchanged";
  // The round trip must return the input itself, so backward undoes forward's scale. The tolerance
  // is about 0.066.
  for (size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i], 2e-6 * 32768.0) << "sample " << i;
}

TEST_P(FFTLength, MisalignedBuffersGiveTheSameResult) {
  const uint32_t n = GetParam();
  std::shared_ptr<FFT> fft = createFFT(n);
  const uint32_t bins = n / 2 + 1;
  const std::vector<float> x = qeltest::testSignal(n, 7);

  std::vector<Complex> aligned(bins);
  ASSERT_TRUE(fft->forward(x.data(), n, aligned.data(), bins));
  std::vector<float> alignedBack(n);
  ASSERT_TRUE(fft->backward(aligned.data(), bins, alignedBack.data(), n));

  // Shift every buffer by one element: 4 bytes for samples, 8 for bins.
  std::vector<float> shiftedIn(n + 1);
  std::copy(x.begin(), x.end(), shiftedIn.begin() + 1);
  std::vector<Complex> shiftedSpectrum(bins + 1);
  ASSERT_TRUE(fft->forward(shiftedIn.data() + 1, n, shiftedSpectrum.data() + 1, bins));
  EXPECT_TRUE(bitIdentical(aligned.data(), shiftedSpectrum.data() + 1, bins * sizeof(Complex)));
  std::vector<float> shiftedBack(n + 1);
  ASSERT_TRUE(fft->backward(shiftedSpectrum.data() + 1, bins, shiftedBack.data() + 1, n));
  EXPECT_TRUE(bitIdentical(alignedBack.data(), shiftedBack.data() + 1, n * sizeof(float)));
}

// The lengths mix odd and even sizes, including 5, the smallest.
INSTANTIATE_TEST_SUITE_P(Lengths, FFTLength, ::testing::Values(5u, 80u, 87u, 161u, 480u, 512u, 1280u, 1311u));

TEST(FFT, ConstantInputHasOnlyTheZeroBin) {
  std::shared_ptr<FFT> fft = createFFT(480);
  std::vector<Complex> spectrum;
  ASSERT_TRUE(fft->forward(std::vector<float>(480, 0.25f), spectrum));
  ASSERT_EQ(spectrum.size(), 241u);
  // Forward is unscaled: 480 samples of 0.25 sum to 120 in bin 0.
  EXPECT_FLOAT_EQ(spectrum[0].real(), 120.0f);
  for (size_t k = 0; k < spectrum.size(); ++k) {
    if (k > 0) {
      EXPECT_NEAR(spectrum[k].real(), 0.0f, 1e-4) << k;
    }
    EXPECT_NEAR(spectrum[k].imag(), 0.0f, 1e-4) << k;
  }
}

TEST(FFT, OddLengthHasHalfPlusOneBins) {
  std::shared_ptr<FFT> fft = createFFT(5);
  std::vector<Complex> spectrum;
  fft->forward(std::vector<float>{1, 2, 3, 4, 5}, spectrum);
  // For n = 5, 5 / 2 + 1 gives 3 bins, and bin 0 holds 1 + 2 + 3 + 4 + 5 = 15.
  EXPECT_EQ(spectrum.size(), 3u);
  EXPECT_FLOAT_EQ(spectrum[0].real(), 15.0f);
}

TEST(FFT, ShortBuffersAreRefusedWithoutWriting) {
  std::shared_ptr<FFT> fft = createFFT(80);
  const std::vector<float> shortInput(79, 1.0f);
  std::vector<Complex> spectrum(41, Complex(7.0f, 7.0f));
  // The input is one sample short here; the next call gives one bin too few.
  EXPECT_FALSE(fft->forward(shortInput.data(), 79, spectrum.data(), 41));
  EXPECT_FALSE(fft->forward(std::vector<float>(80, 1.0f).data(), 80, spectrum.data(), 40));
  EXPECT_EQ(spectrum[0], Complex(7.0f, 7.0f));
  // The vector forms size their output but never read past a short input.
  EXPECT_FALSE(fft->forward(shortInput, spectrum));
  // The vector form resizes its output to 41 bins before refusing the short input.
  EXPECT_EQ(spectrum.size(), 41u);

  std::vector<float> samples(80, 7.0f);
  EXPECT_FALSE(fft->backward(spectrum.data(), 40, samples.data(), 80));
  EXPECT_FALSE(fft->backward(spectrum.data(), 41, samples.data(), 79));
  EXPECT_EQ(samples[0], 7.0f);
  EXPECT_FALSE(fft->backward(std::vector<Complex>(40), samples));
  EXPECT_EQ(samples.size(), 80u);
}

TEST(FFT, LengthZeroThrows) { EXPECT_THROW(createFFT(0), KORVA_Exception); }

// All threads share one FFT object but keep their own buffers. Each runs 200 forward and backward
// rounds against a single-threaded reference.
TEST(FFT, OneObjectServesManyThreadsBitIdentically) {
  for (uint32_t n : {480u, 1311u}) {
    std::shared_ptr<FFT> fft = createFFT(n);
    const std::vector<float> x = qeltest::testSignal(n, 3);
    std::vector<Complex> refSpectrum;
    std::vector<float> refBack;
    fft->forward(x, refSpectrum);
    fft->backward(refSpectrum, refBack);

    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    // Each thread counts only into its own slot, so the threads never write the same counter.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<Complex> spectrum;
        std::vector<float> back;
        for (int r = 0; r < kRounds; ++r) {
          fft->forward(x, spectrum);
          fft->backward(spectrum, back);
          if (!bitIdentical(spectrum.data(), refSpectrum.data(), refSpectrum.size() * sizeof(Complex)) ||
              !bitIdentical(back.data(), refBack.data(), refBack.size() * sizeof(float))) {
            ++mismatches[t];
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "n " << n << " thread " << t;
  }
}
