#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <fftw3.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_model/spectral_gate.h"
#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/model_catalog.h"
#include "support/sdk_host.h"
#include "support/signals.h"
#include "support/temp_dir.h"
#include "utils/fft.h"

// A frame call allocates nothing and takes no lock, inside the library's
// dependencies too. The shim of tests/shim, preloaded into this program,
// counts every allocation entry point (operator new ends in one) and every
// lock a thread makes while its window is open; the window is open around
// every frame call, from a session's very first one: a real-time host makes
// that one on its audio thread too.

namespace {

// The shim's window and counters, found in the process at run time.
struct Shim {
  void (*begin)() = nullptr;
  void (*end)() = nullptr;
  int (*kinds)() = nullptr;
  const char* (*name)(int) = nullptr;
  long (*count)(int) = nullptr;
  void (*reset)() = nullptr;

  bool loaded() const { return begin && end && kinds && name && count && reset; }

  // The nonzero counters, as "name count" lines; empty when there are none.
  std::string report() const {
    std::ostringstream text;
    for (int k = 0; k < kinds(); ++k) {
      if (count(k) != 0) text << name(k) << " " << count(k) << "\n";
    }
    return text.str();
  }
};

template <typename F>
void find(F*& function, const char* symbol) {
  function = reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, symbol));
}

const Shim& shim() {
  static const Shim loaded = [] {
    Shim s;
    find(s.begin, "qel_shim_begin");
    find(s.end, "qel_shim_end");
    find(s.kinds, "qel_shim_kinds");
    find(s.name, "qel_shim_name");
    find(s.count, "qel_shim_count");
    find(s.reset, "qel_shim_reset");
    return s;
  }();
  return loaded;
}

// Stream and output rates: resampled both ways at 48 kHz, down to the model
// rate and up, none at the model's rate, and the extremes.
struct Rates {
  int in;
  int out;
};
const Rates kRates[] = {{48000, 48000}, {44100, 16000}, {16000, 16000}, {8000, 96000}};
const int kDurations[] = {10, 20, 30, 40};

// Longer than every history that the cleaners fill in their first seconds.
constexpr int kCountedMs = 5000;

// One session fed frames of 16-bit and float samples in turn, each call
// inside the window.
class FrameFeeder {
 public:
  FrameFeeder(void* session, Rates rates, int ms, uint32_t seed)
      : session(session),
        inFrame(static_cast<size_t>(rates.in * ms / 1000)),
        outFrame(static_cast<size_t>(rates.out * ms / 1000)),
        in16(inFrame),
        out16(outFrame),
        inFloat(inFrame),
        outFloat(outFrame),
        signal(qeltest::testSignal(inFrame * 50, seed)) {}

  // Feeds `ms` of audio; returns the first frame call that did not answer 0.
  int feed(int ms, int frameMs) {
    const int frames = ms / frameMs;
    for (int f = 0; f < frames; ++f, ++index) {
      // The signal repeats every 50 frames; every fifth stretch is silence.
      const size_t offset = (index % 50) * inFrame;
      const bool silent = (index / 50) % 5 == 4;
      for (size_t i = 0; i < inFrame; ++i) {
        const float v = silent ? 0.0f : signal[offset + i];
        in16[i] = static_cast<int16_t>(v);
        inFloat[i] = v / 32768.0f;
      }
      shim().begin();
      const int answer = index % 2 == 0
                             ? Qel_NC_CleanAmbientNoiseInt16(session, in16.data(), static_cast<int>(inFrame),
                                                             out16.data(), static_cast<int>(outFrame))
                             : Qel_NC_CleanAmbientNoiseFloat(session, inFloat.data(), static_cast<int>(inFrame),
                                                             outFloat.data(), static_cast<int>(outFrame));
      shim().end();
      if (answer != 0) return answer;
    }
    return 0;
  }

 private:
  void* session;
  size_t inFrame;
  size_t outFrame;
  std::vector<int16_t> in16;
  std::vector<int16_t> out16;
  std::vector<float> inFloat;
  std::vector<float> outFloat;
  std::vector<float> signal;
  size_t index = 0;
};

