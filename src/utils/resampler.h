#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KORVA {
namespace UTILS {

// Converts fixed-size frames from one rate to another: every call turns an
// inSize-sample frame into an outSize-sample frame. The converter's start-up
// delay shows once, as leading zeros of the first frame. A frame of inSize
// samples allocates nothing, as long as the output has room for outSize.
class Resampler {
 public:
  // Throws KORVA_Exception when a size is 0.
  Resampler(uint32_t inSize, uint32_t outSize);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Replaces output by the converted frame; returns the number of samples
  // that the converter delivered during this call (the output's size when
  // the factor is 1).
  int32_t process(const std::vector<float>& input, std::vector<float>& output);

 private:
  // The samples a frame of inCount samples converts to.
  size_t outputCount(size_t inCount) const;

  void* handle = nullptr;
  double factor;
  uint32_t spare = 1024;
  uint32_t pending = 0;
  bool first = true;
  std::vector<float> buffer;
};

}  // namespace UTILS
}  // namespace KORVA
