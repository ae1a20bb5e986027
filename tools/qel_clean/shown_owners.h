#pragma once

#include <sys/types.h>

namespace qelclean {

// Owners and groups as this process's user namespace shows them. Inside a
// user namespace other than the first (a rootless container, unshare -r),
// every owner or group that the namespace does not map shows as the
// overflow id (65534 by default), whoever it is, while the system still
// compares the real ones. There, that id tells no one apart: it may be
// root, the folder's owner or another user. Where the namespace or the
// overflow id cannot be read, no id shown as it can be trusted either.

// Whether `owner`, as a stat shows it, names that one user for sure.
bool ownerShown(uid_t owner);
// Whether `group`, as a stat shows it, names that one group for sure.
bool groupShown(gid_t group);

}  // namespace qelclean
