#include "qel_clean/sticky_folder.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "qel_clean/output_check.h"
#include "quoted_name/quoted_name.h"

namespace qelclean {

namespace {

bool sticky(const struct stat& folder) { return (folder.st_mode & S_ISVTX) != 0; }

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

}  // namespace

bool sharedFolderAllows(const struct stat& folder, const struct stat& entry, uid_t user) {
  // Links: the rule for links in folders writable by all. Files: the rule
  // for files at its strictest setting, which covers folders writable by
  // their group too.
  const mode_t writable = S_ISLNK(entry.st_mode) ? S_IWOTH : S_IWOTH | S_IWGRP;
  const bool shared = sticky(folder) && (folder.st_mode & writable) != 0;
  return !shared || entry.st_uid == user || entry.st_uid == folder.st_uid;
}

std::runtime_error refusedInSharedFolder(const std::string& output, const std::string& path, bool link,
                                         const struct stat& folder) {
  const std::string kind = (folder.st_mode & S_IWOTH) != 0 ? "writable by all" : "writable by its group";
  return cannotWrite(output, subject(output, path, link) + " another user's " + (link ? "symbolic link" : "file") +
                                 " in a shared folder (sticky and " + kind + "), which qel-clean does not " +
                                 (link ? "follow" : "replace"));
}

bool mayReplaceInStickyFolder(const struct stat& folder, const struct stat& file) {
  const uid_t user = ::geteuid();
  return !sticky(folder) || file.st_uid == user || folder.st_uid == user || actsAsAnyOwner();
}

std::runtime_error refusedInStickyFolder(const std::string& output, const std::string& path) {
  return cannotWrite(output, subject(output, path, false) +
                                 " another user's file in a sticky folder, where the system lets only the file's "
                                 "owner, the folder's owner or root replace it");
}

}  // namespace qelclean
