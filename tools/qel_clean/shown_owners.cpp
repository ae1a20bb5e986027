#include "qel_clean/shown_owners.h"

#include <fstream>
#include <string>

namespace qelclean {

namespace {

// What a namespace shows for ids it does not map; none when that cannot be
// told (then every id shown may be it).
struct Overflow {
  bool known = false;
  unsigned long id = 0;
};

// The first user namespace maps every id to itself, and says so in one line.
bool inFirstNamespace() {
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  std::string rest;
  if (!(map >> inside >> outside >> count)) return false;
  return inside == 0 && outside == 0 && count == 4294967295ul && !(map >> rest);
}

Overflow readOverflow(const char* path) {
  std::ifstream file(path);
  Overflow overflow;
  overflow.known = static_cast<bool>(file >> overflow.id);
  return overflow;
}

bool shown(unsigned long id, const char* overflowPath) {
  static const bool first = inFirstNamespace();
  if (first) return true;
  const Overflow overflow = readOverflow(overflowPath);
  return overflow.known && id != overflow.id;
}

}  // namespace

bool ownerShown(uid_t owner) { return shown(owner, "/proc/sys/kernel/overflowuid"); }

bool groupShown(gid_t group) { return shown(group, "/proc/sys/kernel/overflowgid"); }

}  // namespace qelclean
