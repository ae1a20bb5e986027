#pragma once

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qeltest {

// The library started on a fresh folder with one working model registered
// as "goodmodel", and shut down after the test: the fixture of the hostile
// input tests, which after each refusal check that the library still serves.
class GoodModelHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A session on the good model still cleans a frame.
  void expectUsable();

  TempDir dir;
};

}  // namespace qeltest
