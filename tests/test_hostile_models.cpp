#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qel-sdk/qel-sdk.h"
#include "support/export_call.h"
#include "support/model_catalog.h"
#include "support/sdk_host.h"
#include "support/signals.h"
#include "support/temp_dir.h"

// Model files are hostile input: whatever a model declares, a session on it
// is refused with a null handle and a message of our own, the host process
// goes on, and the library serves good models afterwards.

namespace {

using qeltest::Matrix;
using qeltest::Settings;
using qeltest::WeightRecords;
using Vectors = std::vector<std::vector<float>>;
using Matrices = std::vector<Matrix>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const std::string kBudgetRefusal =
    "bytes, more than the 67108864 bytes (64 MiB) one session may take beyond its weights";
std::string notFinite(const std::string& record) { return record + " holds a value that is not a finite number"; }

enum class Kind { Noise, Voice };

struct Hostile {
  const char* label;
  std::function<WeightRecords()> model;  // null: register controlPath instead
  Settings settings;
  Kind kind;
  std::string refusal;  // part of the text on standard error
  const char* controlPath = nullptr;
};

// A working model of the catalogue with one edit.
template <typename Edit>
std::function<WeightRecords()> edited(std::function<WeightRecords()> working, Edit edit) {
  return [=] {
    WeightRecords r = working();
    edit(r);
    return r;
  };
}
template <typename Edit>
std::function<WeightRecords()> headen(int generation, Edit edit) {
  return edited([=] { return qeltest::headenModel(qeltest::headenSpec(generation)); }, edit);
}
template <typename Edit>
std::function<WeightRecords()> recurrent(int generation, Edit edit) {
  return edited([=] { return qeltest::recurrentModel(qeltest::recurrentSpec(generation)); }, edit);
}
template <typename Edit>
std::function<WeightRecords()> voice(Edit edit) {
  return edited([] { return qeltest::voiceModel(qeltest::voiceSpec()); }, edit);
}

// A model of generation 4 or 5 whose network is consistent with a feature
// history of 20000 frames: at compression rate 7 a frame gives 9 features to
// the network, so its first layer stays small (the file takes about 1.5 MB),
// but the history keeps 5 x 20001 frames of the whole 256-bin band: 102 MB.
std::function<WeightRecords()> longHistory(int generation) {
  return [=] {
    qeltest::RecurrentModelSpec spec = qeltest::recurrentSpec(generation, 7);
    spec.previewFrames = 20000;
    spec.hidden = {1};
    return qeltest::recurrentModel(spec);
  };
}

void setStep0(WeightRecords& r) { r.set("Step", 0); }
void hugeNatCount(WeightRecords& r) { r.set("NATFrameCount", 2000000000); }

const Hostile kHostile[] = {
    // Checks run before anything uses the values they check.
    {"generation 4 with Step 0", recurrent(4, setStep0), {}, Kind::Noise,
     "Function checkFraming\n messege model framing not supported: Step must be positive"},
    {"generation 5 with Step 0", recurrent(5, setStep0), {}, Kind::Noise,
     "Function checkFraming\n messege model framing not supported: Step must be positive"},
    {"a voice-activity session naming generation 4 with Step 0", recurrent(4, setStep0), {}, Kind::Voice,
     "Function checkFraming\n messege model framing not supported: Step must be positive"},
    // Declared sizes that would take gigabytes.
    {"generation 1 with NATFrameCount 2e9", headen(1, hugeNatCount), {}, Kind::Noise, kBudgetRefusal},
    {"generation 2 with NATFrameCount 2e9", headen(2, hugeNatCount), {}, Kind::Noise, kBudgetRefusal},
    {"generation 4 with a 20000-frame history", longHistory(4), {{"KORVA_COMPRESS_RATE_v0_0_5", "7"}},
     Kind::Noise, kBudgetRefusal},
    {"generation 5 with a 20000-frame history", longHistory(5), {{"KORVA_COMPRESS_RATE_v0_0_5", "7"}},
     Kind::Noise, kBudgetRefusal},
    // Non-finite weights, wherever the cleaner reads them.
    {"NaN in MU", recurrent(3, [](auto& r) { r.template at<std::vector<float>>("MU")[0] = kNaN; }), {}, Kind::Noise,
     notFinite("MU")},
    {"infinite SD", recurrent(4, [](auto& r) { r.template at<std::vector<float>>("SD")[0] = -kInf; }), {},
     Kind::Noise, notFinite("SD")},
    {"infinity in a hidden matrix",
     recurrent(3, [](auto& r) { r.template at<Matrices>("WeightLinear")[0].data[5] = kInf; }), {}, Kind::Noise,
     notFinite("WeightLinear[0]")},
    {"NaN in the output bias", recurrent(4, [](auto& r) { r.template at<Vectors>("BaesNonLinear")[1][3] = kNaN; }),
     {}, Kind::Noise, notFinite("BaesNonLinear[1]")},
    {"NaN in an output bias (found by fuzz_model_sessions)",
     recurrent(5, [](auto& r) { r.template at<Vectors>("BaesNonLinear")[1][107] = kNaN; }), {}, Kind::Noise,
     notFinite("BaesNonLinear[1]")},
    {"NaN in HeadenMultiplier", headen(1, [](auto& r) { r.template at<Vectors>("HeadenMultiplier")[0][2] = kNaN; }),
     {}, Kind::Noise, notFinite("HeadenMultiplier[0]")},
    {"infinity in HeadenReducer", headen(2, [](auto& r) { r.template at<Vectors>("HeadenReducer")[0][7] = kInf; }),
     {}, Kind::Noise, notFinite("HeadenReducer[0]")},
    {"NaN in the gate matrix", recurrent(5, [](auto& r) { r.template at<Matrix>("WeightGRU").data[0] = kNaN; }), {},
     Kind::Noise, notFinite("WeightGRU[0]")},
    {"infinity in the gate bias", recurrent(5, [](auto& r) { r.template at<std::vector<float>>("BaesGRU")[0] = kInf; }),
     {}, Kind::Noise, notFinite("BaesGRU[0]")},
    {"NaN in the voice-activity MU", voice([](auto& r) { r.template at<std::vector<float>>("MU")[60] = kNaN; }), {},
     Kind::Voice, notFinite("MU")},
    {"infinity in the voice-activity output layer",
     voice([](auto& r) { r.template at<Matrices>("WeightLinear")[1].data[0] = kInf; }), {}, Kind::Voice,
     notFinite("WeightLinear[1]")},
    {"NaN in the voice-activity calibration",
     voice([](auto& r) { r.template at<std::vector<float>>("Test_MINMAX")[1] = kNaN; }), {}, Kind::Voice,
     notFinite("Test_MINMAX")},
    // Control files that are not regular files are refused like missing ones.
    {"a device as control file", nullptr, {}, Kind::Noise, "Weight with this name isn't found", "/dev/zero"},
    {"a directory as control file", nullptr, {}, Kind::Noise, "Weight with this name isn't found", "/"},
};

class HostileModels : public ::testing::Test {
 protected:
  void SetUp() override {
    qeltest::shutDownQuietly();
    ASSERT_EQ(qeltest::callExport([&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }).result, 0);
    ASSERT_EQ(qeltest::registerModel(dir, "goodmodel", qeltest::recurrentModel(qeltest::recurrentSpec(3))), 0);
  }
  void TearDown() override { qeltest::shutDownQuietly(); }

