#pragma once

// The fixture of the test programs that run with tests/shim preloaded (the
// shim tests of CMakeLists.txt, which also compile the demo model's writer):
// the shim found, the library started on a fresh folder and shut down after.
// Header only, as those programs alone may use it.

#include <gtest/gtest.h>

#include <string>

#include "demo_model/spectral_gate.h"
#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/realtime_shim.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace qeltest {

class ShimmedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shim().loaded()) << kShimMissing;
    OutputCapture quiet;
    ASSERT_EQ(Qel_SDK_GlobalInit(dir.path().c_str()), 0);
  }

  void TearDown() override {
    OutputCapture quiet;
    Qel_SDK_GlobalDestroy();
  }

  // Writes the demo model into the folder and registers it as "demo".
  void registerDemoModel() {
    OutputCapture quiet;
    qeldemo::gateWeights(qeldemo::SpectralGate{}).write(dir.file("demo-model.bin"));
    writeControlFile(dir.file("demo-model.txt"), qeldemo::gateControl("demo-model.bin"));
    ASSERT_EQ(Qel_SDK_SetModel("demo-model.txt", "demo"), 0);
  }

  TempDir dir;
};

}  // namespace qeltest
