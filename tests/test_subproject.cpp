// The checkout taken in by a parent project with add_subdirectory, on a
// machine without GoogleTest and Google Benchmark: one configure and one
// build (a whole library compile), so every check sits in one test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/command.h"
#include "support/temp_dir.h"
#include "support/weight_writer.h"

namespace {

using qeltest::Command;
using qeltest::runCommand;
using qeltest::shellQuoted;

const std::string kSourceDir = QEL_SOURCE_DIR;

TEST(Subproject, BuildsWithoutTheTestPackagesAndServesTheParentsHosts) {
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

  // Tests, benchmarks and tools are off in a subproject unless asked for:
  // asked for here, so that the configure has to leave the first two out.
  const std::string cmake = QEL_CMAKE_COMMAND;
  const std::string build = work.file("build");
  const Command configure =
      runCommand(cmake + " -S " + shellQuoted(work.file("parent")) + " -B " + shellQuoted(build) +
                 " -DCMAKE_C_COMPILER=" + shellQuoted(QEL_C_COMPILER) + " -DCMAKE_CXX_COMPILER=" +
                 shellQuoted(QEL_CXX_COMPILER) + " -DQEL_BUILD_TESTS=ON -DQEL_BENCHMARKS=ON -DQEL_BUILD_TOOLS=ON" +
                 " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON");
  ASSERT_EQ(configure.status, 0) << configure.output;
  EXPECT_NE(configure.output.find("-- GoogleTest not found: the test programs and the benchmarks are left out\n"),
            std::string::npos)
      << configure.output;
  EXPECT_NE(configure.output.find("-- Google Benchmark not found: the benchmarks are left out\n"), std::string::npos)
      << configure.output;
  const Command make = runCommand(cmake + " --build " + shellQuoted(build) + " -j 2");
  ASSERT_EQ(make.status, 0) << make.output;

  const std::string own = build + "/qel-sdk";
  for (const char* path : {"/libqel-sdk.so", "/qel-clean", "/demo-model.txt", "/demo-model.bin"}) {
    EXPECT_TRUE(std::filesystem::exists(own + path)) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(own + "/test_qel_clean"));
  EXPECT_FALSE(std::filesystem::exists(own + "/qel_bench"));

  const Command host = runCommand(shellQuoted(build + "/host") + " " + shellQuoted(own));
  EXPECT_EQ(host.status, 0) << host.output;
  EXPECT_NE(host.output.find("one frame: cleaned"), std::string::npos) << host.output;

  const Command unstarted = runCommand(shellQuoted(build + "/unstarted"));
  EXPECT_EQ(unstarted.status, 0) << unstarted.output;
  EXPECT_NE(unstarted.output.find("KORVA_Exeption in file src/qel-sdk/"), std::string::npos) << unstarted.output;
  EXPECT_EQ(unstarted.output.find(kSourceDir), std::string::npos) << unstarted.output;
}

}  // namespace
