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

# The SDK's roads: start the local services, read Taiwan and US data through
# the compiled SDK, run a backtest, print live ticks of the three markets and
# vendor-feed records, and place, amend and cancel one order on the gateway
# stand-in.
.venv/bin/python scripts/sdk_demo.py

# The desktop program in build/release/app against the local services. With a
# display the user logs in as the simulator's demo member; without one it runs
# under a virtual X server, logs in by itself, runs a block strategy's backtest,
# saves the strategy, saves pictures in build/run/ and closes the program.
if [ -n "${DISPLAY:-}" ]; then
  .venv/bin/python scripts/desktop_demo.py --build "$build" --interactive
else
  .venv/bin/python scripts/desktop_demo.py --build "$build"
fi

cat <<'MSG'

Tarnwick is built (build/release with the program folder build/release/app,
build/KestoLocal). The run above started the local services, read data through
the compiled SDK and ran the desktop program: the member login and the main
window (without a display: a block strategy's backtest, saved as "demo block
strategy" under 我的策略, with pictures in build/run/).
MSG
