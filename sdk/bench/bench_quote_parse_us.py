"""Benchmark of live-quote message handling: decoding, the handler with its parser, and the delivery.

    .venv/bin/python sdk/bench/bench_quote_parse_us.py --market us [--repeat R] [--number N]

BM_QuoteParse/US/Ours: `json.loads` of a prebuilt message text and the US
stock handler of its kind (the kept record, the payload parser, the facade
delivery to a no-op callback). BM_QuoteParse/US/Peer: `json.loads` of the same
text and a bare loop doing the same reads and conversions into a dict. 1,000
texts are prebuilt, a quarter each of trade v0, trade v1, bid/ask and full
quote messages, and taken in turn. Times are per message, best of R rounds
measured in alternation. Prints "NAME ns-per-message" lines and the ratio;
the goal is ours/peer <= 2.0, and the script exits 1 when it is missed.
"""
import argparse
import itertools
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
SYMBOLS = ("AAPL", "MSFT", "NVDA", "TSLA", "AMZN")


# US stocks

def _us_trade(index, symbol):
    price = 100.0 + index % 50 / 4
    return {"symbol": symbol, "open": price - 1, "high": price + 1, "low": price - 2, "close": price,
            "size": 100 + index, "volume": 10000 + index * 7, "timestamp": "20261211093000%03d" % (index % 1000),
            "netChange": 0.25, "percentChange": 0.21}


def _us_book(index, symbol):
    return {"symbol": symbol, "bidPrice": 99.5 + index % 10 / 100, "bidSize": 200 + index, "askPrice": 99.75,
            "askSize": 300, "timestamp": "20261211093000%03d" % (index % 1000)}


# (handler name, payload builder) per message kind, in turn.
_US_KINDS = (
    ("_on_wick5_trade_USStk_v0", _us_trade),
    ("_on_wick5_trade_USStk_v1", _us_trade),
    ("_on_wick5_orderbook_USStk_v0", _us_book),
    ("_on_wick5_quote_USStk_v1", lambda index, symbol: [_us_book(index, symbol), _us_trade(index, symbol)]),
)


def _us_quote_object():
    owner = BasicQuote(api_id="bench")
    owner._market = QuoteData.MarketType.USStock
    for slot in ("_on_cb_Tick_v0", "_on_cb_Tick_v1", "_on_cb_BidAsk_v0", "_on_cb_All_v1"):
        setattr(owner, slot, lambda record: None)
    return owner


def _us_peer_trade(data, v1):
    out = {"symbol": data.get("symbol"), "open": float(data.get("open", 0)), "high": float(data.get("high", 0)),
           "low": float(data.get("low", 0)), "close": float(data.get("close", 0)),
           "volume": int(data.get("size", 0)), "total_volume": int(data.get("volume", 0)),
           "datetime": data.get("timestamp")[:-3]}
    if v1:
        out["price_chg"] = float(data.get("netChange", 0))
        out["pct_chg"] = float(data.get("percentChange", 0))
    return out


def _us_peer_book(data):
    return {"symbol": data.get("symbol"), "best_bid_price": float(data.get("bidPrice", 0)),
            "best_bid_volume": int(data.get("bidSize", 0)), "best_ask_price": float(data.get("askPrice", 0)),
            "best_ask_volume": int(data.get("askSize", 0)), "datetime": data.get("timestamp")[:-3]}


_US_NUMBERS = {"bidPrice": float, "bidSize": int, "askPrice": float, "askSize": int, "open": float,
               "high": float, "low": float, "close": float, "size": int, "volume": int, "netChange": float,
               "percentChange": float}


def _us_peer_quote(items):
    out = {}
    for item in items:
        for key, value in item.items():
            convert = _US_NUMBERS.get(key)
            out[key] = convert(value) if convert else (value[:-3] if key == "timestamp" else value)
    return out


_US_PEERS = (lambda data: _us_peer_trade(data, False), lambda data: _us_peer_trade(data, True), _us_peer_book,
             _us_peer_quote)


def us_cases():
    """(ours, peer): each a function handling the next of the 1,000 prebuilt texts."""
    client = quote.USStockMarketDataClient(_us_quote_object(), "wss://127.0.0.1:9/ws/us", None, "bench")
    texts, handlers, peers = [], [], []
    for index in range(MESSAGES):
        name, build = _US_KINDS[index % len(_US_KINDS)]
        symbol = SYMBOLS[index % len(SYMBOLS)]
        texts.append((json.dumps(build(index, symbol)), symbol))
        handlers.append(getattr(client, name))
        peers.append(_US_PEERS[index % len(_US_KINDS)])
    ours_turn = itertools.cycle(list(zip(texts, handlers)))
    peer_turn = itertools.cycle(list(zip(texts, peers)))
    loads, now = json.loads, time.perf_counter

    def ours():
        (text, symbol), handler = next(ours_turn)
        handler("bench", "US", symbol, loads(text), now())

    def peer():
        (text, _), convert = next(peer_turn)
        convert(loads(text))

    return ours, peer


MARKETS = {"us": ("US", us_cases)}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--market", choices=sorted(MARKETS), default="us")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, default=20000)
    args = parser.parse_args(argv)

    label, cases = MARKETS[args.market]
    ours_case, peer_case = cases()
    ours, peer = best_pair(ours_case, peer_case, args.repeat, args.number)
    ratio = ours / peer
    print("BM_QuoteParse/%s/Ours %.1f" % (label, ours * 1e9))
    print("BM_QuoteParse/%s/Peer %.1f" % (label, peer * 1e9))
    print("ratio BM_QuoteParse/%s = %.2f (goal <= %.1f)" % (label, ratio, GOAL))
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
