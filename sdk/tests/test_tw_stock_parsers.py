"""Taiwan stock payload parsers and the message handlers that run them."""
import time

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from tvkmaxpy import quote
from tvkmaxpy.quote_data.basic_quote import BasicQuote
from tvkmaxpy.quote_data.quotedata import QuoteData

V = QuoteData.QuoteVersion
D = QuoteData


class Owner(BasicQuote):
    _market = QuoteData.MarketType.TWStock

    def __init__(self):
        super().__init__()
        self.events = []
        self.got = []
        for name in ("Tick_v0", "Tick_v1", "BidAsk_v0", "BidAsk_v1", "All_v0", "All_v1", "Index_v0"):
            setattr(self, "_on_cb_" + name, self.got.append)

    def _trigger_subscribed_event_cb(self, sub_quote, sub_exchange, sub_symbol):
        self.events.append((sub_quote, sub_exchange, sub_symbol))


@pytest.fixture
def client():
    made = quote.TWStockMarketDataClient(Owner(), "wss://127.0.0.1:9/ws", None, "id")
    yield made
    made.stop()


def depth(levels):
    return ",".join("%s,%s" % pair for pair in levels)


BOOK = {"exchange": "TWSE", "symbol": "2330", "time": "20261211090001123456",
        "depthBuy": "10.5,3,10.45,12,10.4,7,10.35,1,10.3,20",
        "depthSell": "10.55,4,10.6,5,10.65,6,10.7,7,10.75,8", "raiseFallRemarks": 1, "statusRemarks": "128"}
TRADE = {"exchange": "TWSE", "symbol": "2330", "match": "10.5,3,1200,10.1,20261211090001123456",
         "dayHighLow": "10.6,10.0", "raiseFallRemarks": "0", "statusRemarks": 0}


# The order book

def test_order_book_fields(client):
    record = D.BidAsk_Stock_v0()
    client._process_wick5_orderbook_stock_v0(record, "TWStock", "2330", BOOK)
    assert (record.exchange, record.symbol, record.odd_lot, record.datetime) == ("TWSE", "2330", False,
                                                                                  "20261211090001123")
    assert record.bid_prices == [10.5, 10.45, 10.4, 10.35, 10.3] and record.bid_volumes == [3, 12, 7, 1, 20]
    assert record.ask_prices == [10.55, 10.6, 10.65, 10.7, 10.75] and record.ask_volumes == [4, 5, 6, 7, 8]
    assert (record.suspend, record.simtrade) == (1, 1)


@pytest.mark.parametrize("change, field, expected", [
    ({"time": "123"}, "datetime", ""),
    ({"time": "202612110900"}, "datetime", "202612110"),
    ({"depthBuy": BOOK["depthBuy"] + ",9,9"}, "bid_volumes", [3, 12, 7, 1, 20]),
    ({"tradingSession": "-1", "statusRemarks": 0}, "simtrade", 0),
    ({"tradingSession": "-1", "statusRemarks": None}, "simtrade", True),
    ({"tradingSession": -1, "statusRemarks": None}, "simtrade", False),
    ({"statusRemarks": 255}, "simtrade", 1), ({"statusRemarks": 127}, "simtrade", 0),
    ({"statusRemarks": -1}, "simtrade", 0),
    ({"raiseFallRemarks": 65}, "suspend", 1), ({"raiseFallRemarks": "3"}, "suspend", 1),
    ({"raiseFallRemarks": 64}, "suspend", 0), ({"raiseFallRemarks": 128}, "suspend", 0),
    ({"raiseFallRemarks": -1}, "suspend", 0),
    ({"symbol": "2330.Odd"}, "odd_lot", True),
])
def test_order_book_cases(client, change, field, expected):
    record = D.BidAsk_Stock_v0()
    data = {key: value for key, value in dict(BOOK, **change).items() if value is not None}
    client._process_wick5_orderbook_stock_v0(record, "TWStock", "2330", data)
    assert getattr(record, field) == expected and type(getattr(record, field)) is type(expected)


def test_a_short_depth_stores_the_prices_then_fails(client):
    record = D.BidAsk_Stock_v0()
    with pytest.raises(IndexError):
        client._process_wick5_orderbook_stock_v0(record, "TWStock", "2330",
                                                 {"depthBuy": "1,1,2,2,3,3,4,4,5"})
    assert record.bid_prices == [1.0, 2.0, 3.0, 4.0, 5.0] and record.bid_volumes is None


