#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "noise_canceller/noise_cleaner.h"
#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/model_catalog.h"
#include "support/process_memory.h"
#include "support/signals.h"
#include "support/temp_dir.h"

// Sessions of every cleaner class opened, fed minutes of audio and closed,
// over and over, with start-up and shut-down in between: the process's
// resident memory ends where it started, and (in the AddressSanitizer build)
// LeakSanitizer finds nothing at exit.

namespace {

// Seconds of audio per session and round; each round feeds a session of
// every class. The optimised build runs through 100 minutes of audio, the
// sanitizer build through a third of it, each in about 20 s here. The
// Windows build runs under Wine, where the processor may be emulated (about
// 30 times slower): 6 minutes.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kSeconds = 20;
#elif defined(_WIN32)
constexpr size_t kSeconds = 3;
#else
constexpr size_t kSeconds = 60;
#endif
constexpr int kRounds = 20;
constexpr uint64_t kAllowedGrowth = 2 * 1024 * 1024;

// Streams at the model's rate and across rates, by name and by rate.
struct SoakStream {
  int inRate;
  int outRate;
  int ms;
};
const SoakStream kStreams[] = {{16000, 16000, 10}, {48000, 16000, 20}, {16000, 44100, 40}};

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const qeltest::CatalogModel& m : qeltest::everyCleaner()) {
      controls.push_back({m.name, qeltest::writeModelFiles(dir, m.name, m.records)});
    }
  }

  // One start-up, registration of every model, a session of each class fed
  // `seconds` of audio and closed, and the shut-down.
  void round(int index, size_t seconds) {
    qeltest::OutputCapture quiet;
    ASSERT_EQ(Qel_SDK_GlobalInit(dir.path().c_str()), 0);
    for (const auto& [name, control] : controls) ASSERT_EQ(Qel_SDK_SetModel(control.c_str(), name.c_str()), 0);
    for (const auto& [name, control] : controls) {
      const SoakStream& s = kStreams[static_cast<size_t>(index) % 3];
      if (name == "cleanervad") {
        voiceRound(name, seconds);
        continue;
      }
      void* session = Qel_NC_CreateSession(s.inRate, s.outRate, s.ms, name.c_str());
      ASSERT_NE(session, nullptr) << name;
      feed(session, s, seconds, index);
      ASSERT_EQ(Qel_NC_CloseSession(session), 0);
    }
    ASSERT_EQ(Qel_SDK_GlobalDestroy(), 0);
  }

  // The audio is made frame by frame, so that the test itself holds no
  // minutes of samples; even rounds pass 16-bit frames, odd ones floats.
  static void feed(void* session, const SoakStream& s, size_t seconds, int index) {
    const size_t inFrame = static_cast<size_t>(s.inRate * s.ms / 1000);
    const size_t outFrame = static_cast<size_t>(s.outRate * s.ms / 1000);
    std::vector<int16_t> in16(inFrame), out16(outFrame);
    std::vector<float> inFloat(inFrame), outFloat(outFrame);
    const size_t frames = seconds * 1000 / static_cast<size_t>(s.ms);
    for (size_t f = 0; f < frames; ++f) {
      const std::vector<float> audio = qeltest::testSignal(inFrame, static_cast<uint32_t>(index) + 1, f * inFrame);
      int answer;
      if (index % 2 == 0) {
        for (size_t i = 0; i < inFrame; ++i) in16[i] = static_cast<int16_t>(audio[i]);
        answer = Qel_NC_CleanAmbientNoiseInt16(session, in16.data(), static_cast<int>(inFrame), out16.data(),
                                               static_cast<int>(outFrame));
      } else {
        for (size_t i = 0; i < inFrame; ++i) inFloat[i] = audio[i] / 32768.0f;
        answer = Qel_NC_CleanAmbientNoiseFloat(session, inFloat.data(), static_cast<int>(inFrame), outFloat.data(),
                                               static_cast<int>(outFrame));
      }
      ASSERT_EQ(answer, 0) << "frame " << f;
    }
  }

  // Voice-activity sessions take no frame call: the session is opened and
  // closed, and a cleaner of its model scores the audio.
  void voiceRound(const std::string& name, size_t seconds) {
    void* session = Qel_VAD_CreateSession(16000, 10, name.c_str());
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(Qel_VAD_CloseSession(session), 0);
    auto cleaner = KORVA::NOISE_CANCELLER::NoiseCleaner::create(16000, 10, name.c_str(), 2);
    std::vector<float> chunk;
    for (size_t f = 0; f < seconds * 100; ++f) {
      chunk = qeltest::testSignal(160, 3, f * 160);
      cleaner->clean(chunk);
    }
  }

  qeltest::TempDir dir;
  std::vector<std::pair<std::string, std::string>> controls;
};

}  // namespace

TEST_F(Soak, MemoryStaysFlatOverRoundsOfSessions) {
  round(0, kSeconds);  // the first use of the allocator, the transforms and the test buffers
  const std::optional<uint64_t> start = qeltest::residentBytes();
  for (int r = 1; r <= kRounds && !HasFatalFailure(); ++r) round(r, kSeconds);
  const std::optional<uint64_t> end = qeltest::residentBytes();
  if (!start || !end || qeltest::underAddressSanitizer()) return;  // LeakSanitizer speaks at exit
  RecordProperty("resident_start_kib", std::to_string(*start / 1024));
  RecordProperty("resident_end_kib", std::to_string(*end / 1024));
  EXPECT_LE(*end, *start + kAllowedGrowth) << "resident memory grew from " << *start << " to " << *end << " bytes";
}
