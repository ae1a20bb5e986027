#pragma once

#include <cstdint>
#include <string>

namespace qeltest {

// The reasons registration writes to standard error when it refuses a model
// file, each with its line end; path as the library prints it.

std::string tooManyRecords(const std::string& path);
std::string tooManyListElements(const std::string& path);
std::string weightTooLarge(const std::string& path, uint64_t bytes);
std::string tooManyEntries(const std::string& path);
std::string controlTooLarge(const std::string& path, uint64_t bytes);
// kind: "control" or "weight".
std::string notRegular(const std::string& kind, const std::string& path);

}  // namespace qeltest
