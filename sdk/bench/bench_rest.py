"""Benchmarks of the US table post-processing and of the disk-cache hit path.

    .venv/bin/python sdk/bench/bench_rest.py [--rows N] [--repeat R] [--short]

Runs against the compiled build in build/KestoLocal (sdk/build.py first).
Each case is timed against a named peer on the same input and the ratio is
printed:
- `_to_numeric` on a US-style table vs plain pandas on the same columns
  (`to_numeric` with coercion, `to_datetime` on the date column);
- `Ossmere._get` answered from the disk cache vs a plain `diskcache.Cache.get`
  of the same frame (goal: within 1.2x).
"""
import argparse
import sys
import tempfile

from benchutil import add_short_option, exit_status, use_build  # noqa: E402

use_build(False)

import diskcache  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

from benchtiming import best_pair  # noqa: E402
from tvkmaxpy import Ossmere  # noqa: E402


def us_table(rows):
    rng = np.random.default_rng(7)
    days = (pd.Timestamp("1990-01-01") + pd.to_timedelta(np.arange(rows) % 30000, unit="D")).strftime("%Y%m%d")
    frame = pd.DataFrame({"股票代號": "AAPL", "日期": days})
    for name in ("開盤價", "最高價", "最低價", "收盤價"):
        frame[name] = rng.uniform(10, 500, size=rows).round(2).astype(str)
    frame["成交量"] = rng.integers(0, 10**7, size=rows)
    frame["公司英文名"] = "Apple Inc"
    return frame


def plain_pandas(frame):
    numeric = [c for c in frame.columns if c not in ("股票代號", "日期")]
    out = frame.copy()
    for name in numeric:
        out[name] = pd.to_numeric(out[name], errors="coerce").astype(float)
    out["日期"] = pd.to_datetime(out["日期"], errors="coerce")
    return out


def report(name, ours, peer_name, peer):
    print("%-34s %10.3f ms   %-28s %10.3f ms   ratio %.2f"
          % (name, ours * 1e3, peer_name, peer * 1e3, ours / peer))


def bench_to_numeric(rows, repeat):
    frame = us_table(rows)
    ours, peer = best_pair(lambda: Ossmere._to_numeric(frame.copy()), lambda: plain_pandas(frame),
                           repeat, 1)
    report("_to_numeric (%d rows)" % rows, ours, "plain pandas", peer)


def bench_cache_hit(repeat):
    frame = plain_pandas(us_table(1000))
    key = ("US-10011a", "AAPL")
    with tempfile.TemporaryDirectory() as ours_dir, tempfile.TemporaryDirectory() as peer_dir:
        saved = Ossmere._cache
        Ossmere._cache = Ossmere._Data_Cache(ours_dir)
        peer_cache = diskcache.Cache(peer_dir)
        try:
            Ossmere._cache.set(key, frame, 3600)
            peer_cache.set(key, frame, expire=3600)
            assert Ossmere._get("日K價量資料-個股多期", "https://127.0.0.1:9", {}, "AAPL") is not None
            ours, peer = best_pair(
                lambda: Ossmere._get("日K價量資料-個股多期", "https://127.0.0.1:9", {}, "AAPL"),
                lambda: peer_cache.get(key), repeat, 200)
            report("Ossmere._get, cache hit (1000 rows)", ours, "diskcache.Cache.get", peer)
        finally:
            Ossmere._cache.close()
            peer_cache.close()
            Ossmere._cache = saved


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=7)
    add_short_option(parser)
    args = parser.parse_args()
    if args.short:
        args.rows, args.repeat = 1000, 1
    bench_to_numeric(args.rows, args.repeat)
    bench_cache_hit(args.repeat)
    return exit_status(True, args.short)  # figures with no goal of their own


if __name__ == "__main__":
    sys.exit(main())
