#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz, writes their seed corpora and
# runs every target at once for the given number of seconds (default: 60, or
# QEL_FUZZ_SECONDS), each from its corpus, which keeps growing between runs.
# A long run: scripts/fuzz.sh 3600. A target that finds a fault stops; its
# input lands in build-fuzz/artifacts/<target>/ and the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-${QEL_FUZZ_SECONDS:-60}}"
targets=(fuzz_weight_loader fuzz_model_sessions fuzz_export_calls)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_FUZZ=ON \
  -DQEL_BENCHMARKS=OFF -DQEL_REQUIRE_TEST_PACKAGES=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target qel_fuzz_all
build-fuzz/fuzz/qel_fuzz_seeds build-fuzz/corpus

# One dictionary per target: record names for the weight files, setting keys
# for the control files, both where an input carries both.
mkdir -p build-fuzz/dict build-fuzz/logs
cp fuzz/records.dict build-fuzz/dict/fuzz_weight_loader.dict
cat fuzz/records.dict fuzz/settings.dict >build-fuzz/dict/fuzz_model_sessions.dict
cp fuzz/settings.dict build-fuzz/dict/fuzz_export_calls.dict

# The library prints notices on standard output and error; libFuzzer keeps
# its own reports (-close_fd_mask). A model that makes one input take more
# than 10 s, or the process more than 2 GB, counts as a fault.
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/artifacts/$t"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/$t" "build-fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="build-fuzz/dict/$t.dict" -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t/" >"build-fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -Eo 'stat::number_of_executed_units: [0-9]+' "build-fuzz/logs/$t.log" | grep -Eo '[0-9]+') runs in ${seconds} s, no fault"
  else
    failed=1
    echo "$t found a fault; its log:"
    tail -n 60 "build-fuzz/logs/$t.log"
    ls "build-fuzz/artifacts/$t/"
  fi
done
exit "$failed"
