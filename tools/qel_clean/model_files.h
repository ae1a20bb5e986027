#pragma once

#include <string>
#include <vector>

namespace qelclean {

// Throws std::runtime_error (one line naming the file as `what` puts it)
// unless `path` is a regular file that can be opened for reading. Its kind
// is taken without waiting: a pipe with no writer is refused at once.
void checkModelFile(const std::string& path, const std::string& what);

// A weight file that a WEIGHT line names, taken from the control file's
// folder as the library takes it from the root: `path` reaches it from
// where the control file's path does.
struct WeightFile {
  std::string path;
  bool loaded;  // the one the library loads
};

// Every weight file that the control file at `control` names, one for each
// WEIGHT line, read with the library's own control-file reader, so that the
// run can never load a file this list misses. The library loads the first
// whose base name is long enough and skips the others, so the output must
// take the place of none. Empty when the control file names none or cannot
// be read; the reader's complaints are left to the library, which reads the
// same file and says them once.
std::vector<WeightFile> weightsNamedBy(const std::string& control);

}  // namespace qelclean
