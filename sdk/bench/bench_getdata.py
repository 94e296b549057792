"""Benchmark of the Taiwan table reader's getdata against the bare read pipeline.

One cached-table file of 3,500 trading days x 1,800 stock codes (5 % missing
values), served by the local simulator. Compared in the same run on the same
file:
  bare pipeline  - read + Fernet decrypt + gunzip + json.loads + DataFrame
  getdata cold   - the frame not yet in memory, local file present (server_site)
  getdata cold + freshness check - the same with the HEAD request to the server
and, for a warm read (frame in memory, file current), the HTTP requests it sends.
The same table as a US daily file: the US reader's warm read (a copy of the held
frame, so scripts cannot change it) against a plain copy of that frame.

    .venv/bin/python sdk/bench/bench_getdata.py [--repeat N] [--sources] [--short]

`--short`: a 250-day x 60-code table, one round, the goals not checked.

Runs on the compiled build (build/KestoLocal, made by sdk/build.py) unless
--sources is given, from a package root of its own (benchutil.use_build): its
`_data` folders lie there, and the member's caches in build/KestoLocal stay untouched.
"""
import argparse
import gzip
import json
import os
import shutil
import sys
import tempfile
import time

from benchutil import ROOT, add_short_option, best_of, exit_status, use_build

DAYS, CODES = 3500, 1800
SHORT_DAYS, SHORT_CODES = 250, 60
TABLE, COLUMN = "BU1-10001a", "收盤價"
GOAL = 1.3
US_TABLE = "US-10011a"
US_WARM_GOAL = 1.2


def _big_frame(day_count, code_count):
    import numpy as np
    import pandas as pd
    from simulator.market import Market
    market = Market(tw_count=code_count, start="2008-01-02", end="2024-12-31")
    days = market.trading_days[-day_count:]
    codes = [s.code for s in market.tw_stocks][:code_count]
    rng = np.random.default_rng(7)
    values = rng.normal(100.0, 30.0, size=(day_count, code_count))
    values[rng.random((day_count, code_count)) < 0.05] = np.nan
    frame = pd.DataFrame(values, index=days, columns=codes)
    return market, frame, [d.strftime("%Y-%m-%d") for d in days]


def _us_warm_read(sim, frame, repeat):
    """(US warm read, plain copy of the held frame), best of `repeat`, in seconds."""
    from simulator import files, tables
    from tvkmaxpy.uskvtb import Strandor
    data_dir = os.path.join(os.path.dirname(os.path.abspath(Strandor.__file__)), "_data")
    shutil.rmtree(data_dir, ignore_errors=True)
    labels = [d.strftime("%Y%m%d") for d in frame.index]
    name = tables.table_file_name(US_TABLE, COLUMN) + tables.SUFFIX
    sim.data_files.publish(files.US_DATA + name, tables.cached_table_bytes(frame, labels),
                           tables.TABLE_MTIME)
    try:
        first = Strandor.getdata(US_TABLE, COLUMN, url=sim.data_files.url(files.US_DATA))
        assert first.shape == frame.shape
        held = Strandor.dic[os.path.join(data_dir, name)]
        warm = best_of(repeat, lambda: Strandor.getdata(US_TABLE, COLUMN, server_site=True))
        plain = best_of(repeat, held.copy)
    finally:
        shutil.rmtree(data_dir, ignore_errors=True)
    return warm, plain


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--sources", action="store_true", help="run on the Python sources")
    add_short_option(parser)
    args = parser.parse_args()
    days, codes = (SHORT_DAYS, SHORT_CODES) if args.short else (DAYS, CODES)
    if args.short:
        args.repeat = 1
    use_build(args.sources)

    import pandas as pd
    from cryptography.fernet import Fernet

    from simulator import Simulator, files, settings, tables

    print("bench: making %d x %d table file..." % (days, codes), flush=True)
    market, frame, labels = _big_frame(days, codes)
    data = tables.cached_table_bytes(frame, labels)
    name = tables.table_file_name(TABLE, COLUMN) + tables.SUFFIX
    print("bench: file %.1f MB enciphered" % (len(data) / 1e6))

    state = tempfile.mkdtemp(prefix="tarnwick-bench-")
    with Simulator(state, market=market) as sim:
        os.environ.update(sim.client_env())
        from tvkmaxpy.kvtb import download
        data_dir = os.path.join(os.path.dirname(os.path.abspath(download.__file__)), "_data")
        shutil.rmtree(data_dir, ignore_errors=True)
        url = sim.data_files.url(files.TW_DATA)
        try:
            download.ensure_core_files(url)
            sim.data_files.publish(files.TW_DATA + name, data, tables.TABLE_MTIME)
            from tvkmaxpy.kvtb import Haskin
            path = os.path.join(data_dir, name)

            start = time.perf_counter()
            first = Haskin.getdata(TABLE, COLUMN, url=url)
            first_read = time.perf_counter() - start
            assert first.shape == (days, codes)

            fernet = Fernet(settings.table_key())

            def bare():
                with open(path, "rb") as source:
                    token = source.read()
                document = json.loads(gzip.decompress(fernet.decrypt(token)).decode("utf-8"))
                return pd.DataFrame(document["data"], index=document["index"],
                                    columns=document["columns"])

            def cold(server_site):
                def run():
                    Haskin.dic.clear()
                    Haskin.getdata(TABLE, COLUMN, url=url, server_site=server_site)
                return run

            bare_time = best_of(args.repeat, bare)
            cold_local = best_of(args.repeat, cold(True))
            cold_checked = best_of(args.repeat, cold(False))
            sim.http.reset()
            start = time.perf_counter()
            Haskin.getdata(TABLE, COLUMN, url=url)
            warm = time.perf_counter() - start
            warm_requests = [r.method for r in sim.http.requests]
            us_warm, us_copy = _us_warm_read(sim, frame, args.repeat)
        finally:
            shutil.rmtree(data_dir, ignore_errors=True)
    shutil.rmtree(state, ignore_errors=True)

    print("bench: first read (download + load)        %7.3f s" % first_read)
    print("bench: bare pipeline                       %7.3f s" % bare_time)
    print("bench: getdata cold, server_site           %7.3f s  ratio %.2fx (goal <= %.1fx)"
          % (cold_local, cold_local / bare_time, GOAL))
    print("bench: getdata cold, with freshness check  %7.3f s  ratio %.2fx"
          % (cold_checked, cold_checked / bare_time))
    print("bench: getdata warm                        %7.3f s  requests %s (goal: one HEAD)"
          % (warm, warm_requests))
    print("bench: US getdata warm, server_site        %7.3f s  ratio %.2fx to a plain copy %.3f s"
          " (goal <= %.1fx)" % (us_warm, us_warm / us_copy, us_copy, US_WARM_GOAL))
    ok = (cold_local / bare_time <= GOAL and warm_requests == ["HEAD"]
          and us_warm / us_copy <= US_WARM_GOAL)
    print("bench: " + ("goals met" if ok else "GOALS MISSED"))
    return exit_status(ok, args.short)


if __name__ == "__main__":
    sys.exit(main())
