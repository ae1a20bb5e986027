#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "containers/any_map.h"
#include "noise_canceller/settings.h"
#include "support/platform.h"

using KORVA::CONTAINERS::AnyMap;
using KORVA::NOISE_CANCELLER::SettingsReader;

// Numbers are the C run-time's reading of the text, so the special forms
// depend on the platform: each one expects its own answer.
TEST(SettingsReader, NumbersAreTheRunTimesReading) {
  const float inf = std::numeric_limits<float>::infinity();
  const bool special = qeltest::kAtofReadsSpecialForms;
  struct Case {
    const char* text;
    float expected;  // NaN: expects NaN
  };
  const Case cases[] = {
      {"2.5", 2.5f},
      {" 7", 7.0f},
      {"1e3", 1000.0f},
      {"12abc", 12.0f},
      {"abc", 0.0f},
      {"inf", special ? inf : 0.0f},
      {"-INFINITY", special ? -inf : 0.0f},
      {"nan", special ? std::nanf("") : 0.0f},
      {"0x10", special ? 16.0f : 0.0f},
  };
  for (const Case& c : cases) {
    AnyMap settings;
    settings.add<std::string>("KORVA_X_v0_0_3", c.text, true);
    float field = -1.0f;
    SettingsReader(settings, 3).readNumber("X", field);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(field)) << c.text << " read as " << field;
    } else {
      EXPECT_EQ(field, c.expected) << c.text;
    }
  }
}
