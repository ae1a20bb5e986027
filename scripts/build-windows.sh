#!/usr/bin/env bash
# Builds the 32-bit Windows library build-windows/qel-sdk.dll and its test
# programs with the mingw-w64 i686 cross compilers. Installs what is missing
# (the i386 architecture, the cross compilers, Wine), fetches the sources of
# FFTW, OpenBLAS, libresample and GoogleTest from Debian's own source packages
# and cross-builds them once, as static libraries, into build-windows/deps.
# A second run reuses them.
#
# With the argument x86_64 the same for 64-bit Windows, in
# build-windows-x86_64: where the kernel runs no 32-bit programs, 32-bit Wine
# cannot start, the 32-bit test programs are left out, and the 64-bit build is
# what runs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-i686}
jobs="$(nproc)"
host=$arch-w64-mingw32
case $arch in
  i686)
    out=build-windows
    # SSE maths, as 32-bit Windows compilers do by default: with the x87
    # default the resampler's n x factor truncates 159.999... to 159.
    cflags="-msse2 -mfpmath=sse"
    # Windows guarantees only 4-byte stack alignment on 32-bit x86.
    fftw_flags=(-mincoming-stack-boundary=2)
    openblas_flags=(BINARY=32)
    packages=(wine32:i386)
    ;;
  x86_64)
    out=build-windows-x86_64
    cflags=""
    fftw_flags=()
    openblas_flags=(BINARY=64)
    packages=(wine64)
    ;;
  *) echo "usage: $0 [i686|x86_64]" >&2; exit 2 ;;
esac
arch_dash=${arch//_/-}
packages+=(g++-mingw-w64-$arch_dash-posix gcc-mingw-w64-$arch_dash-posix mingw-w64-$arch_dash-dev
  binutils-mingw-w64-$arch_dash wine)
deps=$PWD/$out/deps
prefix=$deps/prefix
toolchain=$PWD/cmake/toolchain-$host.cmake

step() { printf '== %s (%s)\n' "$1" "$(date +%T)"; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# deb-src entries for the Debian suites already configured, from the same
# mirror with the same keys: nothing but the type changes.
add_source_entries() {
  local codename list
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  list=/etc/apt/sources.list.d/qel-sdk-src
  if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return 1; fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas of this release's suites, their type set to deb-src.
    awk -v suite="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
      $0 ~ "Suites:[^\n]*(^|[ \t])" suite "([ \t]|-|$)" && $0 ~ /Types:[^\n]*deb/ {
        gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done | $SUDO tee "$list.sources" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    grep -E "^deb [^#]* $codename" /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee "$list.list" >/dev/null
  fi
  return 0
}

install_packages() {
  packages+=(
    dpkg-dev  # apt-get source unpacks with dpkg-source
    cmake make gcc
  )
  local missing=() update=0
  if [ "$arch" = i686 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    update=1
  fi
  if add_source_entries; then update=1; fi
  for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
  if [ "${#missing[@]}" -eq 0 ] && [ "$update" -eq 0 ]; then return; fi
  step "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  if [ "${#missing[@]}" -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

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
  # mingw has no memalign.
  cmake -S "$1" -B "$deps/build/fftw3" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$cflags -DWITH_OUR_MALLOC ${fftw_flags[*]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DENABLE_FLOAT=ON -DENABLE_SSE2=ON -DDISABLE_FORTRAN=ON >/dev/null
  cmake --build "$deps/build/fftw3" -j "$jobs" >/dev/null
  cmake --install "$deps/build/fftw3" >/dev/null
}

build_openblas() {
  # The BLAS alone, serial, single precision only (four times quicker).
  local flags=(CC=$host-gcc-posix HOSTCC=gcc AR=$host-ar RANLIB=$host-ranlib
    "${openblas_flags[@]}" TARGET=NEHALEM DYNAMIC_ARCH=0 CROSS=1 NOFORTRAN=1 NO_LAPACK=1 NO_LAPACKE=1
    USE_THREAD=0 USE_OPENMP=0 USE_LOCKING=1 NO_AFFINITY=1 NO_SHARED=1
    BUILD_SINGLE=1 BUILD_DOUBLE=0 BUILD_COMPLEX=0 BUILD_COMPLEX16=0)
  make -C "$1" -s -j "$jobs" "${flags[@]}" libs >/dev/null 2>&1
  make -C "$1" -s "${flags[@]}" PREFIX="$prefix" install >/dev/null 2>&1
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

install_packages
mkdir -p "$deps/src" "$prefix"
# The test programs too, unless QEL_WINDOWS_TESTS=0 or this machine cannot
# run them at speed: a kernel without 32-bit emulation starts no 32-bit Wine,
# and one that hands 32-bit programs to a processor emulator runs them many
# times slower.
runs_32bit() {
  /usr/lib/wine/wine --version >/dev/null 2>&1 &&
    ! grep -qs '^magic 7f454c4601010100000000000000000002000300' /proc/sys/fs/binfmt_misc/*
}
tests=ON
if [ "${QEL_WINDOWS_TESTS:-}" = 0 ] || { [ -z "${QEL_WINDOWS_TESTS:-}" ] && [ "$arch" = i686 ] && ! runs_32bit; }; then
  tests=OFF
fi
for d in fftw3 openblas libresample; do dependency "$d"; done
if [ "$tests" = ON ]; then dependency googletest; fi

step "building the library (tests $tests)"
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DQEL_DEPS_PREFIX="$prefix" -DQEL_BUILD_TESTS=$tests >/dev/null
cmake --build "$out" -j "$jobs"
step "built $out/qel-sdk.dll"
