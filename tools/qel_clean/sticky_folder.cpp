#include "qel_clean/sticky_folder.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "qel_clean/output_check.h"
#include "qel_clean/shown_owners.h"
#include "quoted_name/quoted_name.h"

namespace qelclean {

namespace {

bool sticky(const struct stat& folder) { return (folder.st_mode & S_ISVTX) != 0; }

// Whether `owner`, as shown, is the user `user` for sure.
bool sameUser(uid_t owner, uid_t user) { return owner == user && ownerShown(owner); }

// Whether the process may act as the owner of any file (CAP_FOWNER), as
// the system asks before it lets a file in a sticky folder be replaced.
bool actsAsAnyOwner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// How a refusal begins: OUT.wav itself, or what its links led to.
std::string subject(const std::string& output, const std::string& path, bool link) {
  if (path == output) return "it is";
  return (link ? "it leads through " : "it leads to ") + qeltools::quotedName(path) + ",";
}

// Whose `kind` ("file" or "symbolic link") it is: another user's, or one
// whose owner a user namespace hides (or may hide, where its map cannot be
// read).
std::string whose(const std::string& kind, uid_t owner) {
  if (ownerShown(owner)) return " another user's " + kind;
  return " a " + kind + " whose owner " + hiddenBy(true, false) + ",";
}

}  // namespace

bool sharedFolderAllows(const struct stat& folder, const struct stat& entry, uid_t user) {
  // Links: the rule for links in folders writable by all. Files: the rule
  // for files at its strictest setting, which covers folders writable by
  // their group too.
  const mode_t writable = S_ISLNK(entry.st_mode) ? S_IWOTH : S_IWOTH | S_IWGRP;
  const bool shared = sticky(folder) && (folder.st_mode & writable) != 0;
  // An owner that a user namespace hides may be anyone's: not allowed.
  return !shared || sameUser(entry.st_uid, user) || sameUser(entry.st_uid, folder.st_uid);
}

std::runtime_error refusedInSharedFolder(const std::string& output, const std::string& path,
                                         const struct stat& entry, const struct stat& folder) {
  const bool link = S_ISLNK(entry.st_mode);
  const std::string kind = link ? "symbolic link" : "file";
  const std::string writable = (folder.st_mode & S_IWOTH) != 0 ? "writable by all" : "writable by its group";
  return cannotWrite(output, subject(output, path, link) + whose(kind, entry.st_uid) +
                                 " in a shared folder (sticky and " + writable + "), which qel-clean does not " +
                                 (link ? "follow" : "replace") + hiddenNotes(entry, false));
}

bool mayReplaceInStickyFolder(const struct stat& folder, const struct stat& file) {
  const uid_t user = ::geteuid();
  if (!sticky(folder) || sameUser(file.st_uid, user) || sameUser(folder.st_uid, user)) return true;
  // The privilege of a user namespace's root counts only for a file whose
  // owner and group the namespace maps.
  return actsAsAnyOwner() && ownerShown(file.st_uid) && groupShown(file.st_gid);
}

std::runtime_error refusedInStickyFolder(const std::string& output, const std::string& path,
                                         const struct stat& file) {
  const bool ownerHidden = !ownerShown(file.st_uid), groupHidden = !groupShown(file.st_gid);
  const std::string hidden = ownerHidden || groupHidden
                                 ? "; inside a user namespace, root only a file whose owner and group it maps"
                                 : "";
  return cannotWrite(output, subject(output, path, false) + whose("file", file.st_uid) +
                                 " in a sticky folder, where the system lets only the file's owner, the folder's "
                                 "owner or root replace it" + hidden + hiddenNotes(file, groupHidden));
}

}  // namespace qelclean
