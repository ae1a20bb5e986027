# Windows with the mingw-w64 cross compilers of QEL_CROSS_HOST (set by the
# including toolchain file); the posix thread model, which std::mutex needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QEL_CROSS_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_CROSS_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_CROSS_HOST}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_CROSS_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
