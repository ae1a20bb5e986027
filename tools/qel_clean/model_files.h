#pragma once

#include <filesystem>

namespace qelclean {

// The weight file that a control file names on its first WEIGHT line, taken
// from the control file's folder unless absolute, as the run registers it;
// empty when the control file names none or cannot be read. The run reads
// that file too, so the output must not take its place.
std::filesystem::path weightNamedBy(const std::filesystem::path& control);

}  // namespace qelclean
