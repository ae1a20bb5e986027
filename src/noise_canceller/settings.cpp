/*
 * Reads one cleaner generation's settings from the model's map. key builds the full name, and text
 * looks it up. The typed readers leave a field untouched when its key is absent, so every field
 * keeps whatever default it held before the call.
 */
#include "noise_canceller/settings.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace KORVA {
namespace NOISE_CANCELLER {

const char* const smootCoefWarning =
    "WARNING OF SMOOTH COEF NUMBER VALUE. IT MUST BE iIN INTERVALK (0,1] \n DEFAULT VALUE 1.f";
const char* const clipFixPointWarning =
    "WARNING OF CLIP_FIX_POINT NUMBER VALUE. IT MUST BE IN INTERVALK (1,32768) \n DEFAULT VALUE 25000";
const char* const threshCutRefWarning =
    "WARNING OF THRESH_CUT_REF VALUE. IT MUST BE iIN INTERVALK [1,1000] \n DEFAULT VALUE 100";
const char* const rmThresholdWarning =
    "WARNING OF RM_THRESHOLD VALUE. IT MUST BE iIN INTERVALK [0.0,1.0] \n DEFAULT VALUE 0.5";

SettingsReader::SettingsReader(const CONTAINERS::AnyMap& settings, int generation)
    : settings(settings), suffix("_v0_0_" + std::to_string(generation)) {}

std::string SettingsReader::key(const std::string& name) const { return "KORVA_" + name + suffix; }

const std::string* SettingsReader::text(const std::string& fullKey) const {
  std::shared_ptr<std::string> value = settings.get<std::string>(fullKey);
  return value ? value.get() : nullptr;  // the map keeps the value alive
}

void SettingsReader::readSwitch(const std::string& name, bool& field) const {
  // The comparison is case sensitive: "true" or "1" turn the switch off.
  if (const std::string* value = text(key(name))) field = *value == "TRUE";
}

void SettingsReader::readNumber(const std::string& name, float& field) const {
  if (const std::string* value = text(key(name))) field = static_cast<float>(std::atof(value->c_str()));
}

void SettingsReader::readBounded(const std::string& name, float& field, bool whole, float low, bool lowOpen,
                                 float high, const char* warning) const {
  const std::string* value = text(key(name));
  if (value == nullptr) return;
  // The field's value before the call is kept, so an out-of-range value restores it.
  const float defaultValue = field;
  // With whole set, atoi truncates "2.9" to 2 and gives 0 for unreadable text.
  const float v = whole ? static_cast<float>(std::atoi(value->c_str())) : static_cast<float>(std::atof(value->c_str()));
  // For low 0 with lowOpen and high 1, "0" is refused and "1" is kept.
  const bool inside = (lowOpen ? v > low : v >= low) && v <= high;  // false for NaN
  if (inside) {
    field = v;
  } else {
    std::cout << warning;  // runs on with whatever is printed next
    field = defaultValue;
  }
}

}  // namespace NOISE_CANCELLER
}  // namespace KORVA
