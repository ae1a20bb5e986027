#include <libresample.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/signals.h"
#include "support/sine_fit.h"
#include "support/weight_writer.h"
#include "utils/korva_exception.h"
#include "utils/resampler.h"

using KORVA::UTILS::KORVA_Exception;
using KORVA::UTILS::Resampler;

namespace {

// libresample driven directly on the same frames, with ample output room:
// the stream that the Resampler must reproduce after its zero prefix.
class Oracle {
 public:
  explicit Oracle(double factor) : factor(factor), handle(resample_open(1, factor, factor)), room(1 << 16) {}
  ~Oracle() { resample_close(handle); }
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;

  void feed(const std::vector<float>& frame) {
    const int n = static_cast<int>(frame.size());
    int used = 0, delivered = 0, r = 0, taken = 0;
    do {
      taken = 0;
      r = resample_process(handle, factor, const_cast<float*>(frame.data()) + used, n - used, 0, &taken, room.data(),
                           static_cast<int>(room.size()));
      used += taken;
      if (r > 0) {
        stream.insert(stream.end(), room.begin(), room.begin() + r);
        delivered += r;
      }
    } while (r > 0 || (r == 0 && used != n && taken > 0));
    perFrame.push_back(delivered);
  }

  std::vector<float> stream;
  std::vector<int> perFrame;

 private:
  double factor;
  void* handle;
  std::vector<float> room;
};

// Runs frames of the given sizes through a Resampler and the oracle, checks
// every call's output size and result, and checks that the joined output is
// the zero prefix followed by the oracle's stream.
void expectStream(uint32_t inSize, uint32_t outSize, const std::vector<size_t>& frameSizes) {
  SCOPED_TRACE(::testing::Message() << inSize << " -> " << outSize);
  const double factor = static_cast<double>(outSize) / static_cast<double>(inSize);
  Resampler resampler(inSize, outSize);
  Oracle oracle(factor);
  std::vector<float> joined, output;
  size_t position = 0;
  size_t zeros = 0;
  bool delivering = false;
  for (size_t k = 0; k < frameSizes.size(); ++k) {
    const std::vector<float> frame = qeltest::testSignal(frameSizes[k], inSize, position);
    position += frameSizes[k];
    const size_t expectedSize = static_cast<size_t>(static_cast<double>(frameSizes[k]) * factor);
    output.assign(3, 1.0f);
    const int32_t result = resampler.process(frame, output);
    oracle.feed(frame);
    ASSERT_EQ(output.size(), expectedSize) << "frame " << k;
    ASSERT_EQ(result, oracle.perFrame.back()) << "frame " << k;
    joined.insert(joined.end(), output.begin(), output.end());
    // Silence until the converter delivers; then its start-up delay shows as
    // b - p + 1 zeros, the last delivered sample being held back.
    if (!delivering) {
      if (result == 0) {
        zeros += expectedSize;
      } else {
        delivering = true;
        zeros += expectedSize - static_cast<size_t>(std::min<int32_t>(result - 1, static_cast<int32_t>(expectedSize)));
      }
    }
  }
  ASSERT_TRUE(delivering);
  ASSERT_LE(joined.size(), zeros + oracle.stream.size());
  for (size_t i = 0; i < zeros; ++i) ASSERT_EQ(joined[i], 0.0f) << "prefix sample " << i;
  ASSERT_EQ(std::memcmp(joined.data() + zeros, oracle.stream.data(), (joined.size() - zeros) * sizeof(float)), 0)
      << "the output after the zero prefix must be libresample's stream";
}

// What a session accepts.
const uint32_t kStreamRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 88200, 96000};
const uint32_t kModelRates[] = {8000, 16000, 32000};
const uint32_t kDurations[] = {10, 20, 30, 40};

// Every frame-size pair a session can ask for: each stream rate to each
// model rate and back, at every frame duration.
std::vector<std::pair<uint32_t, uint32_t>> sessionPairs() {
  std::set<std::pair<uint32_t, uint32_t>> pairs;
  for (uint32_t ms : kDurations) {
    for (uint32_t stream : kStreamRates) {
      for (uint32_t model : kModelRates) {
        const uint32_t a = stream * ms / 1000, b = model * ms / 1000;
        if (a == b) continue;
        pairs.insert({a, b});
        pairs.insert({b, a});
      }
    }
  }
  return {pairs.begin(), pairs.end()};
}

// The header's delay table, read from the header itself: the delay in whole
// samples of the conversion into the model's rate ('I', samples at the model
// rate) and out of it ('O', samples at the output rate), keyed by stream
// rate, model rate, 'I' or 'O' and frame duration. A cell is "-" (no
// conversion), "n" at every duration, or "a/b": a at 10 and 40 ms, b at 20
// and 30 ms.
using DelayKey = std::tuple<uint32_t, uint32_t, char, uint32_t>;

