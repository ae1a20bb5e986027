#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The (key, value) lines of a control file in file order; neither string is
// ever empty.
using ControlEntries = std::vector<std::pair<std::string, std::string>>;

// The most bytes and the most entries (key-value lines, WEIGHT included) of
// one control file. Sensible control files have a few dozen lines.
constexpr uint64_t kMaxControlFileBytes = 1024 * 1024;
constexpr size_t kMaxControlEntries = 4096;

// Reads every entry of the control file at `path`. False when the path is no
// regular file or cannot be opened or read, or when a line holds a key
// without a value; the entries read so far are then of no use. A path that
// is no regular file, and a file over either limit, are refused with a
// message on standard error; a file over a limit is refused before any of
// its entries is handled.
bool parseControlFile(ControlEntries& entries, const char* path);

// Splits one line into its key (the first run of non-white-space) and its
// value (the rest, trimmed at both ends). Both are empty when the line has
// no key or no value.
std::pair<std::string, std::string> splitControlLine(const std::string& line);
