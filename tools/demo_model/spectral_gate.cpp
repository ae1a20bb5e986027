#include "demo_model/spectral_gate.h"

#include <utility>

namespace qeldemo {

namespace {

using qeltest::makeMatrix;
using qeltest::Matrix;

void set(Matrix& m, uint32_t row, uint32_t col, float value) { m.data[static_cast<size_t>(row) * m.cols + col] = value; }

// Column j of K: the taps [1, 2, 1] / 4 centred on bin j, renormalised where
// the band ends, as (input bin i, K[i, j]) pairs.
std::vector<std::pair<uint32_t, float>> kernelColumn(uint32_t j, uint32_t w) {
  std::vector<std::pair<uint32_t, float>> taps;
  if (j > 0) taps.emplace_back(j - 1, 1.0f);
  taps.emplace_back(j, 2.0f);
  if (j + 1 < w) taps.emplace_back(j + 1, 1.0f);
  float sum = 0.0f;
  for (const auto& tap : taps) sum += tap.second;
  for (auto& tap : taps) tap.second /= sum;
  return taps;
}

}  // namespace

qeltest::WeightWriter gateWeights(const SpectralGate& g) {
  const uint32_t w = static_cast<uint32_t>(g.bandWidth());
  const uint32_t S = 2 * w;  // state [h1, h2]; the network input is [h1, h2, f]

  // The one hidden layer: out = linear + relu(nonLinear), over [h1, h2, f].
  Matrix linear = makeMatrix(S + w, S), nonLinear = makeMatrix(S + w, S);
  std::vector<float> linearBias(S, 0.0f), nonLinearBias(S, 0.0f);
  for (uint32_t j = 0; j < w; ++j) {
    // Floor column j: h1 = h1_prev - delta + relu(C + delta - h1_prev - Kf),
    // so that N = C - h1 follows min(Kf, N_prev + delta).
    set(linear, j, j, 1.0f);
    linearBias[j] = -g.delta;
    set(nonLinear, j, j, -1.0f);
    nonLinearBias[j] = g.C + g.delta;
    // Held-feature column w + j: h2 = Kf + relu(beta (h2_prev - Kf)).
    set(nonLinear, w + j, w + j, g.beta);
    for (const auto& [i, k] : kernelColumn(j, w)) {
      set(nonLinear, S + i, j, -k);
      set(linear, S + i, w + j, k);
      set(nonLinear, S + i, w + j, -g.beta * k);
    }
  }

  // Output layer: sigmoid(a (h1 + h2 - C - theta)) = sigmoid(a (H - N - theta)).
  Matrix output = makeMatrix(S, w);
  std::vector<float> outputBias(w, -g.a * (g.C + g.theta));
  for (uint32_t j = 0; j < w; ++j) {
    set(output, j, j, g.a);
    set(output, w + j, j, g.a);
  }

  qeltest::WeightWriter out;
  out.addString("Version", "0.0.3")
      .addInt("SampleRate", g.sampleRate)
      .addInt("FrameLength", g.frameLength)
      .addInt("Step", g.frameLength / 2)
      .addInt("CoefficientNumber", g.frameLength / 2 + 1)
      .addInt("PreviewFrames", 1)
      .addInt("FiltrBegin", 1)  // the DC bin gets mask 0
      .addInt("FiltrEnd", g.frameLength / 2 + 1)
      .addVector("MU", {0.0f})
      .addVector("SD", {1.0f})
      .addMatrices("WeightLinear", {linear})
      .addMatrices("WeightNonLinear", {nonLinear, output})
      .addVectors("BaesLinear", {linearBias})
      .addVectors("BaesNonLinear", {nonLinearBias, outputBias});
  return out;
}

std::vector<std::string> gateControl(const std::string& weightPath) {
  // The noise floor is tracked on the input's own level, so the level gain
  // stays off; every other setting keeps its default.
  return {"WEIGHT " + weightPath, "KORVA_ENABLE_RESCALE_v0_0_3 FALSE"};
}

}  // namespace qeldemo
