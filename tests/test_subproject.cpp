// The checkout configured on a machine without GoogleTest and Google
// Benchmark: taken in by a parent project with add_subdirectory, where one
// configure and one build (a whole library compile) carry every check of a
// parent's build, and on its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio_file/sound_file.h"
#include "support/command.h"
#include "support/model_builder.h"
#include "support/model_catalog.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace {

using qeltest::Command;
using qeltest::runCommand;
using qeltest::shellQuoted;

const std::string kSourceDir = QEL_SOURCE_DIR;

std::string compilers() {
  return " -DCMAKE_C_COMPILER=" + shellQuoted(QEL_C_COMPILER) + " -DCMAKE_CXX_COMPILER=" +
         shellQuoted(QEL_CXX_COMPILER);
}

const std::string kWithoutTestPackages =
    " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON";

// The checkout configured on its own into `build`, as without the test packages.
std::string configureLine(const std::string& build) {
  return std::string(QEL_CMAKE_COMMAND) + " -S " + shellQuoted(kSourceDir) + " -B " + shellQuoted(build) +
         compilers() + kWithoutTestPackages;
}

TEST(Subproject, AParentGetsTheLibraryAloneAndItServesTheParentsHosts) {
#ifdef QEL_SANITIZED
  GTEST_SKIP() << "a build of its own, without sanitizers; the optimised build runs it";
#endif
  qeltest::TempDir work;
  std::filesystem::create_directory(work.file("parent"));
  // The README's host, and one that shuts down a library it never started,
  // which the library reports as an error of its own, naming its source file.
  qeltest::writeTextFile(work.file("parent/unstarted.c"),
                         "#include \"qel-sdk/qel-sdk.h\"\n"
                         "int main(void) { return Qel_SDK_GlobalDestroy() == -3 ? 0 : 1; }\n");
  qeltest::writeTextFile(work.file("parent/CMakeLists.txt"),
                         "cmake_minimum_required(VERSION 3.25)\n"
                         "project(parent C)\n"
                         "add_subdirectory(" + kSourceDir + " qel-sdk)\n"
                         "add_executable(host " + kSourceDir + "/tools/example_host/example_host.c)\n"
                         "target_link_libraries(host PRIVATE qel-sdk::qel-sdk)\n"
                         "add_executable(unstarted unstarted.c)\n"
                         "target_link_libraries(unstarted PRIVATE qel-sdk::qel-sdk)\n");

  // A parent gets the library alone: tests, benchmarks and tools are off
  // unless it asks for them, so the test packages are not even looked for.
  const std::string cmake = QEL_CMAKE_COMMAND;
  const std::string build = work.file("build");
  const Command configure = runCommand(cmake + " -S " + shellQuoted(work.file("parent")) + " -B " +
                                       shellQuoted(build) + compilers() + kWithoutTestPackages);
  ASSERT_EQ(configure.status, 0) << configure.output;
  const std::string cache = qeltest::readFileBytes(build + "/CMakeCache.txt");
  for (const char* option : {"QEL_BUILD_TESTS:BOOL=OFF\n", "QEL_BENCHMARKS:BOOL=OFF\n", "QEL_BUILD_TOOLS:BOOL=OFF\n"}) {
    EXPECT_NE(cache.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(configure.output.find("GoogleTest"), std::string::npos) << configure.output;
  EXPECT_EQ(configure.output.find("Google Benchmark"), std::string::npos) << configure.output;
  const Command make = runCommand(cmake + " --build " + shellQuoted(build) + " -j 2");
  ASSERT_EQ(make.status, 0) << make.output;

  const std::string own = build + "/qel-sdk";
  EXPECT_TRUE(std::filesystem::exists(own + "/libqel-sdk.so"));
  for (const char* path : {"/qel-clean", "/demo-model.txt", "/demo-model.bin", "/test_qel_clean", "/qel_bench"}) {
    EXPECT_FALSE(std::filesystem::exists(own + path)) << path;
  }

  // The host registers "demo-model.txt" from the folder it is given.
  qeltest::writeModelFiles(work, "demo-model", qeltest::recurrentModel(qeltest::recurrentSpec(3)));
  const Command host = runCommand(shellQuoted(build + "/host") + " " + shellQuoted(work.path()));
  EXPECT_EQ(host.status, 0) << host.output;
  EXPECT_NE(host.output.find("one frame: cleaned"), std::string::npos) << host.output;

  const Command unstarted = runCommand(shellQuoted(build + "/unstarted"));
  EXPECT_EQ(unstarted.status, 0) << unstarted.output;
  EXPECT_NE(unstarted.output.find("KORVA_Exeption in file src/qel-sdk/"), std::string::npos) << unstarted.output;
  EXPECT_EQ(unstarted.output.find(kSourceDir), std::string::npos) << unstarted.output;
}

// Built on its own, the checkout wants its tests and benchmarks; where their
// packages are missing, the configure leaves them out and says so.
TEST(TopLevelConfigure, LeavesOutWhatItsPackagesAreMissingFor) {
#ifdef QEL_SANITIZED
  GTEST_SKIP() << "a build of its own, without sanitizers; the optimised build runs it";
#endif
  qeltest::TempDir work;
  const Command configure = runCommand(configureLine(work.file("build")));
  ASSERT_EQ(configure.status, 0) << configure.output;
  EXPECT_NE(configure.output.find("-- GoogleTest not found: the test programs and the benchmarks are left out\n"),
            std::string::npos)
      << configure.output;
  EXPECT_NE(configure.output.find("-- Google Benchmark not found: the benchmarks are left out\n"), std::string::npos)
      << configure.output;
}

// qel-clean built alone in a fresh build folder (its target, not all) runs
// with its demo model: the build makes the model beside it.
TEST(TopLevelConfigure, QelCleanBuiltAloneRunsWithItsDemoModel) {
#ifdef QEL_SANITIZED
  GTEST_SKIP() << "a build of its own, without sanitizers; the optimised build runs it";
#endif
  qeltest::TempDir work;
  const std::string build = work.file("build");
  // With no flags of a build type, which compiles soonest: the build's
  // steps are the question.
  const Command make = runCommand(configureLine(build) + " -DCMAKE_BUILD_TYPE=None && " + QEL_CMAKE_COMMAND +
                                  " --build " + shellQuoted(build) + " -j 2 --target qel-clean");
  ASSERT_EQ(make.status, 0) << make.output;
  for (const char* name : {"/demo-model.txt", "/demo-model.bin"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(build + name)) << name;
  }
  qelaudio::writeSound(work.file("in.wav"), {16000, qelaudio::SampleFormat::Pcm16, std::vector<float>(1600, 0.1f)});
  const Command run = runCommand(shellQuoted(build + "/qel-clean") + " " + shellQuoted(work.file("in.wav")) + " " +
                                 shellQuoted(work.file("out.wav")));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(qelaudio::readSound(work.file("out.wav")).samples.size(), 1600u);
}

}  // namespace
