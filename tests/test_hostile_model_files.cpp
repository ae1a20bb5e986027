#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "qel-sdk/qel-sdk.h"
#include "support/export_call.h"
#include "support/model_catalog.h"
#include "support/sdk_host.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

// Model files are hostile input at registration too: whatever their path
// turns into while it is read, registration answers 0 or 2 in a short time,
// and the library serves good models afterwards.

namespace {

using qeltest::ExportOutcome;
using qeltest::WeightWriter;

class HostileModelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    qeltest::shutDownQuietly();
    ASSERT_EQ(qeltest::callExport([&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }).result, 0);
    ASSERT_EQ(qeltest::registerModel(dir, "goodmodel", qeltest::recurrentModel(qeltest::recurrentSpec(3))), 0);
  }
  void TearDown() override { qeltest::shutDownQuietly(); }

  ExportOutcome registerControl(const std::string& name) {
    return qeltest::callExportWithoutHanging(
        [&] { return Qel_SDK_SetModel((name + ".txt").c_str(), name.c_str()); });
  }

  qeltest::TempDir dir;
};

}  // namespace

#ifndef _WIN32
// Pipes, devices and symbolic links are Linux-side; Windows has no /dev/zero
// and its pipes are no paths of the file system.

// A pipe that no one writes to is refused at once as well: opening one for
// reading waits for a writer unless told not to.
TEST_F(HostileModelFiles, PipesAndDevicesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(dir.file("weightpipe.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("devzero.bin").c_str()), 0);
  for (const char* weight : {"weightpipe.bin", "devzero.bin"}) {
    SCOPED_TRACE(weight);
    qeltest::writeControlFile(dir.file("device.txt"), {std::string("WEIGHT ") + weight});
    const ExportOutcome got = registerControl("device");
    EXPECT_EQ(got.result, 2);
    EXPECT_NE(got.out.find("WARNING weight isn't loaded"), std::string::npos) << got.out;
  }
  EXPECT_EQ(registerControl("pipe").result, 2);
  qeltest::expectModelCleansAFrame("goodmodel");
}

// A second thread keeps swapping the weight path, a symbolic link, between a
// real weight file, /dev/zero and a pipe, while registrations open it, each on
// a fresh instance (a loaded base name would be shared, not opened again).
// An earlier loader checked the path and then opened whatever it had become:
// it read /dev/zero for ever, holding the lock that every later call waits
// for.
TEST_F(HostileModelFiles, RegistrationsEndWhileTheWeightPathIsSwapped) {
  constexpr int kRegistrations = 3000;
  const std::string real = dir.file("real.bin");
  const std::string pipe = dir.file("pipe");
  const std::string link = dir.file("racing.bin");
  const std::string next = dir.file("racing.next");
  WeightWriter().addInt("SampleRate", 16000).write(real);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  qeltest::writeControlFile(dir.file("racing.txt"), {"WEIGHT racing.bin"});

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string targets[] = {real, "/dev/zero", real, pipe};
    for (size_t i = 0; !stop; ++i) {
      ::unlink(next.c_str());
      if (::symlink(targets[i % 4].c_str(), next.c_str()) == 0) ::rename(next.c_str(), link.c_str());
    }
  });
  int accepted = 0;
  int refused = 0;
  qeltest::callExportWithoutHanging([&] {
    for (int i = 0; i < kRegistrations; ++i) {
      Qel_SDK_GlobalDestroy();
      Qel_SDK_GlobalInit(dir.path().c_str());
      const int result = Qel_SDK_SetModel("racing.txt", "racing");
      if (result == 0) ++accepted;
      if (result == 2) ++refused;
    }
    return 0;
  });
  stop = true;
  swapper.join();
  EXPECT_EQ(accepted + refused, kRegistrations) << "every registration answers 0 or 2";
  EXPECT_GT(accepted, 0) << "the real file was opened";
  EXPECT_GT(refused, 0) << "the device or the pipe was opened";

  ASSERT_EQ(qeltest::registerModel(dir, "goodmodel", qeltest::recurrentModel(qeltest::recurrentSpec(3))), 0);
  qeltest::expectModelCleansAFrame("goodmodel");
}
#endif
