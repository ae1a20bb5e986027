#pragma once

#include <set>
#include <string>

namespace qeltest {

// The symbol names in a listing of nm, one "address type name" line each;
// lines without an address (undefined symbols) are left out.
std::set<std::string> symbolNames(const std::string& nmOutput);

}  // namespace qeltest
