// cmake --install into a temporary prefix, and hosts built against what it
// installed: the README's minimal host with pkg-config and with
// find_package, and the installed qel-clean with its demo model. Every
// program and library finds its libraries only inside the build folder, or
// once installed, inside the prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file/sound_file.h"
#include "support/command.h"
#include "support/model_builder.h"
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

// The path with symlinks of its existing parts followed and the rest
// normalised, so that folders compare whole.
std::filesystem::path reached(const std::filesystem::path& path) { return std::filesystem::weakly_canonical(path); }

// Why the loader, for a file in `folder`, could take a library through the
// run-path entry from outside `root`, or "" when it cannot. Only a path
// from the file's own folder ($ORIGIN) is sure to stay where it was built:
// an absolute one names the folder as it was typed, which another user may
// make again once a link on its way is gone (a /tmp cleared at boot).
std::string searchPathFault(const std::string& entry, const std::string& folder, const std::string& root) {
  if (entry.empty()) return "empty, the current folder";
  if (entry[0] == '/') return "absolute, not from $ORIGIN";
  // The loader's $ORIGIN is the file's folder. Other tokens ($LIB,
  // $PLATFORM) stand for what this system's loader chooses: not ours to tell.
  if (entry[0] != '$') return "relative, from the current folder";
  std::string path;
  for (size_t at = 0; at < entry.size();) {
    if (entry[at] != '$') {
      path += entry[at++];
      continue;
    }
    const size_t length = entry.compare(at, 9, "${ORIGIN}") == 0 ? 9 : entry.compare(at, 7, "$ORIGIN") == 0 ? 7 : 0;
    if (length == 0) return "a token other than $ORIGIN";
    at += length;
    // "$ORIGINAL" is no token to the loader but a relative name.
    if (at < entry.size() && entry[at] != '/') return "$ORIGIN followed by neither / nor the end";
    path += folder;
  }
  const std::string inside = reached(path).string();
  const std::string top = reached(root).string();
  // Whole folder names: the root "/a/build" holds neither "/a/build-other" nor "/a".
  if (inside != top && inside.rfind(top + "/", 0) != 0) return "outside " + top;
  return "";
}

// Every RPATH or RUNPATH entry of the linked ELF files under `root` through
// which the loader could take a library from outside `root`, as
// "FILE: [ENTRY] WHY". Also how many ELF files were read, in `checked`.
std::vector<std::string> searchPathsOutside(const std::string& root, int& checked) {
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
      // The ":" at the end lets getline give an empty last entry too.
      std::istringstream paths(line.substr(from, line.rfind(']') - from) + ":");
      for (std::string path; std::getline(paths, path, ':');) {
        const std::string fault = searchPathFault(path, entry.path().parent_path().string(), root);
        if (!fault.empty()) found.push_back(entry.path().string() + ": [" + path + "] " + fault);
      }
    }
  }
  return found;
}

