#include "noise_canceller/vad_cleaner_v0_0_1.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "noise_canceller/band_average.h"
#include "noise_canceller/finite_values.h"
#include "noise_canceller/gen_cache.h"
#include "noise_canceller/memory_budget.h"
#include "noise_canceller/settings.h"
#include "utils/frame_power.h"
#include "utils/frame_utils.h"
#include "utils/korva_exception.h"
#include "utils/maths_kit.h"

namespace KORVA {
namespace NOISE_CANCELLER {

namespace {

// The parameters first, so that the buffers can be sized from them.
VadParameters readParameters(Model& model, int sessionFrameMs) {
  VadParameters p;
  p.initParameters(model, sessionFrameMs);
  return p;
}

// The divisor of a feature: the square root of its variance plus epsilon,
// taken in double and rounded once.
float deviationOf(float varianceWithEpsilon) {
  return static_cast<float>(std::sqrt(static_cast<double>(varianceWithEpsilon)));
}

// The frame length must give exactly featureCount band values, and "MU" and
// "SD" one value per feature with SD + epsilon a positive number that keeps
// every normalised feature a float: every buffer and the network input are
// sized by the feature count.
void checkFeatures(const VadParameters& p) {
  const size_t bins = static_cast<size_t>(p.frameLength) / 2 + 1;
  // A quarter of the bins is kept unaveraged: a longer frame can only give
  // more features, and is refused without walking its bands.
  if (p.frameLength <= 0 || bins / 4 > p.featureCount || bandAverageCount(bins) != p.featureCount) {
    KORVA_THROW("FrameLength " + std::to_string(p.frameLength) + " does not give " + std::to_string(p.featureCount) +
                " band features");
  }
  if (p.network.mu->size() != p.featureCount || p.network.sd->size() != p.featureCount) {
    KORVA_THROW("MU and SD must hold " + std::to_string(p.featureCount) + " values each");
  }
  requireFinite("MU", *p.network.mu);
  const std::vector<float>& mu = *p.network.mu;
  const std::vector<float>& sd = *p.network.sd;
  for (size_t i = 0; i < sd.size(); ++i) {
    const float v = sd[i] + p.varianceEpsilon;
    if (!(v > 0.0f) || !std::isfinite(v)) KORVA_THROW("SD holds a variance that is not a positive number");
    if (!normalisable(mu[i], deviationOf(v))) refuseNormalisation(i, mu[i], i, sd[i]);
  }
}

uint64_t networkInputs(const VadParameters& p) { return static_cast<uint64_t>(p.historyFrames) * p.featureCount; }

// The network input holds the feature history, then the raw output.
uint64_t networkInputLength(const VadParameters& p) {
  return std::max<uint64_t>(networkInputs(p), p.network.weightLinear->back().cols);
}

GruWidths scratchWidths(const VadParameters& p) {
  return gruWidths(p.network, p.gate, p.network.weightLinear->size() - 1, p.stateLength + networkInputs(p), 0);
}

// The buffers a session of this cleaner builds: the input and the frame
// scratch sized by the frame length, the feature history and divisors, the
// network's input, state and scratch, and the reset ring. Fixed by the
// feature count and checked frame length, but counted like every other
// cleaner's. Returns the bytes counted.
uint64_t checkBuffers(const VadParameters& p) {
  const uint64_t frame = static_cast<uint64_t>(p.frameLength);
  const uint64_t bins = frame / 2 + 1;
  MemoryBudget budget;
  budget.add({frame * 5 + 1 + frame, sizeof(float)});                               // input buffer, windowed frame
  budget.add({bins, sizeof(Complex) + sizeof(float)});                              // spectrum, features
  budget.add({(p.historyFrames + 1) * p.featureCount * 5 + 1, sizeof(float)});      // history
  budget.add({p.network.mu->size(), sizeof(float)});                                // divisors
  budget.add({networkInputLength(p) + p.stateLength, sizeof(float)});               // network input, state
  scratchWidths(p).count(budget);
  if (p.enableStateReset) budget.add({p.resetRingSize, sizeof(uint8_t)});           // reset ring
  budget.check();
  return budget.bytes();
}

}  // namespace

void VadParameters::initParameters(Model& model, int frameDurationMs) {
  WEIGHTS::Weight& weight = *model.first;
  readNetworkWeights(weight, network);
  gate = readGateWeights(weight);
  sampleRate = weight.getReference<int>("SampleRate");
  frameLength = weight.getReference<int>("FrameLength");

  historyFrames = 4;
  featureCount = 61;
  varianceEpsilon = 1e-7f;
  checkFeatures(*this);
  stateLength = checkVadNetwork(network, gate, static_cast<uint64_t>(historyFrames) * featureCount);

  auto minMax = weight.get<std::vector<float>>("Test_MINMAX");
  auto bestF1 = weight.get<std::vector<float>>("Test_BestF1");
  if (minMax && bestF1 && minMax->size() >= 2 && !bestF1->empty()) {
    requireFinite("Test_MINMAX", minMax->data(), 2);
    requireFinite("Test_BestF1", bestF1->data(), 1);
    scoreThresholds = {(*minMax)[0], (*bestF1)[0], (*minMax)[1]};
  }

  enableStateReset = false;
  resetRingSize = 200;
  speechThreshold = 0.75f;
  resetRatio = 0.95f;
  resetMinFrames = 300;
  SettingsReader(model.second, 1).readSwitch("VAD_ENABLE_STATE_RESET", enableStateReset);
  budgetedBytes = checkBuffers(*this);

  window = cachedWindow(model.second, WindowKind::Hamming, static_cast<uint32_t>(frameLength));
  fft = cachedFFT(model.second, static_cast<uint32_t>(frameLength));
  sessionFrameMs = frameDurationMs;
}

VadCleaner_v0_0_1::VadCleaner_v0_0_1(std::shared_ptr<Model> model, int sessionFrameMs)
    : NoiseCleaner(std::move(model)),
      params(readParameters(*this->model, sessionFrameMs)),
      featureHistory((params.historyFrames + 1) * params.featureCount * 5),
      inputBuffer(static_cast<uint32_t>(params.frameLength) * 5) {
  if (params.enableStateReset) resetFlags.reserve(params.resetRingSize);
  if (params.sessionFrameMs != 10) std::cout << "ERROR FRAMEDURATIONS\n";  // not fatal: one score per chunk

  // The history starts full of silent frames: zero features, normalised.
  const std::vector<float>& mu = *params.network.mu;
  const std::vector<float>& sd = *params.network.sd;
  deviation.resize(mu.size());
  for (size_t i = 0; i < mu.size(); ++i) {
    deviation[i] = deviationOf(sd[i] + params.varianceEpsilon);
  }
  std::vector<float> silent(params.featureCount, 0.0f);
  for (size_t i = 0; i < mu.size(); ++i) silent[i] = (0.0f - mu[i]) / deviation[i];
  for (uint32_t k = 0; k < params.historyFrames; ++k) featureHistory.append(silent.data(), params.featureCount);

  inputBuffer.pushZeros(static_cast<uint32_t>(params.frameLength));
  networkState.assign(params.stateLength, 0.0f);
  // The frame scratch gets its room now, as every cleaner's does.
  const size_t frameLength = static_cast<size_t>(params.frameLength);
  windowed.reserve(frameLength);
  spectrum.reserve(frameLength / 2 + 1);
  features.reserve(frameLength / 2 + 1);
  networkInput.reserve(networkInputLength(params));
  scratchWidths(params).reserve(scratch);
}

int VadCleaner_v0_0_1::clean(std::vector<float>& chunk) {
  const uint32_t n = static_cast<uint32_t>(chunk.size());
  const float gain = levelTracker.update(UTILS::framePower(chunk.data(), n));  // 0 for an empty chunk

  // Only the newest frameLength samples are analysed, so a longer chunk
  // enters the buffer with its last samples only.
  const uint32_t frameLength = static_cast<uint32_t>(params.frameLength);
  const uint32_t kept = std::min(n, frameLength);
  inputBuffer.pushZeros(kept);
  inputBuffer.consume(kept);
  float* newest = inputBuffer.storage.data() + inputBuffer.writeIndex - kept;
  UTILS::scaleVector(chunk.data() + (n - kept), kept, gain, newest);

  const float s = score(processFrame(inputBuffer.readPointer()));
  chunk.resize(1);
  chunk[0] = s;
  return 1;
}

float VadCleaner_v0_0_1::processFrame(const float* frame) {
  const uint32_t frameLength = static_cast<uint32_t>(params.frameLength);
  windowed.resize(frameLength);
  UTILS::vsMul(frameLength, frame, params.window->data(), windowed.data());
  params.fft->forward(windowed, spectrum);

  features.resize(spectrum.size());
  for (size_t k = 0; k < spectrum.size(); ++k) {
    const float re = spectrum[k].real();
    const float im = spectrum[k].imag();
    features[k] = re * re + im * im;
  }
  bandAverage(features);
  for (float& f : features) f = static_cast<float>(std::log(static_cast<double>(f + 1.0f)));
  const std::vector<float>& mu = *params.network.mu;
  for (size_t i = 0; i < mu.size(); ++i) features[i] = (features[i] - mu[i]) / deviation[i];

  const uint32_t count = static_cast<uint32_t>(features.size());
  featureHistory.consume(count);
  featureHistory.append(features.data(), count);
  networkInput.assign(featureHistory.readPointer(), featureHistory.readPointer() + featureHistory.unread());

  vadNetwork(networkState, networkInput, params.network, params.gate, scratch);
  const float output = networkInput[0];
  if (params.enableStateReset) stateReset(output);
  return output;
}

float VadCleaner_v0_0_1::score(float h) const {
  const std::vector<float>& t = params.scoreThresholds;
  if (t.size() != 3) return h;
  const float low = t[0];
  const float best = t[1];
  const float high = t[2];
  float s;
  const float span = h >= best ? high - best : best - low;
  if (span == 0.0f) {
    // Two equal calibration values make that side a step; at the step the
    // score is the middle one instead of 0 / 0.
    s = h > best ? 1.0f : (h < best ? 0.0f : 0.5f);
  } else if (h >= best) {
    s = (h - best) * 0.5f / span + 0.5f;
  } else {
    s = (h - low) * 0.5f / span;
  }
  s = std::max(1e-5f, s);
  return std::min(0.99999f, s);
}

void VadCleaner_v0_0_1::stateReset(float output) {
  const float q = static_cast<float>(1.0 / (std::exp(-static_cast<double>(output)) + 1.0));
  const uint8_t flag = params.speechThreshold > q ? 1 : 0;  // a frame without speech
  if (resetFlags.size() < params.resetRingSize) {
    resetFlags.push_back(flag);
    resetCount += flag;
  } else {
    resetCount = resetCount + flag - resetFlags[resetPos];
    resetFlags[resetPos] = flag;
  }
  resetPos = (resetPos + 1) % params.resetRingSize;
  ++framesSinceReset;
  if (static_cast<float>(resetCount) > static_cast<float>(resetFlags.size()) * params.resetRatio &&
      framesSinceReset >= params.resetMinFrames) {
    std::fill(networkState.begin(), networkState.end(), 0.0f);
    framesSinceReset = 0;
  }
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
