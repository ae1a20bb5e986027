#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/export_call.h"
#include "support/model_builder.h"
#include "support/sdk_host.h"
#include "support/signals.h"
#include "support/temp_dir.h"

// Sessions on one model share its weights, windows and transform; each
// session's stream must still depend on nothing but its own frames. Also
// built under ThreadSanitizer.
TEST(SessionThreads, TwoSessionsOnOneModelMatchASequentialRun) {
  qeltest::shutDownQuietly();
  qeltest::TempDir dir;
  ASSERT_EQ(Qel_SDK_GlobalInit(dir.path().c_str()), 0);
  qeltest::RecurrentModelSpec spec;
  spec.hidden = {32, 16};
  spec.weightScale = 0.05f;
  spec.outputBias = 0.0f;
  ASSERT_EQ(qeltest::registerModel(dir, "shared", qeltest::recurrentModel(spec)), 0);

  const size_t frames = 60, in = 480, out = 441;
  const std::vector<int16_t> first = qeltest::toInt16(qeltest::testSignal(frames * in, 1));
  std::vector<float> second = qeltest::testSignal(frames * in, 2);
  for (float& v : second) v /= 32768.0f;

  qeltest::OutputCapture capture;
  auto open = [] { return Qel_NC_CreateSession(48000, 44100, 10, "shared"); };

  // Sequential: one stream after the other, on sessions that live together.
  void* a = open();
  void* b = open();
  const std::vector<int16_t> firstAlone = qeltest::streamInt16(a, first, in, out);
  const std::vector<float> secondAlone = qeltest::streamFloat(b, second, in, out);
  const int closedA = Qel_NC_CloseSession(a);
  const int closedB = Qel_NC_CloseSession(b);

  // Concurrent: both sessions are opened before either thread starts and
  // closed after both have ended, as a host must.
  void* c = open();
  void* d = open();
  std::vector<int16_t> firstTogether;
  std::vector<float> secondTogether;
  std::thread one([&] { firstTogether = qeltest::streamInt16(c, first, in, out); });
  std::thread two([&] { secondTogether = qeltest::streamFloat(d, second, in, out); });
  one.join();
  two.join();
  const int closedC = Qel_NC_CloseSession(c);
  const int closedD = Qel_NC_CloseSession(d);
  Qel_SDK_GlobalDestroy();
  capture.stop();

  EXPECT_EQ(capture.out() + capture.err(), "");
  for (void* session : {a, b, c, d}) ASSERT_NE(session, nullptr);
  EXPECT_EQ(closedA + closedB + closedC + closedD, 0);
  ASSERT_EQ(firstAlone.size(), frames * out);
  ASSERT_EQ(secondAlone.size(), frames * out);
  EXPECT_EQ(firstTogether, firstAlone);
  ASSERT_EQ(secondTogether.size(), secondAlone.size());
  EXPECT_EQ(std::memcmp(secondTogether.data(), secondAlone.data(), secondAlone.size() * sizeof(float)), 0)
      << "float output differs in its bits";
  EXPECT_GT(qeltest::rms(secondAlone, 0, secondAlone.size()), 0.01) << "the stream was silent";
}
