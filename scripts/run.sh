#!/usr/bin/env bash
# The main job: build the program and run what can run against the bundled
# local services. It grows as the program does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

.venv/bin/python sdk/build.py --cmake-build "$build"

# The desktop program does not run yet; the SDK's data road does: start the
# local services and read Taiwan and US data through the compiled SDK.
.venv/bin/python scripts/sdk_demo.py

cat <<'MSG'

Tarnwick is built (build/release, build/KestoLocal). The run above started the
local services and read data through the compiled SDK. The desktop program
itself (login, canvas, backtest, report) does not run yet.
MSG
