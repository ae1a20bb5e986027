/*
 * Checks how selectWeight picks a model by stream rate and kind, the exact texts that create
 * throws, and create's choice by name or by rate. Most models carry only the metadata records that
 * the choice reads; only the recurrent model is one that create actually runs.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "noise_canceller/noise_cleaner.h"
#include "noise_canceller/noise_cleaner_v0_0_3.h"
#include "support/model_builder.h"
#include "utils/korva_exception.h"

using namespace KORVA::NOISE_CANCELLER;
using KORVA::UTILS::KORVA_Exception;
using qeltest::WeightRecords;

namespace {

// Only what the choice reads: rate, frame length and version.
std::shared_ptr<Model> metadataModel(int rate, const std::string& version) {
  // FrameLength is 32 ms at the given rate, e.g. 512 at 16 kHz.
  WeightRecords r;
  r.set("SampleRate", rate).set("FrameLength", rate * 32 / 1000).set("Version", version);
  return qeltest::makeModel(r);
}

std::shared_ptr<Model> noVersionModel(int rate) {
  WeightRecords r;
  r.set("SampleRate", rate).set("FrameLength", rate * 32 / 1000);
  return qeltest::makeModel(r);
}

// Returns the text of a KORVA_Exception. Any other exception propagates, and a call that returns
// gives a fixed marker.
std::string messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const KORVA_Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

// The full text names the source file and the place of the throw in create, so these expectations
// follow where create raises each error.
std::string composed(const std::string& message, int line) {
  return "KORVA_Exeption in file src/noise_canceller/noise_cleaner.cpp Line " + std::to_string(line) +
         " Function create\n messege " + message;
}

}  // namespace

TEST(SelectWeight, ChoosesTheHighestRateNotAboveTheStream) {
  auto nc8 = metadataModel(8000, "0.0.3");
  auto nc16 = metadataModel(16000, "0.0.3");
  auto nc16b = metadataModel(16000, "0.0.4");
  auto nc32 = metadataModel(32000, "0.0.5");
  auto vad16 = metadataModel(16000, "VAD_0.0.1");
  auto lowerVad = metadataModel(16000, "vad_0.0.1");  // case-sensitive: a noise model
  auto broken = noVersionModel(16000);
  struct Case {
    const char* label;
    std::vector<std::shared_ptr<Model>> models;
    uint32_t rate;
    int kind;
    std::shared_ptr<Model> expected;
  };
  // Kind 2 picks models whose version starts with "VAD_", and kinds 1 and 0 pick the rest. Among
  // those, the highest rate not above the stream wins, the first one on a tie. If all are above
  // the stream, the last of the kind wins, and no model of the kind gives nullptr.
  const Case cases[] = {
      {"48 kHz stream takes the 32 kHz model", {nc8, nc16, nc32}, 48000, 1, nc32},
      {"exact match", {nc8, nc16, nc32}, 16000, 1, nc16},
      {"a tie goes to the first registered", {nc16, nc16b}, 16000, 1, nc16},
      {"all above the stream: the last of the kind", {nc32, nc16}, 12000, 1, nc16},
      {"voice models are another kind", {vad16, nc16}, 16000, 2, vad16},
      {"noise kind skips voice models", {vad16, nc8}, 16000, 1, nc8},
      {"a lower-case vad is a noise model", {lowerVad}, 16000, 1, lowerVad},
      {"no model of the kind", {nc16}, 16000, 2, nullptr},
      {"empty list", {}, 16000, 1, nullptr},
      {"a model without version after an exact match is never read", {nc16, broken}, 16000, 1, nc16},
      {"kind 0 counts as noise", {nc16}, 16000, 0, nc16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(selectWeight(c.models, c.rate, c.kind), c.expected);
  }
  // Listed first, the model without a version is read and throws; after an exact match the walk
  // never reaches it.
  EXPECT_THROW(selectWeight({broken, nc16}, 16000, 1), KORVA_Exception);
}

TEST(CreateCleaner, ErrorTexts) {
  std::vector<std::shared_ptr<Model>> models = {metadataModel(16000, "0.0.6"), metadataModel(16000, "0.0.3 "),
                                                noVersionModel(16000), metadataModel(32000, "VAD_0.0.1")};
  std::map<std::string, uint32_t> index = {{"six", 0}, {"blank", 1}, {"none", 2}};
  // The failures in order: a name missing from the index, no model of the kind, and a version
  // create does not run (0.0.6, or 0.0.3 with a trailing space). Last, a model with no version,
  // whose getWeightVersion error passes through unchanged.
  EXPECT_EQ(messageOf([&] { create(models, index, 16000, 10, "absent", 1); }),
            composed("Weight with this name isn't found", 92));
  EXPECT_EQ(messageOf([&] { create({models[3]}, {}, 16000, 10, nullptr, 1); }), composed("Weight not found ", 97));
  EXPECT_EQ(messageOf([&] { create(models, index, 16000, 10, "six", 1); }),
            composed("Unsupported weight version", 115));
  EXPECT_EQ(messageOf([&] { create(models, index, 16000, 10, "blank", 2); }),
            composed("Unsupported weight version", 115));
  EXPECT_EQ(messageOf([&] { create(models, index, 16000, 10, "none", 1); }),
            "KORVA_Exeption in file src/weights/weight.cpp Line 230 Function getWeightVersion\n messege there are "
            "no Weight version in Weight ");
}

TEST(CreateCleaner, ByNameWhateverTheKindAndByRate) {
  qeltest::RecurrentModelSpec spec;
  std::vector<std::shared_ptr<Model>> models = {qeltest::makeModel(qeltest::recurrentModel(spec))};
  std::map<std::string, uint32_t> index = {{"nc", 0}};
  // A name picks the model whatever the kind: kind 2 still gets a v0_0_3 noise cleaner, and a 48
  // kHz stream takes the 16 kHz model.
  std::unique_ptr<NoiseCleaner> named = create(models, index, 48000, 10, "nc", 2);
  ASSERT_TRUE(named);
  EXPECT_NE(dynamic_cast<NoiseCleaner_v0_0_3*>(named.get()), nullptr);
  EXPECT_EQ(named->modelSampleRate(), 16000);
  EXPECT_TRUE(create(models, index, 44100, 20, nullptr, 1));
  // Without a name the kind counts, and the list has no voice model.
  EXPECT_THROW(create(models, index, 44100, 20, nullptr, 2), KORVA_Exception);
}

// Cleaners can be neither copied nor moved, so they stay in the unique_ptr that create returns.
static_assert(!std::is_copy_constructible_v<NoiseCleaner> && !std::is_move_constructible_v<NoiseCleaner>);