// Where the loader finds each library that `program` needs, as ldd says:
// "NAME => PATH" lines, by name.
std::map<std::string, std::string> librariesFound(const std::string& program) {
  // ldd follows LD_LIBRARY_PATH; the question is what the program itself asks for.
  const Command ldd = runCommand("env -u LD_LIBRARY_PATH ldd " + shellQuoted(program));
  EXPECT_EQ(ldd.status, 0) << ldd.output;
  std::map<std::string, std::string> found;
  std::istringstream lines(ldd.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    const size_t name = line.find_first_not_of(" \t");
    const size_t end = line.find(" (", arrow);
    found[line.substr(name, arrow - name)] = line.substr(arrow + 4, end == std::string::npos ? end : end - arrow - 4);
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

TEST_F(Install, PutsTheHeaderTheManualsTheLibraryQelCleanAndItsModelInThePrefix) {
  for (const char* path : {"include/qel-sdk/qel-sdk.h", "share/doc/qel-sdk/models.md", "share/doc/qel-sdk/qel-clean.md",
                           "bin/qel-clean", "share/qel-sdk/demo-model.txt", "share/qel-sdk/demo-model.bin"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(installed(path))) << path;
  }
  for (const char* path : {"/libqel-sdk.so", "/libqel-sdk.so.1", "/pkgconfig/qel-sdk.pc",
                                  "/cmake/qel-sdk/qel-sdk-config.cmake"}) {
    EXPECT_TRUE(std::filesystem::exists(libraryDir() + path)) << path;
  }
  const Command soname = runCommand("readelf -d " + shellQuoted(libraryDir() + "/libqel-sdk.so"));
  EXPECT_NE(soname.output.find("Library soname: [libqel-sdk.so.1]"), std::string::npos) << soname.output;
}

// Each way an entry can reach outside the root, now or once a folder on an
// absolute path is made again, from a file in ROOT/bin unless `folder`
// says otherwise; the root is named through a symlink, as a build folder
// may be.
TEST(SearchPathFault, RefusesEveryEntryThatCanReachOutsideTheRoot) {
  qeltest::TempDir work;
  const std::string root = work.file("root");
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::create_directory(work.file("elsewhere"));
  std::filesystem::create_directory_symlink(root, work.file("root-link"));
  std::filesystem::create_directory_symlink(work.file("elsewhere"), root + "/out");
  const std::string outside = "outside " + root;
  struct Case {
    const char* name;
    std::string entry;
    std::string folder;  // the file's, under ROOT
    std::string fault;   // "" when the entry stays inside
  };
  const std::string absolute = "absolute, not from $ORIGIN";
  const Case cases[] = {
      {"empty", "", "bin", "empty, the current folder"},
      {"origin", "$ORIGIN", "bin", ""},
      {"origin with a slash", "$ORIGIN/", "bin", ""},
      {"up to the root's lib", "$ORIGIN/../lib", "bin", ""},
      {"up from the root itself", "$ORIGIN/../lib", "", outside},
      {"up and out through a symlink", "$ORIGIN/../out/lib", "bin", outside},
      {"origin in braces", "${ORIGIN}/x", "bin", ""},
      {"origin in braces, then a name", "${ORIGIN}x", "bin", "$ORIGIN followed by neither / nor the end"},
      {"longer name", "$ORIGINAL/lib", "bin", "$ORIGIN followed by neither / nor the end"},
      {"origin then a dash", "$ORIGIN-x", "bin", "$ORIGIN followed by neither / nor the end"},
      {"lib token", "$LIB", "bin", "a token other than $ORIGIN"},
      {"lib token after the origin", "$ORIGIN/$LIB", "bin", "a token other than $ORIGIN"},
      {"platform token inside the root", root + "/$PLATFORM", "bin", absolute},
      {"relative", "lib", "bin", "relative, from the current folder"},
      {"relative with a dot", "./lib", "bin", "relative, from the current folder"},
      {"absolute inside", root + "/lib", "bin", absolute},
      {"the root itself", root, "bin", absolute},
      {"absolute outside", work.file("elsewhere"), "bin", absolute},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(searchPathFault(c.entry, root + "/" + c.folder, work.file("root-link")), c.fault)
        << c.name << ": [" << c.entry << "]";
  }
}

// An empty entry (CMake pads a path it means to rewrite at install with
// one) or a relative one would load a library that another user left in
// the folder the program is run from; one that leads out of the build
// folder, one left beside it; an absolute one, one left where the build
// folder was named through a link that is gone.
TEST(BuildTree, NoProgramOrLibrarySearchesForLibrariesOutsideTheBuildFolder) {
  int checked = 0;
  EXPECT_EQ(searchPathsOutside(QEL_BINARY_DIR, checked), std::vector<std::string>{});
  EXPECT_GT(checked, 10);
}

TEST_F(Install, NoInstalledProgramOrLibrarySearchesForLibrariesOutsideThePrefix) {
  int checked = 0;
  EXPECT_EQ(searchPathsOutside(prefix.path(), checked), std::vector<std::string>{});
  EXPECT_GE(checked, 2);
}

// A build folder made straight in a shared folder such as /tmp, where
// another user has left a lib folder with a library of every name that
// qel-clean needs. Both links of qel-clean, copied to the same places in a
// build folder of our own, take none of them; the build folder's link
// takes libqel-sdk beside it.
TEST(BuildTree, QelCleanTakesNoLibraryLeftBesideTheBuildFolder) {
  const std::string built = QEL_CLEAN_PROGRAM;
  const std::string forInstall = QEL_CLEAN_FOR_INSTALL;
  const std::string binaryDir = QEL_BINARY_DIR;
  for (const std::string& program : {built, forInstall}) ASSERT_EQ(program.rfind(binaryDir + "/", 0), 0u) << program;
  EXPECT_EQ(reached(librariesFound(built)["libqel-sdk.so.1"]), reached(binaryDir + "/libqel-sdk.so.1"));

  qeltest::TempDir work;
  const std::string build = work.file("build");
  const std::string decoys = work.file("lib");
  std::filesystem::create_directories(decoys);
  qeltest::writeTextFile(work.file("decoy.c"), "int qel_decoy;\n");
  const Command needed = runCommand("readelf -d " + shellQuoted(built));
  ASSERT_EQ(needed.status, 0) << needed.output;
  std::istringstream lines(needed.output);
  int made = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("Shared library: [");
    if (open == std::string::npos) continue;
    const std::string name = line.substr(open + 17, line.rfind(']') - open - 17);
    const Command decoy = runCommand(std::string(QEL_C_COMPILER) + " -shared -fPIC -Wl,-soname," + name + " " +
                                     shellQuoted(work.file("decoy.c")) + " -o " + shellQuoted(decoys + "/" + name));
    ASSERT_EQ(decoy.status, 0) << decoy.output;
    ++made;
  }
  ASSERT_GE(made, 2) << needed.output;  // libqel-sdk and libsndfile at least

  std::filesystem::create_directories(build);
  std::filesystem::copy_file(binaryDir + "/libqel-sdk.so.1", build + "/libqel-sdk.so.1");
  for (const std::string& program : {built, forInstall}) {
    const std::string copy = build + program.substr(binaryDir.size());
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    std::filesystem::copy_file(program, copy);
    for (const auto& [name, path] : librariesFound(copy)) {
      EXPECT_NE(reached(path).parent_path(), reached(decoys)) << program << " takes " << name << " from " << path;
    }
  }
  EXPECT_EQ(reached(librariesFound(build + "/qel-clean")["libqel-sdk.so.1"]), reached(build + "/libqel-sdk.so.1"));
}

// Another user's model, one that registers, left where a search up and
// out of either link's folder would find it: beside the build folder, and
// beside the link made for installing. Each link of qel-clean looks for
// its demo model in its own tree alone (beside the build folder's link,
// in the prefix's share/qel-sdk for the other), and takes neither.
TEST(BuildTree, QelCleanTakesItsDemoModelOnlyFromItsOwnTree) {
  const std::string binaryDir = QEL_BINARY_DIR;
  qeltest::TempDir work;
  const std::string build = work.file("build");
  const std::string forInstall = build + "/for-install/bin/qel-clean";
  std::filesystem::create_directories(build + "/for-install/bin");
  std::filesystem::create_directories(build + "/for-install/lib");
  std::filesystem::copy_file(QEL_CLEAN_PROGRAM, build + "/qel-clean");
  std::filesystem::copy_file(QEL_CLEAN_FOR_INSTALL, forInstall);
  for (const std::string& folder : {build, build + "/for-install/lib"}) {
    std::filesystem::copy_file(binaryDir + "/libqel-sdk.so.1", folder + "/libqel-sdk.so.1");
  }
  for (const std::string& folder : {work.file("share/qel-sdk"), build + "/for-install/bin"}) {
    std::filesystem::create_directories(folder);
    qeltest::recurrentModel({}).writer().write(folder + "/planted.bin");
    qeltest::writeControlFile(folder + "/demo-model.txt", {"WEIGHT planted.bin"});
  }
  qelaudio::writeSound(work.file("in.wav"), {16000, qelaudio::SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});

  const std::string own[] = {build + "/demo-model.txt", build + "/for-install/share/qel-sdk/demo-model.txt"};
  const std::string programs[] = {build + "/qel-clean", forInstall};
  for (int i = 0; i < 2; ++i) {
    // Each from where the other began.
    std::filesystem::remove(work.file("out.wav"));
    const Command run =
        runCommand(shellQuoted(programs[i]) + " " + shellQuoted(work.file("in.wav")) + " " +
                   shellQuoted(work.file("out.wav")));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "qel-clean: no --control given, and the demo model is not found at '" +
                              reached(own[i]).string() + "'\n");
    EXPECT_FALSE(std::filesystem::exists(work.file("out.wav"))) << programs[i];
  }
}

