#pragma once

// The counters of tests/shim, found in the process at run time: for the
// Linux test programs that CMakeLists.txt runs with the shim preloaded.
// Header only, so that the support library builds without it elsewhere.

#include <dlfcn.h>

#include <sstream>
#include <string>

namespace qeltest {

struct RealtimeShim {
  // Opens and closes the calling thread's window.
  void (*begin)() = nullptr;
  void (*end)() = nullptr;
  int (*kinds)() = nullptr;
  const char* (*name)(int) = nullptr;
  long (*count)(int) = nullptr;
  // The bytes allocated inside windows since the last reset and not freed
  // since, as requested; -1 when the shim lost count.
  long long (*liveBytes)() = nullptr;
  void (*reset)() = nullptr;

  bool loaded() const { return begin && end && kinds && name && count && liveBytes && reset; }

  // The counter of one function, by its name; 0 for a name not counted.
  long countOf(const std::string& function) const {
    for (int k = 0; k < kinds(); ++k) {
      if (function == name(k)) return count(k);
    }
    return 0;
  }

  // The nonzero counters, as "name count" lines; empty when there are none.
  std::string report() const {
    std::ostringstream text;
    for (int k = 0; k < kinds(); ++k) {
      if (count(k) != 0) text << name(k) << " " << count(k) << "\n";
    }
    return text.str();
  }
};

namespace shimdetail {

template <typename F>
void find(F*& function, const char* symbol) {
  function = reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, symbol));
}

}  // namespace shimdetail

inline const RealtimeShim& shim() {
  static const RealtimeShim loaded = [] {
    RealtimeShim s;
    shimdetail::find(s.begin, "qel_shim_begin");
    shimdetail::find(s.end, "qel_shim_end");
    shimdetail::find(s.kinds, "qel_shim_kinds");
    shimdetail::find(s.name, "qel_shim_name");
    shimdetail::find(s.count, "qel_shim_count");
    shimdetail::find(s.liveBytes, "qel_shim_live_bytes");
    shimdetail::find(s.reset, "qel_shim_reset");
    return s;
  }();
  return loaded;
}

constexpr const char* kShimMissing =
    "this test counts through tests/shim: run it with LD_PRELOAD set to libqel_realtime_shim.so, as ctest does";

}  // namespace qeltest
