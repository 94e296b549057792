"""Benchmark of quote message parsing: the market-data client's handlers against a bare parsing loop.

    .venv/bin/python sdk/bench/bench_quote_parse_fut.py --market futures [--repeat R]

BM_QuoteParse/Futures: 1,000 prebuilt message texts of Taiwan futures (trade
v0 and v1, best five v0 and v1, full quote v0 and v1, in turn). Ours: `json.loads`
and the client's handler, which fills the kept record and delivers it through
the facade to a no-op callback. Peer: `json.loads` and a plain loop doing the
same splits and conversions into a dict. Times are per message, best of R
rounds measured in alternation. Prints "NAME ns-per-message" lines and the
ratio; the goal is ours/peer <= 2.0, and the exit status is 1 when it is missed.
"""
import argparse
import json
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "sdk" if os.environ.get("TVK_TEST_SOURCES") == "1"
                                else os.path.join("build", "KestoLocal")))

from benchtiming import best_pair  # noqa: E402
from tvkmaxpy import quote  # noqa: E402
from tvkmaxpy.quote_data.basic_quote import BasicQuote  # noqa: E402
from tvkmaxpy.quote_data.quotedata import QuoteData  # noqa: E402

GOAL = 2.0
MESSAGES = 1000


def _futures_messages():
    """(handler name, key, text) of each message, the six kinds in turn."""
    messages = []
    for n in range(MESSAGES):
        price = 17000 + n % 50
        depth_buy = ",".join("%d,%d" % (price - level, 1 + level) for level in range(5))
        depth_sell = ",".join("%d,%d" % (price + 1 + level, 2 + level) for level in range(5))
        trade = {"exchange": "TAIFEX", "symbol": "TXFA4", "match": "%d,%d,%d,16950,09:00:01.%06d" % (
            price, 1 + n % 7, 1000 + n, n), "dayHighLow": "17100,16900", "bullBearRefPx": "18700,15300,17000"}
        best5 = {"exchange": "TAIFEX", "symbol": "TXFA4", "time": "0900%08d" % n, "depthBuy": depth_buy,
                 "depthSell": depth_sell}
        full = [dict(best5, **trade)]
        kinds = [("_on_wick5_trade_future_v0", "qtTickv0", trade), ("_on_wick5_trade_future_v1", "qtTickv1", trade),
                 ("_on_wick5_orderbook_future_v0", "qtBidAskv0", best5),
                 ("_on_wick5_orderbook_future_v1", "qtBidAskv1", best5),
                 ("_on_wick5_quote_future_v0", "qtAllv0", full), ("_on_wick5_quote_future_v1", "qtAllv1", full)]
        name, key, payload = kinds[n % len(kinds)]
        messages.append((name, key, json.dumps(payload)))
    return messages


class _Owner(BasicQuote):
    _market = QuoteData.MarketType.TWFuture


def _futures_ours(messages):
    owner = _Owner()
    for slot in ("_on_cb_Tick_v0", "_on_cb_Tick_v1", "_on_cb_BidAsk_v0", "_on_cb_BidAsk_v1", "_on_cb_All_v0",
                 "_on_cb_All_v1"):
        setattr(owner, slot, lambda record: None)
    client = quote.TWFutureMarketDataClient(owner, "wss://127.0.0.1:9/ws/fut", None, "bench")
    calls = [(getattr(client, name), key, text) for name, key, text in messages]
    loads, clock = json.loads, time.perf_counter

    def run():
        for handler, key, text in calls:
            handler(key, "TWFuture", "TXF", loads(text), clock())
    return run


def _peer_fill(out, data):
    exchange = data.get("exchange")
    out["exchange"] = exchange if exchange is not None else "TWFuture"
    out["symbol"] = data.get("symbol")
    if "time" in data:
        out["datetime"] = data["time"][:-3]
    if "depthBuy" in data:
        buy, sell = data["depthBuy"].split(","), data["depthSell"].split(",")
        out["bid_prices"] = [float(buy[i]) for i in (0, 2, 4, 6, 8)]
        out["bid_volumes"] = [int(buy[i]) for i in (1, 3, 5, 7, 9)]
        out["ask_prices"] = [float(sell[i]) for i in (0, 2, 4, 6, 8)]
        out["ask_volumes"] = [int(sell[i]) for i in (1, 3, 5, 7, 9)]
    if "match" in data:
        match = data["match"].split(",")
        out["close"], out["volume"], out["total_volume"], out["open"] = (
            float(match[0]), int(match[1]), int(match[2]), float(match[3]))
        if "time" not in data:
            out["datetime"] = match[4]
    if "dayHighLow" in data:
        high_low = data["dayHighLow"].split(",")
        out["high"], out["low"] = float(high_low[0]), float(high_low[1])
    if "bullBearRefPx" in data:
        limits = data["bullBearRefPx"].split(",")
        out["bull"], out["bear"], out["ref"] = float(limits[0]), float(limits[1]), float(limits[2])


def _futures_peer(messages):
    texts = [text for _, _, text in messages]
    loads = json.loads

    def run():
        for text in texts:
            data = loads(text)
            out = {}
            for item in (data if isinstance(data, list) else (data,)):
                _peer_fill(out, item)
    return run


MARKETS = {"futures": ("Futures", _futures_messages, _futures_ours, _futures_peer)}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--market", choices=sorted(MARKETS), default="futures")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args(argv)
    label, make_messages, make_ours, make_peer = MARKETS[args.market]
    messages = make_messages()
    ours, peer = best_pair(make_ours(messages), make_peer(messages), args.repeat, 20)
    ours, peer = ours / len(messages), peer / len(messages)
    ratio = ours / peer
    print("BM_QuoteParse/%s/Ours %.1f" % (label, ours * 1e9))
    print("BM_QuoteParse/%s/Peer %.1f" % (label, peer * 1e9))
    print("ratio BM_QuoteParse/%s = %.2f (goal <= %.1f)" % (label, ratio, GOAL))
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