// The README shows the minimal host; this is the file the tests build.
TEST(Readme, ShowsTheMinimalHostAsItIs) {
  const std::string host = qeltest::readFileBytes(kExampleHost);
  ASSERT_FALSE(host.empty());
  EXPECT_NE(qeltest::readFileBytes(std::string(QEL_SOURCE_DIR) + "/README.md").find("```c\n" + host + "```\n"),
            std::string::npos);
}

// The run-time path as the README gives it. pkg-config writes a space in
// a path as "\ ", as a shell line takes it back: the line is read again
// whole (eval), as make's recipes read it.
TEST_F(Install, MinimalHostBuildsWithPkgConfigAndCleansAFrame) {
  const std::string pkgConfig = "PKG_CONFIG_PATH=" + shellQuoted(libraryDir() + "/pkgconfig") + " pkg-config";
  const std::string host = work.file("host");
  const Command build = runCommand("eval \"" + std::string(QEL_C_COMPILER) + " -std=c99 -Wall -Wextra -Werror " +
                                   shellQuoted(kExampleHost) + " -o " + shellQuoted(host) + " $(" + pkgConfig +
                                   " --cflags --libs qel-sdk) -Wl,-rpath,$(" + pkgConfig +
                                   " --variable=libdir qel-sdk)\"");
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