  // A session on the good model still cleans a frame.
  void expectUsable() { qeltest::expectModelCleansAFrame("goodmodel"); }

  qeltest::TempDir dir;
};

}  // namespace

TEST_F(HostileModels, EachIsRefusedAndTheLibraryGoesOn) {
  int index = 0;
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.label);
    const std::string name = "hostile" + std::to_string(index++);
    if (h.model) {
      EXPECT_EQ(qeltest::registerModel(dir, name, h.model(), h.settings), 0) << "registration reads no cleaner value";
    } else {
      EXPECT_EQ(qeltest::callExport([&] { return Qel_SDK_SetModel(h.controlPath, name.c_str()); }).result, 2);
    }
    void* session = reinterpret_cast<void*>(1);
    const qeltest::ExportOutcome created = qeltest::callExport([&] {
      session = h.kind == Kind::Noise ? Qel_NC_CreateSession(16000, 16000, 10, name.c_str())
                                      : Qel_VAD_CreateSession(16000, 10, name.c_str());
      return 0;
    });
    EXPECT_EQ(session, nullptr);
    EXPECT_NE(created.err.find(h.refusal), std::string::npos) << created.err;
    EXPECT_EQ(created.err.find("operator()"), std::string::npos) << created.err;
    expectUsable();
  }
}

// Found by fuzz_model_sessions, minimised to one weight: a single 1e38 in the
// first hidden layer overflows the network into NaN within the first frames.
// The model is accepted (its weights are finite), and its float frames come
// back as finite samples within [-1, 1], as its 16-bit frames do.
TEST_F(HostileModels, AnOverflowingNetworkGivesFiniteFloatFrames) {
  WeightRecords records = qeltest::recurrentModel(qeltest::recurrentSpec(3));
  records.at<Matrices>("WeightNonLinear")[0].data[946] = 1e38f;
  ASSERT_EQ(qeltest::registerModel(dir, "overflowing", records, qeltest::everyOption("cleaner3")), 0);
  void* session = nullptr;
  qeltest::callExport([&] {
    session = Qel_NC_CreateSession(16000, 16000, 10, "overflowing");
    return 0;
  });
  ASSERT_NE(session, nullptr);
  std::vector<float> input = qeltest::testSignal(16000, 7);
  for (float& v : input) v /= 32768.0f;
  const std::vector<float> output = qeltest::streamFloat(session, input, 160, 160);
  ASSERT_EQ(output.size(), input.size());
  for (float v : output) {
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_LE(std::fabs(v), 1.0f);
  }
  EXPECT_EQ(Qel_NC_CloseSession(session), 0);
  expectUsable();
}
