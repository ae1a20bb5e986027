#include "support/process_memory.h"

#ifdef __linux__
#include <unistd.h>

#include <fstream>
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
  if (statm >> size >> resident) return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
#elif defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return counters.WorkingSetSize;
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
