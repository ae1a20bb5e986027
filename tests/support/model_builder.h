#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/temp_dir.h"
#include "support/weight_writer.h"
#include "weights/weight.h"

namespace qeltest {

using KORVA::WEIGHTS::Model;
using KORVA::WEIGHTS::Weight;

using WeightValue = std::variant<float, int32_t, std::string, std::vector<float>, Matrix,
                                 std::vector<std::vector<float>>, std::vector<Matrix>>;
using Settings = std::vector<std::pair<std::string, std::string>>;

// The records of one weight file, kept in order; a model fixture edits them
// (set, remove) before turning them into a file or an in-memory Weight.
class WeightRecords {
 public:
  WeightRecords& set(const std::string& name, WeightValue value);  // replaces a record of that name
  WeightRecords& remove(const std::string& name);
  template <typename T>
  T& at(const std::string& name) {
    return std::get<T>(*find(name));
  }
  WeightValue* find(const std::string& name);

  WeightWriter writer() const;
  std::shared_ptr<Weight> weight() const;

 private:
  std::vector<std::pair<std::string, WeightValue>> records;
};

// The framing and band of a test model (16 kHz, 32 ms frames by default).
struct ModelFrame {
  int32_t sampleRate = 16000;
  int32_t frameLength = 512;
  int32_t step = 256;
  int32_t filtrBegin = 0;
  int32_t filtrEnd = -1;  // -1: every bin
  int32_t previewFrames = 1;

  int32_t coefficientNumber() const { return frameLength / 2 + 1; }
  int32_t bandEnd() const { return filtrEnd < 0 ? coefficientNumber() : filtrEnd; }
  uint32_t bandWidth() const { return static_cast<uint32_t>(bandEnd() - filtrBegin); }
};

// A complete model of the recurrent generations (3 to 5): metadata, band,
// normalisation, and a network of the given hidden widths (the last one is
// the state) ending in a mask of maskWidth values; with gateWidth above 0 also
// the gate of the gated network ("WeightGRU" over the state and the features,
// "BaesGRU" filled with gateBias). With weightScale 0 every matrix is zero, so
// the mask is sigmoid(outputBias) in every bin: +100 gives exactly 1, -200
// exactly 0, 0 exactly 0.5.
struct RecurrentModelSpec : ModelFrame {
  std::string version = "0.0.3";
  std::vector<uint32_t> hidden = {8};
  uint32_t maskWidth = 0;  // 0: the band width
  uint32_t featureWidth = 0;  // features per frame; 0: the band width
  uint32_t gateWidth = 0;  // 0: no gate records
  float gateBias = 0.0f;
  float outputBias = 100.0f;
  float weightScale = 0.0f;
  uint32_t seed = 1;
  std::vector<float> mu = {0.0f};
  std::vector<float> sd = {1.0f};
};
WeightRecords recurrentModel(const RecurrentModelSpec& spec);

// Values a frame of n band bins compressed at rate (n (rate + 2) / 2^(rate+1)).
uint32_t compressedWidth(uint32_t n, int rate);

// A complete model of the feed-forward generations (1 and 2): the network
// input is previewFrames band frames followed by natValues NAT values (MU
// and SD hold one value per input), then the hidden layers, each output
// scaled by headenMultiplier and lowered by headenReducer, then the mask of
// maskWidth values. "WeightLinear" and "BaesLinear" carry one unused entry
// for the output layer, as the layer count is read from "WeightLinear". With
// weightScale 0 the mask is sigmoid(outputBias) in every bin.
struct HeadenModelSpec : ModelFrame {
  std::string version = "0.0.1";
  int32_t natFrameCount = 1;
  int32_t natValues = -1;  // -1: the band width
  std::vector<uint32_t> hidden = {8};
  uint32_t maskWidth = 0;  // 0: the band width
  float outputBias = 100.0f;
  float weightScale = 0.0f;
  float headenMultiplier = 1.0f;
  float headenReducer = 0.0f;
  float mu = 0.0f;  // every MU value
  float sd = 1.0f;  // every SD value
  uint32_t seed = 1;

  uint32_t inputLength() const {
    return static_cast<uint32_t>(previewFrames) * bandWidth() +
           (natValues < 0 ? bandWidth() : static_cast<uint32_t>(natValues));
  }
};
WeightRecords headenModel(const HeadenModelSpec& spec);

// A complete voice-activity model: 240-sample frames at 16 kHz, which give 61
// band features, MU and SD for every feature, the gate over [state; four
// feature frames], hidden layers of the given widths (the first one is the
// recurrent state) and an output layer of outputWidth values taken from
// "WeightLinear"; the last "WeightNonLinear" matrix (state rows, one column)
// only gives the state length. With weightScale 0 every matrix is zero, so
// the raw output is outputBias in every frame. The calibration records
// "Test_MINMAX" and "Test_BestF1" are written only when not empty.
struct VoiceModelSpec {
  static constexpr uint32_t featureCount = 61;
  static constexpr uint32_t historyFrames = 4;

  std::string version = "VAD_0.0.1";
  int32_t sampleRate = 16000;
  int32_t frameLength = 240;
  std::vector<uint32_t> hidden = {4};
  uint32_t outputWidth = 1;
  uint32_t gateWidth = 1;  // 1 or the state
  float gateBias = 0.0f;
  float outputBias = 0.0f;
  float weightScale = 0.0f;
  uint32_t seed = 1;
  float mu = 0.0f;  // every MU value
  float sd = 1.0f;  // every SD value (a variance)
  std::vector<float> minMax;
  std::vector<float> bestF1;

  uint32_t inputLength() const { return hidden.front() + historyFrames * featureCount; }
};
WeightRecords voiceModel(const VoiceModelSpec& spec);

// A model held in memory, as registration would build it.
std::shared_ptr<Model> makeModel(const WeightRecords& records, const Settings& settings = {});

// Writes "<name>.bin" and "<name>.txt" (a WEIGHT line naming the weight file
// by its path, then the settings) into dir; returns the control-file path.
std::string writeModelFiles(const TempDir& dir, const std::string& name, const WeightRecords& records,
                            const Settings& settings = {});

}  // namespace qeltest
