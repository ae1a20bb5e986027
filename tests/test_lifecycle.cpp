/*
 * Tests the SDK's global lifecycle and its export guard through the C exports. Each call goes
 * through callExport, which records the returned value and the text written to standard output and
 * standard error, and expectOutcome checks all three against an ExportCase. The Lifecycle fixture
 * shuts any instance down before and after each test, so every test begins with none. The step
 * tables run in order, and later rows depend on the instance state that earlier rows leave. The
 * tests read Instance(0) directly to check the root folder and the registered models.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel-sdk/export_guard.h"
#include "qel-sdk/instance.h"
#include "qel-sdk/qel-sdk.h"
#include "support/export_call.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"
#include "utils/korva_exception.h"

using qeltest::callExport;
using qeltest::ExportOutcome;
using qeltest::flushedLine;

namespace {

// Turns a session pointer into a long long, so a creator's result fits the same ExportCase field
// as a status code; a null session becomes 0.
long long handle(void* session) { return static_cast<long long>(reinterpret_cast<intptr_t>(session)); }

// One export call and what it must give: the result, the exact standard output and the exact
// standard error, with "" meaning nothing was written.
struct ExportCase {
  const char* label;
  std::function<long long()> call;
  long long result;
  std::string out;
  std::string err;
};

void expectOutcome(const ExportCase& c) {
  ExportOutcome got = callExport(c.call);
  EXPECT_EQ(got.result, c.result) << c.label;
  EXPECT_EQ(got.out, c.out) << c.label;
  EXPECT_EQ(got.err, c.err) << c.label;
}

// The control file names the weight file by a relative path, so Qel_SDK_SetModel("c.txt", ...)
// finds it only under the root given to Qel_SDK_GlobalInit.
void writeModelFiles(const qeltest::TempDir& dir) {
  qeltest::WeightWriter().addInt("SampleRate", 16000).addInt("FrameLength", 320).addString("Version", "0.0.3")
      .write(dir.file("model.bin"));
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin"});
}

class Lifecycle : public ::testing::Test {
 protected:
  // A test that fails partway could leave an instance alive, and the next test's start-up would
  // then be refused as a second one.
  void SetUp() override { qeltest::shutDownQuietly(); }
  void TearDown() override { qeltest::shutDownQuietly(); }
};

}  // namespace

// Before start-up every export that needs the instance fails with the
// accessor's text; only the null-argument refusal of SetModel comes first.
TEST_F(Lifecycle, EveryExportBeforeStartUp) {
  const std::string noInstance = qeltest::noInstanceText();
  const std::string nullWarning = flushedLine("WARRNING Qel_SetWeight FUNCTION CALL with nullptr");
  int16_t shorts[160] = {};
  float floats[160] = {};
  // A null path or name gets 2 and a warning on standard output before any instance is looked up,
  // so those two rows expect no error text.
  const ExportCase cases[] = {
      {"destroy", [] { return Qel_SDK_GlobalDestroy(); }, -3, "", qeltest::destroyWithoutInitText()},
      {"set model", [] { return Qel_SDK_SetModel("c.txt", "m"); }, -3, "", noInstance},
      {"set model, null path", [] { return Qel_SDK_SetModel(nullptr, "m"); }, 2, nullWarning, ""},
      {"set model, null name", [] { return Qel_SDK_SetModel("c.txt", nullptr); }, 2, nullWarning, ""},
      {"nc create", [] { return handle(Qel_NC_CreateSession(16000, 16000, 10, nullptr)); }, 0, "", noInstance},
      {"vad create", [] { return handle(Qel_VAD_CreateSession(16000, 10, "m")); }, 0, "", noInstance},
      {"nc close", [] { return Qel_NC_CloseSession(nullptr); }, -3, "", noInstance},
      {"vad close", [] { return Qel_VAD_CloseSession(nullptr); }, -3, "", noInstance},
      {"int16 frame", [&] { return Qel_NC_CleanAmbientNoiseInt16(nullptr, shorts, 160, shorts, 160); }, -3, "",
       noInstance},
      {"float frame", [&] { return Qel_NC_CleanAmbientNoiseFloat(nullptr, floats, 160, floats, 160); }, -3, "",
       noInstance},
  };
  for (const ExportCase& c : cases) expectOutcome(c);
}

// Start-up, a refused second start-up, shut-down twice, start-up again.
TEST_F(Lifecycle, StartUpAndShutDownInSequence) {
  qeltest::TempDir dir;
  qeltest::TempDir elsewhere;
  writeModelFiles(dir);
  const std::string root = dir.asRoot();
  const std::string registered = flushedLine("WEIGHT model.bin");
  // The second start-up from `elsewhere` is refused and leaves the first instance in place. "m" is
  // then still registered (2, silent), and "m2" still loads from the first root. After the
  // shut-down and the new start-up, "m" registers afresh.
  const ExportCase steps[] = {
      {"start-up", [&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }, 0, "", ""},
      {"register", [] { return Qel_SDK_SetModel("c.txt", "m"); }, 0, registered, ""},
      {"second start-up", [&] { return Qel_SDK_GlobalInit(elsewhere.path().c_str()); }, -3, "",
       qeltest::doubleInitText()},
      {"model still there", [] { return Qel_SDK_SetModel("c.txt", "m"); }, 2, "", ""},
      {"register from the first root", [] { return Qel_SDK_SetModel("c.txt", "m2"); }, 0, registered, ""},
      {"shut-down", [] { return Qel_SDK_GlobalDestroy(); }, 0, "", ""},
      {"second shut-down", [] { return Qel_SDK_GlobalDestroy(); }, -3, "", qeltest::destroyWithoutInitText()},
      {"register without instance", [] { return Qel_SDK_SetModel("c.txt", "m"); }, -3, "",
       qeltest::noInstanceText()},
      {"start-up again", [&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }, 0, "", ""},
      {"same name again", [] { return Qel_SDK_SetModel("c.txt", "m"); }, 0, registered, ""},
  };
  for (const ExportCase& c : steps) expectOutcome(c);

  // This is the instance from the last start-up: its root is dir's, and it holds only "m", because
  // "m2" went away with the first instance.
  SdkInstance* instance = Instance(0);
  EXPECT_EQ(instance->rootDir, root);
  EXPECT_EQ(instance->models.size(), 1u);
  EXPECT_EQ(instance->modelIndex.count("m2"), 0u) << "the fresh instance starts with no models";
}

TEST_F(Lifecycle, RootDirectoryGetsOneSeparator) {
  struct Case {
    const char* root;
    std::string expected;
  };
  // Each platform's separator; the other one is an ordinary character.
#ifdef _WIN32
  const Case cases[] = {{nullptr, ""}, {"", ""}, {"C:\\models", "C:\\models\\"}, {"C:\\models\\", "C:\\models\\"},
                        {"models", "models\\"}, {"models/", "models/\\"}};
#else
  // Null and "" give an empty root. Any other root gets one "/" appended unless it already ends in
  // one, so "models\\" becomes "models\\/".
  const Case cases[] = {{nullptr, ""}, {"", ""}, {"/srv/models", "/srv/models/"}, {"/srv/models/", "/srv/models/"},
                        {"models", "models/"}, {"models\\", "models\\/"}};
#endif
  for (const Case& c : cases) {
    // Each start-up and shut-down is asserted, because a missed shut-down would turn the next
    // start-up into a refused second one.
    ASSERT_EQ(callExport([&] { return Qel_SDK_GlobalInit(c.root); }).result, 0);
    EXPECT_EQ(Instance(0)->rootDir, c.expected) << (c.root ? c.root : "(null)");
    ASSERT_EQ(callExport([] { return Qel_SDK_GlobalDestroy(); }).result, 0);
  }
}

// Shut-down releases every model and weight (nothing else holds them here).
TEST_F(Lifecycle, ShutDownReleasesModelsAndWeights) {
  qeltest::TempDir dir;
  writeModelFiles(dir);
  ASSERT_EQ(callExport([&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }).result, 0);
  ASSERT_EQ(callExport([] { return Qel_SDK_SetModel("c.txt", "m"); }).result, 0);
  // The weak pointers do not keep the model or its first weight alive, so expired() after
  // shut-down shows that the instance held the last owners.
  std::weak_ptr<KORVA::WEIGHTS::Model> model = Instance(0)->models.at(0);
  std::weak_ptr<KORVA::WEIGHTS::Weight> weight = Instance(0)->models.at(0)->first;
  ASSERT_EQ(callExport([] { return Qel_SDK_GlobalDestroy(); }).result, 0);
  EXPECT_TRUE(model.expired());
  EXPECT_TRUE(weight.expired());
}

TEST_F(Lifecycle, UnknownAccessModeIsRefused) {
  // The expected text is the KORVA form that korvaText builds, with the accessor's source
  // location, followed by a line end.
  for (int mode : {-1, 3, 7}) {
    ExportOutcome got = callExport([&] { return guardedCall([&] { return Instance(mode) ? 1 : 0; }); });
    EXPECT_EQ(got.result, -3);
    EXPECT_EQ(got.err, qeltest::korvaText("src/qel-sdk/instance.cpp", 57, "Instance",
                                          "Incorrect instance access mode...") + "\n");
  }
}

// The guard every export runs in: one result and one text per kind of
// exception, each text with a line end; the creators answer null instead.
TEST(ExportGuard, TurnsExceptionsIntoResults) {
  struct Case {
    const char* label;
    std::function<void()> body;
    int result;
    std::string err;
  };
  // A body that returns gives its own 5. A KORVA_Exception gives -3, any std::exception including
  // bad_alloc gives -2 with what(), and anything else gives -1.
  const Case cases[] = {
      {"returns", [] {}, 5, ""},
      {"KORVA_Exception", [] { throw KORVA::UTILS::KORVA_Exception("boom ", "src/x", 12, "f"); }, -3,
       qeltest::korvaText("src/x", 12, "f", "boom ") + "\n"},
      {"standard exception", [] { throw std::runtime_error("plain"); }, -2, "plain\n"},
      {"out of memory", [] { throw std::bad_alloc(); }, -2, std::string(std::bad_alloc().what()) + "\n"},
      {"anything else", [] { throw 42; }, -1, "UNDEFINED EXCEPTION\n"},
  };
  // The static object gives a non-null address that outlives the lambdas, so a successful
  // guardedCreate can be told apart from its null.
  static int dummy;
  for (const Case& c : cases) {
    ExportOutcome asCall = callExport([&] {
      return guardedCall([&] {
        c.body();
        return 5;
      });
    });
    EXPECT_EQ(asCall.result, c.result) << c.label;
    EXPECT_EQ(asCall.err, c.err) << c.label;
    EXPECT_EQ(asCall.out, "") << c.label;

    // The same body run through guardedCreate: success gives dummy's handle, and every exception
    // gives null, with the same error text as guardedCall.
    ExportOutcome asCreate = callExport([&] {
      return handle(guardedCreate([&]() -> void* {
        c.body();
        return &dummy;
      }));
    });
    EXPECT_EQ(asCreate.result, c.result == 5 ? handle(&dummy) : 0) << c.label;
    EXPECT_EQ(asCreate.err, c.err) << c.label;
  }
}
