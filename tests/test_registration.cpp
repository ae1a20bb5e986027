#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "qel-sdk/instance.h"
#include "qel-sdk/qel-sdk.h"
#include "support/export_call.h"
#include "support/refusal_texts.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

using qeltest::callExport;
using qeltest::ExportOutcome;
using qeltest::flushedLine;

namespace {

const std::string kNoWeight = flushedLine("Warning Weight name isn't included or weight has beeen included before \n");
const std::string kShortName = "ERROR WEIGHT NAME ISNT BIGGER ENOUGHT\n";  // its own line end, no flush

std::string weightLine(const std::string& value) { return flushedLine("WEIGHT " + value); }

std::string settingLine(const std::string& key, const std::string& value) {
  return flushedLine("ENVIRONMENT KEY-\"" + key + "\" VALUE-\"" + value + "\"");
}

void writeWeight(const std::string& path) {
  qeltest::WeightWriter().addInt("SampleRate", 16000).addInt("FrameLength", 320).addString("Version", "0.0.3")
      .write(path);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What registering a file as model "m" on a fresh instance left: nothing
// when it was refused; otherwise that one model, with a weight indexed under
// baseName and each setting stored as written.
void expectStored(SdkInstance& sdk, bool registered, const std::string& baseName,
                  const std::map<std::string, std::string>& settings) {
  if (!registered) {
    EXPECT_TRUE(sdk.models.empty() && sdk.modelIndex.empty() && sdk.weightIndex.empty());
    return;
  }
  ASSERT_EQ(sdk.models.size(), 1u);
  EXPECT_EQ(sdk.modelIndex, (std::map<std::string, uint32_t>{{"m", 0}}));
  EXPECT_EQ(sdk.weightIndex, (std::map<std::string, uint32_t>{{baseName, 0}}));
  ASSERT_TRUE(sdk.models[0]->first);
  for (const auto& [key, value] : settings) {
    auto stored = sdk.models[0]->second.get<std::string>(key);
    ASSERT_TRUE(stored) << key;
    EXPECT_EQ(*stored, value) << key;
  }
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    qeltest::shutDownQuietly();
    writeWeight(dir.file("model.bin"));
    startUp();
  }
  void TearDown() override { qeltest::shutDownQuietly(); }

  void startUp() { ASSERT_EQ(callExport([&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }).result, 0); }

  ExportOutcome setModel(const std::string& controlPath, const char* name) {
    return callExport([&] { return Qel_SDK_SetModel(controlPath.c_str(), name); });
  }

  SdkInstance& instance() { return *Instance(0); }

  std::string root() const { return dir.asRoot(); }

  qeltest::TempDir dir;
};

struct ParseCase {
  const char* label;
  std::string file;
  int result;
  std::string out;  // "{root}" stands for the root directory
  std::map<std::string, std::string> settings;
};

}  // namespace

