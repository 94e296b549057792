#!/usr/bin/env bash
# The main job: build the program and run what can run against the bundled
# local services. It grows as the program does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

cat <<'MSG'
Tarnwick is built (build/release).
What runs so far: the toolkit's foundations (text and number conversions,
the file-system layer, locks and timers) as libraries, exercised by
scripts/test.sh. The desktop program and the local services come in later
steps; nothing interactive runs yet.
MSG
