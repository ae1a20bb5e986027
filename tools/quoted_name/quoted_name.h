#pragma once

#include <string>

namespace qeltools {

// A file name for a one-line message, quoted as the shell would take it
// back, the way coreutils prints names: 'name', with a single quote as '\''
// and every control character or byte that is no valid UTF-8 outside the
// quotes as $'\n' or $'\033'. A newline or an escape sequence in a name
// can then neither split the line nor drive the terminal.
std::string quotedName(const std::string& name);

}  // namespace qeltools
