#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "utils/non_copyable.h"

namespace KORVA {
namespace UTILS {

// Real FFT of one fixed length n. forward yields n/2+1 bins (unscaled);
// backward reads n/2+1 bins and yields n samples scaled by 1/n. The
// transforms change nothing in the object, so one FFT serves any number of
// threads at once, each on its own buffers.
class FFT : public NonCopyMovable {
 public:
  using Complex = std::complex<float>;

  explicit FFT(uint32_t n) : size(n) {}

  // Reads n samples, writes n/2+1 bins. False (and nothing written) when a
  // count is too small for the transform.
  virtual bool forward(const float* in, uint32_t inCount, Complex* out, uint32_t outCount) const = 0;
  // Resizes out to n/2+1 bins.
  virtual bool forward(const std::vector<float>& in, std::vector<Complex>& out) const = 0;
  // Reads n/2+1 bins (left unchanged), writes n samples.
  virtual bool backward(const Complex* in, uint32_t inCount, float* out, uint32_t outCount) const = 0;
  // Resizes out to n samples.
  virtual bool backward(const std::vector<Complex>& in, std::vector<float>& out) const = 0;
  // As backward, but overwrites the n/2+1 bins of in, which must be the
  // caller's own copy. The frame path's form: only a transform free to
  // destroy its input runs without scratch memory, so it never allocates.
  virtual bool backwardDestroying(Complex* in, uint32_t inCount, float* out, uint32_t outCount) const = 0;
  virtual ~FFT() = default;

  const uint32_t size;
};

// The only way to obtain an FFT. Throws KORVA_Exception for n = 0 or when
// the transform cannot be planned.
std::shared_ptr<FFT> createFFT(uint32_t n);

}  // namespace UTILS
}  // namespace KORVA
