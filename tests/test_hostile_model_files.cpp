#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "qel-sdk/qel-sdk.h"
#include "support/export_call.h"
#include "support/good_model_host.h"
#include "support/model_catalog.h"
#include "support/process_memory.h"
#include "support/refusal_texts.h"
#include "support/sdk_host.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

// Model files are hostile input at registration too: however large a file
// is, and whatever its path turns into while it is read, registration
// answers 0 or 2 in a short time, says why it refused on standard error,
// takes memory well within the file's size, and the library serves good
// models afterwards.

namespace {

using qeltest::controlTooLarge;
using qeltest::ExportOutcome;
using qeltest::notRegular;
using qeltest::tinyRecords;
using qeltest::tooManyEntries;
using qeltest::tooManyListElements;
using qeltest::tooManyRecords;
using qeltest::weightTooLarge;
using qeltest::WeightWriter;
using Refusal = std::string (*)(const std::string& path);

WeightWriter emptyLists(size_t vectors, size_t matrices) {
  return WeightWriter()
      .addVectors("BaesLinear", std::vector<std::vector<float>>(vectors))
      .addMatrices("WeightLinear", std::vector<qeltest::Matrix>(matrices));
}

constexpr uint64_t kMiB = 1024 * 1024;

// A weight file of `bytes` bytes, a multiple of 4: one vector whose zeros fill
// it, written as a hole.
WeightWriter vectorFilling(uint64_t bytes) {
  const uint64_t head = 16;  // the name's length, "Fill", the code and the count
  return WeightWriter().name("Fill").u32(3).u32(static_cast<uint32_t>((bytes - head) / 4)).zeros(bytes - head);
}

// A control file naming the fixture's weight file, then `settings` settings.
std::string settingsText(size_t settings) { return "WEIGHT limits.bin\n" + qeltest::manySettings(settings); }

// A control file of exactly `bytes` bytes: the WEIGHT line and a comment.
std::string paddedText(size_t bytes) {
  const std::string weight = "WEIGHT limits.bin\n";
  return weight + "#" + std::string(bytes - weight.size() - 1, 'x');
}

class HostileModelFiles : public qeltest::GoodModelHost {
 protected:
  void SetUp() override {
    GoodModelHost::SetUp();
    WeightWriter().addInt("SampleRate", 16000).write(dir.file("limits.bin"));
  }

  ExportOutcome registerControl(const std::string& name) {
    return qeltest::callExportWithoutHanging(
        [&] { return Qel_SDK_SetModel((name + ".txt").c_str(), name.c_str()); });
  }

  // Writes <name>.bin and a control file <name>.txt naming it; registers it.
  ExportOutcome registerWeight(const std::string& name, const WeightWriter& weight) {
    weight.write(dir.file(name + ".bin"));
    qeltest::writeControlFile(dir.file(name + ".txt"), {"WEIGHT " + name + ".bin"});
    return registerControl(name);
  }
};

}  // namespace

// Each limit holds its last allowed value and refuses the next; the lists'
// limit counts the elements of every list of the file together.
TEST_F(HostileModelFiles, WeightFilesOverTheLimitsAreRefused) {
  struct Case {
    const char* label;
    std::function<WeightWriter()> file;
    Refusal refusal;  // null: registered
  };
  const Case cases[] = {
      {"65536 records", [] { return tinyRecords(65536); }, nullptr},
      {"65537 records", [] { return tinyRecords(65537); }, tooManyRecords},
      {"65536 list elements in two lists", [] { return emptyLists(32768, 32768); }, nullptr},
      {"65537 list elements in two lists", [] { return emptyLists(32768, 32769); }, tooManyListElements},
      {"one list of 65537 empty vectors", [] { return emptyLists(65537, 0); }, tooManyListElements},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "weights" + std::to_string(index++);
    const ExportOutcome got = registerWeight(name, c.file());
    if (c.refusal) {
      EXPECT_EQ(got.result, 2);
      EXPECT_EQ(got.err, c.refusal(dir.file(name + ".bin")));
      EXPECT_NE(got.out.find("WARNING weight isn't loaded"), std::string::npos) << got.out;
    } else {
      EXPECT_EQ(got.result, 0);
      EXPECT_EQ(got.err, "");
    }
    expectUsable();
  }
}

