#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/matrix.h"
#include "noise_canceller/chunk_loop.h"
#include "noise_canceller/frame_ops.h"
#include "noise_canceller/gen_cache.h"
#include "noise_canceller/memory_budget.h"
#include "noise_canceller/noise_cleaner.h"
#include "noise_canceller/settings.h"
#include "noise_canceller/sliding_buffer.h"
#include "utils/en_threshold.h"
#include "utils/fft.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// The values that every noise-cleaner generation reads; a generation keeps
// its own further values beside them. The weight values are referenced in
// place: the cleaner's model keeps the Weight alive.
struct Parameters {
  int32_t frameLength = 0;
  int32_t step = 0;
  int32_t previewFrames = 0;
  int32_t coefficientNumber = 0;
  int32_t filtrBegin = 0;
  int32_t filtrEnd = 0;
  int32_t sampleRate = 0;
  const std::vector<float>* mu = nullptr;
  const std::vector<float>* sd = nullptr;
  const std::vector<CONTAINERS::Matrix>* weightLinear = nullptr;
  const std::vector<CONTAINERS::Matrix>* weightNonLinear = nullptr;
  const std::vector<std::vector<float>>* baesLinear = nullptr;
  const std::vector<std::vector<float>>* baesNonLinear = nullptr;
  float smootCoef = 1.0f;
  bool highFreqSmoot = false;
  bool smootRmModify = false;
  bool enableClipFix = false;
  float clipFixPoint = 25000.0f;
  bool enableThreshCut = false;
  float threshCutRefEn = 100.0f;
  bool enableRmThreshold = false;
  float rmThreshold = 0.5f;
  std::shared_ptr<std::vector<float>> window;  // analysis window (and synthesis, but in generation 1)
  std::shared_ptr<UTILS::FFT> fft;
  uint32_t weightFrameMs = 0;
  int32_t sessionFrameMs = 0;

  uint32_t bandWidth() const { return static_cast<uint32_t>(filtrEnd - filtrBegin); }
  // How many hops of hop samples four seconds hold: the history length of the
  // energy trackers, both where their buffers are counted and where built.
  uint32_t fourSecondsOf(int32_t hop) const {
    return static_cast<uint32_t>(sampleRate) * 4u / static_cast<uint32_t>(hop);
  }
};

// References "MU", "SD", "WeightLinear", "WeightNonLinear", "BaesLinear" and
// "BaesNonLinear" of the weight, in that order; throws for the first missing.
void readNetworkWeights(const WEIGHTS::Weight& weight, Parameters& p);

// The spectral frame pipeline shared by the five noise-cleaner generations:
// analysis window, FFT, features, network, mask shaping and smoothing, RM
// threshold, energy gate, mask application, inverse FFT, synthesis window and
// clip fix, run once per step by the chunk loop. A generation supplies its
// features and network and, where it differs, its normalisation and
// reconstruction.
class SpectralCleaner : public NoiseCleaner, private FrameRoutine {
 public:
  int clean(std::vector<float>& chunk) final;

  const Parameters& parameters() const { return params; }
  // The bytes its memory budget counted for its own buffers when it was built.
  uint64_t budgetedBytes() const { return budgeted; }

 protected:
  SpectralCleaner(std::shared_ptr<Model> model, int generation);
  ~SpectralCleaner() override = default;

  WEIGHTS::Weight& weight() const { return *model->first; }
  CONTAINERS::AnyMap& settings() const { return model->second; }
  const SettingsReader& settingsReader() const { return reader; }

  // Builds the cleaner in three phases, always in this order: initParameters
  // reads the model's values and settings; then every check that the built
  // cleaner relies on runs (the framing, the generation's checkModel, the
  // memory budget, the normalisation values); only then is anything sized
  // or derived from the values (the shared buffers, then buildState). Every
  // generation's constructor calls it once, as its only step.
  void construct(int frameDurationMs, bool withTwentyMsRow = false);

