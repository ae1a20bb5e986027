#pragma once

#include <string>
#include <vector>

#include "support/weight_writer.h"

namespace qeldemo {

// The demo model: a generation-3 model whose weights are set by hand so that
// its network is an adaptive spectral gate. Per band bin j, on the smoothed
// log feature Kf (f smoothed across frequency by K = [1, 2, 1] / 4,
// renormalised at the band edges):
//   noise floor   N = min(Kf, N_prev + delta)         (falls at once, rises slowly)
//   held feature  H = Kf + relu(beta (H_prev - Kf))   (rises at once, falls slowly)
//   mask          sigmoid(a (H - N - theta)), which the pipeline's shaping squares.
// The recurrent state is [h1, h2] with h1 = C - N and h2 = H.
struct SpectralGate {
  int sampleRate = 16000;
  int frameLength = 512;  // Step is half of it; the band is every bin but DC
  float C = 25.0f;        // C: offset that keeps h1 = C - N positive for any log feature
  float delta = 0.01f;    // δ: how fast the noise floor may rise, log units per frame
  float theta = 1.5f;     // θ: how far above the floor (log units) the mask reaches 1/2
  float a = 3.0f;         // a: slope of the mask's sigmoid
  float beta = 0.5f;      // β: decay of the held feature's excess per frame

  int bandWidth() const { return frameLength / 2; }  // w
};

// The weight file's records.
qeltest::WeightWriter gateWeights(const SpectralGate& gate);

// The control-file lines that go with a weight file at weightPath.
std::vector<std::string> gateControl(const std::string& weightPath);

}  // namespace qeldemo
