// Programs of calls over the nine exports on working models of every cleaner
// class: arbitrary and stale handles, wrong counts, null buffers, every rate
// and duration, non-finite samples, shut-down and restart in between, and
// registrations whose control files carry a line of settings from the input.
// Every answer must be one the exports document; float output of an accepted
// frame must be finite and within [-1, 1].

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "qel-sdk/qel-sdk.h"
#include "support/signals.h"
#include "support/model_catalog.h"
#include "support/weight_writer.h"

namespace {

const int kRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000, 0, 11025, -16000};
const int kDurations[] = {10, 20, 30, 40, 0, -10, 15, 32, 1000};
const char* const kNames[] = {"model0", "model1", "model2", "model3", "model4", "model5", "", nullptr, "nosuch"};

std::vector<std::string> catalogue;  // the models' names, as their files are named

struct Handle {
  void* address;
  int inCount;
  int outCount;
};

class Program {
 public:
  Program(const uint8_t* data, size_t size) : in(data, size) {}

  void run() {
    for (int step = 0; step < 48 && !in.empty(); ++step) {
      switch (in.below(10)) {
        case 0: expect(Qel_SDK_GlobalInit(in.below(8) == 0 ? nullptr : root().c_str()), {0, -3}); break;
        case 1: shutDown(); break;
        case 2: setModel(); break;
        case 3: createNoise(); break;
        case 4: createVoice(); break;
        case 5: expect(Qel_NC_CloseSession(handle().address), {0, 1, -3}); break;
        case 6: expect(Qel_VAD_CloseSession(handle().address), {0, 1, -3}); break;
        case 7: frameInt16(handle(), false); break;
        case 8: frameFloat(handle(), false); break;
        default: {
          const Handle h = handle();
          frameInt16(h, true);
          frameFloat(h, true);
        }
      }
    }
    Qel_SDK_GlobalDestroy();
  }

 private:
  static const std::string& root() { return qelfuzz::scratchDir(); }

  static void expect(long long answer, std::initializer_list<long long> allowed) {
    for (long long a : allowed) {
      if (answer == a) return;
    }
    qelfuzz::fail("an export gave an answer it does not document");
  }

  void shutDown() {
    expect(Qel_SDK_GlobalDestroy(), {0, -3});  // every handle is stale now
  }

  void setModel() {
    const uint32_t choice = in.below(static_cast<uint32_t>(catalogue.size()) + 3);
    const char* name = kNames[in.below(8)];  // never "nosuch"
    std::string control;
    if (choice < catalogue.size()) control = "WEIGHT models/" + catalogue[choice] + ".bin\n";
    if (in.byte() & 1) control += in.line() + "\n";
    qeltest::writeTextFile(root() + "/control.txt", control);
    const char* paths[] = {"control.txt", "no-such-control.txt", nullptr, "models"};
    const char* path = choice < catalogue.size() ? paths[0] : paths[choice - catalogue.size() + 1];
    expect(Qel_SDK_SetModel(path, name), {0, 2, -3});
  }

  void remember(void* address, int inRate, int outRate, int ms) {
    if (address == nullptr) return;
    handles.push_back({address, inRate * ms / 1000, outRate * ms / 1000});
  }

  void createNoise() {
    const int inRate = kRates[in.below(12)];
    const int outRate = kRates[in.below(12)];
    const int ms = kDurations[in.below(9)];
    remember(Qel_NC_CreateSession(inRate, outRate, ms, kNames[in.below(9)]), inRate, outRate, ms);
  }

  void createVoice() {
    const int rate = kRates[in.below(12)];
    const int ms = kDurations[in.below(9)];
    remember(Qel_VAD_CreateSession(rate, ms, kNames[in.below(9)]), rate, 1, ms);
  }

  // A handle from this program (live or stale), or one that never was.
  Handle handle() {
    static int notASession;
    const uint32_t choice = in.byte();
    if (choice < handles.size()) return handles[choice];
    switch (choice % 3) {
      case 0: return {nullptr, 160, 160};
      case 1: return {&notASession, 160, 160};
      default: return {reinterpret_cast<void*>(static_cast<uintptr_t>(in.u32()) | 1u), 160, 160};
    }
  }

