#pragma once

#include <string>
#include <vector>

namespace qelclean {

// Every weight file that the control file names, one for each WEIGHT line,
// taken from the root directory as the library takes it: read with the
// library's own control-file reader, so that the run can never load a file
// this list misses. The library loads one of them; which one depends on
// lines it skips (a base name that is too short), so the output must take
// the place of none. Empty when the control file names none or cannot be
// read.
std::vector<std::string> weightsNamedBy(const std::string& control, const std::string& root);

}  // namespace qelclean
