/*
 * Tests AnyMap, which stores values by name and hands them out as shared pointers. get succeeds
 * only for the exact stored type and a case-sensitive name. add without overwrite refuses a taken
 * name and keeps the first value. Overwriting replaces the entry, while earlier holders keep the
 * old object. Static asserts pin which classes may be copied or moved.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "containers/any_map.h"
#include "containers/matrix.h"
#include "utils/korva_exception.h"

using KORVA::CONTAINERS::AnyMap;
using KORVA::CONTAINERS::Matrix;

TEST(AnyMap, AddAndGetShareOneObject) {
  AnyMap map;
  std::shared_ptr<std::vector<float>> added = map.add("w", std::vector<float>{1, 2, 3});
  ASSERT_TRUE(added);
  std::shared_ptr<std::vector<float>> got = map.get<std::vector<float>>("w");
  // add returns the stored object itself, so a write through one pointer is seen through the
  // other.
  ASSERT_EQ(got.get(), added.get());
  (*added)[0] = 9;
  EXPECT_EQ((*got)[0], 9);
  EXPECT_FALSE(map.empty());
}

TEST(AnyMap, TypesMatchExactly) {
  AnyMap map;
  map.add("s", std::string("16000"));
  map.add("i", 16000);
  EXPECT_FALSE(map.get<int>("s"));
  EXPECT_FALSE(map.get<float>("i"));
  EXPECT_TRUE(map.get<int>("i"));
  EXPECT_FALSE(map.get<int>("I")) << "names are case-sensitive";
  EXPECT_FALSE(map.get<int>("absent"));
  EXPECT_FALSE(map.get<int>("absent")) << "a failed get creates no entry";
}

TEST(AnyMap, AddWithoutOverwriteKeepsTheFirstValue) {
  AnyMap map;
  map.add("k", std::string("first"));
  EXPECT_FALSE(map.add("k", 5));
  EXPECT_FALSE(map.add("k", std::string("second")));
  ASSERT_TRUE(map.get<std::string>("k"));
  EXPECT_EQ(*map.get<std::string>("k"), "first");
}

TEST(AnyMap, OverwriteReturnsEmptyAndOldHoldersKeepTheOldValue) {
  AnyMap map;
  map.add("k", std::string("old"));
  std::shared_ptr<std::string> old = map.get<std::string>("k");
  // Overwriting with a different type returns an empty pointer even though the replacement
  // succeeds.
  EXPECT_FALSE(map.add("k", 7, true));
  EXPECT_FALSE(map.get<std::string>("k"));
  ASSERT_TRUE(map.get<int>("k"));
  EXPECT_EQ(*map.get<int>("k"), 7);
  EXPECT_EQ(*old, "old");
}

TEST(AnyMap, EmptyNameAndClear) {
  AnyMap map;
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.add("", 1.5f));
  ASSERT_TRUE(map.get<float>(""));
  map.clear();
  EXPECT_TRUE(map.empty());
}

// The long-lived classes can be neither copied nor moved.
static_assert(!std::is_copy_constructible_v<AnyMap>);
static_assert(!std::is_move_constructible_v<AnyMap>);
static_assert(!std::is_copy_assignable_v<AnyMap>);
static_assert(!std::is_move_assignable_v<AnyMap>);
// Matrix, unlike AnyMap, must stay copyable.
static_assert(std::is_copy_constructible_v<Matrix>);
