# 32-bit Windows, the library's own platform.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QEL_CROSS_HOST i686-w64-mingw32)
# SSE maths, as 32-bit Windows compilers do by default: with x87 double
# arithmetic the resampler's frame sizes come out one sample short.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
