"""Benchmark of the US store's dictionary export and normaliser against plain numpy and pandas.

All data is in memory: the store's daily fields are served by a stand-in for
`getdata`, so no file or network is involved. On the same input in the same run:
  BM_UsKvtbToDic/Ours       `kvtb_to_dic` of two daily frames (codes x days)
  BM_UsKvtbToDic/NumpyLong  the same dict built with numpy masks and one frame per code
  BM_UsDataFrame/Ours       `DataFrame` on a frame with a "%Y%m%d" text index
  BM_UsDataFrame/ToDatetime a copy of that frame with `pd.to_datetime(index, format="%Y%m%d")`

    .venv/bin/python sdk/bench/bench_us_store.py [--codes N] [--days N] [--repeat R] [--sources] [--short]

Runs on the compiled build (build/KestoLocal, made by sdk/build.py) unless
--sources is given. Prints `BM_<Family>/<Name> <seconds>` per case and the ratio
of each family; exits 1 when a ratio misses its goal.
"""
import argparse
import os
import sys
import time

GOALS = {"BM_UsKvtbToDic": 1.6, "BM_UsDataFrame": 1.2}
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import add_short_option, exit_status, use_build  # noqa: E402
STARTDAY = "20100101"


def _paths(from_sources):
    use_build(from_sources)


def _inputs(codes, days):
    """Daily Close, Open, Volume (1 % zero volume, 2 % missing close) and two daily frames."""
    import numpy as np
    import pandas as pd
    rng = np.random.default_rng(11)
    index = pd.DatetimeIndex(pd.bdate_range("2009-06-01", periods=days), name="date")
    symbols = ["S%04d" % i for i in range(codes)]

    def frame(values):
        return pd.DataFrame(values, index=index, columns=symbols)

    close = rng.uniform(10, 500, size=(days, codes))
    close[rng.random((days, codes)) < 0.02] = np.nan
    volume = rng.integers(1, 10**6, size=(days, codes)).astype(float)
    volume[rng.random((days, codes)) < 0.01] = 0.0
    pe = rng.normal(15, 5, size=(days, codes))
    pe[rng.random((days, codes)) < 0.05] = np.nan
    flow = rng.normal(0, 1e6, size=(days, codes))
    daily = {"收盤價": frame(close), "開盤價": frame(close * 0.99), "成交量": frame(volume)}
    return daily, ["pe", "flow"], [frame(pe), frame(flow)]


def _store(daily):
    """The store, its daily fields served from memory."""
    from tvkmaxpy.uskvtb import Mervale
    from tvkmaxpy.uskvtb.dataframe import KestoDataFrame
    frames = {("US-10011a", column): KestoDataFrame(frame) for column, frame in daily.items()}

    def getdata(table, columns, url="", server_site=False):
        return frames.get((table, columns), KestoDataFrame({"S0000": [1.0]}, index=["2024-Q1"]))

    Mervale.getdata = getdata
    return Mervale.get_kvtbus_client("memory")


def numpy_long(daily, names, frames, startday=STARTDAY):
    """The dictionary export with numpy: one boolean mask of kept days, one frame per code."""
    import numpy as np
    import pandas as pd
    close, open_, volume = daily["收盤價"], daily["開盤價"], daily["成交量"]
    common = set(volume.columns)
    for frame in frames:
        common &= set(frame.columns)
    codes = sorted(common)
    dates = close.index
    columns = {name: frame.reindex(index=dates, columns=codes).to_numpy()
               for name, frame in zip(names, frames)}
    columns["Close"] = close[codes].to_numpy()
    columns["Open"] = open_[codes].to_numpy()
    keep = ((volume[codes].to_numpy() != 0) & ~np.isnan(columns["Close"])
            & np.asarray(dates > pd.Timestamp(startday))[:, None])
    categories = pd.CategoricalDtype(codes)
    result = {}
    for position, code in enumerate(codes):
        rows = keep[:, position]
        count = int(rows.sum())
        if count == 0:
            continue
        data = {"date": dates[rows], "id": pd.Categorical.from_codes(np.full(count, position),
                                                                      dtype=categories)}
        for name, values in columns.items():
            data[name] = values[rows, position]
        result[code] = pd.DataFrame(data)
    return result


def _same_result(ours, peer):
    import numpy as np
    if list(sorted(ours)) != list(sorted(peer)):
        return False
    for code, frame in ours.items():
        other = peer[code]
        if list(frame["date"]) != list(other["date"]):
            return False
        for name in other.columns[2:]:
            if not np.array_equal(frame[name].to_numpy(float), other[name].to_numpy(float), equal_nan=True):
                return False
    return True


def _seconds(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def _family(name, ours, peer_name, peer, repeat):
    """Best of `repeat` runs each, alternating so that load on the machine hits both."""
    ours_time, peer_time = float("inf"), float("inf")
    for _ in range(repeat):
        ours_time = min(ours_time, _seconds(ours))
        peer_time = min(peer_time, _seconds(peer))
    ratio = ours_time / peer_time
    print("%s/Ours %.6f" % (name, ours_time))
    print("%s/%s %.6f" % (name, peer_name, peer_time))
    print("ratio %s = %.2f (goal <= %.1f)" % (name, ratio, GOALS[name]))
    return ratio <= GOALS[name]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--codes", type=int, default=500)
    parser.add_argument("--days", type=int, default=3500)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--sources", action="store_true", help="run on the Python sources")
    add_short_option(parser)
    args = parser.parse_args()
    if args.short:
        args.codes, args.days, args.repeat = 30, 300, 1
    _paths(args.sources)
    import pandas as pd

    daily, names, frames = _inputs(args.codes, args.days)
    store = _store(daily)
    if not _same_result(store.kvtb_to_dic(names, *frames), numpy_long(daily, names, frames)):
        sys.exit("bench: kvtb_to_dic and the numpy peer disagree")
    met = _family("BM_UsKvtbToDic", lambda: store.kvtb_to_dic(names, *frames), "NumpyLong",
                  lambda: numpy_long(daily, names, frames), args.repeat)

    text = frames[0].copy()
    text.index = text.index.strftime("%Y%m%d")

    def to_datetime():
        copy = text.copy()
        copy.index = pd.to_datetime(copy.index, format="%Y%m%d")
        return copy

    met &= _family("BM_UsDataFrame", lambda: store.DataFrame(text), "ToDatetime", to_datetime,
                   args.repeat)
    sys.exit(exit_status(met, args.short))


if __name__ == "__main__":
    main()
