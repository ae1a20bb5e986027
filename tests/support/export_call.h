#pragma once

#include <functional>
#include <string>

#include "support/stream_recorder.h"  // flushedLine, for the expected texts

namespace qeltest {

// What one call of an export gave: its result, the text it wrote through
// std::cout (with StreamRecorder's flush marks) and the text that reached
// standard error.
struct ExportOutcome {
  long long result;
  std::string out;
  std::string err;
};

// Runs the call with std::cout recorded and standard error captured. Text
// that bypasses std::cout on standard output fails the calling test.
ExportOutcome callExport(const std::function<long long()>& call);

// callExport for a call that must return: one still running after `seconds`
// ends the test program with a message instead of waiting for the suite's
// time-out (a call that hangs holds the library's lock for ever).
ExportOutcome callExportWithoutHanging(const std::function<long long()>& call, int seconds = 60);

// Shuts the library down if it is up, so that tests sharing one process start
// from no instance. Prints nothing.
void shutDownQuietly();

// The text of a KORVA_Exception as hosts see it on standard error, without
// the line end that follows it.
std::string korvaText(const std::string& file, int line, const std::string& function,
                      const std::string& message);

// The texts of the instance accessor's four failures, each with its line end.
std::string noInstanceText();
std::string doubleInitText();
std::string destroyWithoutInitText();

}  // namespace qeltest
