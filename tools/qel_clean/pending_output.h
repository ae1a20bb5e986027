#pragma once

#include <string>
#include <vector>

namespace qelclean {

// A file the run reads, which its output must never replace.
struct ReadFile {
  std::string role;  // "the input file", "the control file", "the weight file"
  std::string path;
};

// OUT.wav, written under a temporary name in its own folder and renamed to
// its name only when complete; otherwise the temporary file goes. The rename
// replaces a name, never a file's contents: until the commit an existing
// OUT.wav stays as it was, and another name (hard link) of the file that
// OUT.wav named keeps that file afterwards.
class PendingOutput {
 public:
  // Before anything is written, refuses (std::runtime_error, one line) an
  // output that is a folder or another file that is no regular file, or that
  // is one of the files read under whatever spelling (./IN.wav, a symbolic
  // link), which the rename would replace. A hard link of a file read is
  // another name: the rename replaces that name and keeps the file read.
  PendingOutput(const std::string& target, const std::vector<ReadFile>& read);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // The temporary file to write.
  const std::string& path() const { return temporary; }
  // Gives the written file its name.
  void commit();

 private:
  std::string target;
  std::string temporary;
};

}  // namespace qelclean
