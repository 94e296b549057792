"""Benchmark of record delivery through the quote facade.

    .venv/bin/python sdk/bench/bench_quote_base.py [--repeat R] [--number N] [--short]

BM_FacadeDeliver: `FBase.facade_callback` handing a kept `Tick_Stock_v1`
record to a no-op callback (the path of every websocket message), against the
peer: the same no-op called with the bare record. Times are per delivery,
best of R rounds measured in alternation; the goal is ours/peer <= 3.0.
Prints `BM_...` lines and `ratio BM_FacadeDeliver = r (goal <= 3.0)`; exits 1
when the goal is missed.
"""
import argparse
import os
import sys

from benchutil import add_short_option, exit_status, use_build  # noqa: E402

use_build(os.environ.get("TVK_TEST_SOURCES") == "1")

from benchtiming import best_pair  # noqa: E402
from tvkmaxpy.quote_data.facadebase import FacadeBase as FBase  # noqa: E402
from tvkmaxpy.quote_data.quotedata import QuoteData  # noqa: E402
from tvkmaxpy.quote_data.quotedata_facade import QuoteDataFacade  # noqa: E402

GOAL = 3.0


def noop(record):
    return None


def tick_record():
    record = QuoteData.Tick_Stock_v1()
    record.exchange, record.symbol, record.odd_lot = "TWSE", "2330", False
    record.close, record.volume, record.total_volume, record.open = 612.0, 3, 15880.0, 605.0
    record.high, record.low, record.datetime = 615.0, 603.0, "20241231093015123456"
    record._bull_price, record._bear_price, record._ref_price = 665.0, 545.0, 605.0
    record._caculate()
    return record


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, default=200000)
    add_short_option(parser)
    args = parser.parse_args(argv)
    if args.short:
        args.repeat, args.number = 1, 1000

    record = tick_record()
    deliver = FBase.facade_callback
    ours, peer = best_pair(lambda: deliver(QuoteDataFacade, "Tick_Stock_v1", record, noop),
                           lambda: noop(record), args.repeat, args.number)
    ratio = ours / peer
    print("BM_FacadeDeliver/Ours %10.1f ns" % (ours * 1e9))
    print("BM_FacadeDeliver/Peer %10.1f ns" % (peer * 1e9))
    print("ratio BM_FacadeDeliver = %.2f (goal <= %.1f)" % (ratio, GOAL))
    return exit_status(ratio <= GOAL, args.short)


if __name__ == "__main__":
    sys.exit(main())