def test_identity_is_kept_once_set_and_taken_from_the_subscription_otherwise(client):
    record = D.BidAsk_Stock_v0()
    client._process_wick5_orderbook_stock_v0(record, "TWStockOdd", "2330.Odd", {})
    assert (record.exchange, record.symbol, record.odd_lot, record.simtrade) == (
        "TWStockOdd", "2330.Odd", True, False)
    client._process_wick5_orderbook_stock_v0(record, "X", "Y", {"exchange": "TPEx", "symbol": "6488"})
    assert (record.exchange, record.symbol, record.odd_lot) == ("TWStockOdd", "2330.Odd", True)


# Trades

def test_trade_fields(client):
    record = D.Tick_Stock_v0()
    client._process_wick5_trade_stock_v0(record, "TWStock", "2330", TRADE)
    assert (record.close, record.volume, record.total_volume, record.open, record.high, record.low) == (
        10.5, 3, 1200.0, 10.1, 10.6, 10.0)
    assert type(record.volume) is int and type(record.total_volume) is float
    assert record.datetime == "20261211090001123456"  # the match's time, untrimmed
    assert (record.suspend, record.simtrade) == (0, 0)


def v1_trade(client, record=None, **payload):
    record = record or D.Tick_Stock_v1()
    client._process_wick5_trade_stock_v1(record, "TWStock", "2330", payload)
    return record


@pytest.mark.parametrize("remarks, price, expected", [
    (128, "8.0", 1), (64, "12.0", 5), (0, "10.0", 2), (0, "9.5", 3), (0, "9.0", 4),
])
def test_trade_change_type_from_the_remark(client, remarks, price, expected):
    record = v1_trade(client, match=price + ",1,1,9.5,t", raiseFallRemarks=remarks, bullBearRefPx="10.45,8.55,9.5")
    assert record.chg_type == expected


def test_remark_code_three_leaves_the_change_type(client):
    record = v1_trade(client, match="10,1,1,9.5,t", raiseFallRemarks=0, bullBearRefPx="10.45,8.55,9.5")
    v1_trade(client, record, match="10.45,1,1,9.5,t", raiseFallRemarks=192)
    assert record.chg_type == 2


@pytest.mark.parametrize("remarks", [None, -1])
@pytest.mark.parametrize("price, expected", [("10.45", 1), ("10.0", 2), ("9.5", 3), ("9.0", 4), ("8.55", 5)])
def test_trade_change_type_from_the_prices(client, remarks, price, expected):
    payload = {"match": price + ",1,1,9.5,t", "bullBearRefPx": "10.45,8.55,9.5"}
    if remarks is not None:
        payload["raiseFallRemarks"] = remarks
    record = v1_trade(client, **payload)
    assert record.chg_type == expected
    assert (record.bull_price, record.bear_price, record.ref_price) == (10.45, 8.55, 9.5)


def test_trade_without_limit_prices_uses_the_last_ones_received(client):
    fresh = v1_trade(client, match="10.0,1,1,9.5,t")
    assert fresh.chg_type == 2 and fresh._ref_price is None  # nothing received yet: compared with 0.0
    assert v1_trade(client, match="0,1,1,9.5,t").chg_type == 3
    record = v1_trade(client, match="9.0,1,1,9.5,t", bullBearRefPx="10.45,8.55,9.5")
    for price, expected in (("9.0", 4), ("8.55", 5), ("10.45", 1), ("9.5", 3)):
        assert v1_trade(client, record, match=price + ",1,1,9.5,t").chg_type == expected
    assert (record._bull_price, record._bear_price, record._ref_price) == (10.45, 8.55, 9.5)


def test_trade_v1_without_any_price_fails_on_comparison(client):
    with pytest.raises(TypeError):
        v1_trade(client, raiseFallRemarks=0)
    assert v1_trade(client, raiseFallRemarks=128).chg_type == 1  # a limit code compares nothing


# Full quotes