// A refused control file is refused before any of its lines is handled:
// nothing is printed but the reason.
TEST_F(HostileModelFiles, ControlFilesOverTheLimitsAreRefused) {
  struct Case {
    const char* label;
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"4096 entries, the WEIGHT line among them", settingsText(4095), false},
      {"4097 entries", settingsText(4096), true},
      {"1 MiB", paddedText(1048576), false},
      {"1 MiB and a byte", paddedText(1048577), true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "control" + std::to_string(index++);
    qeltest::writeTextFile(dir.file(name + ".txt"), c.text);
    const ExportOutcome got = registerControl(name);
    if (c.refused) {
      const std::string path = dir.file(name + ".txt");
      EXPECT_EQ(got.result, 2);
      EXPECT_EQ(got.err, c.text.size() > 1048576 ? controlTooLarge(path, c.text.size()) : tooManyEntries(path));
      EXPECT_TRUE(got.out.empty()) << got.out.substr(0, 200);
    } else {
      EXPECT_EQ(got.result, 0);
      EXPECT_EQ(got.err, "");
    }
    expectUsable();
  }
}

// The files the fault was found with: registration peaked at 345 MB for a
// weight file of 2 000 000 tiny records and at 524 MB for a control file of
// 2 000 000 settings. Now reading stops at the limit.
TEST_F(HostileModelFiles, HugeFilesAreRefusedWithinTheirSize) {
  struct Huge {
    const char* label;
    std::string name;
    uint64_t bytes;
    std::string refusal;
  };
  std::vector<Huge> files;
  {
    const WeightWriter weight = tinyRecords(2000000);
    weight.write(dir.file("hugeweights.bin"));
    qeltest::writeControlFile(dir.file("hugeweights.txt"), {"WEIGHT hugeweights.bin"});
    files.push_back({"2 000 000 records", "hugeweights", weight.size(), tooManyRecords(dir.file("hugeweights.bin"))});
  }
  {
    const std::string text = settingsText(2000000);
    qeltest::writeTextFile(dir.file("hugesettings.txt"), text);
    files.push_back({"2 000 000 settings", "hugesettings", text.size(),
                     controlTooLarge(dir.file("hugesettings.txt"), text.size())});
  }
  for (const Huge& h : files) {
    SCOPED_TRACE(h.label);
    std::optional<uint64_t> growth;
    const ExportOutcome got = qeltest::callExportWithoutHanging([&] {
      qeltest::ResidentPeak peak;
      const int result = Qel_SDK_SetModel((h.name + ".txt").c_str(), h.name.c_str());
      growth = peak.growth();
      return result;
    });
    EXPECT_EQ(got.result, 2);
    EXPECT_EQ(got.err, h.refusal);
    EXPECT_EQ(got.out.find("ENVIRONMENT"), std::string::npos);
    if (growth && !qeltest::underAddressSanitizer()) {
      EXPECT_LT(*growth, h.bytes) << "peak resident growth for a file of " << h.bytes << " bytes";
    }
    expectUsable();
  }
}

// A path that names something other than a regular file is refused with
// its reason on standard error; a missing file is refused as before, with no
// reason (the header lists it among the silent refusals).
TEST_F(HostileModelFiles, PathsThatAreNoRegularFilesAreRefusedWithTheirReason) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.txt")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder.bin")));
  qeltest::writeControlFile(dir.file("weightfolder.txt"), {"WEIGHT folder.bin"});
  qeltest::writeControlFile(dir.file("weightmissing.txt"), {"WEIGHT missing.bin"});
  struct Case {
    const char* control;  // registered under this name, from "<control>.txt"
    std::string err;
    bool weightRefused;  // the weight file's warning on standard output
  };
  const Case cases[] = {
      {"folder", notRegular("control", dir.file("folder.txt")), false},
      {"weightfolder", notRegular("weight", dir.file("folder.bin")), true},
      {"missing", "", false},
      {"weightmissing", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const ExportOutcome got = registerControl(c.control);
    EXPECT_EQ(got.result, 2);
    EXPECT_EQ(got.err, c.err);
    if (c.weightRefused) {
      EXPECT_NE(got.out.find("WARNING weight isn't loaded"), std::string::npos) << got.out;
    } else {
      EXPECT_EQ(got.out, "");
    }
  }
  expectUsable();
}