// Networks that need more room than the frame and their own input: at 8 kHz
// three preview frames make a normalised history longer than the 256-sample
// frame, and a hidden layer of each network is wider than its input. One for
// each kind of network: feed-forward, recurrent and gated.
std::vector<qeltest::CatalogModel> wideNetworks() {
  const auto narrow = [](qeltest::ModelFrame& frame) {
    frame.sampleRate = 8000;
    frame.frameLength = 256;
    frame.step = 128;
    frame.previewFrames = 3;
  };
  qeltest::HeadenModelSpec feedForward = qeltest::headenSpec(1);
  narrow(feedForward);
  feedForward.hidden = {600, 8};  // on 4 x 129 values
  qeltest::RecurrentModelSpec recurrent = qeltest::recurrentSpec(3);
  narrow(recurrent);
  recurrent.hidden = {450, 8};  // on 8 + 3 x 129 values
  qeltest::RecurrentModelSpec gated = qeltest::recurrentSpec(5);
  narrow(gated);
  gated.filtrEnd = 128;
  gated.featureWidth = gated.maskWidth = qeltest::compressedWidth(128, 2);
  gated.hidden = {8, 300, 8};  // on 8 + 3 x 64 values
  return {{"widecleaner1", qeltest::headenModel(feedForward)},
          {"widecleaner3", qeltest::recurrentModel(recurrent)},
          {"widecleaner5", qeltest::recurrentModel(gated)}};
}

// The library started with the demo model (its 768x512 layers large enough
// for a BLAS to reach for a shared work pool), a model of each noise
// generation with every optional step on, the wide networks above, and a
// generation-5 model whose state overflows again and again, so that the
// cleaner's restart runs too.
class RealTimeFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shim().loaded()) << "this test counts through tests/shim: run it with LD_PRELOAD set to "
                                    "libqel_realtime_shim.so, as ctest does";
    qeltest::OutputCapture quiet;
    ASSERT_EQ(Qel_SDK_GlobalInit(dir.path().c_str()), 0);
    qeldemo::gateWeights(qeldemo::SpectralGate{}).write(dir.file("demo-model.bin"));
    qeltest::writeControlFile(dir.file("demo-model.txt"), qeldemo::gateControl("demo-model.bin"));
    ASSERT_EQ(Qel_SDK_SetModel("demo-model.txt", "demo"), 0);
    models.push_back("demo");
    std::vector<qeltest::CatalogModel> cleaners = qeltest::everyCleaner();
    for (qeltest::CatalogModel& m : wideNetworks()) cleaners.push_back(std::move(m));
    for (const qeltest::CatalogModel& m : cleaners) {
      if (m.name == "cleanervad") continue;
      ASSERT_EQ(qeltest::registerModel(dir, m.name, m.records, qeltest::everyOption(m.name)), 0) << m.name;
      models.push_back(m.name);
    }
    qeltest::RecurrentModelSpec runaway = qeltest::recurrentSpec(5);
    runaway.weightScale = 5.0f;
    ASSERT_EQ(qeltest::registerModel(dir, "overflowing", qeltest::recurrentModel(runaway)), 0);
    models.push_back("overflowing");
  }

  void TearDown() override {
    qeltest::OutputCapture quiet;
    Qel_SDK_GlobalDestroy();
  }

  static void* open(Rates rates, int ms, const std::string& model) {
    qeltest::OutputCapture quiet;  // setting warnings
    return Qel_NC_CreateSession(rates.in, rates.out, ms, model.c_str());
  }

  static void close(void* session) {
    qeltest::OutputCapture quiet;
    Qel_NC_CloseSession(session);
  }

  qeltest::TempDir dir;
  std::vector<std::string> models;
};

}  // namespace

