#pragma once

#include <string>

namespace qeltest {

// Linux only. What a shell command gave: its exit status (-1 when it did not exit
// normally, for example on a signal) and its standard output and standard
// error together.
struct Command {
  int status;
  std::string output;
};
Command runCommand(const std::string& command);

// The path in single quotes, for a shell command line.
std::string shellQuoted(const std::string& path);

}  // namespace qeltest
