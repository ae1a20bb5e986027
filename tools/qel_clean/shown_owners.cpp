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

// Read once: a process stays in its user namespace.
struct Namespace {
  bool first = inFirstNamespace();
  Overflow owner = readOverflow("/proc/sys/kernel/overflowuid");
  Overflow group = readOverflow("/proc/sys/kernel/overflowgid");
};

const Namespace& thisNamespace() {
  static const Namespace facts;
  return facts;
}

bool shown(unsigned long id, const Overflow& overflow) {
  return thisNamespace().first || (overflow.known && id != overflow.id);
}

}  // namespace

bool ownerShown(uid_t owner) { return shown(owner, thisNamespace().owner); }

bool groupShown(gid_t group) { return shown(group, thisNamespace().group); }

}  // namespace qelclean
