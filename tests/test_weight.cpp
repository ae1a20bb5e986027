/*
 * Checks how a weight file is read into a Weight and what its metadata accessors accept. Each file
 * is built with WeightWriter, written to a temporary folder and loaded while standard output is
 * captured. The tests then compare load's result, any printed warning, the status text and which
 * names can be read back. Weight can be neither copied nor moved, so every helper takes or returns
 * it by reference.
 */
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"
#include "weights/weight.h"

using KORVA::CONTAINERS::Matrix;
using KORVA::UTILS::KORVA_Exception;
using KORVA::WEIGHTS::Weight;
using qeltest::makeMatrix;
using qeltest::WeightWriter;

namespace {

// Two valid records used as the head of many files.
WeightWriter twoRecords() { return WeightWriter().addInt("SampleRate", 16000).addVector("MU", {1.5f, -2.0f}); }

// Tries get with each of the seven value types the file can hold, so a name counts as present
// whatever type its record was read as.
bool holds(const Weight& w, const std::string& name) {
  return w.get<float>(name) || w.get<int>(name) || w.get<std::string>(name) || w.get<std::vector<float>>(name) ||
         w.get<Matrix>(name) || w.get<std::vector<std::vector<float>>>(name) || w.get<std::vector<Matrix>>(name);
}

// What one load gives back: load's own result and whatever it printed to standard output.
struct Loaded {
  bool result;
  std::string out;
};

// Writes the file as w.bin in a fresh temporary folder and loads it from there. The capture starts
// after the write, so only output printed by load is recorded.
Loaded loadInto(Weight& weight, const WeightWriter& file) {
  qeltest::TempDir dir;
  file.write(dir.file("w.bin"));
  qeltest::OutputCapture capture;
  bool result = weight.load(dir.file("w.bin").c_str());
  return {result, capture.out()};
}

// One file to load, plus the names that must be readable afterwards and the names that must not
// be.
struct LoadCase {
  const char* label;
  std::function<WeightWriter()> file;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

}  // namespace

// Every cut or oversized record is dropped and the load still succeeds with
// the records before it; nothing of a declared size is allocated first.
TEST(WeightLoad, CutAndOversizedFilesKeepTheEarlierRecords) {
  // The byte size of the two valid records, so cutTo(head + n) keeps n bytes of the third record;
  // each case's n lands inside the part its label names.
  const size_t head = twoRecords().size();
  // The hand-written records give a name, a type code and a declared size with few or no bytes
  // behind it. For example, a 0x10000 by 0x10001 matrix has 4295032832 values, which is more than
  // 2^32.
  const LoadCase cases[] = {
      {"valid records", twoRecords, {"SampleRate", "MU"}, {}},
      {"one stray byte", [] { return twoRecords().strayBytes(1); }, {"SampleRate", "MU"}, {}},
      {"three stray bytes", [] { return twoRecords().strayBytes(3); }, {"SampleRate", "MU"}, {}},
      {"cut in a name length", [&] { return twoRecords().addInt("Step", 1).cutTo(head + 2); }, {"MU"}, {"Step"}},
      {"cut in a name", [&] { return twoRecords().addInt("Step", 1).cutTo(head + 6); }, {"MU"}, {"Step"}},
      {"cut in a code", [&] { return twoRecords().addInt("Step", 1).cutTo(head + 10); }, {"MU"}, {"Step"}},
      {"cut in an int", [&] { return twoRecords().addInt("Step", 1).cutTo(head + 14); }, {"MU"}, {"Step"}},
      {"cut in a string", [&] { return twoRecords().addString("Version", "0.0.3").cutTo(head + 21); }, {"MU"},
       {"Version"}},
      {"cut in a vector", [&] { return twoRecords().addVector("SD", {1, 2, 3}).cutTo(head + 18); }, {"MU"}, {"SD"}},
      {"cut in a matrix", [&] { return twoRecords().addMatrix("W", makeMatrix(2, 2)).cutTo(head + 20); }, {"MU"},
       {"W"}},
      {"cut in a vector of vectors", [&] { return twoRecords().addVectors("B", {{1, 2}, {3, 4}}).cutTo(head + 30); },
       {"MU"}, {"B"}},
      {"cut in a vector of matrices",
       [&] { return twoRecords().addMatrices("W", {makeMatrix(1, 1), makeMatrix(1, 1)}).cutTo(head + 30); }, {"MU"},
       {"W"}},
      {"a value ending exactly at the end", [] { return WeightWriter().addVector("MU", {1}); }, {"MU"}, {}},
      {"huge string", [] { return twoRecords().name("V").u32(2).u32(0xfffffff0u); }, {"MU"}, {"V"}},
      {"huge vector count", [] { return twoRecords().name("V").u32(3).u32(0x40000000u).f32(1); }, {"MU"}, {"V"}},
      {"matrix beyond 32 bits", [] { return twoRecords().name("M").u32(4).u32(0x10000u).u32(0x10001u); }, {"MU"},
       {"M"}},
      {"matrix beyond the file", [] { return twoRecords().name("M").u32(4).u32(100).u32(100).f32(1); }, {"MU"},
       {"M"}},
      {"huge count of vectors", [] { return twoRecords().name("B").u32(5).u32(0xffffffffu); }, {"MU"}, {"B"}},
      {"huge count of matrices", [] { return twoRecords().name("W").u32(6).u32(0xffffffffu); }, {"MU"}, {"W"}},
      {"huge vector inside a vector of vectors",
       [] { return twoRecords().name("B").u32(5).u32(1).u32(0x7fffffffu); }, {"MU"}, {"B"}},
  };
  // Each case must load with a true result, print nothing and leave the status empty, whatever
  // happened to the last record.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.label);
    Weight weight;
    Loaded loaded = loadInto(weight, c.file());
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(weight.status, "");
    for (const auto& name : c.present) EXPECT_TRUE(holds(weight, name)) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(holds(weight, name)) << name;
  }
}

