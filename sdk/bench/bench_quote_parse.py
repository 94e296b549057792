"""Benchmark of the Taiwan stock message handlers on kept records.

    .venv/bin/python sdk/bench/bench_quote_parse.py [--repeat R] [--number N]

BM_TradeV1: `_on_wick5_trade_stock_v1` with one trade payload for a symbol
whose record is already kept (the cache lookup, the clock reading, the v0 and
v1 parse, `_caculate` and the delivery to a no-op callback); BM_QuoteV1:
`_on_wick5_quote_stock_v1` with a one-element full-quote body. The peer of
each parses the same dict straight-line into a plain object with the same
conversions. Times are per message, best of R rounds measured in alternation;
the goal is ours/peer <= 2.0 each. Prints `BM_...` lines and
`ratio BM_X = r (goal <= 2.0)`; exits 1 when a goal is missed.
"""
import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "sdk" if os.environ.get("TVK_TEST_SOURCES") == "1"
                                else os.path.join("build", "KestoLocal")))

from benchtiming import best_pair  # noqa: E402
from tvkmaxpy import quote  # noqa: E402
from tvkmaxpy.quote_data.basic_quote import BasicQuote  # noqa: E402

GOAL = 2.0
TRADE = {"exchange": "TWSE", "symbol": "2330", "match": "1005,3,12000,990,20261211090001123456",
         "dayHighLow": "1010,985", "raiseFallRemarks": "0", "statusRemarks": 0,
         "bullBearRefPx": "1090,893,992"}
QUOTE = dict(TRADE, time="20261211090001123456", tradingSession="0",
             depthBuy="1005,3,1000,12,995,7,990,1,985,20", depthSell="1010,4,1015,5,1020,6,1025,7,1030,8")


class Plain:
    pass


def _no_op(view):
    return None


def peer_trade(record, data):
    fields = data["match"].split(",")
    record.close, record.volume = float(fields[0]), int(fields[1])
    record.total_volume, record.open, record.datetime = float(fields[2]), float(fields[3]), fields[4]
    high, low = data["dayHighLow"].split(",")
    record.high, record.low = float(high), float(low)
    remarks = int(data["raiseFallRemarks"])
    record.suspend = 1 if remarks & 3 else 0
    record.simtrade = (int(data["statusRemarks"]) >> 7) & 1
    bull, bear, ref = data["bullBearRefPx"].split(",")
    record.bull, record.bear, record.ref = float(bull), float(bear), float(ref)
    record.chg_type = 2 if record.close > record.ref else 4 if record.close < record.ref else 3
    record.price_chg = record.close - record.ref
    record.pct_chg = record.price_chg / record.ref * 100.0


def peer_quote(record, data):
    peer_trade(record, data)
    record.datetime = data["time"][:-3]
    record.simtrade = data["tradingSession"] == "-1"
    buy, sell = data["depthBuy"].split(","), data["depthSell"].split(",")
    record.bid_prices = [float(buy[i]) for i in range(0, 10, 2)]
    record.bid_volumes = [int(buy[i]) for i in range(1, 10, 2)]
    record.ask_prices = [float(sell[i]) for i in range(0, 10, 2)]
    record.ask_volumes = [int(sell[i]) for i in range(1, 10, 2)]
    record.best_bid, record.best_ask = record.bid_prices[0], record.ask_prices[0]
    record.bid_total, record.ask_total = sum(record.bid_volumes), sum(record.ask_volumes)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, default=50000)
    args = parser.parse_args(argv)

    owner = BasicQuote()
    owner._on_cb_Tick_v1 = owner._on_cb_All_v1 = _no_op
    owner._trigger_subscribed_event_cb = lambda *args: None
    client = quote.TWStockMarketDataClient(owner, "wss://127.0.0.1:9/ws", None, "bench")
    body = [QUOTE]
    stamp = time.perf_counter()
    client._on_wick5_trade_stock_v1("qtTickv1", "TWStock", "2330", TRADE, stamp)  # the records are kept from here
    client._on_wick5_quote_stock_v1("qtAllv1", "TWStock", "2330", body, stamp)
    trade_record, quote_record = Plain(), Plain()
    cases = [
        ("BM_TradeV1", lambda: client._on_wick5_trade_stock_v1("qtTickv1", "TWStock", "2330", TRADE, stamp),
         lambda: _no_op(peer_trade(trade_record, TRADE))),
        ("BM_QuoteV1", lambda: client._on_wick5_quote_stock_v1("qtAllv1", "TWStock", "2330", body, stamp),
         lambda: _no_op(peer_quote(quote_record, QUOTE))),
    ]
    missed = False
    for name, ours_call, peer_call in cases:
        ours, peer = best_pair(ours_call, peer_call, args.repeat, args.number)
        ratio = ours / peer
        print("%s/Ours %10.1f ns" % (name, ours * 1e9))
        print("%s/Peer %10.1f ns" % (name, peer * 1e9))
        print("ratio %s = %.2f (goal <= %.1f)" % (name, ratio, GOAL))
        missed = missed or ratio > GOAL
    client.stop()
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