// A weight file is measured when it is opened, before any of it is read. The
// file the fault was found with, 4 KiB on disk but 1 GiB long with one vector
// declared over all of it, registered with a 1 GiB peak and held the
// library's lock for seconds. A file at the limit still loads, its values
// taking its size; a short file that declares a vector beyond its end is cut
// there, and nothing of the declared size is allocated. The files are sparse:
// their zeros take no room on disk.
TEST_F(HostileModelFiles, WeightFilesAreMeasuredBeforeTheyAreRead) {
  struct Case {
    const char* label;
    WeightWriter file;
    bool refused;
    uint64_t peak;  // the most the registration may add to resident memory
  };
  const Case cases[] = {
      {"64 MiB", vectorFilling(64 * kMiB), false, 72 * kMiB},
      {"64 MiB and a byte", vectorFilling(64 * kMiB).strayBytes(1), true, 2 * kMiB},
      {"1 GiB", vectorFilling(1024 * kMiB), true, 2 * kMiB},
      {"4 KiB declaring a 1 GiB vector",
       WeightWriter().addInt("SampleRate", 16000).name("Fill").u32(3).u32(1u << 28).zeros(4096 - 38), false,
       2 * kMiB},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "bytes" + std::to_string(index++);
    c.file.write(dir.file(name + ".bin"));
    qeltest::writeControlFile(dir.file(name + ".txt"), {"WEIGHT " + name + ".bin"});
    std::optional<uint64_t> growth;
    const ExportOutcome got = qeltest::callExportWithoutHanging([&] {
      qeltest::ResidentPeak peak;
      const int result = Qel_SDK_SetModel((name + ".txt").c_str(), name.c_str());
      growth = peak.growth();
      return result;
    });
    if (c.refused) {
      EXPECT_EQ(got.result, 2);
      EXPECT_EQ(got.err, weightTooLarge(dir.file(name + ".bin"), c.file.size()));
      EXPECT_NE(got.out.find("WARNING weight isn't loaded"), std::string::npos) << got.out;
    } else {
      EXPECT_EQ(got.result, 0);
      EXPECT_EQ(got.err, "");
    }
    if (growth && !qeltest::underAddressSanitizer()) {
      EXPECT_LT(*growth, c.peak) << "peak resident growth";
    }
    expectUsable();
  }
}

#ifndef _WIN32
// Pipes, devices and symbolic links are Linux-side; Windows has no /dev/zero
// and its pipes are no paths of the file system.

// A pipe that no one writes to is refused at once as well: opening one for
// reading waits for a writer unless told not to. Each says why.
TEST_F(HostileModelFiles, PipesAndDevicesAreRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(dir.file("weightpipe.bin").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.file("pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("devzero.bin").c_str()), 0);
  for (const char* weight : {"weightpipe.bin", "devzero.bin"}) {
    SCOPED_TRACE(weight);
    qeltest::writeControlFile(dir.file("device.txt"), {std::string("WEIGHT ") + weight});
    const ExportOutcome got = registerControl("device");
    EXPECT_EQ(got.result, 2);
    EXPECT_NE(got.out.find("WARNING weight isn't loaded"), std::string::npos) << got.out;
    EXPECT_EQ(got.err, notRegular("weight", dir.file(weight)));
  }
  const ExportOutcome pipe = registerControl("pipe");
  EXPECT_EQ(pipe.result, 2);
  EXPECT_EQ(pipe.err, notRegular("control", dir.file("pipe.txt")));
  expectUsable();
}

// A second thread keeps swapping the weight path, a symbolic link, between a
// real weight file, /dev/zero and a pipe, while registrations open it, each on
// a fresh instance (a loaded base name would be shared, not opened again).
// An earlier loader checked the path and then opened whatever it had become:
// it read /dev/zero for ever, holding the lock that every later call waits
// for.
TEST_F(HostileModelFiles, RegistrationsEndWhileTheWeightPathIsSwapped) {
  constexpr int kRegistrations = 3000;
  const std::string real = dir.file("real.bin");
  const std::string pipe = dir.file("pipe");
  const std::string link = dir.file("racing.bin");
  const std::string next = dir.file("racing.next");
  WeightWriter().addInt("SampleRate", 16000).write(real);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  qeltest::writeControlFile(dir.file("racing.txt"), {"WEIGHT racing.bin"});

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string targets[] = {real, "/dev/zero", real, pipe};
    for (size_t i = 0; !stop; ++i) {
      ::unlink(next.c_str());
      if (::symlink(targets[i % 4].c_str(), next.c_str()) == 0) ::rename(next.c_str(), link.c_str());
    }
  });
  int accepted = 0;
  int refused = 0;
  qeltest::callExportWithoutHanging([&] {
    for (int i = 0; i < kRegistrations; ++i) {
      Qel_SDK_GlobalDestroy();
      Qel_SDK_GlobalInit(dir.path().c_str());
      const int result = Qel_SDK_SetModel("racing.txt", "racing");
      if (result == 0) ++accepted;
      if (result == 2) ++refused;
    }
    return 0;
  });
  stop = true;
  swapper.join();
  EXPECT_EQ(accepted + refused, kRegistrations) << "every registration answers 0 or 2";
  EXPECT_GT(accepted, 0) << "the real file was opened";
  EXPECT_GT(refused, 0) << "the device or the pipe was opened";

  ASSERT_EQ(qeltest::registerModel(dir, "goodmodel", qeltest::recurrentModel(qeltest::recurrentSpec(3))), 0);
  expectUsable();
}
#endif
