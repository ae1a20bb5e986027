#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# an optimised build, and one under AddressSanitizer and
# UndefinedBehaviorSanitizer that stops at the first report. Then the test of
# sessions driven from several threads once more, under ThreadSanitizer.
# Last, each fuzz target runs for QEL_FUZZ_SECONDS (default 60) from its
# corpus, when clang is there (scripts/fuzz.sh). GoogleTest and Google
# Benchmark are required here: a build elsewhere leaves out what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQEL_REQUIRE_TEST_PACKAGES=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_SANITIZE=ON -DQEL_REQUIRE_TEST_PACKAGES=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Only the thread test is built here. It captures standard error, so the
# sanitizer writes its reports to a file, shown on failure.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_TSAN=ON -DQEL_BENCHMARKS=OFF \
  -DQEL_REQUIRE_TEST_PACKAGES=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target test_session_threads
rm -f build-tsan/tsan-report.*
if ! TSAN_OPTIONS="halt_on_error=1:log_path=$PWD/build-tsan/tsan-report" build-tsan/test_session_threads; then
  cat build-tsan/tsan-report.* 2>/dev/null || true
  exit 1
fi

# --- fuzzing ---------------------------------------------------------------
if command -v clang++ >/dev/null 2>&1; then
  scripts/fuzz.sh "${QEL_FUZZ_SECONDS:-60}"
else
  echo "clang++ not found: fuzz targets skipped"
fi

# The Windows leg: the library and the suite cross-built for Windows and run
# under Wine. QEL_SKIP_WINDOWS=1 skips it.
if [ "${QEL_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/test-windows.sh
fi
