# cmake --install: the header, the shared library (with its SONAME), a
# pkg-config file and a CMake package, so that a host builds with
# `pkg-config --cflags --libs qel-sdk` or `find_package(qel-sdk)`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QEL_SDK_VERSION 1.0.0)
if(NOT WIN32)
  # libqel-sdk.so -> libqel-sdk.so.1 -> libqel-sdk.so.1.0.0
  set_target_properties(qel-sdk PROPERTIES VERSION ${QEL_SDK_VERSION} SOVERSION 1)
endif()
# Hosts see the public header alone, in the build tree as when installed:
# src/ holds folders such as utils/ that a parent project may have too.
configure_file(${PROJECT_SOURCE_DIR}/src/qel-sdk/qel-sdk.h ${PROJECT_BINARY_DIR}/include/qel-sdk/qel-sdk.h COPYONLY)
target_include_directories(qel-sdk INTERFACE
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS qel-sdk EXPORT qel-sdk-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/qel-sdk/qel-sdk.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel-sdk)
# The header sends host authors to the model author's manual.
install(FILES ${PROJECT_SOURCE_DIR}/docs/models.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qel-sdk)

# The prefix is found from the file's own place, so that any install prefix
# (cmake --install --prefix) gives a working file.
file(RELATIVE_PATH QEL_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qel-sdk.pc.in ${PROJECT_BINARY_DIR}/qel-sdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qel-sdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(QEL_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qel-sdk)
install(EXPORT qel-sdk-targets NAMESPACE qel-sdk:: DESTINATION ${QEL_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qel-sdk-config.cmake.in
  ${PROJECT_BINARY_DIR}/qel-sdk-config.cmake INSTALL_DESTINATION ${QEL_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qel-sdk-config-version.cmake
  VERSION ${QEL_SDK_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qel-sdk-config.cmake ${PROJECT_BINARY_DIR}/qel-sdk-config-version.cmake
  DESTINATION ${QEL_CMAKE_PACKAGE_DIR})
