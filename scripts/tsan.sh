#!/usr/bin/env bash
# Builds the tests of the code that shares data between threads (the thread
# pool, the HTTP client and the platform layer under it) with ThreadSanitizer
# (build/tsan, target tsan_tests and only what it needs) and runs them. Part of
# scripts/test.sh.
#   scripts/tsan.sh [GTEST_FILTER]
set -uo pipefail
cd "$(dirname "$0")/.."

filter=${1:-'*'}
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON -DTARNWICK_BENCH=OFF >/dev/null \
  || { echo "tsan: configure failed"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target tsan_tests || { echo "tsan: build failed"; exit 1; }

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
log="$build/tsan_tests.log"
# A hung run fails after ten minutes.
if timeout 600 "$build/tests/tsan_tests" --gtest_filter="$filter" >"$log" 2>&1; then
  echo "tsan: $(grep -E '^\[  PASSED  \]' "$log")"
else
  cat "$log"
  echo "tsan: FAILED"
  exit 1
fi
