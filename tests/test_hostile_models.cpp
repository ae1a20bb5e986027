#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "qel-sdk/qel-sdk.h"
#include "support/export_call.h"
#include "support/good_model_host.h"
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
    // Normalisation values that put a feature beyond the float range: a
    // feature of 8 over 2e-38 is already infinite.
    {"a tiny SD divisor", recurrent(3, [](auto& r) { r.template at<std::vector<float>>("SD")[0] = 2e-38f; }), {},
     Kind::Noise, "MU[0] = 0 and SD[0] = 2e-38 would normalise a feature beyond the float range"},
    {"an SD divisor of 0", recurrent(4, [](auto& r) { r.template at<std::vector<float>>("SD")[0] = 0.0f; }), {},
     Kind::Noise, "MU[0] = 0 and SD[0] = 0 would normalise a feature beyond the float range"},
    {"a tiny SD divisor in generation 1",
     headen(1, [](auto& r) { r.template at<std::vector<float>>("SD")[5] = -2e-38f; }), {}, Kind::Noise,
     "MU[5] = 0 and SD[5] = -2e-38 would normalise a feature beyond the float range"},
    {"a huge MU beside a variance of 0 in the voice-activity model",
     voice([](auto& r) {
       r.template at<std::vector<float>>("MU")[7] = 1e38f;
       r.template at<std::vector<float>>("SD")[7] = 0.0f;
     }),
     {}, Kind::Voice, "MU[7] = 1e+38 and SD[7] = 0 would normalise a feature beyond the float range"},
    // Control files that are not regular files are refused like missing ones.
    {"a device as control file", nullptr, {}, Kind::Noise, "Weight with this name isn't found", "/dev/zero"},
    {"a directory as control file", nullptr, {}, Kind::Noise, "Weight with this name isn't found", "/"},
};

using HostileModels = qeltest::GoodModelHost;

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

// Models that pass every check and still overflow in the frame path: their
// settings are handled as out of range, and a network that overflows costs
// the frame it overflows in, not the rest of the stream. Each streams 12 s
// of float frames: every sample comes back finite, no stretch of silence
// lasts longer than two frames, and the last two seconds still carry sound.
struct Overflowing {
  const char* label;
  std::function<WeightRecords()> model;
  Settings settings;
  std::string warning;  // on standard output at session creation
  std::vector<float> (*input)(std::vector<float>) = nullptr;  // shapes the common input
};

std::function<WeightRecords()> working(int generation) { return recurrent(generation, [](auto&) {}); }

// Every weight in [-5, 5): the recurrent state runs away within some 60
// frames.
std::function<WeightRecords()> wide(int generation) {
  return [=] {
    qeltest::RecurrentModelSpec spec = qeltest::recurrentSpec(generation);
    spec.weightScale = 5.0f;
    return qeltest::recurrentModel(spec);
  };
}

// A gated network whose gate, held open, passes the hidden layer's output on
// as the state, which grows as s' = 4 s_i - s_(i+1) + 1, threefold a frame: after
// some 80 frames it is infinite, and the next frame's infinity minus
// infinity is NaN.
std::function<WeightRecords()> runaway() {
  return [] {
    qeltest::RecurrentModelSpec spec = qeltest::recurrentSpec(5);
    spec.gateBias = 100.0f;
    WeightRecords r = qeltest::recurrentModel(spec);
    const uint32_t state = spec.hidden.back();
    Matrix& linear = r.at<Matrices>("WeightLinear")[0];
    std::fill(linear.data.begin(), linear.data.end(), 0.0f);
    for (uint32_t i = 0; i < state; ++i) {
      linear.data[i * linear.cols + i] = 4.0f;
      linear.data[((i + 1) % state) * linear.cols + i] = -1.0f;
    }
    std::fill(r.at<Vectors>("BaesLinear")[0].begin(), r.at<Vectors>("BaesLinear")[0].end(), 1.0f);
    Matrix& rectified = r.at<Matrices>("WeightNonLinear")[0];
    std::fill(rectified.data.begin(), rectified.data.end(), 0.0f);
    Matrix& gate = r.at<Matrix>("WeightGRU");
    std::fill(gate.data.begin(), gate.data.end(), 0.0f);
    return r;
  };
}