// Files with no readable record still load with a true result, but load prints a warning and the
// Weight stays empty.
TEST(WeightLoad, FilesWithNothingToAdd) {
  const std::pair<const char*, WeightWriter> cases[] = {
      {"empty file", WeightWriter()},
      {"12 bytes declaring a 4 GiB name", WeightWriter().u32(0xffffffffu).u32(0).u32(0)},
      // The value after an unknown code is read as the next name length.
      {"code 7 reads the rest out of step", WeightWriter().name("x").u32(7).f32(1.0f).addInt("Step", 256)},
  };
  // In the code 7 case the float after the unknown code is taken as a name length, so the Step
  // record behind it is never reached.
  for (const auto& [label, file] : cases) {
    SCOPED_TRACE(label);
    Weight weight;
    Loaded loaded = loadInto(weight, file);
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.out, "Warning Nothing added from weight\n");
    EXPECT_TRUE(weight.empty());
    EXPECT_EQ(weight.status, "");
  }
}

// A missing file, a folder and an empty path all make load return false and set the status text,
// printing nothing.
TEST(WeightLoad, MissingFileOrDirectoryIsCorrupted) {
  qeltest::TempDir dir;
  for (const std::string& path : {dir.file("missing.bin"), dir.path(), std::string()}) {
    SCOPED_TRACE(path);
    Weight weight;
    qeltest::OutputCapture capture;
    EXPECT_FALSE(weight.load(path.c_str()));
    EXPECT_EQ(capture.out(), "");
    EXPECT_TRUE(weight.empty());
    EXPECT_EQ(weight.status, "Corrupted weight file!");
  }
}

// Besides one record of each type, the file ends with an empty name and two names reused with
// another type, to see which record is kept.
TEST(WeightLoad, ValuesOfEveryType) {
  Weight weight;
  Loaded loaded = loadInto(weight, WeightWriter()
                                       .addFloat("f", 0.25f)
                                       .addInt("i", -7)
                                       .addString("s", "0.0.3")
                                       .addVector("v", {1, 2})
                                       .addMatrix("m", makeMatrix(2, 3, {1, 2, 3, 4, 5, 6}))
                                       .addMatrix("empty", makeMatrix(0, 5))
                                       .addVectors("vv", {{1}, {2, 3}})
                                       .addVectors("none", {})
                                       .addMatrices("mm", {makeMatrix(1, 2, {7, 8})})
                                       .addInt("", 11)
                                       .addString("i", "duplicate of another type")
                                       .addInt("f", 5));
  ASSERT_TRUE(loaded.result);
  EXPECT_EQ(*weight.get<float>("f"), 0.25f);
  EXPECT_EQ(weight.getReference<int>("i"), -7);
  EXPECT_EQ(weight.getReference<std::string>("s"), "0.0.3");
  EXPECT_EQ(weight.getReference<std::vector<float>>("v"), (std::vector<float>{1, 2}));
  const Matrix& m = weight.getReference<Matrix>("m");
  EXPECT_EQ(m.rows, 2u);
  EXPECT_EQ(m.cols, 3u);
  // Reads back the last three of the six values written for the 2 by 3 matrix.
  EXPECT_EQ(std::vector<float>(m.data.begin() + 3, m.data.end()), (std::vector<float>{4, 5, 6}));
  const Matrix& empty = weight.getReference<Matrix>("empty");
  EXPECT_EQ(empty.rows, 0u);
  EXPECT_EQ(empty.cols, 5u);
  EXPECT_TRUE(empty.data.empty());
  EXPECT_EQ(weight.getReference<std::vector<std::vector<float>>>("vv")[1], (std::vector<float>{2, 3}));
  EXPECT_TRUE(weight.getReference<std::vector<std::vector<float>>>("none").empty());
  EXPECT_EQ(weight.getReference<std::vector<Matrix>>("mm")[0].data, (std::vector<float>{7, 8}));
  EXPECT_EQ(weight.getReference<int>(""), 11);
  EXPECT_FALSE(weight.get<std::string>("i")) << "the first of two records of one name stays";
  // The later int record named f is also dropped, so f can only be read as the float written
  // first.
  EXPECT_FALSE(weight.get<int>("f"));
}

