/*
 * Measures this process's resident memory from the operating system. residentBytes reads the
 * current size. A ResidentPeak resets the Linux high-water mark when constructed and remembers the
 * size at that moment. growth() later reads the high-water mark and returns how far it rose above
 * that start.
 */
#include "support/process_memory.h"

#ifdef __linux__
#include <unistd.h>

#include <fstream>
#include <string>
#elif defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#endif

namespace qeltest {

std::optional<uint64_t> residentBytes() {
#ifdef __linux__
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0;
  uint64_t resident = 0;
  // The second statm field is the resident size in pages, so it is multiplied by the page size.
  if (statm >> size >> resident) return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return counters.WorkingSetSize;
#endif
  return std::nullopt;
}

ResidentPeak::ResidentPeak() {
#ifdef __linux__
  // "5" resets the high-water mark (VmHWM) to the resident memory now.
  std::ofstream reset("/proc/self/clear_refs");
  // start is set only when the reset was written. Without it, growth() returns nothing rather than
  // a peak from before the stretch.
  if (reset << "5" << std::flush) start = residentBytes();
#endif
}

std::optional<uint64_t> ResidentPeak::growth() const {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string field;
  uint64_t kib = 0;
  while (start && status >> field) {
    if (field != "VmHWM:") continue;
    if (!(status >> kib)) break;
    // VmHWM is given in kB. A peak below the start yields 0 instead of wrapping the unsigned
    // subtraction.
    const uint64_t peak = kib * 1024;
    return peak > *start ? peak - *start : 0;
  }
#endif
  return std::nullopt;
}

bool underAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace qeltest
