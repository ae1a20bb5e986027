#pragma once

#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qelclean {

class OutputPlace;

// The one-line refusal of OUT.wav, as the user named it (`output`).
std::runtime_error cannotWrite(const std::string& output, const std::string& reason);

// The reason given for an OUT.wav that is a folder.
extern const char* const kIsAFolder;

// A file the run reads, which its output must never replace.
struct ReadFile {
  std::string role;     // "the input file", "the control file", "the weight file"
  std::string path;     // as given, for messages, and to find the file when not open
  int descriptor = -1;  // the file as opened, when the run holds it open
};

// What is at `place` now, when something is (false when nothing is), in
// `found`. Throws (one line naming `output`) unless it is a regular file
// that the rule for shared folders lets the user replace, and that the
// system will let this process rename another file onto (see
// sticky_folder.h).
bool existingOutput(const OutputPlace& place, const std::string& output, struct stat& found);

// Throws (std::runtime_error, one line naming `output`) when the result
// cannot take `place`: the file there (links followed, see OutputPlace)
// must be none, or a regular file that may be replaced (existingOutput),
// and none of the files read under the name it was read by, whatever the
// spelling, link or mount (a file of one name under any name). A hard link
// of a file read is another name: the result may replace that name, and
// the file read keeps its own. A file read whose facts cannot be read may
// be OUT.wav, and is refused as such. An existing file must be one the user
// may write ("it is read-only" otherwise; root may write any).
void checkOutput(const OutputPlace& place, const std::string& output, const std::vector<ReadFile>& read);

}  // namespace qelclean