// A feed-forward network that overflows on loud frames only: two opposite
// weights of 2.8e37 on the features of bins 200 and 201 meet in one hidden
// unit, finite for features up to 12 (quiet frames), infinity minus
// infinity above (a burst at 6250 Hz).
std::function<WeightRecords()> burstOverflow(int generation) {
  return headen(generation, [](auto& r) {
    Matrix& first = r.template at<Matrices>("WeightNonLinear")[0];
    first.data[200 * first.cols] = 2.8e37f;
    first.data[201 * first.cols] = -2.8e37f;
  });
}

// The common input, quiet, with a 5 ms burst of 6250 Hz every second.
std::vector<float> withBursts(std::vector<float> input) {
  for (float& v : input) v *= 0.05f;
  for (size_t second = 0; second + 16000 <= input.size(); second += 16000) {
    for (size_t t = 8000; t < 8080; ++t) input[second + t] += 30000.0f * std::sin(2.0 * M_PI * 6250.0 * t / 16000.0);
  }
  return input;
}

Settings rmThreshold(int generation, const std::string& value) {
  const std::string g = "_v0_0_" + std::to_string(generation);
  return {{"KORVA_ENABLE_RM_THRESHOLD" + g, "TRUE"}, {"KORVA_RM_THRESHOLD" + g, value}};
}
Settings amplitude(int generation, const std::string& value) {
  Settings s = rmThreshold(generation, "0.5");
  s.push_back({"KORVA_RESCALE_REF_AMPL_v0_0_" + std::to_string(generation), value});
  return s;
}

const std::string kRmWarning = "WARNING OF RM_THRESHOLD VALUE. IT MUST BE iIN INTERVALK [0.0,1.0] \n DEFAULT VALUE 0.5";

const Overflowing kOverflowing[] = {
    // 1 / t is infinite, and a zero mask value times infinity is NaN.
    {"generation 3 with RM_THRESHOLD 1e-39", working(3), rmThreshold(3, "1e-39"), kRmWarning},
    {"generation 4 with RM_THRESHOLD 2.9e-39", working(4), rmThreshold(4, "2.9e-39"), kRmWarning},
    {"generation 5 with RM_THRESHOLD 1e-39", working(5), rmThreshold(5, "1e-39"), kRmWarning},
    // The level gain's squared power overflows once the initial mean has left
    // the tracker's four seconds; the amplitude keeps its default.
    {"generation 4 with RESCALE_REF_AMPL 1e18", working(4), amplitude(4, "1e18"), ""},
    {"generation 5 with RESCALE_REF_AMPL 1e18", working(5), amplitude(5, "1e18"), ""},
    // The amplitude squared, the tracker's initial mean, is no float.
    {"generation 3 with every weight in +-5", wide(3), {}, ""},
    {"generation 4 with every weight in +-5", wide(4), {}, ""},
    {"generation 5 with a state that grows threefold a frame", runaway(), {}, ""},
    {"generation 1 overflowing on bursts", burstOverflow(1), {}, "", withBursts},
    {"generation 2 overflowing on bursts", burstOverflow(2), {}, "", withBursts},
};

TEST_F(HostileModels, AcceptedModelsThatOverflowKeepTheirSound) {
  int index = 0;
  for (const Overflowing& o : kOverflowing) {
    SCOPED_TRACE(o.label);
    std::vector<float> input = qeltest::testSignal(12 * 16000, 7);
    if (o.input) input = o.input(input);
    for (float& v : input) v /= 32768.0f;
    const size_t lastTwoSeconds = input.size() - 2 * 16000;
    const double inputLevel = qeltest::rms(input, lastTwoSeconds, input.size());
    const std::string name = "overflowing" + std::to_string(index++);
    ASSERT_EQ(qeltest::registerModel(dir, name, o.model(), o.settings), 0);
    void* session = nullptr;
    const qeltest::ExportOutcome created = qeltest::callExport([&] {
      session = Qel_NC_CreateSession(16000, 16000, 10, name.c_str());
      return 0;
    });
    ASSERT_NE(session, nullptr) << created.err;
    EXPECT_EQ(created.out, o.warning);
    const std::vector<float> output = qeltest::streamFloat(session, input, 160, 160);
    EXPECT_EQ(Qel_NC_CloseSession(session), 0);
    ASSERT_EQ(output.size(), input.size());
    for (size_t t = 0; t < output.size(); ++t) ASSERT_TRUE(std::isfinite(output[t])) << t;
    // The first 31 ms are the primed delay; a frame is 256 samples.
    EXPECT_LE(qeltest::longestSilence(output, 496), 2u * 256u);
    EXPECT_GT(qeltest::rms(output, lastTwoSeconds, output.size()), 0.01 * inputLevel);
  }
  expectUsable();
}
