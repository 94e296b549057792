"""The synthetic live quotes: payload forms of the three markets, the walk's limits, and the feed's rounds."""
import dataclasses
import json
import re

import pytest

from simulator import intraday
from simulator.contract_tables import ContractTables
from simulator.market import Market
from simulator.quote_stream import QuoteStream

STAMP = r"\d{20}"
PRICE = r"\d+(?:\.\d+)?"
TW_MATCH = re.compile(r"(%s),(\d+),(\d+),(%s),(%s)" % (PRICE, PRICE, STAMP))
DEPTH = re.compile(",".join([r"%s,\d+" % PRICE] * 5))


@pytest.fixture(scope="module")
def market():
    return Market(tw_count=30, us_count=6)


@pytest.fixture
def stream(market):
    return QuoteStream(market, ContractTables(market))


def tw_code(market, board):
    return next(stock.code for stock in market.tw_stocks if stock.board == board)


def check_tw_trade(payload, symbol, exchange):
    assert (payload["symbol"], payload["exchange"]) == (symbol, exchange)
    close, volume, total, open_, stamp = TW_MATCH.fullmatch(payload["match"]).groups()
    high, low = map(float, payload["dayHighLow"].split(","))
    up, down, ref = map(float, payload["bullBearRefPx"].split(","))
    assert down <= low <= float(close) <= high <= up and down < ref < up
    assert 0 < int(volume) <= int(total)
    return float(close), stamp


def check_tw_book(payload):
    assert re.fullmatch(STAMP, payload["time"]) and payload["tradingSession"] == "0"
    bids, asks = (payload[key].split(",") for key in ("depthBuy", "depthSell"))
    assert DEPTH.fullmatch(payload["depthBuy"]) and DEPTH.fullmatch(payload["depthSell"])
    bid_prices = [float(p) for p in bids[0::2] if float(p)]
    ask_prices = [float(p) for p in asks[0::2] if float(p)]
    assert bid_prices == sorted(bid_prices, reverse=True) and ask_prices == sorted(ask_prices)
    assert not bid_prices or not ask_prices or bid_prices[0] < ask_prices[0]


@pytest.mark.parametrize("board, exchange, odd", [("上市", "TWSE", False), ("上櫃", "TPEx", False),
                                                  ("上市", "TWSE", True)])
def test_taiwan_stock_payloads(market, stream, board, exchange, odd):
    code = tw_code(market, board)
    tail = ".Odd" if odd else ""
    symbol = code + tail
    first, stamp_1 = check_tw_trade(stream.payload("tw", "/topic/stock0.%s%s" % (code, tail)), symbol, exchange)
    book = stream.payload("tw", "/topic/stock1.%s%s" % (code, tail))
    check_tw_book(book)
    assert (book["symbol"], book["exchange"]) == (symbol, exchange)
    quote_book, quote_trade = stream.payload("tw", "/topic/quote.%s%s" % (code, tail))
    check_tw_book(quote_book)
    assert "match" not in quote_book and "symbol" not in quote_trade and "time" not in quote_trade
    close, stamp_2 = check_tw_trade(dict(quote_trade, symbol=symbol, exchange=exchange), symbol, exchange)
    assert stamp_1 < book["time"] < quote_book["time"] < stamp_2  # one clock per instrument and board
    assert stamp_1[:8] == ContractTables(market).day and "090000" <= stamp_1[8:14]


def test_the_odd_lot_board_trades_in_shares(market, stream):
    code = tw_code(market, "上市")
    volumes = [int(stream.payload("tw", "/topic/stock0.%s.Odd" % code)["match"].split(",")[1])
               for _ in range(50)]
    assert max(volumes) > 50 and max(volumes) < 1000


def test_an_index_payload(stream):
    first, second = (stream.payload("tw", "/topic/securitiesIndex0.IX0001") for _ in range(2))
    assert first["index"] == "IX0001"
    value, qty, count, amount, stamp = second["data"].split(",")
    assert float(value) > 0 and int(qty) > 0 and int(count) == 2 and int(amount) > 0 and re.fullmatch(STAMP, stamp)
    assert first["data"].split(",")[4] < stamp


