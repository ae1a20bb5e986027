/*
 * Runs the spectral noise cleaner through virtual hooks: it reads weights and control settings,
 * checks framing, weight values and the memory budget before allocating, then builds the stream
 * loop and buffers. Each frame is windowed and transformed, its features join a sliding history
 * that is normalised and fed to the network, and the resulting band mask is shaped, smoothed
 * against the previous mask, thresholded and gated before it scales the spectrum for the inverse
 * transform and synthesis. A frame with non-finite output or state restarts the cleaner instead of
 * reaching the output.
 */
#include "noise_canceller/frame_pipeline.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "noise_canceller/finite_values.h"
#include "utils/korva_exception.h"
#include "utils/maths_kit.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// this->model, because the parameter has already been moved into the base.
SpectralCleaner::SpectralCleaner(std::shared_ptr<Model> model, int generation)
    : NoiseCleaner(std::move(model)), reader(this->model->second, generation) {}

// Parameters keeps the records' addresses rather than copies, so they stay valid only while the
// weight object holds those records.
void readNetworkWeights(const WEIGHTS::Weight& weight, Parameters& p) {
  p.mu = &weight.getReference<std::vector<float>>("MU");
  p.sd = &weight.getReference<std::vector<float>>("SD");
  p.weightLinear = &weight.getReference<std::vector<CONTAINERS::Matrix>>("WeightLinear");
  p.weightNonLinear = &weight.getReference<std::vector<CONTAINERS::Matrix>>("WeightNonLinear");
  p.baesLinear = &weight.getReference<std::vector<std::vector<float>>>("BaesLinear");
  p.baesNonLinear = &weight.getReference<std::vector<std::vector<float>>>("BaesNonLinear");
}

void SpectralCleaner::readNetworkWeights() { NOISE_CANCELLER::readNetworkWeights(weight(), params); }

void SpectralCleaner::readFramingValues() {
  params.sampleRate = weight().getReference<int>("SampleRate");
  params.step = weight().getReference<int>("Step");
  params.filtrBegin = weight().getReference<int>("FiltrBegin");
  params.filtrEnd = weight().getReference<int>("FiltrEnd");
  params.frameLength = weight().getReference<int>("FrameLength");
  params.previewFrames = weight().getReference<int>("PreviewFrames");
  params.coefficientNumber = weight().getReference<int>("CoefficientNumber");
  // The rate and frame length must be ones a session accepts; everything
  // sized by them below stays small.
  weight().getWeightInfo();
  const Parameters& p = params;
  // Example: FrameLength 512 needs CoefficientNumber 257, the bins of a real transform of that
  // length.
  if (p.coefficientNumber != p.frameLength / 2 + 1) {
    KORVA_THROW("CoefficientNumber " + std::to_string(p.coefficientNumber) + " is not FrameLength / 2 + 1");
  }
  // The band must be a non-empty range of the bins, so that FiltrEnd - FiltrBegin values can be
  // read from the spectrum.
  if (p.filtrBegin < 0 || p.filtrBegin >= p.filtrEnd || p.filtrEnd > p.coefficientNumber) {
    KORVA_THROW("band FiltrBegin " + std::to_string(p.filtrBegin) + " to FiltrEnd " + std::to_string(p.filtrEnd) +
                " lies outside the " + std::to_string(p.coefficientNumber) + " bins");
  }
  if (p.previewFrames < 1) KORVA_THROW("PreviewFrames must be at least 1");
}

void SpectralCleaner::readShapingSettings() {
  reader.readBounded("SMOOT_COEF", params.smootCoef, false, 0.0f, true, 1.0f, smootCoefWarning);
  reader.readSwitch("SMOOT_RM_MODIFY", params.smootRmModify);
  reader.readSwitch("HIGH_FREQ_SMOOT", params.highFreqSmoot);
}

void SpectralCleaner::readClipFixSettings() {
  reader.readSwitch("ENABLE_CLIP_FIX", params.enableClipFix);
  // Without the switch the point is not read and clipFix is never called.
  if (params.enableClipFix) {
    reader.readBounded("CLIP_FIX_POINT", params.clipFixPoint, true, 1.0f, false, 32768.0f, clipFixPointWarning);
  }
}

void SpectralCleaner::readGateSettings() {
  reader.readSwitch("ENABLE_THRESH_CUT", params.enableThreshCut);
  if (params.enableThreshCut) {
    reader.readBounded("THRESH_CUT_REF_EN", params.threshCutRefEn, true, 1.0f, false, 1000.0f, threshCutRefWarning);
  }
  reader.readSwitch("ENABLE_RM_THRESHOLD", params.enableRmThreshold);
  if (params.enableRmThreshold) {
    // Above 2^-128 the reciprocal that scales the mask is a finite float;
    // at or below it, 0 times that infinity would put NaN into the mask.
    reader.readBounded("RM_THRESHOLD", params.rmThreshold, false, 0x1p-128f, true, 1.0f, rmThresholdWarning);
  }
}

