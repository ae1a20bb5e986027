#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace qelclean {

// The one-line refusal of OUT.wav, as the user named it (`output`).
std::runtime_error cannotWrite(const std::string& output, const std::string& reason);

// A file the run reads, which its output must never replace.
struct ReadFile {
  std::string role;     // "the input file", "the control file", "the weight file"
  std::string path;     // as given, for messages, and to find the file when not open
  int descriptor = -1;  // the file as opened, when the run holds it open
};

// Decides where OUT.wav is written and throws (std::runtime_error, one line
// naming `output`) when it cannot take the result. An output that is a
// symbolic link is written to the file it leads to; that file, or the name
// it would take, must not be a folder or any other file that is no regular
// file, nor one of the files read under the name it was read by, whatever
// the spelling, link or mount (a file of one name under any name). A hard
// link of a file read is another name: the result may replace that name,
// and the file read keeps its own. An existing file must be one the user
// may write ("it is read-only" otherwise; root may write any). Returns the
// path to write.
std::string checkOutput(const std::string& output, const std::vector<ReadFile>& read);

}  // namespace qelclean
