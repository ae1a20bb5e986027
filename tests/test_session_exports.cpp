#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qel-sdk/instance.h"
#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/export_call.h"
#include "support/model_builder.h"
#include "support/sdk_host.h"
#include "support/signals.h"
#include "support/temp_dir.h"

using qeltest::callExport;
using qeltest::ExportOutcome;
using qeltest::flushedLine;

namespace {

const int kAcceptedRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};
const int kRefusedRates[] = {0, -16000, 11025, 22050, 16001, 44000, 192000};

const std::string kRateRefusal = "Unsupported Sampling rates!\n";
const std::string kWrongSession = "The Session pointer is wrong insert existing session pointer\n";

std::string durationRefusal() {
  return qeltest::korvaText("src/qel-sdk/session.cpp", 58, "QelSessionT", "RESAMPLER WORKS WITH WRONG FRAMEDURATION ") +
         "\n";
}

std::string closeRefusal() {
  return qeltest::korvaText("src/qel-sdk/qel-sdk.cpp", 37, "closeSession",
                            "Trying to close a non-existant session or session of incompatible type") +
         "\n";
}

std::string int16SizeText(int in, int out) {
  return "ERROR input dataSize or output dataSize or pointers of inputData output Data is wrong\n input size must be " +
         std::to_string(in) + "\n output size must be " + std::to_string(out) + "\n";
}

std::string floatSizeText(int in, int out) {
  return "ERROR input dataSize or output dataSize is wrong \n input size must be " + std::to_string(in) +
         "\n output size must be " + std::to_string(out) + "\n";
}

long long handleOf(void* session) { return static_cast<long long>(reinterpret_cast<intptr_t>(session)); }

// One frame of silence through either frame export, with room for the
// output; the answer only.
struct FrameCall {
  const char* label;
  std::function<long long(void*)> call;
};

std::vector<FrameCall> frameCalls(int inCount, int outCount) {
  return {
      {"int16",
       [=](void* s) {
         std::vector<int16_t> in(inCount > 0 ? inCount : 1), out(outCount > 0 ? outCount : 1);
         return Qel_NC_CleanAmbientNoiseInt16(s, in.data(), inCount, out.data(), outCount);
       }},
      {"float",
       [=](void* s) {
         std::vector<float> in(inCount > 0 ? inCount : 1), out(outCount > 0 ? outCount : 1);
         return Qel_NC_CleanAmbientNoiseFloat(s, in.data(), inCount, out.data(), outCount);
       }},
  };
}

// A started library with one noise model "noise" (generation 3, 16 kHz,
// 32 ms frames).
class SessionExports : public ::testing::Test {
 protected:
  void SetUp() override {
    qeltest::shutDownQuietly();
    startUp();
  }
  void TearDown() override { qeltest::shutDownQuietly(); }

  void startUp() {
    ASSERT_EQ(callExport([&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }).result, 0);
    ASSERT_EQ(qeltest::registerModel(dir, "noise", qeltest::recurrentModel({})), 0);
  }

  // Creates quietly; the handle or null.
  void* createNC(int inRate, int outRate, int ms, const char* model = "noise") {
    return reinterpret_cast<void*>(
        callExport([&] { return handleOf(Qel_NC_CreateSession(inRate, outRate, ms, model)); }).result);
  }
  void* createVAD(int rate, int ms, const char* model) {
    return reinterpret_cast<void*>(callExport([&] { return handleOf(Qel_VAD_CreateSession(rate, ms, model)); }).result);
  }

  size_t sessionCount() { return Instance(0)->sessions.size(); }

  qeltest::TempDir dir;
};

void expectOutcome(const ExportOutcome& got, long long result, const std::string& err, const std::string& label) {
  EXPECT_EQ(got.result, result) << label;
  EXPECT_EQ(got.out, "") << label;
  EXPECT_EQ(got.err, err) << label;
}

}  // namespace

