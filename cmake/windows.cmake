# The Windows build (scripts/build-windows.sh). FFTW, libresample and
# GoogleTest come cross-built as static libraries from QEL_DEPS_PREFIX;
# everything is linked statically, so that the DLL imports only Windows
# system DLLs and the test programs start under Wine without further DLLs.
set(QEL_DEPS_PREFIX "${PROJECT_BINARY_DIR}/deps/prefix" CACHE PATH "Cross-built third-party libraries")
list(APPEND CMAKE_FIND_ROOT_PATH ${QEL_DEPS_PREFIX})
add_link_options(-static)
# M_PI and its kin, which glibc gives C++ anyway.
add_compile_definitions(_USE_MATH_DEFINES)

# Programs of this build run under Wine: tests, their discovery, the host test.
set(QEL_WINE /usr/lib/wine/wine)
set(QEL_WINESERVER /usr/lib/wine/wineserver32)
set(QEL_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run)

# qel-sdk.dll (no "lib" prefix), exporting exactly the names of the .def file.
# Its export and import tables are checked on the build machine.
function(qel_windows_library target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/qel-sdk/qel-sdk.def)
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-s>)  # one file to ship, without symbols
  add_test(NAME dll_exports_and_imports
    COMMAND ${PROJECT_SOURCE_DIR}/tests/dll_tables.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:${target}> pei-i386)
endfunction()

