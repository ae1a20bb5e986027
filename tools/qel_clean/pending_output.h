#pragma once

#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "qel_clean/interrupt_cleanup.h"
#include "qel_clean/output_place.h"

namespace qelclean {

// OUT.wav, made under a temporary name in the folder of the file it becomes
// and written only through the descriptor that made it; private (the
// user's, mode 0600) while it is written. When complete it gets the
// replaced file's owner (where the system allows; said when not) and
// permission bits (set-user-ID, set-group-ID and sticky dropped), or a new
// file's usual ones, reaches the disk and then takes the file's name,
// provided the temporary name still leads to it; otherwise, also when the
// program is interrupted before that, the temporary file goes and an
// existing file stays as it was. From the moment it takes the name, no
// signal ends the program as failed.
class PendingOutput {
 public:
  // `place`: where the result goes (checked, see checkOutput); `output`:
  // the name the user gave, for messages. Throws std::runtime_error (one
  // line) when the temporary file cannot be made.
  PendingOutput(OutputPlace&& place, const std::string& output);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // The temporary file, to write through.
  int descriptor() const { return file; }
  // OUT.wav as the user gave it, for messages.
  const std::string& outputName() const { return output; }
  // Gives the written file the replaced file's owner and permissions,
  // flushes it to the disk, gives it its name and flushes the folder.
  // Throws std::runtime_error (one line naming OUT.wav) when a step fails,
  // or when another program took the temporary name or OUT.wav's own
  // meanwhile; OUT.wav is then as it was, unless the line says otherwise
  // (the folder's flush after the rename failed, or the move could not be
  // undone).
  void commit();

 private:
  // Gives the file the owner and permissions of the file it replaces
  // (`replaced`, or none); returns what it could not give, for a warning.
  std::string handOver(const struct stat* replaced);
  // Gives the file the owner and group of `replaced`, or where that is
  // refused its group alone, and neither where a user namespace hides
  // them; returns what it could not give, for a warning.
  std::string giveBack(const struct stat& replaced);
  // How the file took its name: swapped with the replaced file, renamed
  // onto a free name, given it as a second name, or renamed over whatever
  // was there (where the file system can do no better).
  enum class How { Swapped, Taken, Linked, Renamed };
  // Gives the file its name (throws when it cannot), never replacing a
  // file that appeared meanwhile where there was none.
  How moveOnto(bool replacing);
  // Undoes moveOnto; false where it cannot.
  bool moveBack(How how);
  // Moves the file onto its name, then checks that the name leads to it,
  // so that a file that another program put at the temporary name is found
  // after the move and put back; so is one that cannot be checked.
  void takeName(bool replacing);
  // The refusal for another program's file at the temporary name; `after`
  // says more.
  std::runtime_error partialReplaced(const std::string& after = "") const;
  // Closes what the constructor opened and throws the reason.
  [[noreturn]] void fail(int error);

  OutputPlace place;
  std::string output;
  int file = -1;
  std::string temporary;
  interruptCleanup::Marked marked;
};

// The temporary name for `finalName`: its base, shortened where needed (at
// a character's start) so that the whole name keeps within `nameMax` bytes,
// then ".partial-" and `suffix`.
std::string partialName(const std::string& finalName, const std::string& suffix, size_t nameMax);

}  // namespace qelclean
