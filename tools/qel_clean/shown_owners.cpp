#include "qel_clean/shown_owners.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qelclean {

namespace {

// Every id from 0 to 4294967294; 4294967295 is none.
constexpr unsigned long long kEveryId = 4294967295ull;

// One kind of id, users or groups, as this namespace maps them.
struct IdMap {
  const char* path = "";
  bool read = false;
  std::vector<std::pair<unsigned long, unsigned long>> ranges;  // first id inside, count
  unsigned long long mapped = 0;
  // The kernel's default, where its setting cannot be read.
  unsigned long overflow = 65534;

  bool maps(unsigned long id) const {
    for (const auto& [first, count] : ranges) {
      if (id >= first && id - first < count) return true;
    }
    return false;
  }

  bool shows(unsigned long id) const {
    // A namespace that maps every id shows no id for those it hides.
    if (read && mapped == kEveryId) return true;
    // An id it does not map can only be the one it shows for every id it
    // hides, whatever the overflow id was read as.
    if (read && !maps(id)) return false;
    return id != overflow;
  }
};

// A map of lines "FIRST-INSIDE FIRST-OUTSIDE COUNT", and the overflow id.
IdMap readMap(const char* mapPath, const char* overflowPath) {
  IdMap map;
  map.path = mapPath;
  std::ifstream lines(mapPath);
  unsigned long inside = 0, outside = 0, count = 0;
  while (lines >> inside >> outside >> count) {
    map.ranges.emplace_back(inside, count);
    map.mapped += count;
  }
  // Read to its end, not stopped by what is no number.
  map.read = lines.eof() && !lines.bad();
  std::ifstream overflow(overflowPath);
  unsigned long id = 0;
  if (overflow >> id) map.overflow = id;
  return map;
}

// Read once: a process stays in its user namespace.
const IdMap& userMap() {
  static const IdMap map = readMap("/proc/self/uid_map", "/proc/sys/kernel/overflowuid");
  return map;
}

const IdMap& groupMap() {
  static const IdMap map = readMap("/proc/self/gid_map", "/proc/sys/kernel/overflowgid");
  return map;
}

}  // namespace

bool ownerShown(uid_t owner) { return userMap().shows(owner); }

bool groupShown(gid_t group) { return groupMap().shows(group); }

const char* hiddenBy(bool users, bool groups) {
  const bool read = (!users || userMap().read) && (!groups || groupMap().read);
  return read ? "this user namespace hides" : "a user namespace may hide";
}

std::string hiddenNotes(const struct stat& file, bool group) {
  std::string notes;
  const bool ownerHidden = !ownerShown(file.st_uid);
  const std::string user = std::to_string(file.st_uid);
  if (ownerHidden && !userMap().read) {
    notes += "; '" + std::string(userMap().path) + "' cannot be read, so user " + user + " may be anyone";
  }
  if (group && !groupShown(file.st_gid) && !groupMap().read) {
    notes += "; '" + std::string(groupMap().path) + "' cannot be read, so group " + std::to_string(file.st_gid) +
             " may be any";
  }
  if (ownerHidden && file.st_uid == ::geteuid()) {
    notes += "; this user shows as user " + user + " too, so not even the user's own files can be told from others'";
  }
  return notes;
}

}  // namespace qelclean
