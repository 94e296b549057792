#!/usr/bin/env bash
# Builds the tests of the code that shares data between threads with
# ThreadSanitizer (build/tsan) and runs them: tsan_tests (the thread pool, the
# HTTP client and the platform layer under it, compiled with only the code they
# test) and tsan_program_tests (the shared record lists, the stock name table,
# WickCenter's lock-guarded fields and its service clients with completions in
# flight, on the program's library) and tsan_ui_tests (the screen manager's
# queue posted to from worker threads, on the toolkit's library) and
# tsan_brisko_tests (the gateway library's order and quote adapters and their
# event threads). Part of scripts/test.sh.
#   scripts/tsan.sh [GTEST_FILTER]   (the filter applies to every program)
set -uo pipefail
cd "$(dirname "$0")/.."

filter=${1:-'*'}
build=build/tsan
programs=(tsan_tests tsan_program_tests tsan_ui_tests tsan_brisko_tests)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_TSAN=ON -DTARNWICK_BENCH=OFF >/dev/null \
  || { echo "tsan: configure failed"; exit 1; }
cmake --build "$build" -j"${TARNWICK_JOBS:-$(nproc)}" --target "${programs[@]}" || { echo "tsan: build failed"; exit 1; }

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
status=0
# The programs run side by side (each runs its cases one after another; the same cases run
# side by side under CTest in the sanitizer build), and their results are read in order.
pids=()
for program in "${programs[@]}"; do
  # A hung run fails after ten minutes.
  timeout 600 "$build/tests/$program" --gtest_filter="$filter" >"$build/$program.log" 2>&1 &
  pids+=($!)
done
for i in "${!programs[@]}"; do
  program=${programs[$i]}
  log="$build/$program.log"
  if wait "${pids[$i]}"; then
    echo "tsan: $program $(grep -E '^\[  PASSED  \]' "$log")"
  else
    cat "$log"
    echo "tsan: $program FAILED"
    status=1
  fi
done
exit "$status"