void SpectralCleaner::cacheWindowAndTransform(WindowKind window) {
  // Both are sized by frameLength, so the framing values must be read first.
  params.window = cachedWindow(settings(), window, static_cast<uint32_t>(params.frameLength));
  params.fft = cachedFFT(settings(), static_cast<uint32_t>(params.frameLength));
}

void SpectralCleaner::finishParameters(int sessionFrameMs) {
  // Integer milliseconds: 512 samples at 16000 Hz give 32, 480 give 30, 320 give 20; a length
  // giving another duration fails checkFraming.
  params.weightFrameMs = static_cast<uint32_t>(params.frameLength) * 1000u / static_cast<uint32_t>(params.sampleRate);
  params.sessionFrameMs = sessionFrameMs;
}

void SpectralCleaner::construct(int frameDurationMs, bool withTwentyMsRow) {
  initParameters(frameDurationMs);
  const Parameters& p = params;
  const Framing framing{static_cast<uint32_t>(p.frameLength), static_cast<uint32_t>(p.step),
                        static_cast<uint32_t>(p.sampleRate), p.weightFrameMs, p.sessionFrameMs, withTwentyMsRow};
  checkFraming(framing);
  // Empty MU or SD would leave the cycling indexes of normalise and requireNormalisable nothing to
  // read.
  if (p.mu->empty() || p.sd->empty()) KORVA_THROW("MU and SD must not be empty");
  requireFinite("MU", *p.mu);
  requireFinite("SD", *p.sd);
  MemoryBudget budget;
  // checkModel receives the budget and its result becomes featureWidth, which the stream buffers
  // and the normalisation check below need.
  featureWidth = checkModel(budget);
  addStreamBuffers(budget);
  budget.check();
  budgeted = budget.bytes();
  // Example: 3 preview frames of 128 features check 384 inputs, MU and SD cycled over them.
  requireNormalisable(*p.mu, *p.sd, normalisedInputs());
  buildStream(framing);
  buildState();
}

size_t SpectralCleaner::normalisedInputs() const {
  return static_cast<size_t>(params.previewFrames) * featureWidth;
}

void SpectralCleaner::addStreamBuffers(MemoryBudget& budget) const {
  const Parameters& p = params;
  // The feature history is sized from the band width, so wider frames would not fit it.
  if (featureWidth > p.bandWidth()) {
    KORVA_THROW("frames of " + std::to_string(featureWidth) + " features are wider than the band of " +
                std::to_string(p.bandWidth()) + " bins");
  }
  const uint64_t floatSize = sizeof(float);
  const uint64_t bins = static_cast<uint64_t>(p.coefficientNumber);
  // Each entry matches an allocation in buildStream or the ChunkLoop, whose two buffers hold 10
  // steps each.
  budget.add({2, static_cast<uint64_t>(p.step) * 10 + 1, floatSize});       // input and output buffers
  budget.add({2, bins, floatSize});                                        // stored and new mask
  budget.add({2, bins, sizeof(Complex)});                                  // spectrum and masked product
  budget.add({workLength(), floatSize});                                   // windowed frame, features, network
  budget.add({2, static_cast<uint64_t>(p.frameLength), floatSize});        // inverse, processed frame
  budget.add({p.bandWidth(), static_cast<uint64_t>(p.previewFrames) + 1, 5, floatSize});  // feature history
  if (p.enableThreshCut) {
    budget.add({10 + static_cast<uint64_t>(p.fourSecondsOf(p.frameLength)), sizeof(double)});
  }
}

size_t SpectralCleaner::workLength() const {
  // work holds in turn the windowed frame, the features, the normalised inputs and the network's
  // values; reserving the largest keeps it from reallocating every frame.
  return std::max({static_cast<size_t>(params.frameLength), normalisedInputs(), static_cast<size_t>(networkWidth)});
}

void SpectralCleaner::buildStream(const Framing& framing) {
  const Parameters& p = params;
  const size_t bins = static_cast<size_t>(p.coefficientNumber);
  stream = std::make_unique<ChunkLoop>(framing);
  storedMask.assign(bins, 0.0f);
  mask.reserve(bins);  // swapped with the stored mask every frame
  spectrum.reserve(bins);
  product.resize(bins);
  samples.resize(static_cast<size_t>(p.frameLength));
  work.reserve(workLength());
  featureHistory = std::make_unique<SlidingBuffer>(p.bandWidth() * (static_cast<uint32_t>(p.previewFrames) + 1) * 5);
  // Zeros for previewFrames frames give normalise a full history from the first frame.
  primeHistory();
  if (p.enableThreshCut) {
    energyGate = std::make_shared<UTILS::EnThreshold>(
        10, static_cast<int32_t>(p.fourSecondsOf(p.frameLength)), p.threshCutRefEn);
  }
}

void SpectralCleaner::primeHistory() {
  featureHistory->pushZeros(static_cast<uint32_t>(params.previewFrames) * featureWidth);
}

