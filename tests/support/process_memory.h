#pragma once

#include <cstdint>
#include <optional>

namespace qeltest {

// The resident memory of this process in bytes, where the system tells it
// (Linux: /proc/self/statm; Windows: the working set); nothing elsewhere.
std::optional<uint64_t> residentBytes();

// True in builds under AddressSanitizer, whose quarantine keeps freed memory
// resident on purpose: resident memory then says nothing about leaks (its
// LeakSanitizer does).
bool underAddressSanitizer();

}  // namespace qeltest
