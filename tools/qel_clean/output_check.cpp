/*
 * Decides before the run whether OUT.wav's final place, already resolved by OutputPlace, may take
 * the result. Nothing there passes at once. Otherwise the entry must be a regular file that the
 * shared- and sticky-folder rules let this user replace, must not be any file the run reads, and
 * must be writable by the effective user. Each refusal is a std::runtime_error built by
 * cannotWrite.
 */
#include "qel_clean/output_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qel_clean/file_names.h"
#include "qel_clean/output_place.h"
#include "qel_clean/sticky_folder.h"
#include "quoted_name/quoted_name.h"

namespace qelclean {

const char* const kIsAFolder = "it is a folder; give the output file's name";

std::runtime_error cannotWrite(const std::string& output, const std::string& reason) {
  return std::runtime_error("cannot write " + qeltools::quotedName(output) + ": " + reason);
}

bool existingOutput(const OutputPlace& place, const std::string& output, struct stat& found) {
  // Links are not followed here: OutputPlace has followed them already, so a link still here is
  // refused below as not a regular file.
  if (::fstatat(place.folder(), place.name().c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    throw cannotWrite(output, std::strerror(errno));
  }
  if (S_ISDIR(found.st_mode)) throw cannotWrite(output, kIsAFolder);
  if (!S_ISREG(found.st_mode)) throw cannotWrite(output, "it is not a regular file");
  struct stat folderFacts {};
  if (::fstat(place.folder(), &folderFacts) != 0) throw cannotWrite(output, std::strerror(errno));
  if (!sharedFolderAllows(folderFacts, found, ::geteuid())) {
    throw refusedInSharedFolder(output, place.path(), found, folderFacts);
  }
  // Refused now rather than by the rename, after the whole recording.
  if (!mayReplaceInStickyFolder(folderFacts, found)) throw refusedInStickyFolder(output, place.path(), found);
  return true;
}

void checkOutput(const OutputPlace& place, const std::string& output, const std::vector<ReadFile>& read) {
  struct stat found {};
  if (!existingOutput(place, output, found)) return;
  struct stat folderFacts {};
  if (::fstat(place.folder(), &folderFacts) != 0) throw cannotWrite(output, std::strerror(errno));
  const FileFacts target = entryFacts(found, folderFacts, place.name());
  for (const ReadFile& file : read) {
    FileFacts facts;
    bool there = true;
    try {
      // A file held open is compared through its descriptor, which names the file actually read.
      // Otherwise it is compared by path, and a path for which pathFacts returns false is not
      // compared.
      if (file.descriptor >= 0) {
        openFileFacts(file.descriptor, facts);
      } else {
        there = pathFacts(file.path, facts);
      }
    } catch (const FactsUnknown& unknown) {
      // A file that cannot be told apart from OUT.wav may be it.
      throw cannotWrite(output, "cannot tell whether it is " + file.role + " " + qeltools::quotedName(file.path) +
                                    ": " + unknown.what());
    }
    if (there && takesNameOf(target, facts)) {
      throw cannotWrite(output, "it is " + file.role + " " + qeltools::quotedName(file.path) +
                                    ", which qel-clean never replaces");
    }
  }
  // As a program writing the file in place would find it: root may write a
  // file of mode 0444, its owner may not.
  if (::faccessat(place.folder(), place.name().c_str(), W_OK, AT_EACCESS) != 0) {
    // AT_EACCESS tests with the effective ids; EACCES becomes "it is read-only", and any other
    // error is reported as is.
    throw cannotWrite(output, errno == EACCES ? "it is read-only" : std::strerror(errno));
  }
}

}  // namespace qelclean
