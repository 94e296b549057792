"""Benchmark of the backtest against the same equity curve computed with bare numpy arrays.

A position table of CODES stock codes x DAYS trading days (booleans, the top
hundred codes by their 60-day move, chosen on each month's first trading day
and held for the month) runs on daily closes with gaps (late listings and 2 %
missing days), at the Taiwan costs. Compared in the same run:

  BM_Backtest/Ours       tvkmaxpy.backtest.run(position, close): frames in, the report with its
                         equity curve out
  BM_Backtest/BareNumpy  the same curve from the position and price matrices: last closes carried
                         forward, decisions shifted to the next day, equal weights of the chosen
                         codes with a close, rebalancing where the weights change, drift and costs

The curves are checked to agree. The time of the dashboard for that run (the
report's figures, trade list, charts and page, written to a temporary folder)
is printed as a note with its goal (under 3 s); it is no ratio.

Prints `BM_<Family>/<Name> <seconds>` (best of --repeat runs) and the ratio;
exits 1 when the ratio misses its goal.

    .venv/bin/python sdk/bench/bench_backtest.py [--codes N] [--days N] [--repeat N] [--sources] [--short]
"""
import argparse
import contextlib
import io
import os
import sys
import tempfile
import time

from benchutil import add_short_option, best_of, exit_status, use_build

GOAL = 1.5
DASHBOARD_GOAL = 3.0
CHOSEN = 100
MOMENTUM_DAYS = 60
FEE, TAX = 0.001425, 0.003


def market(codes, days):
    """(close frame with gaps, boolean position frame with monthly changes)."""
    import numpy as np
    import pandas as pd
    rng = np.random.default_rng(20240101)
    dates = pd.bdate_range("2010-01-04", periods=days)
    steps = rng.normal(0.0003, 0.02, (days, codes))
    close = 50.0 * np.exp(np.cumsum(steps, axis=0))
    listing = rng.integers(0, days // 2, codes) * (rng.random(codes) < 0.2)
    close[np.arange(days)[:, None] < listing[None, :]] = np.nan
    close[rng.random((days, codes)) < 0.02] = np.nan
    names = [str(1101 + i) for i in range(codes)]
    prices = pd.DataFrame(close, index=dates, columns=names)
    carried = prices.ffill()
    momentum = carried / carried.shift(MOMENTUM_DAYS) - 1.0
    chosen = momentum.rank(axis=1, ascending=False) <= CHOSEN
    month_starts = np.r_[True, dates.month[1:] != dates.month[:-1]]
    decided_on = np.maximum.accumulate(np.where(month_starts, np.arange(days), 0))
    position = pd.DataFrame(chosen.to_numpy()[decided_on], index=dates, columns=names)
    return prices, position


def bare_numpy(close, chosen, fee, tax):
    """The equity curve from the price and position matrices (days x codes), numpy only."""
    import numpy as np
    days, codes = close.shape
    seen = ~np.isnan(close)
    last = np.maximum.accumulate(np.where(seen, np.arange(days)[:, None], 0), axis=0)
    carried = close[last, np.arange(codes)]
    carried[~np.maximum.accumulate(seen, axis=0)] = np.nan
    # A row decided on day t trades on day t + 1.
    wanted = chosen[:-1] & ~np.isnan(carried[1:])
    counts = wanted.sum(axis=1, keepdims=True)
    weights = np.divide(wanted, counts, out=np.zeros(wanted.shape), where=counts > 0)
    changed = np.r_[True, (weights[1:] != weights[:-1]).any(axis=1)]
    trade_days = np.flatnonzero(changed) + 1
    targets = weights[changed]
    prices = np.where(np.isnan(carried), 1.0, carried)
    equity = np.empty(days - trade_days[0])
    value, held = 1.0, np.zeros(codes)
    ends = np.r_[trade_days[1:], days]
    for k, (day, end) in enumerate(zip(trade_days, ends)):
        change = targets[k] - held
        buy, sell = change[change > 0].sum(), -change[change < 0].sum()
        value *= 1.0 - fee * (buy + sell) - tax * sell
        equity[day - trade_days[0]] = value
        units = targets[k] / prices[day]
        growth = 1.0 - targets[k].sum() + prices[day + 1:end + 1] @ units
        equity[day + 1 - trade_days[0]:end - trade_days[0]] = value * growth[:end - day - 1]
        if end < days:
            value *= growth[-1]
            held = units * prices[end] / growth[-1]
    return equity


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--codes", type=int, default=1800)
    parser.add_argument("--days", type=int, default=3500)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--sources", action="store_true", help="time the Python sources instead of the build")
    add_short_option(parser)
    args = parser.parse_args()
    if args.short:
        args.codes, args.days, args.repeat = 120, 300, 1
    use_build(args.sources)
    import numpy as np
    from tvkmaxpy import backtest

    close, position = market(args.codes, args.days)
    close_matrix, chosen_matrix = close.to_numpy(), position.to_numpy()
    report = backtest.run(position, close, fee=FEE, tax=TAX)
    bare = bare_numpy(close_matrix, chosen_matrix, FEE, TAX)
    if not np.allclose(report.equity.to_numpy(), bare, rtol=1e-9):
        sys.exit("bench_backtest: the two equity curves differ")

    ours = best_of(args.repeat, lambda: backtest.run(position, close, fee=FEE, tax=TAX))
    peer = best_of(args.repeat, lambda: bare_numpy(close_matrix, chosen_matrix, FEE, TAX))
    print("BM_Backtest/Ours %.4f" % ours)
    print("BM_Backtest/BareNumpy %.4f" % peer)
    ratio = ours / peer
    print("ratio BM_Backtest = %.2f (goal <= %.1f)" % (ratio, GOAL))

    folder = tempfile.mkdtemp(prefix="tvk-bench-report-")
    start = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()):
        cwd = os.getcwd()
        os.chdir(folder)
        try:
            path = report.dashboard()
        finally:
            os.chdir(cwd)
    seconds = time.perf_counter() - start
    print("note: dashboard of that run %.2f s (goal < %.0f s), %d trades, %.1f MB page"
          % (seconds, DASHBOARD_GOAL, report.figures["trade_count"], os.path.getsize(path) / 1e6))
    os.remove(path)
    os.rmdir(os.path.dirname(path))
    os.rmdir(folder)
    return exit_status(ratio <= GOAL, args.short)


if __name__ == "__main__":
    sys.exit(main())
