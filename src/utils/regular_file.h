#pragma once

#include <string>

namespace KORVA {
namespace UTILS {

// True when the path names a regular file. Directories and devices open as
// streams too, and reading /dev/zero never ends: model files must be regular
// files.
bool isRegularFile(const std::string& path);

}  // namespace UTILS
}  // namespace KORVA