struct DelayTable {
  std::vector<uint32_t> modelRates;   // the columns, in order
  std::vector<uint32_t> streamRates;  // the rows, in order
  std::map<DelayKey, long> delays;
};

bool isNumber(const std::string& word) {
  return !word.empty() && word.size() < 7 && word.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

void addCell(DelayTable& table, uint32_t stream, uint32_t model, char direction, const std::string& cell) {
  if (cell == "-") return;
  const size_t slash = cell.find('/');
  const std::string a = cell.substr(0, slash), b = slash == std::string::npos ? a : cell.substr(slash + 1);
  if (!isNumber(a) || !isNumber(b)) {
    ADD_FAILURE() << "rate " << stream << ", model at " << model << ": unreadable cell \"" << cell << "\"";
    return;
  }
  for (uint32_t ms : kDurations) table.delays[{stream, model, direction, ms}] = std::stol(ms == 10 || ms == 40 ? a : b);
}

DelayTable readDelayTable(const std::string& header) {
  DelayTable table;
  std::istringstream lines(header);
  std::string line;
  // The column heads: a line of "model at R" and nothing else.
  std::vector<std::string> heads;
  while (std::getline(lines, line)) {
    heads = words(line);
    if (heads.size() >= 3 && heads.size() % 3 == 0 && heads[0] == "model" && heads[1] == "at") break;
  }
  for (size_t k = 0; k + 2 < heads.size(); k += 3) {
    EXPECT_EQ(heads[k] + " " + heads[k + 1], "model at") << line;
    if (isNumber(heads[k + 2])) table.modelRates.push_back(static_cast<uint32_t>(std::stoul(heads[k + 2])));
  }
  std::getline(lines, line);
  std::vector<std::string> expectedHeads = {"rate"};
  for (size_t k = 0; k < table.modelRates.size(); ++k) expectedHeads.insert(expectedHeads.end(), {"I", "O"});
  EXPECT_EQ(words(line), expectedHeads) << "the line under the model rates";
  // One row per stream rate, up to the first line that is not one.
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = words(line);
    if (cells.empty() || !isNumber(cells[0])) break;
    const uint32_t stream = static_cast<uint32_t>(std::stoul(cells[0]));
    table.streamRates.push_back(stream);
    EXPECT_EQ(cells.size(), expectedHeads.size()) << line;
    for (size_t column = 1; column < std::min(cells.size(), expectedHeads.size()); ++column) {
      addCell(table, stream, table.modelRates[(column - 1) / 2], expectedHeads[column][0], cells[column]);
    }
  }
  return table;
}

// A Resampler's delay from inRate to outRate, fed frames of ms milliseconds
// as a session does, in samples at outRate: where a 50 Hz sine comes out,
// by its phase once the start has passed. Half its period (10 ms) exceeds
// every delay here.
double measuredDelay(uint32_t inRate, uint32_t outRate, uint32_t ms) {
  const uint32_t inSize = inRate * ms / 1000, outSize = outRate * ms / 1000;
  const double frequency = 50.0;
  const size_t frames = 240 / ms;
  const std::vector<float> input = qeltest::sine(frames * inSize, frequency, inRate, 10000.0);
  Resampler resampler(inSize, outSize);
  std::vector<float> frame, output, joined;
  for (size_t k = 0; k < frames; ++k) {
    frame.assign(input.begin() + k * inSize, input.begin() + (k + 1) * inSize);
    resampler.process(frame, output);
    joined.insert(joined.end(), output.begin(), output.end());
  }
  const size_t settled = outRate * 60 / 1000;
  const qeltest::SineFit fit = qeltest::fitSine(joined, settled, joined.size(), frequency, outRate);
  return -qeltest::phaseDifference(fit.phase, 0.0) / (2.0 * M_PI * frequency) * outRate;
}

}  // namespace

TEST(Resampler, FactorOneCopies) {
  Resampler resampler(160, 160);
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> frame = qeltest::testSignal(160, 5, 160 * k);
    std::vector<float> output(7, 1.0f);
    EXPECT_EQ(resampler.process(frame, output), 160);
    EXPECT_EQ(output, frame);
  }
  std::vector<float> same = qeltest::testSignal(160);
  const std::vector<float> before = same;
  EXPECT_EQ(resampler.process(same, same), 160);
  EXPECT_EQ(same, before);
}

TEST(Resampler, ZeroSizesThrow) {
  EXPECT_THROW(Resampler(0, 160), KORVA_Exception);
  EXPECT_THROW(Resampler(160, 0), KORVA_Exception);
  EXPECT_THROW(Resampler(0, 0), KORVA_Exception);
}

