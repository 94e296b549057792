#!/usr/bin/env bash
# Builds the Google Benchmark programs in Release (build/bench) and runs them.
# Not part of scripts/test.sh.
#   scripts/bench.sh [PROGRAM...] [-- BENCHMARK_ARGS...]   (default: every program)
# After each run, cases named FAMILY/Lumo or FAMILY/Ours are compared with their peers
# FAMILY/OTHER from the same run (the ratio is the peer's time over ours).
# Programs that link OpenSSL run twice: against OpenSSL's code for this CPU
# (AES-NI, SHA extensions, AVX2), then with those masked out through
# OPENSSL_ia32cap, against its generic code.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do programs+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
if [ ${#programs[@]} -eq 0 ]; then
  for f in "$build"/bench/*; do
    [ -f "$f" ] && [ -x "$f" ] && programs+=("$(basename "$f")")
  done
fi

# Clears SSSE3, AVX, AES-NI and PCLMULQDQ (CPUID 1, ECX) and every CPUID 7 bit
# (AVX2, SHA, BMI, AVX-512).
generic_cpu="~0x1200020200000000:0"

for p in "${programs[@]}"; do
  bin="$build/bench/$p"
  echo "== $p"
  results="$build/$p.json"
  "$bin" "$@" --benchmark_out="$results" --benchmark_out_format=json
  python3 - "$results" <<'PY'
import json, re, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
# A fixed iteration count adds "/iterations:N" to the name; it is no part of
# the case.
times = {re.sub(r"/iterations:\d+$", "", b["name"]): b["real_time"] for b in runs}
for name, ours in times.items():
    family, _, who = name.partition("/")
    if who not in ("Lumo", "Ours") or ours <= 0:
        continue
    for other, theirs in times.items():
        o_family, _, o_who = other.partition("/")
        if o_family == family and o_who != who:
            print(f"  {family}: {who} is {theirs / ours:.2f}x as fast as {o_who}")
# Sizes of one case (FAMILY/Ours/N): each against the smallest.
sized = {}
for name, t in times.items():
    parts = name.split("/")
    if len(parts) == 3 and parts[1] in ("Lumo", "Ours") and parts[2].isdigit() and t > 0:
        sized.setdefault("/".join(parts[:2]), []).append((int(parts[2]), t))
for case, runs_by_size in sized.items():
    runs_by_size.sort()
    smallest, base = runs_by_size[0]
    for size, t in runs_by_size[1:]:
        print(f"  {case}: {size} takes {t / base:.2f}x the time of {smallest}")
PY
  if ldd "$bin" | grep -q libcrypto; then
    echo "== $p, OpenSSL limited to its generic code (OPENSSL_ia32cap=$generic_cpu)"
    OPENSSL_ia32cap="$generic_cpu" "$bin" "$@"
  fi
done
