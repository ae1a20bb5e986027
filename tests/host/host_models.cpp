// Writes the weight files of the host test into DIR/models: a generation-5
// model at 16 kHz and a generation-1 model at 32 kHz, both with random
// weights, so that every stage of a session shapes the output.
#include <filesystem>
#include <iostream>
#include <string>

#include "support/model_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: host_models DIR\n";
    return 2;
  }
  const std::filesystem::path models = std::filesystem::path(argv[1]) / "models";
  std::filesystem::create_directories(models);

  qeltest::RecurrentModelSpec five;
  five.version = "0.0.5";
  five.filtrEnd = five.frameLength / 2;
  five.featureWidth = five.maskWidth = qeltest::compressedWidth(static_cast<uint32_t>(five.frameLength / 2), 2);
  five.gateWidth = 1;
  five.outputBias = 0.0f;
  five.weightScale = 0.2f;
  qeltest::recurrentModel(five).writer().write((models / "relative.bin").string());

  qeltest::HeadenModelSpec one;
  one.sampleRate = 32000;
  one.frameLength = 1024;
  one.step = 512;
  one.filtrEnd = 160;  // up to 5 kHz: narrower layers, as rounding grows with their width
  one.hidden = {12};
  one.outputBias = 0.0f;
  one.weightScale = 0.05f;
  qeltest::headenModel(one).writer().write((models / "absolute.bin").string());
  return 0;
}
