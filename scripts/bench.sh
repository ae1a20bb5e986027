#!/usr/bin/env bash
# Builds the library and runs the benchmarks; extra arguments go to the
# benchmark runner (for example --benchmark_filter=FFT).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh -DQEL_REQUIRE_TEST_PACKAGES=ON
exec build/qel_bench "$@"
