#pragma once

#include <string>
#include <vector>

namespace qelclean {

// Throws std::runtime_error (one line naming the control file) unless
// `control` is a regular file that can be opened for reading. Its kind is
// taken without waiting: a pipe with no writer is refused at once.
void checkControlFile(const std::string& control);

// Every weight file that the control file names, one for each WEIGHT line,
// taken from the root directory as the library takes it: read with the
// library's own control-file reader, so that the run can never load a file
// this list misses. The library loads one of them; which one depends on
// lines it skips (a base name that is too short), so the output must take
// the place of none. Empty when the control file names none or cannot be
// read; the reader's complaints are left to the library, which reads the
// same file and says them once.
std::vector<std::string> weightsNamedBy(const std::string& control, const std::string& root);

}  // namespace qelclean
