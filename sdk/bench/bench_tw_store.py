"""Benchmark of the Taiwan store's computed fields against plain pandas on the same frames.

Cached-table files of DAYS trading days x CODES stock codes are written into
the Taiwan package's `_data` folder; the store's objects read them with
`server_site` true, and every timed read is served from the table reader's
memory. Compared in the same run, on frames of the same shape:

  BM_BollingerMid/Ours           _ind_d(url, True).bulin_sma (the band's middle from its two columns)
  BM_BollingerMid/PandasRolling  close.rolling(20).mean()
  BM_WeeklyVolume/Ours           _周K(url, True).Volume on daily rows with 10 % gaps
  BM_WeeklyVolume/PandasResample volume.ffill().resample("W").last().fillna(0)
  BM_HoldingCost/Ours            _三大法人(url, True).三大法人持股成本 (six daily fields)
  BM_HoldingCost/Numpy           the same weighted cost on six float arrays with nan_to_num
  BM_Peg/Ours                    _日指標(url, True).peg (daily PE over the quarterly growth)
  BM_Peg/PandasReindex           the same PE and growth, the growth placed on its trading dates
                                 with reindex(method="ffill")
  BM_StoreFieldCold/Ours         get_kvtb_client(url, True).日_K.adj_Close, the reader's memory cleared
  BM_StoreFieldCold/BareRead     read + Fernet + gunzip + json.loads + DataFrame of the same file
  BM_KvtbToDic/Ours              kvtb_to_dic of one caller frame and the five daily built-ins
  BM_KvtbToDic/NumpyLong         the same dict by numpy masks, a stable argsort by code and one
                                 frame per code

The first two families and the cold field read cached-table files; the frames
of the others are put straight into the table reader's memory, as a first read
would leave them. The peak memory of one untimed run of each side of the
per-stock export is printed as well.

Prints `BM_<Family>/<Name> <seconds>` (best of --repeat runs) and the ratio of
each family; exits 1 when a ratio misses its goal.

    .venv/bin/python sdk/bench/bench_tw_store.py [--codes N] [--days N] [--repeat N] [--sources] [--short]

Runs on the compiled build (build/KestoLocal, made by sdk/build.py) unless
--sources is given, from a package root of its own (benchutil.use_build): its
`_data` folders lie there, and the member's caches in build/KestoLocal stay untouched.
"""
import argparse
import os
import shutil
import sys

from benchutil import add_short_option, best_of, exit_status, use_build

DAILY_TABLE, WEEKLY_TABLE = "BU1-10001a", "BU1-12181a"
UPPER, LOWER, VOLUME = "保力加通道\u2013頂部(20)", "保力加通道\u2013底部(20)", "成交量"
GOALS = {"BM_BollingerMid": 0.75, "BM_WeeklyVolume": 1.5, "BM_HoldingCost": 2.5, "BM_Peg": 2.0,
         "BM_StoreFieldCold": 1.3, "BM_KvtbToDic": 1.6}
ADJ_TABLE, CLOSE, OPEN, HIGH, LOW = "BU1-10021a", "收盤價", "開盤價", "最高價", "最低價"
STARTDAY = "20100101"
MAIN_TABLE, HOLD_TABLE = "BU1-10002a", "BU25-15030a"
VALUATION_TABLE, STATEMENT_TABLE = "BU1-10017a", "BU25-15026a"
COST_COLUMNS = ("自營持股成本", "外資持股成本", "投信持股成本")
HOLDING_COLUMNS = ("自營商持股張數", "外資持股張數", "投信持股張數")
VALUE, INCOME, OPERATING = "市值(個股/大盤/ETF)", "淨利(個股/大盤/ETF)", "營業淨利(千)"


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


def _holding_frames(close):
    """Three costs near the price and three holdings in lots, on close's rows and columns, with gaps."""
    import numpy as np
    import pandas as pd
    rng = np.random.default_rng(23)
    costs, holdings = [], []
    for _ in range(3):
        cost = close.to_numpy() * rng.uniform(0.8, 1.2, size=close.shape)
        cost[rng.random(cost.shape) < 0.10] = np.nan
        held = rng.integers(0, 20_000, size=close.shape).astype(float)
        held[rng.random(held.shape) < 0.10] = np.nan
        costs.append(pd.DataFrame(cost, index=close.index, columns=close.columns))
        holdings.append(pd.DataFrame(held, index=close.index, columns=close.columns))
    return costs, holdings


def _valuation_frames(close):
    """Daily market value and net income, and the quarterly operating income of the same span."""
    import numpy as np
    import pandas as pd
    rng = np.random.default_rng(29)
    value = close * rng.uniform(1e3, 1e5, size=close.shape[1])
    income = value / rng.uniform(5, 40, size=close.shape)
    income[rng.random(income.shape) < 0.01] = 0.0
    # Only quarters published within the daily rows, so both results have the same rows.
    quarters = pd.period_range(close.index[0] - pd.DateOffset(years=1),
                               close.index[-1] - pd.DateOffset(months=6), freq="Q")
    labels = pd.Index(["%d-Q%d" % (q.year, q.quarter) for q in quarters], dtype=object)
    operating = rng.normal(1e5, 5e4, size=(len(labels), close.shape[1])).round(-2)
    return value, income, pd.DataFrame(operating, index=labels, columns=close.columns)


