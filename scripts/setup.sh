#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need; only what is missing, so it is cheap to run again.
set -euo pipefail

packages=(
  cmake g++ make
  libgtest-dev libgmock-dev libbenchmark-dev
  libresample1-dev libfftw3-dev
  # Header-only: the dense layers' matrix-vector product.
  libeigen3-dev
  binutils
  # qel-clean and its tests, the install test, the demo.
  libsndfile1-dev pkg-config espeak-ng sox
  # The fuzz targets: clang with libFuzzer and the sanitizer run-times.
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
