#pragma once

#include <string>

namespace qeltest {

// Captures everything written to the process's standard output and standard
// error (C and C++ streams alike) while it lives. The library leaves some
// texts unflushed on purpose, so take() flushes before reading.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Stops capturing (once) and returns what was written to each stream.
  void stop();
  const std::string& out();
  const std::string& err();

 private:
  int savedOut = -1;
  int savedErr = -1;
  int fileOut = -1;
  int fileErr = -1;
  bool stopped = false;
  std::string outText;
  std::string errText;
};

}  // namespace qeltest
