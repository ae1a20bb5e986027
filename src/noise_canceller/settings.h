#pragma once

#include <string>

#include "containers/any_map.h"

namespace KORVA {
namespace NOISE_CANCELLER {

// Reads one cleaner generation's settings from the model's settings map under
// "KORVA_" + name + "_v0_0_" + generation. A switch is on for exactly "TRUE",
// off for any other text and unchanged when absent; numbers go through atof
// or atoi, and a number outside its interval prints its warning (no line end,
// no flush) and keeps the field's default.
class SettingsReader {
 public:
  SettingsReader(const CONTAINERS::AnyMap& settings, int generation);

  std::string key(const std::string& name) const;
  // The text stored under a full key, or null.
  const std::string* text(const std::string& fullKey) const;

  void readSwitch(const std::string& name, bool& field) const;
  // atof into field; no range test.
  void readNumber(const std::string& name, float& field) const;
  // atof (or atoi when whole) into field, kept only inside [low, high] (low
  // excluded when lowOpen); NaN is never inside.
  void readBounded(const std::string& name, float& field, bool whole, float low, bool lowOpen, float high,
                   const char* warning) const;

 private:
  const CONTAINERS::AnyMap& settings;
  std::string suffix;
};

// Range warnings of the shared settings.
extern const char* const smootCoefWarning;
extern const char* const clipFixPointWarning;
extern const char* const threshCutRefWarning;
extern const char* const rmThresholdWarning;

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
