#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/model_builder.h"
#include "support/temp_dir.h"

namespace qeltest {

// What a host does, through the public header only.

// Writes "<name>.bin" and "<name>.txt" into dir and registers them under
// name; returns Qel_SDK_SetModel's result. Its notices are captured and
// dropped.
int registerModel(const TempDir& dir, const std::string& name, const WeightRecords& records,
                  const Settings& settings = {});

// A noise-cancelling session on the named model (16 kHz in and out, 10 ms
// frames) opens, cleans one frame and closes; a step that fails fails the
// calling test. Shows that the library still serves after a refusal.
void expectModelCleansAFrame(const std::string& model);

// Pass the input through a session one frame of inFrame samples at a time
// (a tail that does not fill a frame is dropped) and join the outFrame-sample
// outputs. A frame call that does not answer 0 fails the test and ends the
// run early.
std::vector<int16_t> streamInt16(void* session, const std::vector<int16_t>& input, size_t inFrame, size_t outFrame);
std::vector<float> streamFloat(void* session, const std::vector<float>& input, size_t inFrame, size_t outFrame);
inline std::vector<int16_t> stream(void* session, const std::vector<int16_t>& input, size_t inFrame, size_t outFrame) {
  return streamInt16(session, input, inFrame, outFrame);
}
inline std::vector<float> stream(void* session, const std::vector<float>& input, size_t inFrame, size_t outFrame) {
  return streamFloat(session, input, inFrame, outFrame);
}

// Samples of a float signal on the 16-bit scale, truncated toward zero.
std::vector<int16_t> toInt16(const std::vector<float>& values);
std::vector<float> toFloat(const std::vector<int16_t>& values);

}  // namespace qeltest
