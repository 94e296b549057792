#!/usr/bin/env bash
# Builds the configurations scripts/test.sh does not, so that CI sees a break
# in any of them: Release with tests and benchmarks (and runs those tests),
# and the libFuzzer targets with clang. (A plain Debug build is no more: it
# compiled the same sources with the same options as scripts/test.sh's
# sanitizer build but for the sanitizers' own, and the one branch of our code
# that tells sanitized builds apart takes the same way in any unoptimised
# build; the benchmark programs, which only it compiled in Debug, are built in that sanitizer build
# too.) The Google Benchmark
# programs are built there, not run (their figures are scripts/bench.sh's). The
# SDK's benchmark scripts (sdk/bench/bench_*.py) each run once in their short
# mode on the compiled SDK, so one that breaks, hangs or disagrees fails: the
# same code as a full run on small inputs, with its checks, the speed goals
# not judged (a busy machine's figures say nothing about them). The screen gallery runs on the
# Release program at one window size, in the background from the moment the program is built; the
# libFuzzer build runs in the background beside the Release tests. It installs what every one
# of them needs (`scripts/deps.sh fuzz` brings clang and its fuzzer run time),
# so a fresh machine builds the same configurations as a used one. Every
# build is warning-free or fails (-Werror).
# Run by .ci/run after scripts/test.sh; ccache keeps repeated runs short.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh fuzz || { echo "configs: dependency installation failed"; exit 1; }
jobs=${TARNWICK_JOBS:-$(nproc)}
status=0

# configure NAME DIR [CMAKE ARGS...]
configure() {
  local name=$1 dir=$2
  shift 2
  echo "== $name"
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || { echo "configs: $name configure failed"; return 1; }
}

# build NAME DIR [CMAKE BUILD ARGS...]
build() {
  local name=$1 dir=$2
  shift 2
  if ! cmake --build "$dir" -j"$jobs" "$@" >>"$dir/build.log" 2>&1; then
    grep -E "error|warning:|FAILED" "$dir/build.log" | head -n 40
    echo "configs: $name build failed"; return 1
  fi
}

# The processes this script leaves running while it goes on; an interrupted run ends them with it
# (timeout hands the signal on to the gallery).
gallery_pid=""
fuzz_pid=""
trap 'for pid in $gallery_pid $fuzz_pid; do kill "$pid" 2>/dev/null; done' EXIT

release="Release with tests and benchmarks"
configure "$release" build/release-all -DCMAKE_BUILD_TYPE=Release && rm -f build/release-all/build.log \
  && build "$release" build/release-all --target tarnwick
program_built=$?

# The screen gallery (scripts/screen_gallery.py) at one size, 1000x650, the tightest of the three,
# on the Release program: every screen of the building-block page opened and closed again, from one
# start of the program. A screen that does not come or go fails it. The other sizes stay a command of
# their own (screen_gallery.py --sizes default,maximised). The gallery spends its time waiting for
# the program's screens to come and hold still, not computing, so it starts as soon as the program is
# built and runs in the background beside the rest of this script, and its result is read at the
# end; its waits follow the load rule, so the builds beside it make it slower, not wrong. A stuck run
# is ended after 30 minutes.
if [ "$program_built" -eq 0 ] && [ -x build/release-all/app/tarnwick ]; then
  echo "== screen gallery (1000x650), in the background"
  gallery_started=$SECONDS
  timeout 1800 .venv/bin/python scripts/screen_gallery.py --build build/release-all \
    --out build/release-all/gallery --sizes small >build/release-all/gallery.log 2>&1 &
  gallery_pid=$!
else
  echo "configs: no Release program for the screen gallery"; status=1
fi

release_built=0
if [ "$program_built" -eq 0 ] && build "$release" build/release-all; then
  release_built=1
else
  status=1
fi

# The libFuzzer build compiles while the Release tests and the SDK benchmark scripts run, which
# mostly wait: in the background, its output shown when it ends.
if command -v clang++ >/dev/null; then
  fuzz="libFuzzer targets (clang)"
  mkdir -p build
  (CC=clang CXX=clang++ configure "$fuzz" build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_SANITIZE=ON \
     -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF && rm -f build/fuzz/build.log && build "$fuzz" build/fuzz) \
    >build/fuzz.log 2>&1 &
  fuzz_pid=$!
else
  echo "configs: clang++ is missing after scripts/deps.sh fuzz; the libFuzzer build cannot run"; status=1
fi

if [ "$release_built" -eq 1 ]; then
  echo "== Release tests"
  (cd build/release-all && ctest --output-on-failure --timeout 600 -j"$jobs" >ctest.log 2>&1) \
    && tail -n 3 build/release-all/ctest.log \
    || { cat build/release-all/ctest.log; echo "configs: Release tests failed"; status=1; }
fi

# Each SDK benchmark script once, short, on the compiled SDK; a stuck one is ended after 15 minutes.
echo "== SDK benchmark scripts (short)"
if [ -d build/release-all ] && .venv/bin/python sdk/build.py --cmake-build build/release-all --jobs "$jobs" \
    >build/release-all/sdk-build.log 2>&1; then
  for script in sdk/bench/bench_*.py; do
    log="build/release-all/$(basename "$script" .py).log"
    if timeout 900 .venv/bin/python "$script" --short >"$log" 2>&1; then
      echo "$script: ran"; grep '^ratio' "$log" | sed 's/^/  /'
    else
      tail -n 20 "$log"; echo "configs: $script failed in its short run"; status=1
    fi
  done
else
  echo "configs: the SDK build for the benchmark scripts failed"; status=1
fi

if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid"
  fuzz_status=$?
  fuzz_pid=""
  cat build/fuzz.log
  [ "$fuzz_status" -eq 0 ] || status=1
fi

if [ -n "$gallery_pid" ]; then
  echo "== screen gallery (1000x650)"
  wait "$gallery_pid"
  gallery_status=$?
  gallery_pid=""
  if [ "$gallery_status" -eq 0 ]; then
    echo "screen gallery: every screen, ended $((SECONDS - gallery_started)) s after its start"
  else
    tail -n 30 build/release-all/gallery.log
    echo "configs: the screen gallery failed (build/release-all/gallery.log)"; status=1
  fi
fi

if [ "$status" -eq 0 ]; then echo "configs: every configuration built"; else echo "configs: FAILED"; fi
exit "$status"
