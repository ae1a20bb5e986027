#!/usr/bin/env bash
# The Windows leg of the tests. Builds qel-sdk.dll and the test programs for
# 32-bit Windows (scripts/build-windows.sh) and checks the DLL's export and
# import tables; then runs the whole suite under Wine, and the host test: the
# same C host built for Linux and for Windows streams the same input through
# the same models, and the two outputs must agree within rounding.

set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/build-windows.sh --tests
scripts/setup-windows.sh --run
out=build-windows

echo "== the test suite under Wine ($out)"
ctest --test-dir "$out" --output-on-failure -j "$jobs"

echo "== the host test: Linux and Windows builds of the library on the same input"
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQEL_REQUIRE_TEST_PACKAGES=ON >/dev/null
cmake --build build -j "$jobs" --target qel-sdk qel_host host_models host_compare
work=$PWD/$out/host-test
rm -rf "$work" && mkdir -p "$work"
build/tests/host/host_models "$work"
build/tests/host/qel_host build/libqel-sdk.so "$work" "$work/linux" >"$work/linux.log"
windows() { echo "Z:$1" | tr / '\\'; }  # Wine shows the Linux root as drive Z:
"$out/wine-run" "$out/tests/host/qel_host.exe" "$(windows "$PWD/$out/qel-sdk.dll")" "$(windows "$work")" \
  "$(windows "$work/windows")" >"$work/windows.log"
echo "Linux:   $(tail -n 1 "$work/linux.log")"
echo "Windows: $(tail -n 1 "$work/windows.log")"
build/tests/host/host_compare "$work/linux" "$work/windows"