// Here the next bytes after code 7 are a complete Step record, so the load keeps reading in step
// and finds it.
TEST(WeightLoad, UnknownCodeConsumesNoValue) {
  Weight weight;
  EXPECT_TRUE(loadInto(weight, WeightWriter().name("x").u32(7).addInt("Step", 256)).result);
  EXPECT_FALSE(holds(weight, "x"));
  EXPECT_EQ(weight.getReference<int>("Step"), 256);
}

namespace {

// Ignores load's result; the cases below only check what the metadata accessors make of the
// records that were read.
Weight& metadataWeight(Weight& weight, std::function<void(WeightWriter&)> fill) {
  WeightWriter file;
  fill(file);
  loadInto(weight, file);
  return weight;
}

// The exact text of the refusal, including the source file, line and function the exception
// reports, so the test breaks if any of them changes.
const std::string infoMessage =
    "KORVA_Exeption in file src/weights/weight.cpp Line 221 Function getWeightInfo\n messege there are no needing "
    "Weight information in Weight ";

}  // namespace

// The duration comes from the frame length and the rate, truncated. For example, 16000 and 520
// give 32.5, which becomes 32 and is accepted, while 16000 and 500 give 31.25, which becomes 31
// and is refused.
TEST(WeightMetadata, InfoAcceptsOnlyKnownRatesAndDurations) {
  struct Case {
    const char* label;
    std::function<void(WeightWriter&)> fill;
    // A duration of 0 marks a case that getWeightInfo must refuse.
    int duration;  // 0: refused
    int rate;
  };
  auto rateAndLength = [](int rate, int length) {
    return [=](WeightWriter& w) { w.addInt("SampleRate", rate).addInt("FrameLength", length); };
  };
  const Case cases[] = {
      {"16000 / 320", rateAndLength(16000, 320), 20, 16000},
      {"8000 / 80", rateAndLength(8000, 80), 10, 8000},
      {"16000 / 240", rateAndLength(16000, 240), 15, 16000},
      {"16000 / 480", rateAndLength(16000, 480), 30, 16000},
      {"16000 / 520 truncates to 32", rateAndLength(16000, 520), 32, 16000},
      {"32000 / 1311 truncates to 40", rateAndLength(32000, 1311), 40, 32000},
      {"16000 / 500 is 31", rateAndLength(16000, 500), 0, 0},
      {"44100", rateAndLength(44100, 441), 0, 0},
      {"negative length", rateAndLength(16000, -160), 0, 0},
      {"length that wraps when multiplied", rateAndLength(16000, 4295268), 0, 0},
      {"rate 0", rateAndLength(0, 160), 0, 0},
      {"rate stored as float",
       [](WeightWriter& w) { w.addFloat("SampleRate", 16000).addInt("FrameLength", 320); }, 0, 0},
      {"no frame length", [](WeightWriter& w) { w.addInt("SampleRate", 16000); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Weight weight;
    metadataWeight(weight, c.fill);
    // An accepted case must report both the rate and the truncated duration; a refused one must
    // throw the exception carrying infoMessage.
    if (c.duration) {
      auto info = weight.getWeightInfo();
      EXPECT_EQ(info.frameDurationMs, c.duration);
      EXPECT_EQ(info.sampleRate, c.rate);
    } else {
      try {
        weight.getWeightInfo();
        ADD_FAILURE() << "accepted";
      } catch (const KORVA_Exception& e) {
        EXPECT_EQ(e.what(), infoMessage);
      }
    }
  }
}

// getReference throws when the key exists but holds a value of another type, and the message still
// says that the key doesn't exist.
TEST(WeightMetadata, VersionAndReferenceMessages) {
  Weight weight;
  metadataWeight(weight, [](WeightWriter& w) { w.addString("Version", "0.0.3").addVector("MU", {1}); });
  EXPECT_EQ(weight.getWeightVersion(), "0.0.3");
  try {
    weight.getReference<int>("MU");
    ADD_FAILURE();
  } catch (const KORVA_Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "KORVA_Exeption in file src/weights/weight.h Line 89 Function getReference\n messege ERROR DATA With "
              "Key: MUdoesn't exists");
  }
  // A Version stored as an int does not count as a version, so getWeightVersion throws.
  Weight noVersion;
  metadataWeight(noVersion, [](WeightWriter& w) { w.addInt("Version", 3); });
  try {
    noVersion.getWeightVersion();
    ADD_FAILURE();
  } catch (const KORVA_Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "KORVA_Exeption in file src/weights/weight.cpp Line 230 Function getWeightVersion\n messege there are "
              "no Weight version in Weight ");
  }
}

// Because Weight cannot be copied or moved, loadInto takes it by reference and metadataWeight
// returns the same object it was given.
static_assert(!std::is_copy_constructible_v<Weight> && !std::is_move_constructible_v<Weight>);