// Each file is registered as model "m" on a fresh instance whose root holds
// model.bin and no other weight file.
TEST_F(Registration, ControlFileSyntaxAndHandling) {
  const ParseCase cases[] = {
      {"comments and blank lines only", "# a comment\n\n   \n\t \r\n#WEIGHT model.bin\n", 2, "", {}},
      {"empty file", "", 2, "", {}},
      {"a key alone", "WEIGHT model.bin\nKORVA_A\n", 2, "", {}},
      {"a key and blanks", "WEIGHT model.bin\nKORVA_A \t \r\n", 2, "", {}},
      {"KEY=VALUE", "WEIGHT model.bin\nKORVA_A=1\n", 2, "", {}},
      {"a byte of 128 or above is no blank", "WEIGHT model.bin\nKORVA_A\xA0" "1\n", 2, "", {}},
      {"inner and trailing white space",
       "WEIGHT model.bin\n\t KORVA_A  b c \t\nKORVA_B\v\f2\n",
       0,
       weightLine("model.bin") + settingLine("KORVA_A", "b c") + settingLine("KORVA_B", "2"),
       {{"KORVA_A", "b c"}, {"KORVA_B", "2"}}},
      {"CRLF lines", "WEIGHT model.bin\r\nKORVA_A 1\r\n", 0, weightLine("model.bin") + settingLine("KORVA_A", "1"),
       {{"KORVA_A", "1"}}},
      {"a hash after blanks is a key", "WEIGHT model.bin\n  # note\n", 0,
       weightLine("model.bin") + settingLine("#", "note"), {{"#", "note"}}},
      {"a byte-order mark makes no comment", "\xEF\xBB\xBF# x\nWEIGHT model.bin", 0,
       settingLine("\xEF\xBB\xBF#", "x") + weightLine("model.bin"), {{"\xEF\xBB\xBF#", "x"}}},
      {"a last line without line end", "KORVA_A 1\nWEIGHT model.bin", 0,
       settingLine("KORVA_A", "1") + weightLine("model.bin"), {{"KORVA_A", "1"}}},
      {"duplicate key", "WEIGHT model.bin\nKORVA_A 1\nKORVA_A 2\n", 2,
       weightLine("model.bin") + settingLine("KORVA_A", "1") + settingLine("KORVA_A", "2"), {}},
      {"CONTROLFILE is skipped", "CONTROLFILE other.txt\nWEIGHT model.bin\n", 0,
       flushedLine("WARNING there are CONTROLFILE parameter inside of controlFile, skipped") +
           weightLine("model.bin"),
       {}},
      {"a second WEIGHT is not opened", "WEIGHT model.bin\nWEIGHT missing.bin\nKORVA_A 1\n", 0,
       weightLine("model.bin") + flushedLine("WARNING multiple weight including, weight exists.") +
           settingLine("KORVA_A", "1"),
       {{"KORVA_A", "1"}}},
      {"a short base name, then a good one", "WEIGHT nc.bin\nWEIGHT model.bin\n", 0,
       weightLine("nc.bin") + kShortName + weightLine("model.bin"), {}},
      {"a short base name only", "WEIGHT mod4.bin\n", 2, weightLine("mod4.bin") + kShortName + kNoWeight, {}},
      {"a missing weight file stops at once", "KORVA_A 1\nWEIGHT missing.bin\nKORVA_B 2\n", 2,
       settingLine("KORVA_A", "1") + weightLine("missing.bin") +
           flushedLine("WARNING weight isn't loaded \n control filec.txt \n weigth file: {root}missing.bin"),
       {}},
      {"settings without WEIGHT", "KORVA_A 1\n", 2, settingLine("KORVA_A", "1") + kNoWeight, {}},
  };
  for (const ParseCase& c : cases) {
    qeltest::shutDownQuietly();
    startUp();
    qeltest::writeTextFile(dir.file("c.txt"), c.file);
    ExportOutcome got = setModel("c.txt", "m");
    EXPECT_EQ(got.result, c.result) << c.label;
    EXPECT_EQ(got.out, replaceAll(c.out, "{root}", root())) << c.label;
    EXPECT_EQ(got.err, "") << c.label;

    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(expectStored(instance(), c.result == 0, "model", c.settings));
    if (c.result != 0) continue;
    const auto& model = *instance().models[0];
    EXPECT_EQ(model.first->getWeightVersion(), "0.0.3");
    for (const char* key : {"WEIGHT", "CONTROLFILE"}) EXPECT_FALSE(model.second.get<std::string>(key));
  }
}

// A weight of a base name already loaded is shared, from whatever folder,
// and the file named the second time is never opened.
TEST_F(Registration, SameBaseNameSharesTheWeight) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("a")));
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("b")));
  writeWeight(dir.file("a/model1.bin"));
  const std::string otherFolder = qeltest::nativePath("b/model1.bin");
  qeltest::writeControlFile(dir.file("one.txt"), {"WEIGHT " + qeltest::nativePath("a/model1.bin"), "KORVA_A 1"});
  qeltest::writeControlFile(dir.file("two.txt"), {"WEIGHT " + otherFolder, "KORVA_A 2"});

  EXPECT_EQ(setModel("one.txt", "one").result, 0);
  ExportOutcome second = setModel("two.txt", "two");
  EXPECT_EQ(second.result, 0);
  EXPECT_EQ(second.out, weightLine(otherFolder) + settingLine("KORVA_A", "2"));

  SdkInstance& sdk = instance();
  ASSERT_EQ(sdk.models.size(), 2u);
  EXPECT_EQ(sdk.models[0]->first, sdk.models[1]->first);
  EXPECT_EQ(sdk.weightIndex, (std::map<std::string, uint32_t>{{"model1", 0}}));
  EXPECT_EQ(sdk.modelIndex, (std::map<std::string, uint32_t>{{"one", 0}, {"two", 1}}));
  EXPECT_EQ(*sdk.models[0]->second.get<std::string>("KORVA_A"), "1");
  EXPECT_EQ(*sdk.models[1]->second.get<std::string>("KORVA_A"), "2");
}