def test_full_quote_v0_takes_time_from_time_only(client):
    record = D.All_Stock_v0()
    client._process_wick5_quote_stock_v0(record, "TWStock", "2330", dict(BOOK, **TRADE, time="20261211090203000111"))
    assert record.datetime == "20261211090203000" and record.close == 10.5 and record.bid_volumes[0] == 3
    record.simtrade = "kept"
    client._process_wick5_quote_stock_v0(record, "TWStock", "2330", {"match": "1,2,3,4"})
    assert record.simtrade == "kept" and record.close == 1.0 and record.datetime == "20261211090203000"


def test_full_quote_v1_change_type_only_with_a_match(client):
    record = D.All_Stock_v1()
    client._process_wick5_quote_stock_v1(record, "TWStock", "2330",
                                         {"bullBearRefPx": "11,9,10", "match": "10.5,1,1,10"})
    assert (record.chg_type, record.price_chg) == (2, 0.5)
    client._process_wick5_quote_stock_v1(record, "TWStock", "2330", {"bullBearRefPx": "12,8,10.5",
                                                                   "raiseFallRemarks": 128})
    assert (record.chg_type, record.price_chg, record.bull_price) == (2, 0.5, 12.0)
    client._process_wick5_quote_stock_v1(record, "TWStock", "2330", {"match": "8,1,1,10"})
    assert (record.chg_type, record.price_chg) == (5, -2.5)


# The index

def test_index_fields(client):
    record = D.Index_Stock_v0()
    client._process_wick5_index_stock_v0(record, "TWStock", "IX0001", {"data": "17123.5,120,345,987,0930"})
    assert (record.symbol, record.index_value, record.total_qty, record.total_count, record.total_amount,
            record.datetime) == ("IX0001", 17123.5, 120, 345, 987, "0930")
    named = D.Index_Stock_v0()
    with pytest.raises(AttributeError):
        client._process_wick5_index_stock_v0(named, "TWStock", "IX0001", {"index": "IX0043"})
    assert named.symbol == "IX0043"


# Handlers

def test_trade_handler_keeps_one_record_and_raises_the_event_once(client):
    owner = client._BasicQuote
    client._on_wick5_trade_stock_v0("qtTickv0", "TWStock", "2330", TRADE, time.perf_counter())
    client._on_wick5_trade_stock_v0("qtTickv0", "TWStock", "2330", dict(TRADE, match="11,1,2,3,t"),
                                    time.perf_counter() + 100)
    first, second = owner.got
    assert first is second and second.close == 11.0 and second.delay_time < 0
    assert owner.events == [("qtTickv0", "TWStock", "2330")] and list(owner.tick_v0_records) == ["2330"]


def test_order_book_handlers_use_their_own_caches(client):
    owner = client._BasicQuote
    for _ in range(2):
        client._on_wick5_orderbook_stock_v0("qtBidAskv0", "TWStock", "2330", BOOK, time.perf_counter())
        client._on_wick5_orderbook_stock_v1("qtBidAskv1", "TWStock", "2330", BOOK, time.perf_counter())
    assert len(owner.events) == 2 and owner.all_v0_records == {} and owner.all_v1_records == {}
    assert type(owner.bidask_v1_records["2330"]).__name__ == "BidAsk_Stock_v1"
    assert owner.got[-1].best_bid_price == 10.5 and owner.got[-1].bid_total_volume == 43


def test_full_quote_handlers_apply_elements_in_order(client):
    owner = client._BasicQuote
    client._on_wick5_quote_stock_v1("qtAllv1", "TWStock", "2330", [], time.perf_counter())
    client._on_wick5_quote_stock_v1("qtAllv1", "TWStock", "2330",
                                    [BOOK, dict(TRADE, bullBearRefPx="11,9,10"), {"match": "10.8,1,1,1"}],
                                    time.perf_counter())
    assert len(owner.got) == 2 and owner.got[1].close == 10.8 and owner.got[1].best_ask_price == 10.55
    assert owner.events == [("qtAllv1", "TWStock", "2330")]


def test_index_handler_makes_a_record_per_message(client):
    owner = client._BasicQuote
    for _ in range(2):
        client._on_wick5_index_stock_v0(object(), "TWStock", "IX0001", {"data": "1,2,3,4,5"}, time.perf_counter())
    assert owner.got[0] is not owner.got[1] and owner.events == [] and owner.tick_v0_records == {}


