/*
 * Measures what cleaning did by comparing each recording with the known clean speech. speechParts
 * cuts the clean speech into 20 ms frames and marks voiced and pause frames, and findLag finds by
 * FFT cross-correlation how far the cleaned recording trails the clean one. partLevelDb and siSdr
 * then read the noisy recording from sample 0 and the cleaned one from that lag, measure gathers
 * their results into a Report, and describe formats it.
 */
#include "demo_audio/measure.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>

namespace qeldemo {

namespace {

// Voiced frames reach peak/100 in mean square; pause frames have every frame within 0.1 s either
// side below peak/100000.
constexpr double kVoicedBelowPeakDb = 20.0;
constexpr double kSilenceBelowPeakDb = 50.0;
constexpr double kPauseGuardSeconds = 0.1;

double meanSquare(const float* x, size_t n) {
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return n ? sum / static_cast<double>(n) : 0.0;
}

// The floor keeps silence finite: a power of 0 reads as -200 dB.
double toDb(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

struct FftwFree {
  void operator()(void* p) const { fftwf_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

}  // namespace

SpeechParts speechParts(const std::vector<float>& speech, int rate) {
  SpeechParts parts;
  // 20 ms frames: at 16000 Hz, 320 samples, and a tail shorter than a frame is left out.
  parts.frameLength = static_cast<size_t>(rate) / 50;
  const size_t frames = speech.size() / parts.frameLength;
  std::vector<double> energy(frames);
  double peak = 0.0;
  for (size_t f = 0; f < frames; ++f) {
    energy[f] = meanSquare(speech.data() + f * parts.frameLength, parts.frameLength);
    peak = std::max(peak, energy[f]);
  }
  const double voiced = peak * std::pow(10.0, -kVoicedBelowPeakDb / 10.0);
  const double silent = peak * std::pow(10.0, -kSilenceBelowPeakDb / 10.0);
  // 0.1 s at 50 frames per second is 5 frames on each side.
  const size_t guard = static_cast<size_t>(std::ceil(kPauseGuardSeconds * 50.0));
  parts.voiced.resize(frames);
  parts.pause.resize(frames);
  for (size_t f = 0; f < frames; ++f) {
    parts.voiced[f] = peak > 0.0 && energy[f] >= voiced;
    bool quiet = true;
    const size_t from = f >= guard ? f - guard : 0;
    for (size_t g = from; g <= std::min(frames - 1, f + guard) && quiet; ++g) quiet = energy[g] < silent;
    // A peak of 0 (all-silent speech) marks no frame voiced or pause.
    parts.pause[f] = peak > 0.0 && quiet;
  }
  return parts;
}

double partLevelDb(const std::vector<float>& signal, const SpeechParts& parts, const std::vector<bool>& which,
                   size_t offset) {
  double sum = 0.0;
  size_t count = 0;
  for (size_t f = 0; f < which.size(); ++f) {
    const size_t begin = offset + f * parts.frameLength;
    if (!which[f] || begin + parts.frameLength > signal.size()) continue;
    sum += meanSquare(signal.data() + begin, parts.frameLength);
    ++count;
  }
  // Frames count equally, each by its mean square; with none left in range the level is -200 dB.
  return toDb(count ? sum / static_cast<double>(count) : 0.0);
}

size_t findLag(const std::vector<float>& reference, const std::vector<float>& delayed, size_t maxLag) {
  // corr[k] = sum_t reference[t] delayed[t + k], through one padded transform.
  size_t n = 1;
  while (n < reference.size() + delayed.size()) n *= 2;
  // n is the power of two at or above the two lengths together, so the circular correlation does
  // not wrap: lengths 3 and 5 give n = 8.
  const size_t bins = n / 2 + 1;
  FftwBuffer<float> a(fftwf_alloc_real(n)), b(fftwf_alloc_real(n));
  FftwBuffer<fftwf_complex> spectrumA(fftwf_alloc_complex(bins)), spectrumB(fftwf_alloc_complex(bins));
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(static_cast<int>(n), a.get(), spectrumA.get(), FFTW_ESTIMATE);
  fftwf_plan backward = fftwf_plan_dft_c2r_1d(static_cast<int>(n), spectrumA.get(), a.get(), FFTW_ESTIMATE);
  std::fill(a.get(), a.get() + n, 0.0f);
  std::fill(b.get(), b.get() + n, 0.0f);
  std::copy(reference.begin(), reference.end(), a.get());
  std::copy(delayed.begin(), delayed.end(), b.get());
  fftwf_execute_dft_r2c(forward, a.get(), spectrumA.get());
  fftwf_execute_dft_r2c(forward, b.get(), spectrumB.get());
  for (size_t k = 0; k < bins; ++k) {
    const std::complex<float> x(spectrumA[k][0], spectrumA[k][1]), y(spectrumB[k][0], spectrumB[k][1]);
    // conj(X)·Y transforms back to the correlation; the inverse leaves it scaled by n, which does
    // not move the maximum.
    const std::complex<float> product = std::conj(x) * y;
    spectrumA[k][0] = product.real();
    spectrumA[k][1] = product.imag();
  }
  fftwf_execute_dft_c2r(backward, spectrumA.get(), a.get());
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(backward);
  size_t best = 0;
  // Only lags 0 to maxLag are searched, and a tie keeps the smaller lag.
  for (size_t k = 1; k <= std::min(maxLag, n - 1); ++k) {
    if (a[k] > a[best]) best = k;
  }
  return best;
}

double siSdr(const std::vector<float>& reference, const std::vector<float>& estimate, size_t offset) {
  // With offset at or past the estimate's end, n is 0 and the result is 0 dB.
  const size_t n = estimate.size() > offset ? std::min(reference.size(), estimate.size() - offset) : 0;
  double dot = 0.0, energy = 0.0;
  for (size_t t = 0; t < n; ++t) {
    dot += static_cast<double>(reference[t]) * estimate[offset + t];
    energy += static_cast<double>(reference[t]) * reference[t];
  }
  // The estimate is projected onto the reference: for the reference plus uncorrelated noise of
  // equal energy, scale is 1 and the ratio is 0 dB.
  const double scale = energy > 0.0 ? dot / energy : 0.0;
  double target = 0.0, error = 0.0;
  for (size_t t = 0; t < n; ++t) {
    const double s = scale * reference[t];
    const double e = s - estimate[offset + t];
    target += s * s;
    error += e * e;
  }
  return toDb(target) - toDb(error);
}

Report measure(const std::vector<float>& clean, const std::vector<float>& noisy, const std::vector<float>& cleaned,
               int rate) {
  Report r;
  r.rate = rate;
  // The cleaned recording may trail by up to a quarter second, 4000 samples at 16000 Hz.
  r.lag = findLag(clean, cleaned, static_cast<size_t>(rate) / 4);
  const SpeechParts parts = speechParts(clean, rate);
  r.pauseNoisyDb = partLevelDb(noisy, parts, parts.pause);
  r.pauseCleanedDb = partLevelDb(cleaned, parts, parts.pause, r.lag);
  r.voicedCleanDb = partLevelDb(clean, parts, parts.voiced);
  r.voicedNoisyDb = partLevelDb(noisy, parts, parts.voiced);
  r.voicedCleanedDb = partLevelDb(cleaned, parts, parts.voiced, r.lag);
  r.siSdrNoisy = siSdr(clean, noisy);
  r.siSdrCleaned = siSdr(clean, cleaned, r.lag);
  return r;
}

std::string describe(const Report& r) {
  char text[512];
  // The voiced figures are shown against the clean speech: noisy minus clean before, cleaned minus
  // clean after.
  std::snprintf(text, sizeof text,
                "noise in the pauses:  %6.1f dB before, %6.1f dB after (%+.1f dB)\n"
                "voiced parts:         %+6.1f dB before, %+6.1f dB after, against the clean speech\n"
                "SI-SDR:               %6.1f dB before, %6.1f dB after (%+.1f dB)\n"
                "lag of the cleaned recording: %.1f ms (%zu samples), aligned before measuring\n",
                r.pauseNoisyDb, r.pauseCleanedDb, r.pauseChangeDb(), r.voicedNoisyDb - r.voicedCleanDb,
                r.voicedChangeDb(), r.siSdrNoisy, r.siSdrCleaned, r.siSdrCleaned - r.siSdrNoisy,
                1000.0 * static_cast<double>(r.lag) / r.rate, r.lag);
  return text;
}

}  // namespace qeldemo