// The counter sees what it must: operator new, the aligned allocations
// (FFTW's among them), a mutex, a spin-lock and sched_yield.
TEST(RealTimeShim, SeesEveryKindOfAllocationAndLock) {
  ASSERT_TRUE(shim().loaded()) << "run with LD_PRELOAD set to libqel_realtime_shim.so";
  shim().reset();
  shim().begin();
  std::unique_ptr<int> object(new int(1));
  void* aligned = nullptr;
  const int alignedResult = posix_memalign(&aligned, 64, 100);
  float* fftwBuffer = fftwf_alloc_real(512);
  std::mutex mutex;
  { std::lock_guard<std::mutex> lock(mutex); }
  pthread_spinlock_t spin;
  pthread_spin_init(&spin, PTHREAD_PROCESS_PRIVATE);
  pthread_spin_lock(&spin);
  pthread_spin_unlock(&spin);
  sched_yield();
  shim().end();
  // Outside the window nothing counts.
  std::unique_ptr<int> uncounted(new int(2));
  fftwf_free(fftwBuffer);
  std::free(aligned);
  pthread_spin_destroy(&spin);
  ASSERT_EQ(alignedResult, 0);

  const std::string report = shim().report();
  for (const char* kind : {"malloc", "posix_memalign", "pthread_mutex_lock", "pthread_spin_lock", "sched_yield"}) {
    EXPECT_NE(report.find(kind), std::string::npos) << kind << " was not counted:\n" << report;
  }
  long total = 0;
  for (int k = 0; k < shim().kinds(); ++k) total += shim().count(k);
  // new, posix_memalign, FFTW's buffer (one aligned allocation or a malloc),
  // the mutex, the spin-lock and the yield: nothing outside the window.
  EXPECT_EQ(total, 6) << report;
}

// The inverse transform allocates nothing: planned to destroy its input, it
// needs no scratch memory, and it gets the cleaner's own copy to destroy.
TEST(RealTimeShim, TheFrameTransformsAllocateNothing) {
  ASSERT_TRUE(shim().loaded());
  for (uint32_t n : {80u, 480u, 512u, 1280u}) {
    std::shared_ptr<KORVA::UTILS::FFT> fft = KORVA::UTILS::createFFT(n);
    std::vector<float> samples = qeltest::testSignal(n);
    std::vector<KORVA::UTILS::FFT::Complex> spectrum(n / 2 + 1);
    std::vector<KORVA::UTILS::FFT::Complex> copy(n / 2 + 1);
    shim().reset();
    shim().begin();
    for (int k = 0; k < 10; ++k) {
      fft->forward(samples, spectrum);
      copy = spectrum;
      fft->backwardDestroying(copy.data(), n / 2 + 1, samples.data(), n);
      fft->backward(spectrum, samples);
    }
    shim().end();
    EXPECT_EQ(shim().report(), "") << "length " << n;
  }
}

TEST_F(RealTimeFrames, EveryModelRateAndDurationCleansWithoutAllocatingOrLocking) {
  for (const std::string& model : models) {
    for (const Rates& rates : kRates) {
      for (int ms : kDurations) {
        SCOPED_TRACE(model + " at " + std::to_string(rates.in) + " to " + std::to_string(rates.out) + " Hz, " +
                     std::to_string(ms) + " ms");
        void* session = open(rates, ms, model);
        ASSERT_NE(session, nullptr);
        FrameFeeder feeder(session, rates, ms, 3);
        shim().reset();
        ASSERT_EQ(feeder.feed(kCountedMs, ms), 0);
        EXPECT_EQ(shim().report(), "");
        close(session);
      }
    }
  }
}

// Threads that each drive their own session at once: a lock shared across
// the process would show here even where one thread alone never waits.
TEST_F(RealTimeFrames, ThreadsOnTheirOwnSessionsNeitherAllocateNorLock) {
  constexpr int kThreads = 8;
  const Rates rates{48000, 48000};
  std::vector<void*> sessions;
  for (int t = 0; t < kThreads; ++t) {
    // Half on the demo model, the rest on the catalogue's models in turn.
    const std::string& model = t % 2 == 0 ? models.front() : models[1 + static_cast<size_t>(t / 2) % (models.size() - 1)];
    sessions.push_back(open(rates, 10, model));
    ASSERT_NE(sessions.back(), nullptr) << model;
  }
  std::vector<std::unique_ptr<FrameFeeder>> feeders;
  for (int t = 0; t < kThreads; ++t) {
    feeders.push_back(std::make_unique<FrameFeeder>(sessions[static_cast<size_t>(t)], rates, 10, 5u + static_cast<uint32_t>(t)));
  }
  shim().reset();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (feeders[static_cast<size_t>(t)]->feed(kCountedMs, 10) != 0) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shim().report(), "");
  for (void* session : sessions) close(session);
}
