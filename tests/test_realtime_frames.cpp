#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fftw3.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/model_catalog.h"
#include "support/realtime_shim.h"
#include "support/sdk_host.h"
#include "support/shimmed_library.h"
#include "support/signals.h"
#include "support/temp_dir.h"
#include "utils/fft.h"

// A frame call that cleans its frame allocates and frees nothing, takes no
// lock and opens, reads or writes no file, inside the library's dependencies
// too. The shim of tests/shim, preloaded into this program, counts every
// allocation entry point (operator new ends in one), every free, every lock
// and every file call a thread makes while its window is open; the window is
// open around every frame call, from a session's very first one: a real-time
// host makes that one on its audio thread too. Standard output and error are
// captured around the frames as well, for text that reaches a stream's buffer
// without any call the shim sees.

namespace {

using qeltest::shim;

// The block, kept from the optimiser, which may drop an allocation that is
// freed unused.
template <typename T>
T* used(T* block) {
  asm volatile("" : : "r"(block) : "memory");
  return block;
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

// The library started with the demo model (its 768x512 layers large enough
// for a BLAS to reach for a shared work pool), a model of each noise
// generation with every optional step on, the catalogue's wide networks, and a
// generation-5 model whose state overflows again and again, so that the
// cleaner's restart runs too.
class RealTimeFrames : public qeltest::ShimmedLibrary {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ShimmedLibrary::SetUp());
    ASSERT_NO_FATAL_FAILURE(registerDemoModel());
    models.push_back("demo");
    std::vector<qeltest::CatalogModel> cleaners = qeltest::everyCleaner();
    for (qeltest::CatalogModel& m : qeltest::wideNetworks()) cleaners.push_back(std::move(m));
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

  static void* open(Rates rates, int ms, const std::string& model) {
    qeltest::OutputCapture quiet;  // setting warnings
    return Qel_NC_CreateSession(rates.in, rates.out, ms, model.c_str());
  }

  static void close(void* session) {
    qeltest::OutputCapture quiet;
    Qel_NC_CloseSession(session);
  }

  std::vector<std::string> models;
};

}  // namespace

// The counter sees what it must: operator new, the aligned allocations
// (FFTW's among them), the frees (operator delete's and FFTW's among them),
// a mutex, a spin-lock and sched_yield.
TEST(RealTimeShim, SeesEveryKindOfAllocationFreeAndLock) {
  ASSERT_TRUE(shim().loaded()) << qeltest::kShimMissing;
  // glibc keeps cfree for old programs only; the shim's stands in for it.
  const auto cfree = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "cfree"));
  ASSERT_NE(cfree, nullptr);
  void* oldBlock = std::malloc(16);
  shim().reset();
  shim().begin();
  delete used(new int(1));
  void* aligned = nullptr;
  const int alignedResult = posix_memalign(&aligned, 64, 100);
  std::free(used(aligned));
  fftwf_free(used(fftwf_alloc_real(512)));
  cfree(oldBlock);
  std::free(nullptr);  // frees nothing: not counted
  std::mutex mutex;
  { std::lock_guard<std::mutex> lock(mutex); }
  pthread_spinlock_t spin;
  pthread_spin_init(&spin, PTHREAD_PROCESS_PRIVATE);
  pthread_spin_lock(&spin);
  pthread_spin_unlock(&spin);
  sched_yield();
  shim().end();
  // Outside the window nothing counts.
  std::free(used(std::malloc(16)));
  pthread_spin_destroy(&spin);
  ASSERT_EQ(alignedResult, 0);

  const std::string report = shim().report();
  for (const char* kind :
       {"malloc", "posix_memalign", "free", "cfree", "pthread_mutex_lock", "pthread_spin_lock", "sched_yield"}) {
    EXPECT_NE(report.find(kind), std::string::npos) << kind << " was not counted:\n" << report;
  }
  EXPECT_EQ(shim().countOf("free"), 3) << report;
  long total = 0;
  for (int k = 0; k < shim().kinds(); ++k) total += shim().count(k);
  // new, posix_memalign and FFTW's buffer (one aligned allocation or a
  // malloc), their three frees, cfree, the mutex, the spin-lock and the
  // yield: nothing outside the window.
  EXPECT_EQ(total, 10) << report;
}

// It weighs the blocks that windows leave allocated as requested, whatever
// the call that made or resized them, and forgets a block once it is freed,
// inside a window or not.
TEST(RealTimeShim, WeighsTheBlocksThatAWindowKeeps) {
  ASSERT_TRUE(shim().loaded()) << qeltest::kShimMissing;
  shim().reset();
  shim().begin();
  void* grown = used(std::realloc(used(std::malloc(100)), 300));
  std::free(used(std::malloc(50)));
  void* zeroed = used(std::calloc(3, 10));
  int* ints = used(new int[7]);
  void* aligned = used(std::aligned_alloc(64, 128));
  shim().end();
  void* outside = used(std::malloc(1000));
  EXPECT_EQ(shim().liveBytes(), 300 + 30 + 7 * 4 + 128);
  std::free(aligned);
  std::free(outside);
  EXPECT_EQ(shim().liveBytes(), 300 + 30 + 7 * 4);
  shim().begin();
  grown = used(std::realloc(grown, 20));
  delete[] ints;
  shim().end();
  EXPECT_EQ(shim().liveBytes(), 20 + 30);
  std::free(grown);
  std::free(zeroed);
  EXPECT_EQ(shim().liveBytes(), 0);
}

