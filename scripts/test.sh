#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# every test suite (C++ through CTest, one process per GoogleTest suite, each
# case within its own time-out, including the replay of the fuzz seeds; Python
# through pytest in parallel workers). Every test has a time-out. Exits
# non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh || { echo "test: dependency installation failed"; exit 1; }

jobs=${TARNWICK_JOBS:-$(nproc)}
build=build/test
status=0

# Every benchmark program: the tests run program_bench (simulator/tests/test_leftovers.py), and this
# is the one Debug build of the others (their Release build is scripts/configs.sh's), so a source
# that only the Debug configuration's warnings reject fails here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=ON \
  -DTARNWICK_BENCH_PROGRAMS= >/dev/null \
  || { echo "test: configure failed"; exit 1; }
cmake --build "$build" -j"$jobs" || { echo "test: build failed"; exit 1; }

# The pool, the HTTP client and the platform layer under ThreadSanitizer: its build and its programs
# run in the background beside the C++ tests, which spend much of their time waiting (on the local
# services, on the GUI tests' X servers); its output is shown when both have ended.
tsan_log="$build/tsan.log"
scripts/tsan.sh >"$tsan_log" 2>&1 &
tsan_pid=$!
trap '[ -n "$tsan_pid" ] && kill "$tsan_pid" 2>/dev/null' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "== C++ tests"
ctest_log="$build/ctest.log"
# A test without a time-out of its own gets 600 s.
if (cd "$build" && ctest --output-on-failure --timeout 600 -j"$jobs") >"$ctest_log" 2>&1; then
  tail -n 3 "$ctest_log"
else
  cat "$ctest_log"
  status=1
fi

echo "== ThreadSanitizer"
wait "$tsan_pid" || status=1
tsan_pid=""
cat "$tsan_log"

# Python suites run against the compiled build when the SDK's build step exists.
if [ -f sdk/build.py ]; then
  echo "== SDK build"
  .venv/bin/python sdk/build.py --cmake-build "$build" || { echo "test: SDK build failed"; status=1; }
fi
# The desktop suite comes first and tests go to the workers two at a time: its tests run the real
# program for one to four minutes each, and handed out last (or many to one worker, as the first
# batch of a plain run is) they were the run's tail while the other workers stood idle. The slowest
# are listed at the end, for the step table in docs/development.md.
py_suites=()
for dir in tests/desktop sdk/tests pyBrisko/tests simulator/tests; do
  if compgen -G "$dir/test_*.py" >/dev/null; then py_suites+=("$dir"); fi
done
if [ ${#py_suites[@]} -gt 0 ]; then
  echo "== Python tests"
  .venv/bin/python -m pytest -q -p no:cacheprovider -n "$jobs" --dist load --maxschedchunk 2 --durations=12 "${py_suites[@]}" \
    || status=1
fi

if [ "$status" -eq 0 ]; then echo "test: all suites passed"; else echo "test: FAILED"; fi
exit "$status"
