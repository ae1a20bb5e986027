#include "support/export_call.h"

#include <gtest/gtest.h>

#include <iostream>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"

namespace qeltest {

ExportOutcome callExport(const std::function<long long()>& call) {
  OutputCapture capture;
  ExportOutcome outcome{};
  {
    StreamRecorder recorder(std::cout);
    outcome.result = call();
    outcome.out = recorder.text();
  }
  outcome.err = capture.err();
  EXPECT_EQ(capture.out(), "") << "standard output written past std::cout";
  return outcome;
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
