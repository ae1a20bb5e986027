#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qeldemo {

// Which 20 ms frames of the clean speech are voiced (within 20 dB of its
// loudest frame) and which lie in a pause (no frame above -50 dB of the
// loudest within 100 ms).
struct SpeechParts {
  size_t frameLength = 0;
  std::vector<bool> voiced;
  std::vector<bool> pause;
};
SpeechParts speechParts(const std::vector<float>& speech, int rate);

// Level in dB (full scale = 0 dB for a mean square of 1) of the frames marked
// in `which`, reading `signal` from sample `offset` on; frames that run past
// its end are left out.
double partLevelDb(const std::vector<float>& signal, const SpeechParts& parts, const std::vector<bool>& which,
                   size_t offset = 0);

// The delay (0 to maxLag samples) at which `delayed` best matches `reference`.
size_t findLag(const std::vector<float>& reference, const std::vector<float>& delayed, size_t maxLag);

// Scale-invariant signal-to-distortion ratio in dB of estimate[offset + t]
// against reference[t], over their common length.
double siSdr(const std::vector<float>& reference, const std::vector<float>& estimate, size_t offset = 0);

// What cleaning did to a noisy recording of known clean speech.
struct Report {
  int rate = 0;
  size_t lag = 0;  // of the cleaned recording behind the noisy one, samples
  double pauseNoisyDb = 0, pauseCleanedDb = 0;
  double voicedCleanDb = 0, voicedNoisyDb = 0, voicedCleanedDb = 0;
  double siSdrNoisy = 0, siSdrCleaned = 0;

  double pauseChangeDb() const { return pauseCleanedDb - pauseNoisyDb; }
  double voicedChangeDb() const { return voicedCleanedDb - voicedCleanDb; }
};
// All three at one rate; the cleaned recording may lag by up to 250 ms.
Report measure(const std::vector<float>& clean, const std::vector<float>& noisy, const std::vector<float>& cleaned,
               int rate);
std::string describe(const Report& report);

}  // namespace qeldemo