TEST(Resampler, FirstFrameDelay) {
  struct Case {
    uint32_t in, out;
    int32_t firstDelivered;
    size_t zeros;
  };
  for (const Case& c : {Case{480, 160, 139, 22}, Case{80, 160, 104, 57}}) {
    Resampler resampler(c.in, c.out);
    std::vector<float> output;
    EXPECT_EQ(resampler.process(qeltest::testSignal(c.in), output), c.firstDelivered);
    ASSERT_EQ(output.size(), c.out);
    const size_t leading = static_cast<size_t>(std::find_if(output.begin(), output.end(),
                                                            [](float v) { return v != 0.0f; }) -
                                               output.begin());
    EXPECT_EQ(leading, c.zeros);
  }
}

TEST(Resampler, EverySessionPairKeepsItsFrameSizeAndTheStream) {
  // All pairs over a short stream; long streams for a few typical ones.
  for (const auto& pair : sessionPairs()) expectStream(pair.first, pair.second, std::vector<size_t>(24, pair.first));
  const std::pair<uint32_t, uint32_t> typical[] = {
      {480, 160}, {160, 480}, {441, 160}, {160, 441}, {80, 320}, {3840, 320}, {1323, 960}, {480, 240},
  };
  for (const auto& pair : typical) expectStream(pair.first, pair.second, std::vector<size_t>(200, pair.first));
}

TEST(Resampler, FramesOfOtherSizesStayInStep) {
  // A first frame too short for the converter to deliver gives silence and
  // the delay shows in the next one; odd sizes truncate their output size.
  expectStream(80, 160, {2, 80, 80, 0, 80, 1, 7, 80, 3000, 80, 80});
  expectStream(480, 160, {480, 1, 2, 3, 479, 481, 0, 4000, 480, 480});
}

TEST(Resampler, StopsWhenItsBufferIsFull) {
  // Frames of 4 samples at a third of the rate ask for 1 sample each while
  // the converter delivers 4/3: the surplus fills the 1024 spare slots, after
  // which the converter gets only the room that each call frees (and, once
  // that is taken, is called with no room and takes nothing). Every call must
  // still end and hand out its one sample, and the carried samples never
  // exceed the spare room.
  Resampler resampler(480, 160);
  std::vector<float> output;
  int64_t carried = 0;
  for (size_t k = 0; k < 4000; ++k) {
    const int32_t result = resampler.process(qeltest::testSignal(4, 1, 4 * k), output);
    ASSERT_EQ(output.size(), 1u) << k;
    ASSERT_GE(result, 0) << k;
    carried += result - 1;
    ASSERT_LE(carried, 1024) << k;
  }
  EXPECT_GT(carried, 1000) << "the spare room should have filled up";
  EXPECT_LE(resampler.process(qeltest::testSignal(480), output), 160) << "only the frame's room is left";
  EXPECT_EQ(output.size(), 160u);
}

// Every cell of the header's delay table, at every frame duration it
// covers, against what the resamplers do, so that the manual cannot drift.
// The delays measure as whole samples to within a few thousandths of a
// sample, so the table's rounded numbers are exact to that.
TEST(Resampler, TheHeadersDelayTableIsWhatTheResamplersDo) {
  const DelayTable table =
      readDelayTable(qeltest::readFileBytes(std::string(QEL_SOURCE_DIR) + "/src/qel-sdk/qel-sdk.h"));
  ASSERT_EQ(table.modelRates, std::vector<uint32_t>(std::begin(kModelRates), std::end(kModelRates)));
  ASSERT_EQ(table.streamRates, std::vector<uint32_t>(std::begin(kStreamRates), std::end(kStreamRates)));
  for (uint32_t stream : kStreamRates) {
    for (uint32_t model : kModelRates) {
      for (char direction : {'I', 'O'}) {
        for (uint32_t ms : kDurations) {
          SCOPED_TRACE(::testing::Message() << "rate " << stream << ", model at " << model << ", " << direction
                                            << " at " << ms << " ms");
          const auto cell = table.delays.find({stream, model, direction, ms});
          if (stream == model) {
            EXPECT_TRUE(cell == table.delays.end()) << "no conversion: the cell must be \"-\"";
            continue;
          }
          if (cell == table.delays.end()) {
            ADD_FAILURE() << "the table has no delay here";
            continue;
          }
          const double measured =
              direction == 'I' ? measuredDelay(stream, model, ms) : measuredDelay(model, stream, ms);
          EXPECT_NEAR(measured, std::round(measured), 0.02) << "not a whole number of samples";
          EXPECT_EQ(std::lround(measured), cell->second) << "measured " << measured << " samples";
        }
      }
    }
  }
}
