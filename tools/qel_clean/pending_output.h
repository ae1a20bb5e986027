#pragma once

#include <string>

namespace qelclean {

// OUT.wav, written under a temporary name in the folder of the file it
// becomes, and renamed to that file's name only when complete; otherwise,
// also when the program is interrupted, the temporary file goes. Until the
// commit an existing file stays as it was; the result keeps its permissions
// (and its owner, where the system allows). A new file gets the usual
// permissions.
class PendingOutput {
 public:
  // `written`: the path the result takes (see checkOutput); `output`: the
  // name the user gave, for messages. Throws std::runtime_error (one line)
  // when the temporary file cannot be made.
  PendingOutput(const std::string& written, const std::string& output);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // The temporary file to write.
  const std::string& path() const { return temporary; }
  // Gives the written file its name.
  void commit();

 private:
  std::string written;
  std::string output;
  std::string temporary;
};

}  // namespace qelclean
