/*
 * Drives the library the way a host program would, through its exported C functions only.
 * registerModel writes a model's files and registers them with output captured.
 * expectModelCleansAFrame opens a 16 kHz session, cleans one 160-sample frame and closes it.
 * streamInt16 and streamFloat share one template loop that feeds whole frames and joins what comes
 * back. toInt16 and toFloat convert between the two sample types.
 */
#include "support/sdk_host.h"

#include <gtest/gtest.h>

#include "qel-sdk/qel-sdk.h"
#include "support/capture.h"
#include "support/export_call.h"

namespace qeltest {

namespace {

// Walks the input in whole frames: 1000 samples with inFrame 160 give six calls, and the last 40
// samples are dropped. Each call that answers 0 appends exactly outFrame samples.
template <typename Sample, typename Call>
std::vector<Sample> stream(const std::vector<Sample>& input, size_t inFrame, size_t outFrame, Call call) {
  std::vector<Sample> output;
  // One output buffer is reused for every frame, and its contents are copied out after each call.
  std::vector<Sample> frame(outFrame);
  for (size_t at = 0; at + inFrame <= input.size(); at += inFrame) {
    const int result = call(input.data() + at, static_cast<int>(inFrame), frame.data(), static_cast<int>(outFrame));
    if (result != 0) {
      // The first failing frame ends the run, so the result holds only the frames before it.
      ADD_FAILURE() << "frame at sample " << at << " answered " << result;
      break;
    }
    output.insert(output.end(), frame.begin(), frame.end());
  }
  return output;
}

}  // namespace

int registerModel(const TempDir& dir, const std::string& name, const WeightRecords& records,
                  const Settings& settings) {
  const std::string control = writeModelFiles(dir, name, records, settings);
  // The capture lives until the function returns, so notices written during Qel_SDK_SetModel are
  // swallowed.
  OutputCapture capture;
  return Qel_SDK_SetModel(control.c_str(), name.c_str());
}

void expectModelCleansAFrame(const std::string& model) {
  void* session = nullptr;
  callExport([&] {
    session = Qel_NC_CreateSession(16000, 16000, 10, model.c_str());
    return 0;
  });
  ASSERT_NE(session, nullptr) << model;
  std::vector<int16_t> in(160, 1000), out(160);
  EXPECT_EQ(Qel_NC_CleanAmbientNoiseInt16(session, in.data(), 160, out.data(), 160), 0) << model;
  EXPECT_EQ(Qel_NC_CloseSession(session), 0) << model;
}

std::vector<int16_t> streamInt16(void* session, const std::vector<int16_t>& input, size_t inFrame, size_t outFrame) {
  return stream(input, inFrame, outFrame, [&](const int16_t* in, int inCount, int16_t* out, int outCount) {
    return Qel_NC_CleanAmbientNoiseInt16(session, in, inCount, out, outCount);
  });
}

std::vector<float> streamFloat(void* session, const std::vector<float>& input, size_t inFrame, size_t outFrame) {
  return stream(input, inFrame, outFrame, [&](const float* in, int inCount, float* out, int outCount) {
    return Qel_NC_CleanAmbientNoiseFloat(session, in, inCount, out, outCount);
  });
}

std::vector<int16_t> toInt16(const std::vector<float>& values) {
  std::vector<int16_t> out(values.size());
  for (size_t i = 0; i < values.size(); ++i) out[i] = static_cast<int16_t>(values[i]);
  return out;
}

std::vector<float> toFloat(const std::vector<int16_t>& values) { return {values.begin(), values.end()}; }

}  // namespace qeltest