  // The generation's phases of construct.
  virtual void initParameters(int frameDurationMs) = 0;
  // Checks the generation's features and network, adds its own buffers to
  // the budget and returns the number of features a frame adds to the
  // history.
  virtual uint32_t checkModel(MemoryBudget& budget) = 0;
  virtual void buildState() = 0;
  // How many normalised values the network sees: the feature history.
  virtual size_t normalisedInputs() const;

  // A frame whose samples or carried state are no longer finite numbers (the
  // network overflowed) is given as silence, and the cleaner starts afresh:
  // its state as at session start, so that the overflow costs that frame and
  // not the rest of the stream. The generation's part of that state:
  virtual bool stateFinite() const { return true; }
  virtual void restartState() {}

  // Steps of initParameters, in the order a generation calls them.
  void readNetworkWeights();  // "MU" to "BaesNonLinear"
  // The seven framing values; refuses a model whose rate, frame length, band
  // or preview count the pipeline cannot work with.
  void readFramingValues();
  void readShapingSettings();  // SMOOT_COEF, SMOOT_RM_MODIFY, HIGH_FREQ_SMOOT
  void readClipFixSettings();  // ENABLE_CLIP_FIX, CLIP_FIX_POINT
  void readGateSettings();     // ENABLE_THRESH_CUT to RM_THRESHOLD
  // The model's shared analysis (and synthesis) window and transform.
  void cacheWindowAndTransform(WindowKind window);
  void finishParameters(int sessionFrameMs);

  // The generation's steps of a frame.
  virtual void extractFeatures(const float* frame) = 0;  // spectrum -> work
  virtual void normalise();                              // history -> work
  virtual void runNetwork() = 0;                         // work -> band mask
  virtual void afterFinalMask() {}                       // storedMask is final
  virtual void reconstruct(const float* frame, std::vector<float>& out);
  virtual void afterInverse(std::vector<float>& /*samples*/) {}
  virtual void beforeChunk(const std::vector<float>& /*chunk*/) {}

  // Mask application and inverse FFT of the given spectrum into samples.
  void maskedInverse(const std::vector<Complex>& source, std::vector<float>& samples);
  // out = samples x window.
  void synthesize(const std::vector<float>& samples, const std::vector<float>& synthesisWindow,
                  std::vector<float>& out) const;

  Parameters params;
  std::unique_ptr<ChunkLoop> stream;
  std::vector<float> storedMask;
  std::unique_ptr<SlidingBuffer> featureHistory;
  std::shared_ptr<UTILS::EnThreshold> energyGate;

  // Frame scratch, reused from frame to frame; given its room when the
  // cleaner is built, so that no frame call allocates, the first included.
  std::vector<float> work;
  std::vector<Complex> spectrum;
  std::vector<float> samples;  // the inverse transform
  // The widest output a network writes into work as it runs (its hidden
  // layers, for a network that runs in place); set by checkModel.
  uint32_t networkWidth = 0;

 private:
  int processFrame(const float* frame, std::vector<float>& out) override;
  void shapeMask();
  // The shared buffers' bytes; refuses a feature width wider than the band.
  void addStreamBuffers(MemoryBudget& budget) const;
  // The buffers (output primed with the delay), the stored mask, the feature
  // history (primed with previewFrames frames of featureWidth zeros) and the
  // gate.
  void buildStream(const Framing& framing);
  // Primes the feature history with previewFrames frames of zeros.
  void primeHistory();
  // Silences the frame in out and starts the cleaner afresh (no allocation).
  void restart(std::vector<float>& out);
  // The most values work holds in a frame: the windowed frame, the
  // normalised history and what the network writes.
  size_t workLength() const;

  SettingsReader reader;
  uint64_t budgeted = 0;
  uint32_t featureWidth = 0;  // features a frame adds to the history
  std::vector<float> mask;
  std::vector<Complex> product;
};

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