TEST_F(Registration, SameModelNameTwiceIsRefusedSilently) {
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin"});
  ASSERT_EQ(setModel("c.txt", "m").result, 0);
  ExportOutcome again = setModel("c.txt", "m");
  EXPECT_EQ(again.result, 2);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(instance().models.size(), 1u);
}

// An empty name stores the model all the same, yet the call answers 2; the
// empty name is then taken and the weight indexed for sharing.
TEST_F(Registration, EmptyModelNameStoresTheModelButFails) {
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin"});
  ExportOutcome got = setModel("c.txt", "");
  EXPECT_EQ(got.result, 2);
  EXPECT_EQ(got.out, weightLine("model.bin") + kNoWeight);
  EXPECT_EQ(instance().modelIndex, (std::map<std::string, uint32_t>{{"", 0}}));
  EXPECT_EQ(instance().weightIndex, (std::map<std::string, uint32_t>{{"model", 0}}));

  ExportOutcome again = setModel("c.txt", "");
  EXPECT_EQ(again.result, 2);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(setModel("c.txt", "named").result, 0);
  EXPECT_EQ(instance().models.size(), 2u);
  EXPECT_EQ(instance().models[0]->first, instance().models[1]->first);
}

// Relative paths start at the root, also a weight path written in a control
// file that lies in a sub-folder; absolute paths ignore the root.
TEST_F(Registration, RelativeAndAbsolutePaths) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  qeltest::writeControlFile(dir.file("sub/c.txt"), {"WEIGHT model.bin"});
  EXPECT_EQ(setModel("sub/c.txt", "from-root").result, 0);

  qeltest::TempDir other;
  writeWeight(other.file("absolute.bin"));
  qeltest::writeControlFile(other.file("c.txt"), {"WEIGHT " + other.file("absolute.bin")});
  ExportOutcome got = setModel(other.file("c.txt"), "absolute");
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.out, weightLine(other.file("absolute.bin")));
  EXPECT_EQ(instance().weightIndex.count("absolute"), 1u);

  // The root is not consulted for an absolute path, so a missing file there
  // is reported with the path as given.
  qeltest::writeControlFile(other.file("missing.txt"), {"WEIGHT " + other.file("missing.bin")});
  ExportOutcome missing = setModel(other.file("missing.txt"), "gone");
  EXPECT_EQ(missing.result, 2);
  EXPECT_EQ(missing.out, weightLine(other.file("missing.bin")) +
                             flushedLine("WARNING weight isn't loaded \n control file" + other.file("missing.txt") +
                                         " \n weigth file: " + other.file("missing.bin")));
}

// With no root, relative paths are used as they are: from the working folder.
TEST(RegistrationWithoutRoot, RelativePathsFromTheWorkingFolder) {
  qeltest::shutDownQuietly();
  qeltest::TempDir dir;
  writeWeight(dir.file("model.bin"));
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin"});
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());

  ASSERT_EQ(callExport([] { return Qel_SDK_GlobalInit(nullptr); }).result, 0);
  ExportOutcome got = callExport([] { return Qel_SDK_SetModel("c.txt", "m"); });
  qeltest::shutDownQuietly();
  std::filesystem::current_path(saved);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.out, weightLine("model.bin"));
}

TEST_F(Registration, MissingControlFileIsRefusedSilently) {
  ExportOutcome got = setModel("absent.txt", "m");
  EXPECT_EQ(got.result, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
}

// A folder opens as a file here but cannot be read: the reader gives up at
// once instead of retrying forever with the lock held.
TEST_F(Registration, FolderAsControlFileIsRefusedAtOnce) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  for (const std::string& path : {std::string(""), std::string("sub"), dir.path()}) {
    ExportOutcome got = qeltest::callExportWithoutHanging([&] { return Qel_SDK_SetModel(path.c_str(), "m"); });
    EXPECT_EQ(got.result, 2) << "'" << path << "'";
    EXPECT_EQ(got.out, "") << "'" << path << "'";
  }
  // The lock was released: registration still works.
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin"});
  EXPECT_EQ(setModel("c.txt", "m").result, 0);
}

