#pragma once

#include <string>

namespace qeltest {

// Linux only. What a shell command gave: its exit status (-1 when it did not exit
// normally), the signal that ended it (0 when none) and its standard output
// and standard error together. A command that ends with `exec PROGRAM` gives
// the program's own status or signal. The shell starts with every signal at
// its default action and none blocked, whatever the test was started with.
struct Command {
  int status;
  std::string output;
  int signal = 0;
};
Command runCommand(const std::string& command);

// The text as one word of a shell command line: in single quotes, a single
// quote inside it written as '\''; so a quoted command quotes again whole.
std::string shellQuoted(const std::string& path);

}  // namespace qeltest
