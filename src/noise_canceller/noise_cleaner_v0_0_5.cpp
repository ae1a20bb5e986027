/*
 * Generation 5 cleaner. It uses the band features of generation 4 with a gated recurrent network
 * whose state and scratch it owns. checkModel fixes maskWidth and stateLength and counts their
 * memory, so it must run before buildState allocates. For each call, beforeChunk decides once
 * whether the chunk is silent. runNetwork then either runs the network or passes a mask of ones,
 * and bands expands the result. afterInverse raises the output volume when VOLUME_UP was accepted.
 */
#include "noise_canceller/noise_cleaner_v0_0_5.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "noise_canceller/finite_values.h"
#include "utils/frame_utils.h"

namespace KORVA {
namespace NOISE_CANCELLER {

NoiseCleaner_v0_0_5::NoiseCleaner_v0_0_5(std::shared_ptr<Model> model, int frameDurationMs)
    : SpectralCleaner(std::move(model), 5) {
  construct(frameDurationMs, true);
}

uint32_t NoiseCleaner_v0_0_5::checkModel(MemoryBudget& budget) {
  maskWidth = bands.check(params, budget);
  const uint64_t inputLength = static_cast<uint64_t>(params.previewFrames) * maskWidth;
  stateLength = checkGruNetwork(params, gate, inputLength, maskWidth);
  // last indexes the output layer. Its column count, with the concatenated state and input length,
  // sizes the gated network's scratch.
  const size_t last = params.weightNonLinear->size() - 1;
  scratchWidths = gruWidths(params, gate, last, stateLength + inputLength, (*params.weightNonLinear)[last].cols);
  budget.add({stateLength, sizeof(float)});  // the state
  scratchWidths.count(budget);
  return maskWidth;
}

void NoiseCleaner_v0_0_5::buildState() {
  bands.build(params);
  // The state starts as zeros with the length that checkModel derived.
  networkState.assign(stateLength, 0.0f);
  scratchWidths.reserve(scratch);
}

void NoiseCleaner_v0_0_5::initParameters(int frameDurationMs) {
  readNetworkWeights();
  gate = readGateWeights(weight());
  readFramingValues();
  readShapingSettings();
  readClipFixSettings();
  readSkipSettings();
  // Volume settings are read after the clip-fix settings because they test params.enableClipFix
  // and may turn it on.
  readVolumeSettings();
  readGateSettings();
  bands.readLevelSettings(settingsReader(), params);
  cacheWindowAndTransform(WindowKind::Vorbis);
  bands.readRate(settingsReader());
  finishParameters(frameDurationMs);
}

void NoiseCleaner_v0_0_5::readSkipSettings() {
  // The threshold has no setting: only all-zero chunks count as silent.
  settingsReader().readSwitch("SKIP_FRAME", skipFrame);
}

void NoiseCleaner_v0_0_5::readVolumeSettings() {
  const SettingsReader& reader = settingsReader();
  bool requested = false;
  reader.readSwitch("VOLUME_UP", requested);
  if (!requested) return;
  const std::string* percent = reader.text(reader.key("VOLUME_UP_PERCENT"));
  if (percent == nullptr) return;
  // atof gives 0 for text it cannot read. Such text, like "0", "200" or NaN, leaves VOLUME_UP off,
  // while "50" is accepted.
  const float p = static_cast<float>(std::atof(percent->c_str()));
  if (!(p > 0.0f && p < 200.0f)) return;  // NaN stays out
  volumeUp = true;
  volumeUpPercent = p;
  if (!params.enableClipFix) {
    // The raised frames may clip; the point stays at its default.
    std::cout << "WARNING: Enabled Clip fix, because VolumeUp is Enabled" << std::endl;
    params.enableClipFix = true;
  }
}

// Silence is decided from the whole chunk. With skipThreshold 0, only a chunk whose largest
// absolute sample is 0 is silent: {0, -0.2} gives a peak of 0.2 and is not silent. An empty chunk
// counts as silent.
void NoiseCleaner_v0_0_5::beforeChunk(const std::vector<float>& chunk) {
  if (!skipFrame) return;
  if (chunk.empty()) {
    chunkSilent = true;
    return;
  }
  float largest = chunk[0];
  float smallest = chunk[0];
  for (float v : chunk) {
    if (v > largest) largest = v;
    if (v < smallest) smallest = v;
  }
  // The larger of |largest| and |smallest| is the chunk's largest absolute sample.
  const float peak = std::fabs(largest) > std::fabs(smallest) ? std::fabs(largest) : std::fabs(smallest);
  chunkSilent = skipThreshold >= peak;
}

void NoiseCleaner_v0_0_5::extractFeatures(const float* frame) { bands.extract(frame, spectrum, params, work); }

void NoiseCleaner_v0_0_5::runNetwork() {
  if (skipFrame && chunkSilent) {
    work.assign(maskWidth, 1.0f);  // the state is left as it was
  } else {
    gruNetwork(networkState, work, params, gate, scratch);
  }
  bands.expand(work);
}

bool NoiseCleaner_v0_0_5::stateFinite() const { return allFinite(networkState); }

void NoiseCleaner_v0_0_5::restartState() {
  // The state keeps its length, so no reallocation follows a restart.
  std::fill(networkState.begin(), networkState.end(), 0.0f);
  bands.levelGain.restart();
}

void NoiseCleaner_v0_0_5::afterInverse(std::vector<float>& samples) {
  if (!volumeUp) return;
  // A volumeUpPercent of 50 gives a factor of 1.5. The samples are scaled in place.
  const float factor = volumeUpPercent / 100.0f + 1.0f;
  UTILS::scaleVector(samples.data(), static_cast<uint32_t>(samples.size()), factor, samples.data());
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
