#!/usr/bin/env bash
# Installs what is missing and builds the library (build/libqel-sdk.so).
# Arguments go to the configure (for example -DQEL_BUILD_TESTS=OFF).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j "$(nproc)"