// Called when a frame's output or state is not finite: that output becomes silence, and masks,
// history and gate start over.
void SpectralCleaner::restart(std::vector<float>& out) {
  std::fill(out.begin(), out.end(), 0.0f);
  std::fill(storedMask.begin(), storedMask.end(), 0.0f);
  featureHistory->clear();
  primeHistory();
  if (energyGate) energyGate->reset();
  restartState();
}

int SpectralCleaner::clean(std::vector<float>& chunk) {
  beforeChunk(chunk);
  return stream->run(chunk, *this);
}

void SpectralCleaner::normalise() {
  const std::vector<float>& mu = *params.mu;
  const std::vector<float>& sd = *params.sd;
  const float* history = featureHistory->readPointer();
  work.resize(featureHistory->unread());
  // m and s wrap separately, so MU and SD may differ in length, each repeated over the history:
  // 384 inputs with a 128-value MU use each entry three times.
  size_t m = 0;
  size_t s = 0;
  for (size_t i = 0; i < work.size(); ++i) {
    work[i] = (history[i] - mu[m]) / sd[s];
    if (++m == mu.size()) m = 0;
    if (++s == sd.size()) s = 0;
  }
}

void SpectralCleaner::shapeMask() {
  if (params.smootRmModify) {
    // At m = c = 0.05 both terms weigh one half; above it the squared term takes over.
    softBlend(mask, 1.0, 3.0, 0.05);
  } else {
    squareFrom(mask, 0);
  }
  // With 257 bins the bins from 128 on are squared again, so plain squaring gives them the fourth
  // power.
  if (params.highFreqSmoot) squareFrom(mask, static_cast<size_t>(params.coefficientNumber / 2));
}

void SpectralCleaner::maskedInverse(const std::vector<Complex>& source, std::vector<float>& out) {
  // After the swap in processFrame, storedMask holds this frame's final mask.
  applyMask(source, storedMask, product);
  // The masked product is the cleaner's own copy, so the transform may
  // destroy it; that form needs no scratch memory.
  out.resize(static_cast<size_t>(params.frameLength));
  params.fft->backwardDestroying(product.data(), static_cast<uint32_t>(product.size()), out.data(),
                                 static_cast<uint32_t>(out.size()));
}

void SpectralCleaner::synthesize(const std::vector<float>& in, const std::vector<float>& synthesisWindow,
                                 std::vector<float>& out) const {
  out.resize(static_cast<size_t>(params.frameLength));
  UTILS::vsMul(static_cast<uint32_t>(params.frameLength), in.data(), synthesisWindow.data(), out.data());
}

void SpectralCleaner::reconstruct(const float* /*frame*/, std::vector<float>& out) {
  maskedInverse(spectrum, samples);
  afterInverse(samples);
  synthesize(samples, *params.window, out);
}

int SpectralCleaner::processFrame(const float* frame, std::vector<float>& out) {
  const Parameters& p = params;
  const uint32_t n = static_cast<uint32_t>(p.frameLength);

  work.resize(n);
  UTILS::vsMul(n, frame, p.window->data(), work.data());
  if (energyGate) energyGate->update(work);
  p.fft->forward(work, spectrum);

  extractFeatures(frame);
  // Dropping the oldest frame's features and appending this frame's keeps the history at
  // previewFrames frames, as long as each frame yields the same count.
  featureHistory->consume(static_cast<uint32_t>(work.size()));
  featureHistory->append(work.data(), static_cast<uint32_t>(work.size()));
  normalise();
  runNetwork();

  // The band mask covers the bins from FiltrBegin on; every other bin is
  // removed.
  mask.assign(static_cast<size_t>(p.coefficientNumber), 0.0f);
  // At most coefficientNumber - FiltrBegin values, so the copy stays inside the mask; bins below
  // FiltrBegin stay zero.
  const size_t band = std::min(work.size(), mask.size() - static_cast<size_t>(p.filtrBegin));
  std::copy_n(work.begin(), band, mask.begin() + p.filtrBegin);
  shapeMask();
  // Example: c = 0.8 gives 0.8 x new + 0.2 x previous; c = 1 keeps the new mask and skips the
  // loop.
  if (p.smootCoef != 1.0f) {
    const float c = p.smootCoef;
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = mask[i] * c + (1.0f - c) * storedMask[i];
  }
  // The next frame smooths against the mask after threshold and gate.
  storedMask.swap(mask);
  if (p.enableRmThreshold) {
    const float t = p.rmThreshold;
    const float inverse = 1.0f / t;
    for (float& m : storedMask) {
      // Values below t become m*m/t, which meets m at t: with t = 0.1, 0.05 becomes 0.025.
      if (m < t) m = inverse * m * m;
    }
  }
  if (energyGate) energyGate->apply(storedMask);
  afterFinalMask();

  reconstruct(frame, out);
  if (p.enableClipFix) clipFix(out, p.clipFixPoint);
  // The output buffer only ever holds finite samples: the overlap-add of the
  // frames before and after is kept, this frame adds nothing.
  if (!allFinite(out) || !stateFinite()) restart(out);
  return 1;
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