// A null model name is refused like a null path, and nothing is registered.
TEST_F(Registration, NullArgumentsAreRefused) {
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin"});
  const std::string warning = flushedLine("WARRNING Qel_SetWeight FUNCTION CALL with nullptr");
  for (auto call : {+[] { return Qel_SDK_SetModel("c.txt", nullptr); },
                    +[] { return Qel_SDK_SetModel(nullptr, "m"); },
                    +[] { return Qel_SDK_SetModel(nullptr, nullptr); }}) {
    ExportOutcome got = callExport(call);
    EXPECT_EQ(got.result, 2);
    EXPECT_EQ(got.out, warning);
    EXPECT_EQ(got.err, "");
  }
  EXPECT_TRUE(instance().models.empty());
}

// Registrations from several threads are serialised by the global lock: each
// is stored once and all share the weight that the first one loaded.
TEST_F(Registration, ConcurrentRegistrationsAreSerialised) {
  qeltest::writeControlFile(dir.file("c.txt"), {"WEIGHT model.bin", "KORVA_A 1"});
  constexpr int kThreads = 8;
  int results[kThreads] = {};
  ExportOutcome all = callExport([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&results, i] { results[i] = Qel_SDK_SetModel("c.txt", std::to_string(i).c_str()); });
    }
    for (std::thread& t : threads) t.join();
    return 0;
  });
  for (int result : results) EXPECT_EQ(result, 0);
  SdkInstance& sdk = instance();
  ASSERT_EQ(sdk.models.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(sdk.modelIndex.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(sdk.weightIndex.size(), 1u);
  for (const auto& model : sdk.models) EXPECT_EQ(model->first, sdk.models[0]->first);
  size_t lines = 0;
  for (size_t at = all.out.find("WEIGHT model.bin\n<flush>"); at != std::string::npos;
       at = all.out.find("WEIGHT model.bin\n<flush>", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads));
}

namespace {

// Bytes that act on a terminal and that the control file's reader takes for
// no white space: the sequences that clear the screen and set the title,
// BEL, two more C0 bytes, DEL and the C1 CSI in UTF-8.
const std::string kActing = "\x1b[2J\x1b]0;owned\a\x01\x1f\x7f\xc2\x9b";
const std::string kActingShown = "\\x1b[2J\\x1b]0;owned\\x07\\x01\\x1f\\x7f\\xc2\\x9b";
// White space that a value keeps inside: TAB, CR, VT, FF.
const std::string kBlanks = "\t\r\v\f";
const std::string kBlanksShown = "\\x09\\x0d\\x0b\\x0c";
// Printed as it is: ASCII, a backslash, e acute and U+00A0 in UTF-8, and a
// lone 0x9B (a byte of another encoding).
const std::string kKept = "~\\\xc3\xa9\xc2\xa0\x9b";

// Hostile text that fits inside a control-file line, and with a line feed
// too, for paths.
const std::string kInLine = kActing + kBlanks + kKept;
const std::string kInLineShown = kActingShown + kBlanksShown + kKept;
const std::string kInPath = kActing + "\n" + kBlanks + kKept;
const std::string kInPathShown = kActingShown + "\\x0a" + kBlanksShown + kKept;

std::string notLoaded(const std::string& control, const std::string& weight) {
  return flushedLine("WARNING weight isn't loaded \n control file" + control + " \n weigth file: " + weight);
}

struct EscapeCase {
  const char* label;
  std::function<void()> writeFiles;
  std::string root;     // given at start-up
  std::string control;  // given to Qel_SDK_SetModel
  int result;
  std::string out;
  std::string err;
  // What a registered model holds: its weight's base name and its settings,
  // both as written.
  std::string baseName;
  std::map<std::string, std::string> settings;
};

}  // namespace

// Text that a control file, a weight file's path or the host's paths bring
// into a printed line has its control characters escaped; the registration
// itself uses every byte as written. Each row reaches one place that prints.
TEST_F(Registration, PrintedTextsEscapeControlCharacters) {
  const std::string key = "K" + kActing + kKept;
  const std::string value = "v" + kInLine;
  const std::string nulWeight = "w" + kInLine + std::string(1, '\0') + "name.bin";
  const std::string hostRoot = "r" + kInPath;
  std::vector<EscapeCase> cases = {
      {"a setting's key and value",
       [&] { qeltest::writeTextFile(dir.file("env.txt"), "WEIGHT model.bin\n" + key + " " + value + "\n"); },
       dir.path(), "env.txt", 0,
       weightLine("model.bin") + settingLine("K" + kActingShown + kKept, "v" + kInLineShown), "", "model",
       {{key, value}}},
      {"the WEIGHT path, a NUL inside, and the weight warning",
       [&] { qeltest::writeTextFile(dir.file("weight.txt"), "WEIGHT " + nulWeight + "\n"); },
       dir.path(), "weight.txt", 2,
       weightLine("w" + kInLineShown + "\\x00name.bin") +
           notLoaded("weight.txt", root() + "w" + kInLineShown + "\\x00name.bin"),
       "", "", {}},
      {"the root in the weight warning",
       [&] { qeltest::writeControlFile(dir.file("root.txt"), {"WEIGHT model.bin"}); },
       hostRoot, dir.file("root.txt"), 2,
       weightLine("model.bin") +
           notLoaded(dir.file("root.txt"), "r" + kInPathShown + qeltest::kSeparator + "model.bin"),
       "", "", {}},
  };
#ifndef _WIN32
  // Windows file names hold no control characters: these paths exist only
  // on Linux.
  const std::string named = "n" + kInLine;
  const std::string folderWeight = "f" + kInLine + ".bin";
  cases.push_back({"the control file's path as given",
                   [&] { qeltest::writeControlFile(dir.file("c" + kInPath + ".txt"), {"WEIGHT missing.bin"}); },
                   dir.path(), "c" + kInPath + ".txt", 2,
                   weightLine("missing.bin") + notLoaded("c" + kInPathShown + ".txt", root() + "missing.bin"),
                   "", "", {}});
  cases.push_back({"a control path that is a folder",
                   [&] { ASSERT_TRUE(std::filesystem::create_directory(dir.file("d" + kInPath + ".txt"))); },
                   dir.path(), "d" + kInPath + ".txt", 2, "",
                   qeltest::notRegular("control", root() + "d" + kInPathShown + ".txt"), "", {}});
  const std::string tooLarge = "WEIGHT model.bin\n#" + std::string(1048576, 'x');
  cases.push_back({"a control file over 1 MiB",
                   [&] { qeltest::writeTextFile(dir.file("b" + kInPath + ".txt"), tooLarge); },
                   dir.path(), "b" + kInPath + ".txt", 2, "",
                   qeltest::controlTooLarge(root() + "b" + kInPathShown + ".txt", tooLarge.size()), "", {}});
  cases.push_back({"a control file over 4096 entries",
                   [&] {
                     qeltest::writeTextFile(dir.file("e" + kInPath + ".txt"),
                                            "WEIGHT model.bin\n" + qeltest::manySettings(4096));
                   },
                   dir.path(), "e" + kInPath + ".txt", 2, "",
                   qeltest::tooManyEntries(root() + "e" + kInPathShown + ".txt"), "", {}});
  cases.push_back({"a weight path that is a folder",
                   [&] {
                     ASSERT_TRUE(std::filesystem::create_directory(dir.file(folderWeight)));
                     qeltest::writeControlFile(dir.file("folder.txt"), {"WEIGHT " + folderWeight});
                   },
                   dir.path(), "folder.txt", 2,
                   weightLine("f" + kInLineShown + ".bin") +
                       notLoaded("folder.txt", root() + "f" + kInLineShown + ".bin"),
                   qeltest::notRegular("weight", root() + "f" + kInLineShown + ".bin"), "", {}});
  cases.push_back({"a weight file so named loads",
                   [&] {
                     writeWeight(dir.file(named + ".bin"));
                     qeltest::writeControlFile(dir.file("named.txt"), {"WEIGHT " + named + ".bin"});
                   },
                   dir.path(), "named.txt", 0, weightLine("n" + kInLineShown + ".bin"), "", named, {}});
#endif
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.label);
    qeltest::shutDownQuietly();
    c.writeFiles();
    ASSERT_EQ(callExport([&] { return Qel_SDK_GlobalInit(c.root.c_str()); }).result, 0);
    const ExportOutcome got = setModel(c.control, "m");
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    expectStored(instance(), c.result == 0, c.baseName, c.settings);
  }
}