  // The count of a call: the session's own, or a wrong one.
  int count(int own, bool exact) {
    if (exact) return own;
    switch (in.below(7)) {
      case 0: return own;
      case 1: return own + 1;
      case 2: return own - 1;
      case 3: return 0;
      case 4: return -1;
      case 5: return INT_MAX;
      default: return static_cast<int>(in.u32());
    }
  }

  // A buffer of exactly count samples (one when the count is not a size a
  // frame could have); null on request.
  template <typename T>
  T* buffer(std::vector<T>& storage, int n, bool null) {
    storage.assign(n > 0 && n <= (1 << 20) ? static_cast<size_t>(n) : 1, T{});
    return null ? nullptr : storage.data();
  }

  // The counts of a frame call and its two buffers, sized by the counts.
  template <typename T>
  struct Frame {
    int inCount;
    int outCount;
    T* input;
    T* output;
  };
  template <typename T>
  Frame<T> frame(const Handle& h, bool exact, std::vector<T>& inStorage, std::vector<T>& outStorage) {
    Frame<T> f{count(h.inCount, exact), count(h.outCount, exact), nullptr, nullptr};
    const uint8_t nulls = exact ? 0 : in.byte();
    f.input = buffer(inStorage, f.inCount, (nulls & 3) == 1);
    f.output = buffer(outStorage, f.outCount, (nulls & 12) == 4);
    return f;
  }

  void frameInt16(const Handle& h, bool exact) {
    const Frame<int16_t> f = frame(h, exact, in16, out16);
    const std::vector<float> signal = qeltest::testSignal(in16.size(), in.byte());
    for (size_t i = 0; i < in16.size(); ++i) in16[i] = static_cast<int16_t>(signal[i]);
    expect(Qel_NC_CleanAmbientNoiseInt16(h.address, f.input, f.inCount, f.output, f.outCount), {0, 1, 2, -3});
  }

  void frameFloat(const Handle& h, bool exact) {
    const Frame<float> f = frame(h, exact, inFloat, outFloat);
    fillSamples();
    const int answer = Qel_NC_CleanAmbientNoiseFloat(h.address, f.input, f.inCount, f.output, f.outCount);
    expect(answer, {0, 1, 2, -3});
    if (answer != 0) return;
    for (float v : outFloat) {
      if (!std::isfinite(v) || v < -1.0f || v > 1.0f) qelfuzz::fail("float output outside [-1, 1]");
    }
  }

  // A test signal with, on request, non-finite, huge or tiny samples, or
  // samples taken from the input.
  void fillSamples() {
    const std::vector<float> signal = qeltest::testSignal(inFloat.size(), in.byte());
    const uint32_t mode = in.below(6);
    for (size_t i = 0; i < inFloat.size(); ++i) {
      float v = signal[i] / 32768.0f;
      if (i % 7 == 3) {
        switch (mode) {
          case 1: v = std::numeric_limits<float>::quiet_NaN(); break;
          case 2: v = (i & 8) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity(); break;
          case 3: v = (i & 8) ? 1e30f : -3e38f; break;
          case 4: v = std::numeric_limits<float>::denorm_min(); break;
          case 5: v = in.f32(); break;
          default: break;
        }
      }
      inFloat[i] = v;
    }
  }

  qelfuzz::Input in;
  std::vector<Handle> handles;
  std::vector<int16_t> in16, out16;
  std::vector<float> inFloat, outFloat;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string dir = qelfuzz::scratchDir() + "/models";
  qelfuzz::makeDir(dir);
  for (const qeltest::CatalogModel& m : qeltest::everyCleaner()) {
    m.records.writer().write(dir + "/" + m.name + ".bin");
    catalogue.push_back(m.name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Program(data, size).run();
  return 0;
}