def test_us_payloads(market, stream):
    code = market.us_stocks[0].code
    trade = stream.payload("us", "/topic/snapshot." + code)
    assert set(trade) == {"symbol", "open", "high", "low", "close", "size", "volume", "timestamp", "netChange",
                          "percentChange"}
    assert trade["symbol"] == code and trade["low"] <= trade["close"] <= trade["high"]
    assert trade["size"] == trade["volume"] and re.fullmatch(STAMP, trade["timestamp"])
    reference = trade["close"] - trade["netChange"]
    assert trade["percentChange"] == pytest.approx(trade["netChange"] / reference * 100, abs=1e-3)
    book = stream.payload("us", "/topic/rthQuote." + code)
    assert set(book) == {"symbol", "bidPrice", "bidSize", "askPrice", "askSize", "timestamp"}
    assert book["bidPrice"] < book["askPrice"] and book["bidSize"] > 0
    quote_book, quote_trade = stream.payload("us", "/topic/quote." + code)
    assert set(quote_book) == set(book) and set(quote_trade) == set(trade) - {"symbol", "timestamp"}
    assert quote_trade["volume"] == trade["volume"] + quote_trade["size"]


def test_futures_payloads_share_one_contract_between_its_code_and_current(market, stream):
    contracts = ContractTables(market)
    near = "TXF" + contracts.future_codes()[0][1]
    trade = stream.payload("fut", "/topic/futures.current.TXF")
    assert (trade["exchange"], trade["symbol"]) == ("TAIFEX", near)
    close, volume, total, open_, stamp = trade["match"].split(",")
    assert re.fullmatch(r"\d+", close) and re.fullmatch(STAMP, stamp) and int(volume) == int(total)
    up, down, ref = map(int, trade["bullBearRefPx"].split(","))
    assert down < int(close) < up
    book = stream.payload("fut", "/topic/best5." + near)
    assert book["symbol"] == near and stamp < book["time"] and DEPTH.fullmatch(book["depthBuy"])
    (full,) = stream.payload("fut", "/topic/quote.current.TXF")
    assert set(full) == {"exchange", "symbol", "time", "depthBuy", "depthSell", "match", "dayHighLow",
                         "bullBearRefPx"}
    assert int(full["match"].split(",")[2]) > int(total)  # the same walk under both names


@pytest.mark.parametrize("market_key, destination", [
    ("tw", "/topic/stock0.NOPE"), ("tw", "/topic/other.2330"), ("tw", "/topic/securitiesIndex0.IX9999"),
    ("us", "/topic/snapshot.NOPE"), ("fut", "/topic/futures.TXF"), ("fut", "/topic/futures.current.TXFA5X"),
    ("fut", "/topic/best5.current.ZZZ"), ("xx", "/topic/stock0.2330"),
])
def test_unknown_destinations_get_nothing(stream, market_key, destination):
    assert stream.payload(market_key, destination) is None


def test_prices_stay_within_the_limits_and_the_remarks_mark_them(market, monkeypatch):
    """A day whose high is the limit-up price and whose low the limit-down price (the reference moved
    so) shows both marks, at exactly those prices."""
    code = market.tw_stocks[5].code
    real = intraday.stock_path(market, code)
    prices = [trade.price for trade in real.trades]
    monkeypatch.setattr(intraday, "stock_path", lambda market, symbol: dataclasses.replace(
        real, up=max(prices), down=min(prices)) if symbol == code else None)
    stream = QuoteStream(market, ContractTables(market))
    codes = set()
    for _ in range(len(prices) + 5):
        payload = stream.payload("tw", "/topic/stock0." + code)
        close = float(payload["match"].split(",")[0])
        up, down, _ = map(float, payload["bullBearRefPx"].split(","))
        mark = payload["raiseFallRemarks"] >> 6
        assert down <= close <= up and mark == (2 if close == up else 1 if close == down else 0)
        codes.add(mark)
    assert codes == {0, 1, 2}


def test_the_same_requests_give_the_same_messages(market):
    def run():
        stream = QuoteStream(market, ContractTables(market))
        return [json.dumps(stream.payload("tw", "/topic/quote." + stock.code)) for stock in market.tw_stocks[:5]]
    assert run() == run()
