#pragma once

#include <string>
#include <vector>

#include "support/model_builder.h"

namespace qeltest {

// Small working models of every cleaner class at 16 kHz: generations 1 to 5
// (32 ms frames, a small network with random weights, so that the mask moves
// with the input) and the voice-activity cleaner (15 ms frames). The tests,
// the soak and the fuzzers' seeds all start from these.
HeadenModelSpec headenSpec(int generation);  // 1 or 2
// 3, 4 or 5; generations 4 and 5 compress the band at compressRate (their
// defaults: 1 and 2), with the band widened to half the frame so that the
// rate divides it.
RecurrentModelSpec recurrentSpec(int generation, int compressRate = -1);
VoiceModelSpec voiceSpec();

struct CatalogModel {
  std::string name;  // "cleaner1" to "cleaner5", "cleanervad"; long enough for a weight file name
  WeightRecords records;
};
std::vector<CatalogModel> everyCleaner();

// Networks that need more room than the frame and their own input: at 8 kHz
// three preview frames make a normalised history longer than the 256-sample
// frame, and a hidden layer of each network is wider than its input. One for
// each kind of network: feed-forward (generation 1), recurrent (3) and gated
// (5), named "widecleaner" and the generation.
std::vector<CatalogModel> wideNetworks();

// Settings that switch on the optional steps of a catalogue model's class.
Settings everyOption(const std::string& name);

}  // namespace qeltest
