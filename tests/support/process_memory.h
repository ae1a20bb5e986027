#pragma once

#include <cstdint>
#include <optional>

namespace qeltest {

// The resident memory of this process in bytes, where the system tells it
// (Linux: /proc/self/statm; Windows: the working set); nothing elsewhere.
std::optional<uint64_t> residentBytes();

// The peak of resident memory over a stretch of this process's life, as its
// growth above the resident memory at the stretch's start. Only where the
// high-water mark can be reset (Linux); growth() gives nothing elsewhere.
class ResidentPeak {
 public:
  ResidentPeak();  // starts the stretch
  std::optional<uint64_t> growth() const;

 private:
  std::optional<uint64_t> start;
};

// True in builds under AddressSanitizer, whose quarantine keeps freed memory
// resident on purpose: resident memory then says nothing about leaks (its
// LeakSanitizer does).
bool underAddressSanitizer();

}  // namespace qeltest
