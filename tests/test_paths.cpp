/*
 * Checks the path helpers against tables of cases, each naming the style it is read in, so both
 * styles are tested on every build whatever nativePathStyle is. rootWithSeparator ends a root with
 * the style's separator, joinPath puts a relative path after a root and lets an absolute one stand
 * alone, and baseName cuts a name out of a path. In each, only the style's own separator counts as
 * one.
 */
#include <gtest/gtest.h>

#include <string>

#include "qel-sdk/paths.h"

namespace {

// Short names keep each case table to one row per case.
constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

struct RootCase {
  PathStyle style;
  const char* root;
  const char* expected;
};

struct JoinCase {
  PathStyle style;
  const char* path;
  const char* root;
  const char* expected;
};

struct BaseCase {
  PathStyle style;
  const char* path;
  const char* expected;
};

// Only labels failure messages; any style but Windows is shown as posix.
const char* styleName(PathStyle style) { return style == W ? "windows" : "posix"; }

}  // namespace

TEST(Paths, NativeStyleOfThisBuild) {
#ifdef _WIN32
  EXPECT_EQ(nativePathStyle, PathStyle::Windows);
#else
  EXPECT_EQ(nativePathStyle, PathStyle::Posix);
#endif
}

// One separator is added to a non-empty root that lacks it; nothing else is
// normalised, so the other style's separator is an ordinary character.
TEST(Paths, RootGetsOneSeparator) {
  // A null root gives the same empty result as an empty one, and a root that is only the
  // separator, as "/" in Posix style, is not doubled.
  const RootCase cases[] = {
      {W, nullptr, ""},
      {W, "", ""},
      {W, "C:\\models", "C:\\models\\"},
      {W, "C:\\models\\", "C:\\models\\"},
      {W, "models/", "models/\\"},
      {P, nullptr, ""},
      {P, "", ""},
      {P, "/srv/models", "/srv/models/"},
      {P, "/srv/models/", "/srv/models/"},
      {P, "models", "models/"},
      {P, "models\\", "models\\/"},
      {P, "/", "/"},
  };
  for (const RootCase& c : cases) {
    // A null root is printed as "(null)" because streaming a null char pointer is undefined.
    EXPECT_EQ(rootWithSeparator(c.root, c.style), c.expected)
        << styleName(c.style) << " root " << (c.root ? c.root : "(null)");
  }
}

TEST(Paths, OnlyAbsolutePathsIgnoreTheRoot) {
  // In Windows style a path is absolute only when its second character is a colon and its third a
  // backslash, so "D:nc.txt", "D:/c" and "\\c" all go after the root. In Posix style only a
  // leading slash counts. An empty path gives the root, and an empty root gives the path.
  const JoinCase cases[] = {
      {W, "nc.txt", "C:\\m\\", "C:\\m\\nc.txt"},
      {W, "D:\\c\\nc.txt", "C:\\m\\", "D:\\c\\nc.txt"},
      {W, "X:\\", "C:\\m\\", "X:\\"},
      {W, "7:\\nc.txt", "C:\\m\\", "7:\\nc.txt"},  // any first character is a drive
      {W, "sub/model.bin", "C:\\m\\", "C:\\m\\sub/model.bin"},
      {W, "D:nc.txt", "C:\\m\\", "C:\\m\\D:nc.txt"},
      {W, "D:/c/nc.txt", "C:\\m\\", "C:\\m\\D:/c/nc.txt"},
      {W, "\\c\\nc.txt", "C:\\m\\", "C:\\m\\\\c\\nc.txt"},
      {W, "/c/nc.txt", "C:\\m\\", "C:\\m\\/c/nc.txt"},
      {W, "D:", "C:\\m\\", "C:\\m\\D:"},
      {W, "", "C:\\m\\", "C:\\m\\"},
      {W, "nc.txt", "", "nc.txt"},
      {P, "nc.txt", "/m/", "/m/nc.txt"},
      {P, "/c/nc.txt", "/m/", "/c/nc.txt"},
      {P, "/", "/m/", "/"},
      {P, "sub/model.bin", "/m/", "/m/sub/model.bin"},
      {P, "./nc.txt", "/m/", "/m/./nc.txt"},
      {P, "C:\\c\\nc.txt", "/m/", "/m/C:\\c\\nc.txt"},
      {P, "", "/m/", "/m/"},
      {P, "nc.txt", "", "nc.txt"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(joinPath(c.path, c.root, c.style), c.expected)
        << styleName(c.style) << " path " << c.path << " root " << c.root;
  }
}

// The text between the last separator and the last dot of the whole path.
TEST(Paths, BaseNameBetweenLastSeparatorAndLastDot) {
  // A dot before the last separator does not cut the name, so "C:\\m.d\\model" gives "model". A
  // name that starts with its dot, as in "/m/.bin", is empty.
  const BaseCase cases[] = {
      {W, "model", "model"},
      {W, "C:\\m\\model", "model"},
      {W, "model_v3.bin", "model_v3"},
      {W, "C:\\m\\model_v3.bin", "model_v3"},
      {W, "C:\\m.d\\model", "model"},  // the dot lies in a folder name
      {W, "C:\\m\\sub/model.bin", "sub/model"},
      {W, "C:\\m\\a.b.bin", "a.b"},
      {W, "C:\\m\\", ""},
      {W, "/srv/m/model.bin", "/srv/m/model"},
      {W, "", ""},
      {P, "model", "model"},
      {P, "/m/model", "model"},
      {P, "model_v3.bin", "model_v3"},
      {P, "/m/model_v3.bin", "model_v3"},
      {P, "/m.d/model", "model"},
      {P, "/m/a.b.bin", "a.b"},
      {P, "/m/sub\\model.bin", "sub\\model"},
      {P, "/m/.bin", ""},
      {P, "/m/", ""},
      {P, "C:\\m\\model.bin", "C:\\m\\model"},
  };
  for (const BaseCase& c : cases) {
    EXPECT_EQ(baseName(c.path, c.style), c.expected) << styleName(c.style) << " path " << c.path;
  }
}
