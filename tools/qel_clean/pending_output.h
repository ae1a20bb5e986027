#pragma once

#include <string>

#include "qel_clean/interrupt_cleanup.h"

namespace qelclean {

// OUT.wav, made under a temporary name in the folder of the file it becomes
// and written only through the descriptor that made it. When complete it
// reaches the disk and then takes that file's name, provided the temporary
// name still leads to it; otherwise, also when the program is interrupted,
// the temporary file goes. Until the commit an existing file stays as it
// was; the result keeps its permissions (and its owner, where the system
// allows). A new file gets the usual permissions.
class PendingOutput {
 public:
  // `written`: the path the result takes (see checkOutput); `output`: the
  // name the user gave, for messages. Throws std::runtime_error (one line)
  // when the temporary file cannot be made.
  PendingOutput(const std::string& written, const std::string& output);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // The temporary file, to write through.
  int descriptor() const { return file; }
  // OUT.wav as the user gave it, for messages.
  const std::string& outputName() const { return output; }
  // Flushes the file to the disk, gives it its name and flushes the folder;
  // throws std::runtime_error (one line naming OUT.wav) when the temporary
  // name no longer leads to the file written, or a step fails.
  void commit();

 private:
  // Closes what the constructor opened and throws the reason.
  [[noreturn]] void fail(int error);

  std::string finalName;  // in the folder
  std::string output;
  int folder = -1;
  int file = -1;
  std::string temporary;
  interruptCleanup::Marked marked;
};

// The temporary name for `finalName`: its base, shortened where needed (at
// a character's start) so that the whole name keeps within `nameMax` bytes,
// then ".partial-" and `suffix`.
std::string partialName(const std::string& finalName, const std::string& suffix, size_t nameMax);

}  // namespace qelclean
