# The fuzz build (QEL_FUZZ=ON, clang only): the library and everything else
# in the build are instrumented for libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; fuzz/ adds the targets. Keep it in a build
# folder of its own: scripts/fuzz.sh uses build-fuzz.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QEL_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
