/*
 * Runs one library export while recording what it prints, and builds the error texts the tests
 * expect. callExport wraps the call in an OutputCapture, which holds the process's standard
 * streams, and in a StreamRecorder on std::cout. Text written through std::cout is therefore kept,
 * while anything else that reaches standard output fails the test. callExportWithoutHanging runs
 * callExport on a second thread and ends the program if the call is still running after the time
 * limit.
 */
#include "support/export_call.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"

namespace qeltest {

ExportOutcome callExport(const std::function<long long()>& call) {
  OutputCapture capture;
  ExportOutcome outcome{};
  {
    // The inner block ends the std::cout recording before standard error is read from the capture.
    StreamRecorder recorder(std::cout);
    outcome.result = call();
    outcome.out = recorder.text();
  }
  outcome.err = capture.err();
  EXPECT_EQ(capture.out(), "") << "standard output written past std::cout";
  return outcome;
}

ExportOutcome callExportWithoutHanging(const std::function<long long()>& call, int seconds) {
  // Standard error as it is now: the hanging call's capture holds it then.
  const int console = ::dup(2);
  // The lambda captures call by reference. This is sound because either get() is reached or _Exit
  // ends the process. Returning with the future still pending would not work, since a future from
  // std::async blocks in its destructor until the call ends.
  auto done = std::async(std::launch::async, [&] { return callExport(call); });
  if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    const char text[] = "the call did not return\n";
    // The message goes through the duplicate taken before the call, because descriptor 2 is still
    // redirected by the hanging call's capture.
    [[maybe_unused]] const auto written = ::write(console, text, sizeof text - 1);
    std::_Exit(1);
  }
  ::close(console);
  return done.get();
}

void shutDownQuietly() {
  OutputCapture capture;
  Qel_SDK_GlobalDestroy();
}

std::string korvaText(const std::string& file, int line, const std::string& function,
                      const std::string& message) {
  return "KORVA_Exeption in file " + file + " Line " + std::to_string(line) + " Function " + function +
         "\n messege " + message;
}

std::string noInstanceText() {
  return korvaText("src/qel-sdk/instance.cpp", 35, "Instance", "TRY TO GET NULL INSTANCE,ISN'T INITIALIZED") + "\n";
}

std::string doubleInitText() {
  return korvaText("src/qel-sdk/instance.cpp", 43, "Instance", "DOUBLE INITIALIZATION WITHOUT DESTROYING") + "\n";
}

std::string destroyWithoutInitText() {
  return korvaText("src/qel-sdk/instance.cpp", 52, "Instance", "DESTROYING WITHOUT INTIALIZATION") + "\n";
}

}  // namespace qeltest
