"""Benchmark of contract reads through the quote module's read-only proxy.

    .venv/bin/python sdk/bench/bench_quote_frame.py [--repeat R] [--number N] [--short]

BM_ContractsGet: `proxy[code]` of a `ContractDictProxy` over a 2,000-entry
Taiwan stock contract table (the dict lookup, the facade class lookup and the
wrapping), against the peer: the same dict lookup and a call of the facade
class fetched once beforehand. Times are per read, best of R rounds measured in
alternation, codes taken in turn; the goal is ours/peer <= 2.0. Prints
`BM_...` lines and `ratio BM_ContractsGet = r (goal <= 2.0)`; exits 1 when the
goal is missed.
"""
import argparse
import itertools
import os
import sys

from benchutil import add_short_option, exit_status, use_build  # noqa: E402

use_build(os.environ.get("TVK_TEST_SOURCES") == "1")

from benchtiming import best_pair  # noqa: E402
from tvkmaxpy.quote import ContractDictProxy  # noqa: E402
from tvkmaxpy.quote_data.facadebase import FacadeBase as FBase  # noqa: E402
from tvkmaxpy.quote_data.quotedata import QuoteData  # noqa: E402
from tvkmaxpy.quote_data.quotedata_facade import QuoteDataFacade  # noqa: E402

GOAL = 2.0
TABLE_SIZE = 2000


def contract_table():
    table = {}
    for number in range(TABLE_SIZE):
        code = str(1101 + number)
        contract = QuoteData.TWStockContract(code)
        contract.name, contract.exchange, contract.reference = "Stock " + code, "TWSE", 10.0 + number
        table[code] = contract
    return table


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, default=200000)
    add_short_option(parser)
    args = parser.parse_args(argv)
    if args.short:
        args.repeat, args.number = 1, 1000

    table = contract_table()
    proxy = ContractDictProxy("TWStockContract", table)
    wrapper = FBase.facade_class(QuoteDataFacade, "TWStockContract")
    ours_codes = itertools.cycle(list(table))
    peer_codes = itertools.cycle(list(table))
    ours, peer = best_pair(lambda: proxy[next(ours_codes)], lambda: wrapper(table[next(peer_codes)]),
                           args.repeat, args.number)
    ratio = ours / peer
    print("BM_ContractsGet/Ours %10.1f ns" % (ours * 1e9))
    print("BM_ContractsGet/Peer %10.1f ns" % (peer * 1e9))
    print("ratio BM_ContractsGet = %.2f (goal <= %.1f)" % (ratio, GOAL))
    return exit_status(ratio <= GOAL, args.short)


if __name__ == "__main__":
    sys.exit(main())
