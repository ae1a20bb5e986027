// cmake --install into a temporary prefix, and hosts built against what it
// installed: the README's minimal host with pkg-config and with
// find_package, and the installed qel-clean with its demo model. Every
// program and library, built and installed, finds its libraries only in
// folders that do not depend on where it is run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file/sound_file.h"
#include "support/command.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace {

using qeltest::Command;
using qeltest::runCommand;
using qeltest::shellQuoted;

const std::string kExampleHost = std::string(QEL_SOURCE_DIR) + "/tools/example_host/example_host.c";

// Whether the file is an ELF program or shared library (not an object file).
bool isLinkedElf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[18] = {};
  if (!in.read(head, sizeof head)) return false;
  const int type = static_cast<unsigned char>(head[16]) | static_cast<unsigned char>(head[17]) << 8;
  return std::string(head, 4) == "\x7f" "ELF" && (type == 2 || type == 3);  // ET_EXEC, ET_DYN
}

// Every RPATH or RUNPATH entry of the ELF files under `root` that the loader
// would take from the current folder: an empty one, or one that starts
// neither with / nor with $ORIGIN; as "FILE: [ENTRY]". Also how many ELF
// files were read, in `checked`.
std::vector<std::string> relativeSearchPaths(const std::string& root, int& checked) {
  std::vector<std::string> found;
  checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !isLinkedElf(entry.path())) continue;
    ++checked;
    const Command dynamic = runCommand("readelf -d " + shellQuoted(entry.path().string()));
    EXPECT_EQ(dynamic.status, 0) << dynamic.output;
    std::istringstream lines(dynamic.output);
    for (std::string line; std::getline(lines, line);) {
      // "Library runpath: [...]" or "Library rpath: [...]".
      const size_t open = line.find("path: [");
      if (open == std::string::npos) continue;
      const size_t from = open + 7;
      std::istringstream paths(line.substr(from, line.rfind(']') - from) + ":");
      for (std::string path; std::getline(paths, path, ':');) {
        if (path.empty() || (path[0] != '/' && path.rfind("$ORIGIN", 0) != 0 && path.rfind("${ORIGIN}", 0) != 0)) {
          found.push_back(entry.path().string() + ": [" + path + "]");
        }
      }
    }
  }
  return found;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef QEL_SANITIZED
    GTEST_SKIP() << "the installed library carries the sanitizer runtime; the optimised build tests the install";
#endif
    const Command install = runCommand(std::string(QEL_CMAKE_COMMAND) + " --install " + shellQuoted(QEL_BINARY_DIR) +
                                       " --prefix " + shellQuoted(prefix.path()));
    ASSERT_EQ(install.status, 0) << install.output;
  }
  std::string installed(const std::string& path) const { return prefix.file(path); }
  std::string libraryDir() const { return installed(QEL_INSTALL_LIBDIR); }
  std::string modelDir() const { return installed("share/qel-sdk"); }

  qeltest::TempDir prefix;
  qeltest::TempDir work;
};

TEST_F(Install, PutsTheHeaderTheModelManualTheLibraryQelCleanAndItsModelInThePrefix) {
  for (const char* path : {"include/qel-sdk/qel-sdk.h", "share/doc/qel-sdk/models.md", "bin/qel-clean",
                           "share/qel-sdk/demo-model.txt", "share/qel-sdk/demo-model.bin"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(installed(path))) << path;
  }
  for (const char* path : {"/libqel-sdk.so", "/libqel-sdk.so.1", "/pkgconfig/qel-sdk.pc",
                                  "/cmake/qel-sdk/qel-sdk-config.cmake"}) {
    EXPECT_TRUE(std::filesystem::exists(libraryDir() + path)) << path;
  }
  const Command soname = runCommand("readelf -d " + shellQuoted(libraryDir() + "/libqel-sdk.so"));
  EXPECT_NE(soname.output.find("Library soname: [libqel-sdk.so.1]"), std::string::npos) << soname.output;
}

// An empty entry (CMake pads a path it means to rewrite at install with
// one) or a relative one would load a library that another user left in
// the folder the program is run from.
TEST(BuildTree, NoProgramOrLibrarySearchesTheCurrentFolderForLibraries) {
  int checked = 0;
  EXPECT_EQ(relativeSearchPaths(QEL_BINARY_DIR, checked), std::vector<std::string>{});
  EXPECT_GT(checked, 10);
}

TEST_F(Install, NoInstalledProgramOrLibrarySearchesTheCurrentFolderForLibraries) {
  int checked = 0;
  EXPECT_EQ(relativeSearchPaths(prefix.path(), checked), std::vector<std::string>{});
  EXPECT_GE(checked, 2);
}

// The README shows the minimal host; this is the file the tests build.
TEST(Readme, ShowsTheMinimalHostAsItIs) {
  const std::string host = qeltest::readFileBytes(kExampleHost);
  ASSERT_FALSE(host.empty());
  EXPECT_NE(qeltest::readFileBytes(std::string(QEL_SOURCE_DIR) + "/README.md").find("```c\n" + host + "```\n"),
            std::string::npos);
}

// The run-time path as the README gives it.
TEST_F(Install, MinimalHostBuildsWithPkgConfigAndCleansAFrame) {
  const std::string pkgConfig = "PKG_CONFIG_PATH=" + shellQuoted(libraryDir() + "/pkgconfig") + " pkg-config";
  const std::string host = work.file("host");
  const Command build = runCommand(std::string(QEL_C_COMPILER) + " -std=c99 -Wall -Wextra -Werror " +
                                   shellQuoted(kExampleHost) + " -o " + shellQuoted(host) + " $(" + pkgConfig +
                                   " --cflags --libs qel-sdk) -Wl,-rpath,$(" + pkgConfig +
                                   " --variable=libdir qel-sdk)");
  ASSERT_EQ(build.status, 0) << build.output;
  const Command run = runCommand(shellQuoted(host) + " " + shellQuoted(modelDir()));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("one frame: cleaned"), std::string::npos) << run.output;
}

TEST_F(Install, MinimalHostBuildsWithFindPackageAndCleansAFrame) {
  qeltest::writeTextFile(work.file("CMakeLists.txt"),
                         "cmake_minimum_required(VERSION 3.16)\n"
                         "project(host C)\n"
                         "find_package(qel-sdk 1 REQUIRED)\n"
                         "add_executable(host " + kExampleHost + ")\n"
                         "target_link_libraries(host PRIVATE qel-sdk::qel-sdk)\n");
  const std::string cmake = QEL_CMAKE_COMMAND;
  const Command build = runCommand(cmake + " -S " + shellQuoted(work.path()) + " -B " + shellQuoted(work.file("b")) +
                                   " -DCMAKE_PREFIX_PATH=" + shellQuoted(prefix.path()) + " && " + cmake +
                                   " --build " + shellQuoted(work.file("b")));
  ASSERT_EQ(build.status, 0) << build.output;
  const Command run = runCommand(shellQuoted(work.file("b/host")) + " " + shellQuoted(modelDir()));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("one frame: cleaned"), std::string::npos) << run.output;
}

// The installed qel-clean finds the demo model in ../share/qel-sdk.
TEST_F(Install, QelCleanRunsWithItsDemoModel) {
  qelaudio::writeSound(work.file("in.wav"), {16000, qelaudio::SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  const Command run =
      runCommand(shellQuoted(installed("bin/qel-clean")) + " " + shellQuoted(work.file("in.wav")) + " " +
                 shellQuoted(work.file("out.wav")));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(qelaudio::readSound(work.file("out.wav")).samples.size(), 1600u);
}

}  // namespace
