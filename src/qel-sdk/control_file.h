#pragma once

#include <string>
#include <utility>
#include <vector>

// The (key, value) lines of a control file in file order; neither string is
// ever empty.
using ControlEntries = std::vector<std::pair<std::string, std::string>>;

// Reads every entry of the control file at `path`. False when the path is no
// regular file or cannot be opened or read, or when a line holds a key
// without a value; the entries read so far are then of no use.
bool parseControlFile(ControlEntries& entries, const char* path);

// Splits one line into its key (the first run of non-white-space) and its
// value (the rest, trimmed at both ends). Both are empty when the line has
// no key or no value.
std::pair<std::string, std::string> splitControlLine(const std::string& line);
