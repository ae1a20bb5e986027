#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace qelclean {

struct Options {
  std::string control;  // empty: the demo model
  std::string model;    // empty: the control file's name without its extension
  int rate = 0;         // 0: the input's rate
  int frameMs = 10;
  bool floatFrames = false;
  bool help = false;
  std::string in, out;
};

// A command line that cannot be used; what() says why, in one line.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Options parseOptions(const std::vector<std::string>& args);
const char* helpText();

bool isStreamRate(int rate);
// "8000, 12000, ... or 96000"
std::string streamRateList();

}  // namespace qelclean
