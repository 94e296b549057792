#!/usr/bin/env bash
# Builds the test programs with ThreadSanitizer (build/tsan) and runs the
# tests of the code that shares data between threads: the thread pool, the
# HTTP client, the platform layer under it, the shared record lists and the
# stock name table, WickCenter's lock-guarded fields and its service clients
# with completions in flight. Part of scripts/test.sh.
#   scripts/tsan.sh [GTEST_FILTER]
set -uo pipefail
cd "$(dirname "$0")/.."

filter=${1:-'RefHolder*:AsyncTask*:HttpConnection*:Http.*:AutoResetEvent*:Thread*:GCArray*:StockNames*:WickCenter*:AiService*:ManagementService*'}
build=build/tsan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON -DTARNWICK_BENCH=OFF >/dev/null \
  || { echo "tsan: configure failed"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target platform_tests win32_tests || { echo "tsan: build failed"; exit 1; }

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
status=0
for program in platform_tests win32_tests; do
  log="$build/$program.log"
  if "$build/tests/$program" --gtest_filter="$filter" >"$log" 2>&1; then
    echo "tsan: $program $(grep -E '^\[  PASSED  \]' "$log")"
  else
    cat "$log"
    echo "tsan: $program FAILED"
    status=1
  fi
done
exit "$status"
