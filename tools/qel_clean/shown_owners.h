#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace qelclean {

// Owners and groups as this process's user namespace shows them. A user
// namespace (a rootless container, unshare -r) shows every owner or group
// that it does not map as one id, the overflow id (65534 by default),
// whoever it is, while the system still compares the real ones: there that
// id tells no one apart. It may be root, the folder's owner, another user,
// or the user, where the namespace maps the user to that id. Only where
// the namespace maps every user (the first one does) is every owner shown
// the one it names; groups likewise. The maps are read from
// /proc/self/uid_map and gid_map, the overflow ids from
// /proc/sys/kernel/overflowuid and overflowgid. Where a map cannot be read
// (no /proc), an id is judged as the kernel shows it by default: the
// overflow id (65534 unless read otherwise) hides its owner, every other
// id is the one shown.

// Whether `owner`, as a stat shows it, names that one user for sure.
bool ownerShown(uid_t owner);
// Whether `group`, as a stat shows it, names that one group for sure.
bool groupShown(gid_t group);

// What hides an id not shown, for messages: "this user namespace hides",
// or where the map of users (when `users`) or of groups (when `groups`)
// cannot be read, "a user namespace may hide".
const char* hiddenBy(bool users, bool groups);

// What ends a message about `file`'s owner, and its group when `group`,
// those that are not shown: where the map cannot be read, that the id
// shown may be anyone's; where the user shows as that same owner, that not
// even the user's own files can be told from others'. Each note begins
// with "; "; "" when none applies.
std::string hiddenNotes(const struct stat& file, bool group);

}  // namespace qelclean