// The rates are checked before anything else, so the refusal is the same
// with and without an instance, and only the first bad rate is reported.
TEST_F(SessionExports, RatesAreCheckedBeforeEverythingElse) {
  for (bool started : {false, true}) {
    if (!started) qeltest::shutDownQuietly();
    if (started) startUp();
    for (int rate : kRefusedRates) {
      const std::string label = (started ? "started, rate " : "not started, rate ") + std::to_string(rate);
      expectOutcome(callExport([&] { return handleOf(Qel_NC_CreateSession(rate, 16000, 10, "noise")); }), 0,
                    kRateRefusal, label + " in");
      expectOutcome(callExport([&] { return handleOf(Qel_NC_CreateSession(16000, rate, 10, "noise")); }), 0,
                    kRateRefusal, label + " out");
      expectOutcome(callExport([&] { return handleOf(Qel_NC_CreateSession(rate, 11025, 10, "noise")); }), 0,
                    kRateRefusal, label + " both");
      expectOutcome(callExport([&] { return handleOf(Qel_VAD_CreateSession(rate, 10, "noise")); }), 0,
                    kRateRefusal, label + " vad");
    }
  }
  EXPECT_EQ(sessionCount(), 0u);

  // Every accepted rate, in and out; the voice-activity creator names the
  // noise model, which the factory takes whatever the kind asked for.
  for (int rate : kAcceptedRates) {
    const std::string label = "rate " + std::to_string(rate);
    for (void* session : {createNC(rate, 16000, 10), createNC(16000, rate, 10), createVAD(rate, 10, "noise")}) {
      ASSERT_NE(session, nullptr) << label;
      expectOutcome(callExport([&] { return Qel_NC_CloseSession(session); }), 0, "", label);
    }
  }
  EXPECT_EQ(sessionCount(), 0u);
}

// On a model of 30 ms frames the cleaner works with every session duration
// of its delay table, so the session's own check decides.
TEST_F(SessionExports, OnlyTenTwentyThirtyAndFortyMillisecondsAreAccepted) {
  qeltest::RecurrentModelSpec spec;
  spec.frameLength = 480;
  spec.step = 240;
  ASSERT_EQ(qeltest::registerModel(dir, "noise30", qeltest::recurrentModel(spec)), 0);
  for (int ms : {10, 20, 30, 40}) {
    void* session = createNC(48000, 44100, ms, "noise30");
    ASSERT_NE(session, nullptr) << ms;
    for (const FrameCall& f : frameCalls(48 * ms, 441 * ms / 10)) {
      EXPECT_EQ(callExport([&] { return f.call(session); }).result, 0) << ms << " " << f.label;
    }
  }
  EXPECT_EQ(sessionCount(), 4u);
  // 15 and 32 ms are refused after the cleaner was built, 0 and below
  // before anything is built.
  for (int ms : {15, 32, 0, -10}) {
    expectOutcome(callExport([&] { return handleOf(Qel_NC_CreateSession(48000, 44100, ms, "noise30")); }), 0,
                  durationRefusal(), "nc " + std::to_string(ms));
    expectOutcome(callExport([&] { return handleOf(Qel_VAD_CreateSession(16000, ms, "noise30")); }), 0,
                  durationRefusal(), "vad " + std::to_string(ms));
  }
  EXPECT_EQ(sessionCount(), 4u);
}

