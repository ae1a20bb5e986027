# Whether the host-side tools (tools/) are built: when asked for
# (QEL_BUILD_TOOLS), and where libsndfile is, which only the native Linux
# build has.
set(QEL_TOOLS OFF)
if(QEL_BUILD_TOOLS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(SNDFILE IMPORTED_TARGET sndfile)
  endif()
  if(SNDFILE_FOUND)
    set(QEL_TOOLS ON)
  else()
    message(STATUS "libsndfile not found: qel-clean and its tests are left out")
  endif()
endif()

# Tests in tests/ that run the tools; tools/CMakeLists.txt links them.
set(QEL_TOOL_TESTS test_qel_clean test_install test_subproject)
list(JOIN QEL_TOOL_TESTS "|" QEL_TOOL_TESTS_REGEX)
