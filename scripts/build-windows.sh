#!/usr/bin/env bash
# Builds the 32-bit Windows library build-windows/qel-sdk.dll with the
# mingw-w64 i686 cross compilers; with --tests also its test programs and the
# host test. Installs what is missing (scripts/setup-windows.sh), fetches
# the sources of FFTW, libresample and GoogleTest from Debian's own source
# packages and cross-builds them once, as static libraries, into
# build-windows/deps. A second run reuses them.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
case "${1:-}" in
  --tests) tests=ON ;;
  "") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
jobs="$(nproc)"
host=i686-w64-mingw32
out=build-windows
# SSE maths, as 32-bit Windows compilers do by default: with the x87 default
# the resampler's n x factor truncates 159.999... to 159.
cflags="-msse2 -mfpmath=sse"
deps=$PWD/$out/deps
prefix=$deps/prefix
toolchain=$PWD/cmake/toolchain-$host.cmake

step() { printf '== %s (%s)\n' "$1" "$(date +%T)"; }

# Unpacks Debian's source package $1 into $deps/src/$1 (once) and prints the
# folder of its sources.
fetch_source() {
  local package=$1 dir=$deps/src/$1
  if [ ! -d "$dir" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    # libresample's packaging tarball is missing from the archive: apt-get
    # source fails after fetching the upstream one, which is all we use.
    (cd "$dir.tmp" && apt-get source -qq "$package" >/dev/null 2>&1) || true
    local tree
    tree="$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    if [ -z "$tree" ]; then
      local orig
      orig="$(find "$dir.tmp" -maxdepth 1 -name '*.orig.tar.*' | head -n 1)"
      [ -n "$orig" ] || { echo "apt-get source $package fetched nothing" >&2; return 1; }
      tar -xf "$orig" -C "$dir.tmp"
      tree="$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
    fi
    mv "$dir.tmp" "$dir"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Runs "build_$1" unless its stamp says it is in the prefix already.
dependency() {
  local stamp=$prefix/.built-$1
  if [ -f "$stamp" ]; then return; fi
  step "building $1"
  "build_$1" "$(fetch_source "$1")"
  touch "$stamp"
}

build_fftw3() {
  # FFTW's own CMake build (no libtool: half the time), the library alone:
  # single precision, SSE2, no threads. FFTW's own aligned allocation, as
  # mingw has no memalign; Windows keeps the stack aligned to 4 bytes only.
  cmake -S "$1" -B "$deps/build/fftw3" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$cflags -DWITH_OUR_MALLOC -mincoming-stack-boundary=2" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DENABLE_FLOAT=ON -DENABLE_SSE2=ON -DDISABLE_FORTRAN=ON >/dev/null
  cmake --build "$deps/build/fftw3" -j "$jobs" >/dev/null
  cmake --install "$deps/build/fftw3" >/dev/null
}

build_libresample() {
  local build=$deps/build/libresample
  rm -rf "$build" && mkdir -p "$build" "$prefix/lib" "$prefix/include"
  echo '#define HAVE_INTTYPES_H 1' >"$build/config.h"
  for f in resample resamplesubs filterkit; do
    $host-gcc-posix -O2 $cflags -I"$build" -I"$1/include" -c "$1/src/$f.c" -o "$build/$f.o"
  done
  $host-ar rcs "$prefix/lib/libresample.a" "$build"/*.o
  cp "$1/include/libresample.h" "$prefix/include/"
}

build_googletest() {
  local build=$deps/build/googletest
  cmake -S "$1" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=ON >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

scripts/setup-windows.sh
mkdir -p "$deps/src" "$prefix"
for d in fftw3 libresample; do dependency "$d"; done
if [ "$tests" = ON ]; then dependency googletest; fi

step "building the library (tests $tests)"
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DQEL_DEPS_PREFIX="$prefix" -DQEL_BUILD_TESTS=$tests \
  -DQEL_REQUIRE_TEST_PACKAGES=$tests >/dev/null
cmake --build "$out" -j "$jobs"
step "built $out/qel-sdk.dll"
