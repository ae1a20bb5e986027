#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "noise_canceller/frame_pipeline.h"
#include "noise_canceller/noise_cleaner.h"
#include "noise_canceller/vad_cleaner_v0_0_1.h"
#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/model_catalog.h"
#include "support/realtime_shim.h"
#include "support/sdk_host.h"
#include "support/shimmed_library.h"

// A cleaner's memory budget, added up before anything is built, is what the
// cleaner then allocates for its buffers. The shim of tests/shim, preloaded
// into this program, keeps the bytes that building a cleaner leaves
// allocated, exactly as requested; they are set against the budget's figure.

using KORVA::NOISE_CANCELLER::NoiseCleaner;
using KORVA::NOISE_CANCELLER::SpectralCleaner;
using KORVA::NOISE_CANCELLER::VadCleaner_v0_0_1;
using qeltest::shim;

namespace {

// What building a cleaner keeps beyond its budget: the objects that hold the
// buffers (the cleaner itself, its chunk loop and sliding buffers, the energy
// trackers and their shared-pointer blocks) and the one sample more that each
// sliding buffer holds; 0.7 to 1 KiB today. It is fixed by the class and
// its optional steps, never by the model's sizes, so models of one
// generation and options must all keep the same amount beyond their budgets.
// Nothing else is weighed: the window and transform that a model's cleaners
// share are built before the weighing, and a session's resamplers and frame
// buffers are no part of a cleaner.
constexpr long long kObjectBytes = 1536;

// Each noise generation's catalogue model resized: 30 ms frames (480 samples, a
// step of 240) instead of 32 ms, two preview frames, a band that starts above
// the first bin (generations 1 to 3) or ends lower (4 and 5), wider hidden
// layers and a longer state, five NAT frames, and for generation 5 a gate of
// one value per state value. Every buffer that a cleaner sizes from its model
// differs from the catalogue model's.
std::vector<qeltest::CatalogModel> resizedCleaners() {
  const auto resize = [](qeltest::ModelFrame& frame) {
    frame.frameLength = 480;
    frame.step = 240;
    frame.previewFrames = 2;
  };
  std::vector<qeltest::CatalogModel> models;
  for (int generation : {1, 2}) {
    qeltest::HeadenModelSpec spec = qeltest::headenSpec(generation);
    resize(spec);
    spec.filtrBegin = 3;
    spec.natFrameCount = 5;
    spec.hidden = {40, 12};
    models.push_back({"resized" + std::to_string(generation), qeltest::headenModel(spec)});
  }
  for (int generation : {3, 4, 5}) {
    qeltest::RecurrentModelSpec spec = qeltest::recurrentSpec(generation);
    resize(spec);
    if (generation == 3) {
      spec.filtrBegin = 3;
      spec.hidden = {40, 12};
    } else {
      spec.filtrEnd = 240;
      spec.featureWidth = spec.maskWidth = qeltest::compressedWidth(240, generation == 4 ? 1 : 2);
      spec.hidden = {12, 40, 12};  // a gated network's first layer yields the state
    }
    if (generation == 5) spec.gateWidth = 12;
    models.push_back({"resized" + std::to_string(generation), qeltest::recurrentModel(spec)});
  }
  return models;
}

// The optional steps that add buffers (the energy gate of every generation,
// the level gain of generations 3 to 5), all on and all off.
struct Options {
  const char* name;
  const char* suffix;  // of the registered model's name
  qeltest::Settings (*settings)(const std::string& model);
};
const Options kEveryStep = {"every optional step", "-on", &qeltest::everyOption};
const Options kNoStep = {"no optional step", "-off", [](const std::string& model) -> qeltest::Settings {
                           return {{std::string("KORVA_ENABLE_RESCALE_v0_0_") + model.back(), "FALSE"}};
                         }};

class CleanerMemory : public qeltest::ShimmedLibrary {
 protected:
  // The bytes that building a cleaner of the registered model keeps beyond
  // what its budget counted.
  static long long beyondBudget(const std::string& model) {
    qeltest::OutputCapture quiet;  // setting warnings
    // The first cleaner of a model builds the window and transform that the
    // model's cleaners share.
    NoiseCleaner::create(16000, 10, model.c_str(), 1).reset();
    shim().reset();
    shim().begin();
    std::unique_ptr<NoiseCleaner> cleaner = NoiseCleaner::create(16000, 10, model.c_str(), 1);
    shim().end();
    const long long kept = shim().liveBytes();
    EXPECT_GE(kept, 0) << "the shim lost count of the blocks";
    return kept - static_cast<long long>(budgetOf(*cleaner));
  }

  static uint64_t budgetOf(const NoiseCleaner& cleaner) {
    if (const auto* voice = dynamic_cast<const VadCleaner_v0_0_1*>(&cleaner)) return voice->parameters().budgetedBytes;
    return dynamic_cast<const SpectralCleaner&>(cleaner).budgetedBytes();
  }
};

}  // namespace

TEST_F(CleanerMemory, EveryCleanerKeepsWhatItsBudgetCountsBesideTheObjectsThatHoldIt) {
  std::vector<qeltest::CatalogModel> models = qeltest::everyCleaner();
  for (qeltest::CatalogModel& m : resizedCleaners()) models.push_back(std::move(m));
  for (qeltest::CatalogModel& m : qeltest::wideNetworks()) models.push_back(std::move(m));

  // The first model of each generation and options, and what it keeps
  // beyond its budget. The voice-activity cleaner's one optional step, the
  // state reset, adds a buffer and no object: both its option sets make one
  // group.
  std::map<std::pair<char, std::string>, std::pair<std::string, long long>> firstOfGroup;
  const auto check = [&](const std::string& model, char generation, const std::string& options) {
    SCOPED_TRACE(model + ", " + options);
    const long long beyond = beyondBudget(model);
    EXPECT_GE(beyond, 0) << "the budget counts more than the cleaner allocates";
    EXPECT_LE(beyond, kObjectBytes) << "the cleaner allocates more than its budget counts";
    const std::string groupOptions = generation == 'd' ? "either" : options;  // "cleanervad"
    const auto group = firstOfGroup.emplace(std::make_pair(generation, groupOptions), std::make_pair(model, beyond));
    const auto& [first, firstBeyond] = group.first->second;
    EXPECT_EQ(beyond, firstBeyond) << "bytes beyond the budget, against " << first
                                   << ": a buffer sized by the model is built and counted at different sizes";
  };

  for (const qeltest::CatalogModel& m : models) {
    for (const Options& options : {kEveryStep, kNoStep}) {
      const std::string name = m.name + options.suffix;
      ASSERT_EQ(qeltest::registerModel(dir, name, m.records, options.settings(m.name)), 0) << name;
      check(name, m.name.back(), options.name);
    }
  }
  // The demo model: generation 3 with no optional step.
  ASSERT_NO_FATAL_FAILURE(registerDemoModel());
  check("demo", '3', kNoStep.name);
}
