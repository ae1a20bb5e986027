#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <stdexcept>
#include <string>

namespace qelclean {

// The system's rules for sticky folders, which qel-clean keeps itself where
// its own way of writing (following OUT.wav's links one by one, replacing
// by rename) would pass them by.

// Whether the rule for a shared sticky folder lets `user` follow `entry`
// (a symbolic link in `folder`) or replace it (a file there). A link is
// followed, in a sticky folder writable by all, only when it is the user's
// own or the folder owner's; a file is replaced, in a sticky folder
// writable by all or by its group, under the same condition. An owner that
// a user namespace hides (see shown_owners.h) is neither. Any entry of any
// other folder is allowed. Kept whatever the system's setting, and for root
// too.
bool sharedFolderAllows(const struct stat& folder, const struct stat& entry, uid_t user);

// The refusal of `output` (see cannotWrite) because `path`, OUT.wav or what
// its links led to, is another user's symbolic link or file (`entry`), or
// one whose owner a user namespace hides, in a shared sticky folder
// (`folder`).
std::runtime_error refusedInSharedFolder(const std::string& output, const std::string& path,
                                         const struct stat& entry, const struct stat& folder);

// Whether the system lets this process rename another file onto `file`'s
// name in `folder`: in a sticky folder only the file's owner, the folder's
// owner or a process that may act as any file's owner (root) may; inside a
// user namespace, that privilege counts only for a file whose owner and
// group the namespace maps. A process whose privileges cannot be read is
// taken to have none.
bool mayReplaceInStickyFolder(const struct stat& folder, const struct stat& file);

// The refusal of `output` because `path` (as above) is a file (`file`) that
// mayReplaceInStickyFolder does not let this process replace.
std::runtime_error refusedInStickyFolder(const std::string& output, const std::string& path,
                                         const struct stat& file);

}  // namespace qelclean
