#include "support/symbols.h"

#include <sstream>

namespace qeltest {

// Keeps the third field of each line. A line with fewer than three fields, such as an undefined
// symbol with no address, fails the read and is skipped.
std::set<std::string> symbolNames(const std::string& nmOutput) {
  std::set<std::string> names;
  std::istringstream lines(nmOutput);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  return names;
}

}  // namespace qeltest
