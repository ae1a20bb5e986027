#pragma once

// What differs between the platforms the suite runs on.
//
// Linux-only tests: a whole test program goes on the QEL_LINUX_ONLY_TESTS
// list in CMakeLists.txt; a single test inside a shared file sits under
// #ifndef _WIN32, with a comment saying why (and its Windows counterpart, if
// there is one, under #ifdef _WIN32).

namespace qeltest {

// Settings numbers go through the C run-time's atof. glibc reads "inf",
// "nan" and hexadecimal ("0x10") as infinity, NaN and 16; the Windows C
// run-time reads all three as 0.
#ifdef _WIN32
constexpr bool kAtofReadsSpecialForms = false;
#else
constexpr bool kAtofReadsSpecialForms = true;
#endif

}  // namespace qeltest
