"""Benchmark of live-quote message handling: the market-data clients' handlers against bare parsing.

    .venv/bin/python sdk/bench/bench_quote_parse.py [--market tw|us|fut] [--repeat R] [--number N] [--short]

Without `--market` every market runs. Times are per message, best of R rounds
measured in alternation; the goal is ours/peer <= 2.0 for every case, and the
script exits 1 when any selected case misses it.

tw: BM_TradeV1 is `_on_wick5_trade_stock_v1` with one trade payload for a
symbol whose record is already kept (the cache lookup, the clock reading, the
v0 and v1 parse, `_caculate` and the delivery to a no-op callback); BM_QuoteV1
is `_on_wick5_quote_stock_v1` with a one-element full-quote body. The peer of
each parses the same dict straight-line into a plain object with the same
conversions. Prints `BM_X/Ours`, `BM_X/Peer` lines in ns and
`ratio BM_X = r (goal <= 2.0)`. N: calls per round (default 50,000).

us: BM_QuoteParse/US/Ours is `json.loads` of a prebuilt message text and the
US stock handler of its kind (the kept record, the payload parser, the facade
delivery to a no-op callback); BM_QuoteParse/US/Peer is `json.loads` of the
same text and a bare loop doing the same reads and conversions into a dict.
1,000 texts are prebuilt, a quarter each of trade v0, trade v1, bid/ask and
full quote messages, taken in turn. N: messages per round (default 20,000).

fut: BM_QuoteParse/Futures, 1,000 prebuilt texts of Taiwan futures (trade v0
and v1, best five v0 and v1, full quote v0 and v1, in turn). Ours: `json.loads`
and the client's handler, which fills the kept record and delivers it through
the facade to a no-op callback. Peer: `json.loads` and a plain loop doing the
same splits and conversions into a dict. N: passes over the 1,000 texts per
round (default 20).

us and fut print "NAME ns-per-message" lines and `ratio NAME = r (goal <= 2.0)`.
"""
import argparse
import itertools
import json
import os
import sys
import time

from benchutil import add_short_option, exit_status, use_build  # noqa: E402

use_build(os.environ.get("TVK_TEST_SOURCES") == "1")

from benchtiming import best_pair  # noqa: E402
from tvkmaxpy import quote  # noqa: E402
from tvkmaxpy.quote_data.basic_quote import BasicQuote  # noqa: E402
from tvkmaxpy.quote_data.quotedata import QuoteData  # noqa: E402

GOAL = 2.0
MESSAGES = 1000


def _no_op(view):
    return None


def _quiet_owner(market, slots):
    owner = BasicQuote(api_id="bench")
    owner._market = market
    for slot in slots:
        setattr(owner, slot, _no_op)
    return owner


def _report(name, ours, peer, ours_format, peer_format):
    """Prints one case's lines; True when the goal is met."""
    ratio = ours / peer
    print(ours_format % (name, ours * 1e9))
    print(peer_format % (name, peer * 1e9))
    print("ratio %s = %.2f (goal <= %.1f)" % (name, ratio, GOAL))
    return ratio <= GOAL


# Taiwan stocks

TW_TRADE = {"exchange": "TWSE", "symbol": "2330", "match": "1005,3,12000,990,20261211090001123456",
            "dayHighLow": "1010,985", "raiseFallRemarks": "0", "statusRemarks": 0,
            "bullBearRefPx": "1090,893,992"}
TW_QUOTE = dict(TW_TRADE, time="20261211090001123456", tradingSession="0",
                depthBuy="1005,3,1000,12,995,7,990,1,985,20", depthSell="1010,4,1015,5,1020,6,1025,7,1030,8")


class Plain:
    pass


def tw_peer_trade(record, data):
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


def tw_peer_quote(record, data):
    tw_peer_trade(record, data)
    record.datetime = data["time"][:-3]
    record.simtrade = data["tradingSession"] == "-1"
    buy, sell = data["depthBuy"].split(","), data["depthSell"].split(",")
    record.bid_prices = [float(buy[i]) for i in range(0, 10, 2)]
    record.bid_volumes = [int(buy[i]) for i in range(1, 10, 2)]
    record.ask_prices = [float(sell[i]) for i in range(0, 10, 2)]
    record.ask_volumes = [int(sell[i]) for i in range(1, 10, 2)]
    record.best_bid, record.best_ask = record.bid_prices[0], record.ask_prices[0]
    record.bid_total, record.ask_total = sum(record.bid_volumes), sum(record.ask_volumes)


