"""Benchmark of the Taiwan store's computed fields against plain pandas on the same frames.

Cached-table files of DAYS trading days x CODES stock codes are written into
the Taiwan package's `_data` folder; the store's objects read them with
`server_site` true, and every timed read is served from the table reader's
memory. Compared in the same run, on frames of the same shape:

  BM_BollingerMid/Ours           _ind_d(url, True).bulin_sma (the band's middle from its two columns)
  BM_BollingerMid/PandasRolling  close.rolling(20).mean()
  BM_WeeklyVolume/Ours           _周K(url, True).Volume on daily rows with 10 % gaps
  BM_WeeklyVolume/PandasResample volume.ffill().resample("W").last().fillna(0)

Prints `BM_<Family>/<Name> <seconds>` (best of --repeat runs) and the ratio of
each family; exits 1 when a ratio misses its goal.

    .venv/bin/python sdk/bench/bench_tw_store.py [--codes N] [--days N] [--repeat N] [--sources]

Runs on the compiled build (build/KestoLocal, made by sdk/build.py) unless
--sources is given. Writes only the Taiwan package's `_data` folder, and
removes it afterwards.
"""
import argparse
import os
import shutil
import sys

from benchutil import ROOT, best_of, use_build

DAILY_TABLE, WEEKLY_TABLE = "BU1-10001a", "BU1-12181a"
UPPER, LOWER, VOLUME = "保力加通道\u2013頂部(20)", "保力加通道\u2013底部(20)", "成交量"
GOALS = {"BM_BollingerMid": 0.75, "BM_WeeklyVolume": 1.5}


def _frames(codes, days):
    """Close, the two band columns and a volume column with 10 % missing days."""
    import numpy as np
    import pandas as pd
    from simulator.market import Market
    market = Market(tw_count=codes, start="2008-01-02", end="2024-12-31")
    index = market.trading_days[-days:]
    columns = [s.code for s in market.tw_stocks][:codes]
    rng = np.random.default_rng(11)
    close = 100.0 * np.exp(np.cumsum(rng.normal(0, 0.02, size=(len(index), len(columns))), axis=0))
    width = np.abs(rng.normal(0.05, 0.01, size=close.shape)) * close
    volume = rng.integers(100, 50_000, size=close.shape).astype(float)
    volume[rng.random(volume.shape) < 0.10] = np.nan

    def frame(values):
        return pd.DataFrame(values, index=index, columns=columns)
    return market, frame(close), frame(close + width), frame(close - width), frame(volume)


def _write_data_folder(data_dir, market, files):
    """The core files and one cached-table file per (table, column, frame)."""
    from simulator import files as service_files, tables
    os.makedirs(data_dir)
    for name, data in service_files.taiwan_core_files(market).items():
        with open(os.path.join(data_dir, name), "wb") as out:
            out.write(data)
    for table, column, frame in files:
        labels = [d.strftime("%Y-%m-%d") for d in frame.index]
        name = tables.table_file_name(table, column) + tables.SUFFIX
        with open(os.path.join(data_dir, name), "wb") as out:
            out.write(tables.cached_table_bytes(frame, labels))


def _report(family, ours, peer_name, peer):
    ratio = ours / peer
    print("BM_%s/Ours %.6f" % (family, ours))
    print("BM_%s/%s %.6f" % (family, peer_name, peer))
    print("ratio BM_%s = %.3f (goal <= %.2f)" % (family, ratio, GOALS["BM_" + family]))
    return ratio <= GOALS["BM_" + family]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--codes", type=int, default=1800)
    parser.add_argument("--days", type=int, default=3500)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--sources", action="store_true", help="run on the Python sources")
    args = parser.parse_args()
    use_build(args.sources)

    print("bench: making %d days x %d codes..." % (args.days, args.codes), flush=True)
    market, close, upper, lower, volume = _frames(args.codes, args.days)
    package = os.path.join(ROOT, "sdk" if args.sources else os.path.join("build", "KestoLocal"),
                           "tvkmaxpy", "kvtb")
    data_dir = os.path.join(package, "_data")
    shutil.rmtree(data_dir, ignore_errors=True)
    try:
        _write_data_folder(data_dir, market, [(DAILY_TABLE, UPPER, upper), (DAILY_TABLE, LOWER, lower),
                                              (WEEKLY_TABLE, VOLUME, volume)])
        from tvkmaxpy.kvtb import data
        indicators, weekly = data._ind_d("", True), data._周K("", True)
        # First reads load the files into the reader's memory; the timed reads are served from it.
        assert indicators.bulin_sma.shape == close.shape
        assert weekly.Volume.shape[1] == args.codes

        ok = _report("BollingerMid", best_of(args.repeat, lambda: indicators.bulin_sma),
                     "PandasRolling", best_of(args.repeat, lambda: close.rolling(20).mean()))
        ok &= _report("WeeklyVolume", best_of(args.repeat, lambda: weekly.Volume),
                      "PandasResample",
                      best_of(args.repeat, lambda: volume.ffill().resample("W").last().fillna(0)))
    finally:
        shutil.rmtree(data_dir, ignore_errors=True)
    print("bench: " + ("goals met" if ok else "GOALS MISSED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