def _into_reader_memory(frames):
    """Puts each (table, column, frame) into the table reader's memory under its file's path."""
    from tvkmaxpy import _tablecache
    from tvkmaxpy.kvtb import Haskin
    for table, column, frame in frames:
        path = os.path.join(Haskin.basedir, _tablecache.file_name(table, column) + _tablecache.SUFFIX)
        Haskin.dic[path] = frame


def _numpy_holding_cost(costs, holdings):
    import numpy as np
    c1, c2, c3 = (np.nan_to_num(cost) for cost in costs)
    a, b, c = (np.nan_to_num(held) for held in holdings)
    with np.errstate(divide="ignore", invalid="ignore"):
        return (c1 * a + c2 * b + c3 * c) / (a + b + c)


def _pandas_peg(value, income, operating_by_date):
    import numpy as np
    pe = value / income.replace(0, np.nan)
    base = operating_by_date.shift(4)
    growth = (operating_by_date - base) / base.replace(0, np.nan).abs() * 100
    growth = growth.replace(0, np.nan) / 100
    return pe / growth.reindex(pe.index, method="ffill")


def _run_fundamentals(data, close, repeat):
    """The holding-cost and peg families; True when both meet their goals."""
    import numpy as np
    costs, holdings = _holding_frames(close)
    value, income, operating = _valuation_frames(close)
    _into_reader_memory(list(zip([MAIN_TABLE] * 3, COST_COLUMNS, costs))
                        + list(zip([HOLD_TABLE] * 3, HOLDING_COLUMNS, holdings))
                        + [(VALUATION_TABLE, VALUE, value), (VALUATION_TABLE, INCOME, income),
                           (STATEMENT_TABLE, OPERATING, operating)])
    institutional, valuation = data._三大法人("", True), data._日指標("", True)

    cost_arrays = [frame.to_numpy() for frame in costs]
    holding_arrays = [frame.to_numpy() for frame in holdings]
    ours_cost = institutional.三大法人持股成本
    assert np.allclose(ours_cost.to_numpy(), _numpy_holding_cost(cost_arrays, holding_arrays),
                       equal_nan=True)
    operating_by_date = _on_trading_dates(data, operating)
    ours_peg = valuation.peg
    peer_peg = _pandas_peg(value, income, operating_by_date)
    assert ours_peg.index.equals(peer_peg.index)
    assert np.allclose(ours_peg.to_numpy(), peer_peg.to_numpy(), equal_nan=True)

    ok = _report("HoldingCost", best_of(repeat, lambda: institutional.三大法人持股成本),
                 "Numpy", best_of(repeat, lambda: _numpy_holding_cost(cost_arrays, holding_arrays)))
    ok &= _report("Peg", best_of(repeat, lambda: valuation.peg),
                  "PandasReindex", best_of(repeat, lambda: _pandas_peg(value, income, operating_by_date)))
    return ok


def _on_trading_dates(data, quarterly):
    """A plain pandas copy of a quarterly frame with its labels on their publication trading dates."""
    import pandas as pd
    dated = data.KestoDataFrame(quarterly).index_str_to_date()
    return pd.DataFrame(dated.to_numpy(), index=dated.index, columns=dated.columns)


def _run_store(data, close, upper, lower, volume, data_dir, repeat):
    """The cold field read and the per-stock export; True when both meet their goals."""
    import gzip
    import json
    import pandas as pd
    from cryptography.fernet import Fernet
    from simulator import settings, tables
    from tvkmaxpy.kvtb import Haskin
    path = os.path.join(data_dir, tables.table_file_name(ADJ_TABLE, CLOSE) + tables.SUFFIX)
    fernet = Fernet(settings.table_key())

    def bare_read():
        with open(path, "rb") as source:
            token = source.read()
        document = json.loads(gzip.decompress(fernet.decrypt(token)).decode("utf-8"))
        return pd.DataFrame(document["data"], index=document["index"], columns=document["columns"])

    def cold_field():
        Haskin.dic.clear()
        return data.get_kvtb_client("", True).日_K.adj_Close

    assert cold_field().shape == bare_read().shape == close.shape
    ok = _report("StoreFieldCold", best_of(repeat, cold_field), "BareRead", best_of(repeat, bare_read))

    builtins, names, frames = _export_inputs(close, upper, lower, volume)
    _into_reader_memory([(ADJ_TABLE, CLOSE, builtins[0]), (ADJ_TABLE, OPEN, builtins[1]),
                         (ADJ_TABLE, HIGH, builtins[2]), (ADJ_TABLE, LOW, builtins[3]),
                         (DAILY_TABLE, VOLUME, builtins[4])])
    store = data.get_kvtb_client("", True)

    def ours():
        return store.kvtb_to_dic(names, *frames)

    def peer():
        return numpy_long(builtins, names, frames)

    if not _same_result(ours(), peer()):
        raise SystemExit("bench: kvtb_to_dic and the numpy peer disagree")
    ok &= _report("KvtbToDic", best_of(repeat, ours), "NumpyLong", best_of(repeat, peer))
    print("peak memory BM_KvtbToDic/Ours %.0f MB, BM_KvtbToDic/NumpyLong %.0f MB"
          % (_peak_mb(ours), _peak_mb(peer)))
    return ok


