#include "utils/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "utils/korva_exception.h"

namespace KORVA {
namespace UTILS {

namespace {

// FFTW's planner and plan destruction share global state and are not
// thread-safe; executing a finished plan on new arrays is. std::mutex is
// constant-initialised and trivially destroyed here, so it is usable until
// the very last FFT dies, whatever the order of static destruction.
std::mutex planMutex;

static_assert(sizeof(FFT::Complex) == sizeof(fftwf_complex), "complex layouts must match");

class FFT_MKL final : public FFT {
 public:
  explicit FFT_MKL(uint32_t n) : FFT(n), bins(n / 2 + 1), scale(static_cast<float>(1.0 / static_cast<double>(n))) {
    // Planning with FFTW_ESTIMATE never touches the arrays; they only give
    // the planner an out-of-place pair. FFTW_UNALIGNED lets the plans run on
    // any caller buffer. The backward plan may destroy its input: preserving
    // it would make every execute allocate scratch memory.
    std::lock_guard<std::mutex> lock(planMutex);
    float* samples = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(bins);
    if (samples && spectrum) {
      const int length = static_cast<int>(n);
      forwardPlan = fftwf_plan_dft_r2c_1d(length, samples, spectrum, FFTW_ESTIMATE | FFTW_UNALIGNED);
      backwardPlan = fftwf_plan_dft_c2r_1d(length, spectrum, samples,
                                           FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_DESTROY_INPUT);
    }
    fftwf_free(spectrum);
    fftwf_free(samples);
    if (!forwardPlan || !backwardPlan) {
      destroyPlans();
      KORVA_THROW("cannot plan a real FFT of length " + std::to_string(n));
    }
  }

  ~FFT_MKL() override {
    std::lock_guard<std::mutex> lock(planMutex);
    destroyPlans();
  }

  bool forward(const float* in, uint32_t inCount, Complex* out, uint32_t outCount) const override {
    if (!in || !out || inCount < size || outCount < bins) return false;
    // The new-array execute never writes to its input in an r2c transform.
    fftwf_execute_dft_r2c(forwardPlan, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
    return true;
  }

  bool forward(const std::vector<float>& in, std::vector<Complex>& out) const override {
    out.resize(bins);
    return forward(in.data(), static_cast<uint32_t>(clampCount(in.size())), out.data(),
                   static_cast<uint32_t>(out.size()));
  }

  bool backward(const Complex* in, uint32_t inCount, float* out, uint32_t outCount) const override {
    if (!in || !out || inCount < bins || outCount < size) return false;
    // The transform destroys its input, so it runs on a copy: on the stack
    // for every length a model can have, so that this form allocates nothing
    // either.
    Complex onStack[kStackBins];
    std::vector<Complex> onHeap(bins > kStackBins ? bins : 0);
    Complex* copy = bins > kStackBins ? onHeap.data() : onStack;
    std::copy_n(in, bins, copy);
    return backwardDestroying(copy, bins, out, outCount);
  }

  bool backward(const std::vector<Complex>& in, std::vector<float>& out) const override {
    out.resize(size);
    return backward(in.data(), static_cast<uint32_t>(clampCount(in.size())), out.data(),
                    static_cast<uint32_t>(out.size()));
  }

  bool backwardDestroying(Complex* in, uint32_t inCount, float* out, uint32_t outCount) const override {
    if (!in || !out || inCount < bins || outCount < size) return false;
    fftwf_execute_dft_c2r(backwardPlan, reinterpret_cast<fftwf_complex*>(in), out);
    for (uint32_t i = 0; i < size; ++i) out[i] *= scale;  // FFTW leaves the inverse unscaled
    return true;
  }

 private:
  // A count above 32 bits still satisfies any length check.
  static size_t clampCount(size_t count) { return count > UINT32_MAX ? UINT32_MAX : count; }

  // Caller holds planMutex.
  void destroyPlans() {
    if (forwardPlan) fftwf_destroy_plan(forwardPlan);
    if (backwardPlan) fftwf_destroy_plan(backwardPlan);
    forwardPlan = nullptr;
    backwardPlan = nullptr;
  }

  // Bins of the longest frame a model may have (40 ms at 32 kHz).
  static constexpr uint32_t kStackBins = 1280 / 2 + 1;

  const uint32_t bins;
  const float scale;
  fftwf_plan forwardPlan = nullptr;
  fftwf_plan backwardPlan = nullptr;
};

}  // namespace

std::shared_ptr<FFT> createFFT(uint32_t n) {
  // FFTW takes the length as an int; a length of 0 has no transform.
  if (n == 0 || n > static_cast<uint32_t>(INT32_MAX)) {
    KORVA_THROW("invalid FFT length " + std::to_string(n));
  }
  return std::make_shared<FFT_MKL>(n);
}

}  // namespace UTILS
}  // namespace KORVA
