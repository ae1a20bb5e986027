/*
 * Builds a model's analysis windows and its FFT object once and keeps them in the model's settings
 * map under fixed names, so later calls get back the stored object. A lookup that finds nothing of
 * the wanted type falls through to adding. If that add fails, the name is already taken by another
 * type, and construction is refused.
 */
#include "noise_canceller/gen_cache.h"

#include <string>

#include "utils/frame_utils.h"
#include "utils/korva_exception.h"

namespace KORVA {
namespace NOISE_CANCELLER {

namespace {

// Any kind other than Hamming or Triangle ends at the final return and gets the Vorbis name.
const char* windowName(WindowKind kind) {
  switch (kind) {
    case WindowKind::Hamming:
      return "GEN_HammingWindow";
    case WindowKind::Triangle:
      return "GEN_TriangleWindow";
    case WindowKind::Vorbis:
      break;
  }
  return "GEN_VorbisWindow";
}

[[noreturn]] void refuseClash(const std::string& name) {
  KORVA_THROW("model setting " + name + " clashes with a derived object of the same name");
}

}  // namespace

std::shared_ptr<std::vector<float>> cachedWindow(CONTAINERS::AnyMap& settings, WindowKind kind, uint32_t length) {
  const std::string name = windowName(kind);
  // A cached window is returned as it was first built, so the length argument only matters for the
  // first cleaner of a model.
  if (auto window = settings.get<std::vector<float>>(name)) return window;
  auto window = settings.add(name, std::vector<float>(length, 0.0f));
  if (!window) refuseClash(name);
  window->resize(length);
  switch (kind) {
    case WindowKind::Hamming:
      UTILS::hammingWindow(*window);
      break;
    case WindowKind::Triangle:
      UTILS::triangleWindow(length, window->data());
      break;
    case WindowKind::Vorbis:
      UTILS::vorbisWindow(length, window->data());
      break;
  }
  return window;
}

std::shared_ptr<UTILS::FFT> cachedFFT(CONTAINERS::AnyMap& settings, uint32_t length) {
  const std::string name = "GEN_FFTCalculator";
  // The map stores the shared_ptr itself, so a hit hands out a copy of that pointer and every
  // cleaner uses one FFT object.
  if (auto fft = settings.get<std::shared_ptr<UTILS::FFT>>(name)) return *fft;
  auto fft = settings.add(name, UTILS::createFFT(length));
  if (!fft) refuseClash(name);
  return *fft;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
