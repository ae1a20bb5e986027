#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/weight_writer.h"
#include "utils/regular_file.h"

using KORVA::UTILS::RegularFile;

// Reading stops at the size measured when the file was opened: a file that
// grows meanwhile cannot keep a reader going.
TEST(RegularFile, ReadsNoMoreThanTheSizeAtTheOpen) {
  qeltest::TempDir dir;
  const std::string path = dir.file("growing.bin");
  qeltest::writeTextFile(path, "abcd");
  RegularFile file;
  ASSERT_TRUE(file.open(path, RegularFile::Mode::Binary));
  std::ofstream(path, std::ios::binary | std::ios::app) << "efgh";
  EXPECT_EQ(file.size(), 4u);

  char bytes[8] = {};
  EXPECT_EQ(file.read(bytes, 3), 3u);
  EXPECT_EQ(file.remaining(), 1u);
  EXPECT_EQ(file.read(bytes + 3, 5), 1u);
  EXPECT_EQ(std::string(bytes, 4), "abcd");
  EXPECT_EQ(file.read(bytes, 8), 0u);
  EXPECT_FALSE(file.failed()) << "the end is no error";
}

// Only a regular file opens; the others tell a path with something else
// behind it from a path with nothing.
TEST(RegularFile, OnlyRegularFilesOpen) {
  qeltest::TempDir dir;
  std::vector<std::pair<std::string, bool>> paths = {{dir.file("missing.bin"), false}, {dir.path(), true}, {"", false}};
#ifndef _WIN32
  paths.push_back({"/dev/zero", true});  // no such path on Windows
#endif
  for (const auto& [path, somethingElse] : paths) {
    SCOPED_TRACE(path);
    RegularFile file;
    EXPECT_FALSE(file.open(path, RegularFile::Mode::Binary));
    EXPECT_EQ(file.notRegular(), somethingElse);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.failed());
    char byte = 0;
    EXPECT_EQ(file.read(&byte, 1), 0u);
  }
}