def run_tw(repeat, number):
    owner = _quiet_owner(QuoteData.MarketType.TWStock, ("_on_cb_Tick_v1", "_on_cb_All_v1"))
    owner._trigger_subscribed_event_cb = lambda *args: None
    client = quote.TWStockMarketDataClient(owner, "wss://127.0.0.1:9/ws", None, "bench")
    body = [TW_QUOTE]
    stamp = time.perf_counter()
    client._on_wick5_trade_stock_v1("qtTickv1", "TWStock", "2330", TW_TRADE, stamp)  # the records are kept from here
    client._on_wick5_quote_stock_v1("qtAllv1", "TWStock", "2330", body, stamp)
    trade_record, quote_record = Plain(), Plain()
    cases = [
        ("BM_TradeV1", lambda: client._on_wick5_trade_stock_v1("qtTickv1", "TWStock", "2330", TW_TRADE, stamp),
         lambda: _no_op(tw_peer_trade(trade_record, TW_TRADE))),
        ("BM_QuoteV1", lambda: client._on_wick5_quote_stock_v1("qtAllv1", "TWStock", "2330", body, stamp),
         lambda: _no_op(tw_peer_quote(quote_record, TW_QUOTE))),
    ]
    met = True
    for name, ours_call, peer_call in cases:
        ours, peer = best_pair(ours_call, peer_call, repeat, number or 50000)
        met = _report(name, ours, peer, "%s/Ours %10.1f ns", "%s/Peer %10.1f ns") and met
    client.stop()
    return met


# US stocks

US_SYMBOLS = ("AAPL", "MSFT", "NVDA", "TSLA", "AMZN")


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


def run_us(repeat, number):
    owner = _quiet_owner(QuoteData.MarketType.USStock,
                         ("_on_cb_Tick_v0", "_on_cb_Tick_v1", "_on_cb_BidAsk_v0", "_on_cb_All_v1"))
    client = quote.USStockMarketDataClient(owner, "wss://127.0.0.1:9/ws/us", None, "bench")
    texts, handlers, peers = [], [], []
    for index in range(MESSAGES):
        name, build = _US_KINDS[index % len(_US_KINDS)]
        symbol = US_SYMBOLS[index % len(US_SYMBOLS)]
        texts.append((json.dumps(build(index, symbol)), symbol))
        handlers.append(getattr(client, name))
        peers.append(_US_PEERS[index % len(_US_KINDS)])
    ours_turn = itertools.cycle(list(zip(texts, handlers)))
    peer_turn = itertools.cycle(list(zip(texts, peers)))
    loads, now = json.loads, time.perf_counter

    def ours_call():
        (text, symbol), handler = next(ours_turn)
        handler("bench", "US", symbol, loads(text), now())

    def peer_call():
        (text, _), convert = next(peer_turn)
        convert(loads(text))

    ours, peer = best_pair(ours_call, peer_call, repeat, number or 20000)
    client.stop()
    return _report("BM_QuoteParse/US", ours, peer, "%s/Ours %.1f", "%s/Peer %.1f")


# Taiwan futures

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


def _futures_ours(client, messages):
    calls = [(getattr(client, name), key, text) for name, key, text in messages]
    loads, clock = json.loads, time.perf_counter

    def run():
        for handler, key, text in calls:
            handler(key, "TWFuture", "TXF", loads(text), clock())
    return run


def _futures_peer_fill(out, data):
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
                _futures_peer_fill(out, item)
    return run


def run_fut(repeat, number):
    owner = _quiet_owner(QuoteData.MarketType.TWFuture,
                         ("_on_cb_Tick_v0", "_on_cb_Tick_v1", "_on_cb_BidAsk_v0", "_on_cb_BidAsk_v1",
                          "_on_cb_All_v0", "_on_cb_All_v1"))
    client = quote.TWFutureMarketDataClient(owner, "wss://127.0.0.1:9/ws/fut", None, "bench")
    messages = _futures_messages()
    ours, peer = best_pair(_futures_ours(client, messages), _futures_peer(messages), repeat, number or 20)
    client.stop()
    return _report("BM_QuoteParse/Futures", ours / len(messages), peer / len(messages),
                   "%s/Ours %.1f", "%s/Peer %.1f")


MARKETS = {"tw": run_tw, "us": run_us, "fut": run_fut}
# A short run's calls per round: messages (tw, us), passes over the 1,000 texts (fut).
SHORT_NUMBERS = {"tw": 500, "us": 500, "fut": 1}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--market", choices=sorted(MARKETS) + ["futures"],
                        help="one market (futures: the same as fut); default: all")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, help="per round; each market has its own default")
    add_short_option(parser)
    args = parser.parse_args(argv)
    if args.short:
        args.repeat = 1
    market = "fut" if args.market == "futures" else args.market
    met = True
    for name in [market] if market else MARKETS:
        number = SHORT_NUMBERS[name] if args.short else args.number
        met = MARKETS[name](args.repeat, number) and met
    return exit_status(met, args.short)


if __name__ == "__main__":
    sys.exit(main())