// 44100 Hz in and 48000 Hz out at 10 ms: 441 samples in, 480 out; any other
// count or a null buffer is refused with both sizes, writes nothing and
// leaves the stream as it was.
TEST_F(SessionExports, FrameSizesAndBuffersAreChecked) {
  void* session = createNC(44100, 48000, 10);
  ASSERT_NE(session, nullptr);
  int16_t in16[442] = {};
  int16_t out16[481];
  float inF[442] = {};
  float outF[481];
  struct Case {
    const char* label;
    bool nullIn;
    int inCount;
    bool nullOut;
    int outCount;
  };
  const Case cases[] = {
      {"one in short", false, 440, false, 480},  {"one in over", false, 442, false, 480},
      {"one out short", false, 441, false, 479}, {"one out over", false, 441, false, 481},
      {"zero counts", false, 0, false, 0},       {"negative in", false, -441, false, 480},
      {"swapped", false, 480, false, 441},       {"null in", true, 441, false, 480},
      {"null out", false, 441, true, 480},
  };
  for (const Case& c : cases) {
    std::fill(std::begin(out16), std::end(out16), int16_t(7));
    std::fill(std::begin(outF), std::end(outF), 7.0f);
    expectOutcome(callExport([&] {
                    return Qel_NC_CleanAmbientNoiseInt16(session, c.nullIn ? nullptr : in16, c.inCount,
                                                         c.nullOut ? nullptr : out16, c.outCount);
                  }),
                  1, int16SizeText(441, 480), std::string("int16 ") + c.label);
    expectOutcome(callExport([&] {
                    return Qel_NC_CleanAmbientNoiseFloat(session, c.nullIn ? nullptr : inF, c.inCount,
                                                         c.nullOut ? nullptr : outF, c.outCount);
                  }),
                  1, floatSizeText(441, 480), std::string("float ") + c.label);
    for (int16_t v : out16) ASSERT_EQ(v, 7) << c.label;
    for (float v : outF) ASSERT_EQ(v, 7.0f) << c.label;
  }

  // The refusals above changed nothing: the same stream through a fresh
  // session gives the same output.
  void* fresh = createNC(44100, 48000, 10);
  const std::vector<float> signal = qeltest::testSignal(441 * 12, 3);
  std::vector<float> input(signal.size());
  for (size_t i = 0; i < signal.size(); ++i) input[i] = signal[i] / 32768.0f;
  qeltest::OutputCapture capture;
  const std::vector<float> afterRefusals = qeltest::streamFloat(session, input, 441, 480);
  const std::vector<float> untouched = qeltest::streamFloat(fresh, input, 441, 480);
  capture.stop();
  EXPECT_EQ(capture.out() + capture.err(), "");
  EXPECT_EQ(afterRefusals, untouched);
}

TEST_F(SessionExports, HandlesThatAreNoLiveNoiseSession) {
  void* live = createNC(16000, 16000, 10);
  ASSERT_NE(live, nullptr);
  int onStack = 0;
  void* closed = createNC(16000, 16000, 10);
  ASSERT_EQ(callExport([&] { return Qel_NC_CloseSession(closed); }).result, 0);

  const std::pair<const char*, void*> dead[] = {{"null", nullptr}, {"stack address", &onStack}, {"closed", closed}};
  for (const auto& [label, handle] : dead) {
    for (const FrameCall& f : frameCalls(160, 160)) {
      expectOutcome(callExport([&] { return f.call(handle); }), 2, kWrongSession, std::string(label) + " " + f.label);
    }
    expectOutcome(callExport([&] { return Qel_NC_CloseSession(handle); }), -3, closeRefusal(),
                  std::string(label) + " nc close");
    expectOutcome(callExport([&] { return Qel_VAD_CloseSession(handle); }), -3, closeRefusal(),
                  std::string(label) + " vad close");
  }

  // The wrong close leaves the session alive.
  expectOutcome(callExport([&] { return Qel_VAD_CloseSession(live); }), -3, closeRefusal(), "vad close of nc");
  for (const FrameCall& f : frameCalls(160, 160)) EXPECT_EQ(callExport([&] { return f.call(live); }).result, 0);

  // After shut-down no instance; after a new start-up the old handle is not
  // in the new list.
  qeltest::shutDownQuietly();
  for (const FrameCall& f : frameCalls(160, 160)) {
    expectOutcome(callExport([&] { return f.call(live); }), -3, qeltest::noInstanceText(),
                  std::string("shut down ") + f.label);
  }
  expectOutcome(callExport([&] { return Qel_NC_CloseSession(live); }), -3, qeltest::noInstanceText(),
                "shut down close");
  startUp();
  for (const FrameCall& f : frameCalls(160, 160)) {
    expectOutcome(callExport([&] { return f.call(live); }), 2, kWrongSession, std::string("restarted ") + f.label);
  }
  expectOutcome(callExport([&] { return Qel_NC_CloseSession(live); }), -3, closeRefusal(), "restarted close");
}