def test_a_failed_first_message_keeps_the_record_and_the_next_is_delivered(client):
    owner = client._BasicQuote
    with pytest.raises(ValueError):
        client._on_wick5_trade_stock_v0("qtTickv0", "TWStock", "2330", dict(TRADE, match="x,1,1,1,t"),
                                        time.perf_counter())
    client._on_wick5_trade_stock_v0("qtTickv0", "TWStock", "2330", TRADE, time.perf_counter())
    assert len(owner.got) == 1 and owner.got[0].close == 10.5 and len(owner.events) == 1


# Properties

prices = st.floats(min_value=0.01, max_value=1e6, allow_nan=False).map(lambda value: round(value, 2))
volumes = st.integers(min_value=0, max_value=10**9)


@settings(max_examples=150, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(bids=st.lists(st.tuples(prices, volumes), min_size=5, max_size=5),
       asks=st.lists(st.tuples(prices, volumes), min_size=5, max_size=5),
       match=st.tuples(prices, volumes, volumes, prices), high_low=st.tuples(prices, prices),
       remarks=st.integers(-300, 300), status=st.integers(-300, 300), stamp=st.text("0123456789", max_size=24),
       symbol=st.sampled_from(["2330", "2330.Odd", "0050"]), session=st.sampled_from(["-1", "0", "1"]))
def test_full_quote_written_in_the_wire_form_parses_back(client, bids, asks, match, high_low, remarks, status,
                                                         stamp, symbol, session):
    payload = {"symbol": symbol, "time": stamp, "tradingSession": session, "depthBuy": depth(bids),
               "depthSell": depth(asks), "match": ",".join(map(str, match)), "dayHighLow": "%s,%s" % high_low,
               "raiseFallRemarks": str(remarks), "statusRemarks": status}
    record = D.All_Stock_v0()
    client._process_wick5_quote_stock_v0(record, "TWStock", symbol, payload)
    assert record.bid_prices == [float(p) for p, _ in bids] and record.bid_volumes == [v for _, v in bids]
    assert record.ask_prices == [float(p) for p, _ in asks] and record.ask_volumes == [v for _, v in asks]
    assert (record.close, record.volume, record.total_volume, record.open) == (
        match[0], match[1], float(match[2]), match[3])
    assert (record.high, record.low) == high_low and record.datetime == stamp[:-3]
    assert record.odd_lot == symbol.endswith(".Odd")
    assert record.suspend == (1 if remarks >= 0 and remarks & 3 else 0)
    assert record.simtrade == ((status >> 7) & 1 if status >= 0 else 0)


KEYS = ["exchange", "symbol", "time", "tradingSession", "depthBuy", "depthSell", "match", "dayHighLow",
        "raiseFallRemarks", "statusRemarks", "bullBearRefPx", "index", "data"]
numbers_text = st.lists(st.sampled_from(["1", "-2", "3.5", "inf", "x", ""]), max_size=11).map(",".join)
json_values = st.one_of(st.none(), st.booleans(), st.integers(-2**70, 2**70), st.floats(), numbers_text,
                        st.text(max_size=8), st.lists(st.integers(), max_size=2),
                        st.dictionaries(st.just("a"), st.integers(), max_size=1))
HANDLERS = ["_on_wick5_trade_stock_v0", "_on_wick5_trade_stock_v1", "_on_wick5_orderbook_stock_v0",
            "_on_wick5_orderbook_stock_v1", "_on_wick5_quote_stock_v0", "_on_wick5_quote_stock_v1",
            "_on_wick5_index_stock_v0"]
EXPECTED = (ValueError, TypeError, IndexError, AttributeError, KeyError, OverflowError)


@settings(max_examples=200, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture, HealthCheck.too_slow])
@given(handler=st.sampled_from(HANDLERS), payload=st.dictionaries(st.sampled_from(KEYS), json_values))
def test_any_payload_is_delivered_or_fails_with_an_ordinary_error(client, handler, payload):
    data = [payload] if "_quote_" in handler else payload
    owner = client._BasicQuote
    before = len(owner.got)
    try:
        getattr(client, handler)("qt", "TWStock", "2330", data, time.perf_counter())
    except EXPECTED:
        return
    assert len(owner.got) == before + 1 and owner.got[-1].delay_time is not None
