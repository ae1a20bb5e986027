// qel-demo-model OUTDIR: writes the demo model, demo-model.bin and its
// control file demo-model.txt, into OUTDIR.
#include <cstdio>
#include <exception>
#include <string>

#include "demo_model/spectral_gate.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qel-demo-model OUTDIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  try {
    qeldemo::gateWeights(qeldemo::SpectralGate{}).write(dir + "/demo-model.bin");
    qeltest::writeControlFile(dir + "/demo-model.txt", qeldemo::gateControl("demo-model.bin"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-demo-model: %s\n", e.what());
    return 1;
  }
  return 0;
}