// A voice-activity session on a noise model has the model's kind, 1, and an
// output frame of 0: frames pass and write nothing; only the noise close
// closes it.
TEST_F(SessionExports, VoiceSessionOnNoiseModelWritesNothing) {
  void* session = createVAD(16000, 10, "noise");
  ASSERT_NE(session, nullptr);
  expectOutcome(callExport([&] { return Qel_VAD_CloseSession(session); }), -3, closeRefusal(), "vad close");

  std::vector<int16_t> in16(160, 1000), out16(160, 7);
  std::vector<float> inF(160, 0.1f), outF(160, 7.0f);
  for (int frame = 0; frame < 10; ++frame) {
    expectOutcome(callExport([&] { return Qel_NC_CleanAmbientNoiseInt16(session, in16.data(), 160, out16.data(), 0); }),
                  0, "", "int16");
    expectOutcome(callExport([&] { return Qel_NC_CleanAmbientNoiseFloat(session, inF.data(), 160, outF.data(), 0); }),
                  0, "", "float");
  }
  EXPECT_EQ(out16, std::vector<int16_t>(160, 7));
  EXPECT_EQ(outF, std::vector<float>(160, 7.0f));
  expectOutcome(callExport([&] { return Qel_NC_CleanAmbientNoiseInt16(session, in16.data(), 160, out16.data(), 160); }),
                1, int16SizeText(160, 0), "outCount 160");

  expectOutcome(callExport([&] { return Qel_NC_CloseSession(session); }), 0, "", "nc close");
  expectOutcome(callExport([&] { return Qel_NC_CloseSession(session); }), -3, closeRefusal(), "second close");
}

// A voice-activity model: whichever creator opens the session, its kind is
// 2, so both frame exports refuse it and only the voice-activity close closes
// it.
TEST_F(SessionExports, VoiceActivitySessionsAreRefusedByTheFrameExports) {
  ASSERT_EQ(qeltest::registerModel(dir, "voice", qeltest::voiceModel({})), 0);
  void* byKind = createVAD(16000, 10, nullptr);
  ASSERT_NE(byKind, nullptr);
  void* byName = createNC(16000, 16000, 10, "voice");
  ASSERT_NE(byName, nullptr);

  for (void* session : {byKind, byName}) {
    for (const FrameCall& f : frameCalls(160, 160)) {
      expectOutcome(callExport([&] { return f.call(session); }), 2, kWrongSession, f.label);
    }
    for (const FrameCall& f : frameCalls(160, 0)) {
      expectOutcome(callExport([&] { return f.call(session); }), 2, kWrongSession, f.label);
    }
    expectOutcome(callExport([&] { return Qel_NC_CloseSession(session); }), -3, closeRefusal(), "nc close");
    expectOutcome(callExport([&] { return Qel_VAD_CloseSession(session); }), 0, "", "vad close");
  }
  EXPECT_EQ(sessionCount(), 0u);
}

// The voice-activity cleaner reports a duration other than 10 ms on standard
// output without a flush and goes on: 20, 30 and 40 ms sessions open, 15 ms
// ones are still refused by the session afterwards.
TEST_F(SessionExports, VoiceActivityCleanerReportsOtherDurations) {
  ASSERT_EQ(qeltest::registerModel(dir, "voice", qeltest::voiceModel({})), 0);
  const ExportOutcome ten = callExport([&] { return handleOf(Qel_VAD_CreateSession(16000, 10, "voice")); });
  EXPECT_NE(ten.result, 0);
  EXPECT_EQ(ten.out, "");
  for (int ms : {20, 30, 40}) {
    const ExportOutcome other = callExport([&] { return handleOf(Qel_VAD_CreateSession(48000, ms, "voice")); });
    EXPECT_NE(other.result, 0) << ms;
    EXPECT_EQ(other.out, "ERROR FRAMEDURATIONS\n") << ms;
    EXPECT_EQ(other.err, "") << ms;
  }
  const ExportOutcome fifteen = callExport([&] { return handleOf(Qel_VAD_CreateSession(16000, 15, "voice")); });
  EXPECT_EQ(fifteen.result, 0);
  // Standard error is tied to standard output: the refusal flushes it.
  EXPECT_EQ(fifteen.out, std::string("ERROR FRAMEDURATIONS\n") + qeltest::StreamRecorder::kFlushMark);
  EXPECT_EQ(fifteen.err, durationRefusal());
  EXPECT_EQ(sessionCount(), 4u);
}
