#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# bounded time, then the Python targets (fuzz/*_fuzz.py, atheris) likewise.
# Not part of scripts/test.sh.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default: 60 s, every target)
# Corpora live in build/fuzz/corpus/TARGET, seeded from fuzz/seeds/TARGET/ when present;
# crashes are written to build/fuzz/crashes/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh fuzz
seconds=${1:-60}
shift || true

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do [ -e "$f" ] && targets+=("$(basename "$f" .cpp)"); done
  for f in fuzz/*_fuzz.py; do [ -e "$f" ] && targets+=("$(basename "$f" .py)"); done
fi

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"; crashes="$build/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds+=("fuzz/seeds/$t")
  echo "== $t for ${seconds}s"
  runner=("$build/fuzz/$t")
  [ -f "fuzz/$t.py" ] && runner=(.venv/bin/python "fuzz/$t.py")
  if ! "${runner[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}"; then
    echo "fuzz: $t found a failure (see $crashes)"; status=1
  fi
done
exit "$status"