def _export_inputs(close, upper, lower, volume):
    """The five daily built-ins (2 % days without a close, 1 % suspended: no volume, high = low)
    and one caller frame with 5 % gaps, all on the same rows and codes."""
    import numpy as np
    rng = np.random.default_rng(31)
    adj_close = close.mask(rng.random(close.shape) < 0.02)
    halted = rng.random(close.shape) < 0.01
    high, low = upper.mask(halted, close), lower.mask(halted, close)
    traded = volume.fillna(1.0).mask(halted, 0.0)
    pe = (close / rng.uniform(1, 5, size=close.shape[1])).mask(rng.random(close.shape) < 0.05)
    return [adj_close, close * 0.99, high, low, traded], ["pe"], [pe]


def numpy_long(builtins, names, frames, startday=STARTDAY):
    """The per-stock export with numpy: one mask of kept cells, a stable argsort by code, one frame
    per code, keyed in the order of each code's first kept day."""
    import numpy as np
    import pandas as pd
    close, open_, high, low, volume = builtins
    common = set(volume.columns)
    for frame in builtins[:4] + frames:
        common &= set(frame.columns)
    codes = sorted(common)
    dates = close.index
    columns = {name: frame.reindex(index=dates, columns=codes).to_numpy()
               for name, frame in zip(names, frames)}
    for name, frame in zip(("adjclose", "adjopen", "adjhigh", "adjlow"), builtins[:4]):
        columns[name] = frame[codes].to_numpy()
    suspended = (volume[codes].to_numpy() == 0) & (columns["adjhigh"] == columns["adjlow"])
    keep = (~suspended & ~np.isnan(columns["adjclose"])
            & np.asarray(dates > pd.Timestamp(startday))[:, None])
    rows, cols = np.nonzero(keep)
    order = np.argsort(cols, kind="stable")
    rows, cols = rows[order], cols[order]
    long_dates = dates.to_numpy()[rows]
    long_values = {name: values[rows, cols] for name, values in columns.items()}
    present, starts, counts = np.unique(cols, return_index=True, return_counts=True)
    first_day = rows[starts]
    categories = pd.CategoricalDtype([codes[c] for c in present])
    result = {}
    for slot in np.lexsort((present, first_day)):
        start, count = starts[slot], counts[slot]
        part = {"date": long_dates[start:start + count],
                "id": pd.Categorical.from_codes(np.full(count, slot), dtype=categories)}
        for name, values in long_values.items():
            part[name] = values[start:start + count]
        result[codes[present[slot]]] = pd.DataFrame(part)
    return result


def _same_result(ours, peer):
    import numpy as np
    if list(ours) != list(peer):
        return False
    for code, frame in ours.items():
        other = peer[code]
        if list(frame.columns) != list(other.columns) or list(frame["date"]) != list(other["date"]):
            return False
        if list(frame["id"].astype(str)) != list(other["id"].astype(str)):
            return False
        for name in other.columns[2:]:
            if not np.array_equal(frame[name].to_numpy(float), other[name].to_numpy(float),
                                  equal_nan=True):
                return False
    return True


def _peak_mb(run):
    """Peak of the memory traced during one call of `run`, in megabytes."""
    import gc
    import tracemalloc
    gc.collect()
    tracemalloc.start()
    result = run()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    del result
    return peak / 1e6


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
    add_short_option(parser)
    args = parser.parse_args()
    if args.short:
        args.codes, args.days, args.repeat = 60, 300, 1
    root = use_build(args.sources)

    print("bench: making %d days x %d codes..." % (args.days, args.codes), flush=True)
    market, close, upper, lower, volume = _frames(args.codes, args.days)
    data_dir = os.path.join(root, "tvkmaxpy", "kvtb", "_data")
    shutil.rmtree(data_dir, ignore_errors=True)
    try:
        _write_data_folder(data_dir, market, [(DAILY_TABLE, UPPER, upper), (DAILY_TABLE, LOWER, lower),
                                              (WEEKLY_TABLE, VOLUME, volume), (ADJ_TABLE, CLOSE, close)])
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
        ok &= _run_fundamentals(data, close, args.repeat)
        ok &= _run_store(data, close, upper, lower, volume, data_dir, args.repeat)
    finally:
        shutil.rmtree(data_dir, ignore_errors=True)
    print("bench: " + ("goals met" if ok else "GOALS MISSED"))
    return exit_status(ok, args.short)


if __name__ == "__main__":
    sys.exit(main())