// It sees a file opened, read or written, through the system calls that the
// C++ file streams make and through the C streams' entry points.
TEST(RealTimeShim, SeesEveryWayToOpenReadOrWriteAFile) {
  ASSERT_TRUE(shim().loaded()) << qeltest::kShimMissing;
  qeltest::TempDir dir;
  const std::string path = dir.file("lines.txt");
  { std::ofstream(path) << "first line\nsecond line\n"; }
  const int fd = ::open(path.c_str(), O_RDWR);
  std::FILE* file = std::fopen(path.c_str(), "r+");
  std::ifstream reader(path);
  std::ofstream writer(dir.file("written.txt"));
  ASSERT_TRUE(fd >= 0 && file && reader && writer);
  char buffer[8];
  iovec vector{buffer, sizeof buffer};
  // Results kept, so that the compiler does not turn a C stream call into
  // another one.
  volatile int result = 0;

  struct Case {
    const char* counted;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"open", [&] { ::close(::open(path.c_str(), O_RDONLY)); }},
      {"openat", [&] { ::close(::openat(AT_FDCWD, path.c_str(), O_RDONLY)); }},
      {"fopen", [&] { std::fclose(std::fopen(path.c_str(), "r")); }},
      {"fopen64", [&] { std::ifstream opened(path); }},
      {"read", [&] { ::read(fd, buffer, sizeof buffer); }},
      {"pread", [&] { ::pread(fd, buffer, sizeof buffer, 0); }},
      {"readv", [&] { ::readv(fd, &vector, 1); }},
      {"fread", [&] { std::fread(buffer, 1, sizeof buffer, file); }},
      {"fgets", [&] { std::fgets(buffer, sizeof buffer, file); }},
      {"getc", [&] { std::getc(file); }},
      {"read", [&] { reader.read(buffer, sizeof buffer); }},
      {"write", [&] { ::write(fd, "x", 1); }},
      {"pwrite", [&] { ::pwrite(fd, "x", 1, 0); }},
      {"writev", [&] { ::writev(fd, &vector, 1); }},
      {"fwrite", [&] { std::fwrite("x", 1, 1, file); }},
      {"fputs", [&] { result = std::fputs("x", file); }},
      {"putc", [&] { result = std::putc('x', file); }},
      {"fprintf", [&] { result = std::fprintf(file, "%d", 1); }},
      {"write", [&] { writer << "text" << std::flush; }},
  };
  for (const Case& c : cases) {
    shim().reset();
    shim().begin();
    c.call();
    shim().end();
    EXPECT_GE(shim().countOf(c.counted), 1) << "case " << &c - cases << ", " << c.counted << " was not counted:\n"
                                            << shim().report();
  }
  std::fclose(file);
  ::close(fd);
}

// Text left in std::cout without a flush, as a frame call might leave it, is
// caught twice: std::cout, kept in step with the C streams, hands it on to
// them at once, which the shim counts; and a capture of the standard streams
// flushes them and holds it.
TEST(RealTimeShim, SeesTextLeftUnflushedInStandardOutput) {
  ASSERT_TRUE(shim().loaded()) << qeltest::kShimMissing;
  qeltest::OutputCapture capture;
  shim().reset();
  shim().begin();
  std::cout << "unflushed " << 1;
  shim().end();
  const std::string report = shim().report();
  EXPECT_EQ(capture.out(), "unflushed 1");
  EXPECT_NE(report, "");
  EXPECT_EQ(shim().countOf("write"), 0) << "no text left the stream's buffer yet:\n" << report;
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

TEST_F(RealTimeFrames, EveryModelRateAndDurationCleansWithoutAllocatingLockingOrFileCalls) {
  for (const std::string& model : models) {
    for (const Rates& rates : kRates) {
      for (int ms : kDurations) {
        SCOPED_TRACE(model + " at " + std::to_string(rates.in) + " to " + std::to_string(rates.out) + " Hz, " +
                     std::to_string(ms) + " ms");
        void* session = open(rates, ms, model);
        ASSERT_NE(session, nullptr);
        FrameFeeder feeder(session, rates, ms, 3);
        shim().reset();
        qeltest::OutputCapture text;
        const int answer = feeder.feed(kCountedMs, ms);
        text.stop();
        ASSERT_EQ(answer, 0);
        EXPECT_EQ(shim().report(), "");
        EXPECT_EQ(text.out() + text.err(), "");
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
    const std::string& model =
        t % 2 == 0 ? models.front() : models[1 + static_cast<size_t>(t / 2) % (models.size() - 1)];
    sessions.push_back(open(rates, 10, model));
    ASSERT_NE(sessions.back(), nullptr) << model;
  }
  std::vector<std::unique_ptr<FrameFeeder>> feeders;
  for (int t = 0; t < kThreads; ++t) {
    feeders.push_back(
        std::make_unique<FrameFeeder>(sessions[static_cast<size_t>(t)], rates, 10, 5u + static_cast<uint32_t>(t)));
  }
  shim().reset();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  qeltest::OutputCapture text;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (feeders[static_cast<size_t>(t)]->feed(kCountedMs, 10) != 0) ++failures;
    });
  }
  for (std::thread& thread : threads) thread.join();
  text.stop();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shim().report(), "");
  EXPECT_EQ(text.out() + text.err(), "");
  for (void* session : sessions) close(session);
}
