"""US stock live quotes: the contract table and k-bars over REST, the payload parsers and handlers, the
subscriptions over the local websocket feed, and the quote object's forwarding to its two clients."""
import json
import math
import threading
import time

import pytest

from quote_session import QuoteSession, wait_until
from tvkmaxpy import quote
from tvkmaxpy.quote_data.basic_quote import PERMISSION_EXACT_PATHS, PERMISSION_WILDCARDS, BasicQuote
from tvkmaxpy.quote_data.quote_status import QuotationCode, QuoteEventCode
from tvkmaxpy.quote_data.quotedata import QuoteData

pytestmark = pytest.mark.timeout(60)

V = QuoteData.QuoteVersion
QT = QuoteData.QuoteType
MT = QuoteData.MarketType
TABLE_PATH = "/api/data/US-10015b"


def lines(caplog, level):
    return [r.getMessage() for r in caplog.records if r.levelname == level]


@pytest.fixture
def session(sim, monkeypatch):
    made = QuoteSession.for_simulator(sim)
    monkeypatch.setattr(quote, "WICK_URL", quote._WICKURL(made))
    yield made
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_WILDCARDS.clear()


@pytest.fixture
def us_quote(session):
    made = []

    def make(**options):
        quote_object = quote.USStockQuote(session, "api-1", **options)
        made.append(quote_object)
        return quote_object
    yield make
    for quote_object in made:
        quote_object.stop()


def sim_table(sim):
    return sim.quote_rest.contracts.table("US-10015b")


def serve_table(sim, table, status=200):
    scenario = sim.http.scenario("/quote/us" + TABLE_PATH)
    scenario.status = status
    scenario.body = json.dumps(table, ensure_ascii=False).encode("utf-8")


# The contract table

def test_contracts_are_read_from_the_service_once_and_wrapped_per_read(sim, us_quote):
    table = sim_table(sim)
    assert len(table["Title"]) == 21
    us = us_quote()
    assert sim.http.requests_to("/quote/us" + TABLE_PATH) == []  # nothing fetched at construction
    contracts = us.Contracts
    first = dict(zip(table["Title"], table["Data"][0]))
    record = contracts[first["股票代號"]]
    assert (record.symbol, record.name, record.name_tw, record.is_etf, record.industry_position_cn) == (
        first["股票代號"], first["股票名稱"], first["股票名稱(中文)"], first["是否為ETF"], first["產業地位(簡中)"])
    assert record.market_cap == float(first["市值(美元)"]) and type(record.employees) is int
    assert len(list(contracts.keys())) == len({row[0] for row in table["Data"]})
    assert us.Contracts is not contracts and us._USStockQuote__Contracts is contracts._dict
    assert len(sim.http.requests_to("/quote/us" + TABLE_PATH)) == 1
    with pytest.raises(KeyError):
        contracts["NOSUCH"]
    with pytest.raises(AttributeError):
        us.Contracts = {}


def table_with(sim, changes=(), rows=1, drop=None):
    """The simulator's table cut to `rows` rows, cells changed by (row, column, value), a column dropped."""
    table = sim_table(sim)
    title = list(table["Title"])
    data = [list(row) for row in table["Data"][:rows]]
    for row, column, value in changes:
        data[row][title.index(column)] = value
    if drop is not None:
        index = title.index(drop)
        title.pop(index)
        data = [row[:index] + row[index + 1:] for row in data]
    return {"Title": title, "Data": data}


@pytest.mark.parametrize("cell, market_cap", [("NA", 0.0), ("", 0.0), (None, 0.0), ("12.5", 12.5), (7, 7.0)])
def test_a_missing_numeric_cell_reads_as_zero_and_text_is_converted(sim, us_quote, cell, market_cap):
    serve_table(sim, table_with(sim, [(0, "市值(美元)", cell), (0, "員工人數", 120.0)]))
    (record,) = us_quote().Contracts.values()
    assert record.market_cap == market_cap and record.employees == 120 and type(record.employees) is int


def test_a_none_among_numbers_reads_as_zero_and_keeps_the_rest_of_the_table(sim, us_quote):
    serve_table(sim, table_with(sim, [(1, "員工人數", None), (0, "市值(美元)", None)], rows=3))
    records = list(us_quote().Contracts.values())
    assert len(records) == 3 and records[1].employees == 0 and records[0].market_cap == 0.0
    assert type(records[0].employees) is int and records[2].employees > 0


def test_nan_market_cap_is_kept(sim, us_quote):
    serve_table(sim, {"Title": ["x"], "Data": []})  # replaced below; the scenario must hold valid JSON
    table = table_with(sim, [(0, "市值(美元)", "NaN")])
    serve_table(sim, table)
    (record,) = us_quote().Contracts.values()
    assert math.isnan(record.market_cap)


def test_duplicate_codes_keep_the_later_row(sim, us_quote):
    table = table_with(sim, rows=2)
    table["Data"][1][0] = table["Data"][0][0]
    serve_table(sim, table)
    contracts = us_quote().Contracts
    assert list(contracts.keys()) == [table["Data"][0][0]]
    assert contracts[table["Data"][0][0]].name == table["Data"][1][1]


@pytest.mark.parametrize("build, kept", [
    (lambda sim: table_with(sim, [(1, "員工人數", "12.5")], rows=3), 1),
    (lambda sim: table_with(sim, rows=2, drop="產業地位"), 0),
    (lambda sim: {"Title": ["股票代號"]}, 0),
])
def test_contracts_parse_error_logged(sim, us_quote, quote_log, build, kept):
    table = build(sim)
    serve_table(sim, table)
    contracts = us_quote().Contracts
    assert len(list(contracts.keys())) == kept
    (error,) = lines(quote_log, "ERROR")
    assert error.startswith("StatusCode: %s, Detail: " % QuotationCode.QUOTE_STATICDATA_PRODUCT_FILE_PARSE_ERROR.value)
    assert "US-10015b" in error


def test_a_failed_table_request_gives_an_empty_table_that_is_kept(sim, us_quote, quote_log):
    serve_table(sim, {}, status=500)
    us = us_quote()
    assert list(us.Contracts.keys()) == [] and list(us.Contracts.keys()) == []
    assert len(sim.http.requests_to("/quote/us" + TABLE_PATH)) == 1
    assert lines(quote_log, "ERROR") == [] and len(lines(quote_log, "WARNING")) == 1


def test_the_table_request_checks_certificates(sim, us_quote, monkeypatch, quote_log):
    monkeypatch.setenv("TVK_CA_BUNDLE", "")  # the system store does not know the simulator's CA
    monkeypatch.setenv("TVK_TLS_VERIFY", "1")
    assert list(us_quote().Contracts.keys()) == []
    assert any("CERTIFICATE" in line.upper() or "SSL" in line.upper() for line in lines(quote_log, "WARNING"))


# The k-bar handler

class Owner(BasicQuote):
    """A quote object stand-in that records events and deliveries."""

    def __init__(self):
        super().__init__(api_id="api-1")
        self._market = MT.USStock
        self.seen = []
        self.set_on_event_callback(lambda code, info: self.seen.append(("event", code, info.get("symbol"))))
        for slot in ("_on_cb_Tick_v0", "_on_cb_Tick_v1", "_on_cb_BidAsk_v0", "_on_cb_All_v0", "_on_cb_All_v1",
                     "_on_cb_KBar_v0"):
            setattr(self, slot, (lambda name: lambda record: self.seen.append((name, record)))(slot))

    def deliveries(self):
        return [entry for entry in self.seen if entry[0] != "event"]


def static_client(owner=None):
    return quote.USStockStaticDataClient(MT.USStock, owner or Owner(), None, "https://127.0.0.1:9", "/k/", "/t/")


KBAR = {"symbol": "AAPL", "open": "1.5", "high": 2, "low": 1, "close": 1.75, "volume": 150.0, "avgPrice": "1.6",
        "date": "20261211", "hhmm": "0931"}


@pytest.mark.parametrize("change, expected", [
    ({}, {"symbol": "AAPL", "open": 1.5, "high": 2.0, "volume": 150, "average": 1.6, "datetime": "202612110931",
          "timeframe": 1}),
    ({"symbol": None, "open": None}, TypeError),
    ({"open": "x"}, ValueError),
    ({"date": None}, KeyError),
])
def test_kbar_handler_fills_a_fresh_record(change, expected):
    owner = Owner()
    data = {key: value for key, value in dict(KBAR, **change).items() if value is not None or key == "open"}
    if isinstance(expected, type):
        with pytest.raises(expected):
            static_client(owner)._on_wick5_kbar_USStk_v0("AAPL", 1, data)
        assert owner.deliveries() == []
        return
    static_client(owner)._on_wick5_kbar_USStk_v0("AAPL", 1, data)
    (name, record), = owner.deliveries()
    assert name == "_on_cb_KBar_v0" and type(record).__name__ == "KBar_USStock_v0"
    for key, value in expected.items():
        assert getattr(record, key) == value


def test_kbar_handler_defaults_for_missing_keys():
    owner = Owner()
    static_client(owner)._on_wick5_kbar_USStk_v0("MSFT", 1, {"date": "d", "hhmm": "t"})
    (_, record), = owner.deliveries()
    assert (record.symbol, record.open, record.close, record.volume, record.average, record.datetime) == (
        "MSFT", 0.0, 0.0, 0, 0.0, "dt")
    with pytest.raises(KeyError):
        static_client(owner)._on_wick5_kbar_USStk_v0("MSFT", 1, {"date": "d"})


# The payload parsers

def market_client(owner=None):
    return quote.USStockMarketDataClient(owner or Owner(), "wss://127.0.0.1:9/ws/us", None, "api-1")


TRADE = {"symbol": "AAPL", "open": 1, "high": "2.5", "low": 0.5, "close": 2, "size": 100, "volume": "900",
         "timestamp": "093000123", "netChange": 0.25, "percentChange": "1.5"}
BOOK = {"symbol": "AAPL", "bidPrice": "10.5", "bidSize": 300.9, "askPrice": 10.75, "askSize": "300",
        "timestamp": "abc"}


@pytest.mark.parametrize("parser, record_class, data, expected", [
    ("_process_wick5_trade_USStk_v0", "Tick_USStock_v0", TRADE,
     dict(symbol="AAPL", open=1.0, high=2.5, low=0.5, close=2.0, volume=100, total_volume=900, datetime="093000",
          price_chg=None)),
    ("_process_wick5_trade_USStk_v1", "Tick_USStock_v1", TRADE, dict(close=2.0, price_chg=0.25, pct_chg=1.5)),
    ("_process_wick5_trade_USStk_v1", "Tick_USStock_v1", {"close": 3, "timestamp": "1234"},
     dict(symbol=None, open=0.0, high=0.0, volume=0, total_volume=0, close=3.0, datetime="1", price_chg=0.0,
          pct_chg=0.0)),
    ("_process_wick5_orderbook_USStk_v0", "BidAsk_USStock_v0", BOOK,
     dict(symbol="AAPL", best_bid_price=10.5, best_bid_volume=300, best_ask_price=10.75, best_ask_volume=300,
          datetime="")),
    ("_process_wick5_quote_USStk_v0", "All_USStock_v0", {"bidPrice": "9"},
     dict(best_bid_price=9.0, symbol="OLD", close=1.0, best_ask_price=8.0, datetime="old")),
    ("_process_wick5_quote_USStk_v0", "All_USStock_v0", {**TRADE, **BOOK, "symbol": None},
     dict(symbol=None, best_bid_volume=300, volume=100, total_volume=900, datetime="", price_chg=None)),
    ("_process_wick5_quote_USStk_v1", "All_USStock_v1", {"close": 4},
     dict(close=4.0, price_chg=-1.0, pct_chg=-2.0)),
    ("_process_wick5_quote_USStk_v1", "All_USStock_v1", {"netChange": "0.5", "percentChange": 1},
     dict(close=1.0, price_chg=0.5, pct_chg=1.0)),
])
def test_parsers_fill_the_record(parser, record_class, data, expected):
    record = getattr(QuoteData, record_class)()
    for name, value in dict(symbol="OLD", close=1.0, best_ask_price=8.0, datetime="old", price_chg=-1.0,
                            pct_chg=-2.0, open=7.0, exchange="X").items():
        setattr(record, name, value)
    if record_class.startswith(("Tick", "BidAsk")) or record_class == "All_USStock_v0":
        record.price_chg = None
    assert getattr(market_client(), parser)(record, "NASDAQ", "aapl", data) is None
    for name, value in expected.items():
        assert getattr(record, name) == value, name
    assert record.exchange == "X"


@pytest.mark.parametrize("parser, data, error, set_before", [
    ("_process_wick5_orderbook_USStk_v0", {k: v for k, v in BOOK.items() if k != "timestamp"}, TypeError,
     dict(best_bid_price=10.5, best_ask_volume=300)),
    ("_process_wick5_trade_USStk_v0", {"open": 1, "size": None, "timestamp": "123456"}, TypeError, dict(open=1.0)),
    ("_process_wick5_orderbook_USStk_v0", dict(BOOK, bidSize="300.5"), ValueError, dict(best_bid_price=10.5)),
    ("_process_wick5_quote_USStk_v0", {"bidPrice": "x"}, ValueError, {}),
    ("_process_wick5_quote_USStk_v0", {"timestamp": 5}, TypeError, {}),
])
def test_parser_failures_keep_what_was_set_before(parser, data, error, set_before):
    record = QuoteData.All_USStock_v0()
    with pytest.raises(error):
        getattr(market_client(), parser)(record, "", "AAPL", data)
    for name, value in set_before.items():
        assert getattr(record, name) == value
    assert record.datetime is None


# The message handlers

HANDLERS = [
    ("_on_wick5_trade_USStk_v0", "tick_v0_records", "Tick_USStock_v0", "_on_cb_Tick_v0", TRADE),
    ("_on_wick5_trade_USStk_v1", "tick_v1_records", "Tick_USStock_v1", "_on_cb_Tick_v1", TRADE),
    ("_on_wick5_orderbook_USStk_v0", "bidask_v0_records", "BidAsk_USStock_v0", "_on_cb_BidAsk_v0", BOOK),
    ("_on_wick5_quote_USStk_v0", "all_v0_records", "All_USStock_v0", "_on_cb_All_v0", [BOOK, TRADE]),
    ("_on_wick5_quote_USStk_v1", "all_v1_records", "All_USStock_v1", "_on_cb_All_v1", [BOOK, TRADE]),
]


@pytest.mark.parametrize("handler, records, record_class, slot, data", HANDLERS)
def test_handlers_keep_one_record_and_confirm_the_first_message(handler, records, record_class, slot, data):
    owner = Owner()
    client = market_client(owner)
    received = time.perf_counter()
    getattr(client, handler)("key", "US", "AAPL", data, received)
    record = getattr(owner, records)["AAPL"]
    assert type(record) is getattr(QuoteData, record_class) and record.symbol == "AAPL"
    assert 0 <= record.delay_time < 5
    getattr(client, handler)("key", "US", "AAPL", data, received)
    assert [entry[0] for entry in owner.seen] == ["event", slot, slot]
    assert owner.seen[0][1] is QuoteEventCode.SUBSCRIBED
    assert owner.seen[1][1]._record is owner.seen[2][1]._record is record
    assert type(owner.seen[1][1]).__name__ == record_class


def test_trade_v1_derives_the_reference_and_a_full_quote_applies_its_items_in_order():
    owner = Owner()
    client = market_client(owner)
    client._on_wick5_trade_USStk_v1("k", "US", "AAPL", TRADE, time.perf_counter())
    assert owner.tick_v1_records["AAPL"].ref_price == 1.75
    client._on_wick5_trade_USStk_v0("k", "US", "AAPL", TRADE, time.perf_counter())
    assert not hasattr(owner.tick_v0_records["AAPL"], "ref_price")
    client._on_wick5_quote_USStk_v0("k", "US", "AAPL", [{"close": 1}, {"close": 2, "bidPrice": 3}],
                                    time.perf_counter())
    record = owner.all_v0_records["AAPL"]
    assert (record.close, record.best_bid_price) == (2.0, 3.0)
    client._on_wick5_quote_USStk_v0("k", "US", "AAPL", [], time.perf_counter())
    assert [entry[0] for entry in owner.seen].count("_on_cb_All_v0") == 2


def test_a_full_quote_that_cannot_be_iterated_delivers_nothing():
    owner = Owner()
    with pytest.raises(TypeError):
        market_client(owner)._on_wick5_quote_USStk_v1("k", "US", "AAPL", 5, time.perf_counter())
    assert owner.all_v1_records["AAPL"].delay_time is not None and owner.deliveries() == []


# Subscriptions over the websocket

@pytest.fixture
def permitted(session):
    assert quote.fetch_permissions("Websocket", session) is None
    assert PERMISSION_WILDCARDS


def topic_subscribed(sim, topic, count=1):
    wait_until(lambda: sim.quote_feed.subscriber_count(topic) == count)


def test_subscriptions_reach_the_feed_and_messages_reach_the_callbacks(sim, us_quote, permitted):
    us = us_quote()
    seen = []
    us.set_on_tick_callback(lambda tick: seen.append(("tick", tick.close, tick.price_chg)), V.v1)
    us.set_on_bidask_callback(lambda book: seen.append(("book", book.best_bid_price)))
    us.set_on_all_callback(lambda full: seen.append(("all", full.close, full.best_ask_volume)), V.v1)
    assert us.subscribe_tick("AAPL", V.v1) is None
    us.subscribe_bidask("AAPL")
    us.subscribe_all("AAPL", V.v1)
    for topic in ("/topic/snapshot.AAPL", "/topic/rthQuote.AAPL", "/topic/quote.AAPL"):
        topic_subscribed(sim, topic)
    assert sorted(us.get_subscriptions()) == ["qtAllv1.USStock.AAPL", "qtBidAskv0.USStock.AAPL",
                                              "qtTickv1.USStock.AAPL"]
    sim.quote_feed.publish("/topic/snapshot.AAPL", b"{not json")
    sim.quote_feed.publish("/topic/snapshot.AAPL", {"symbol": "AAPL", "close": "x", "timestamp": "1"})
    sim.quote_feed.publish("/topic/snapshot.AAPL", TRADE)
    sim.quote_feed.publish("/topic/rthQuote.AAPL", BOOK)
    sim.quote_feed.publish("/topic/quote.AAPL", [{"close": 3}, {"askSize": 7}])
    wait_until(lambda: len(seen) == 3)
    assert sorted(seen, key=str) == [("all", 3.0, 7), ("book", 10.5), ("tick", 2.0, 0.25)]
    us.unsubscribe_tick("AAPL", V.v1)
    topic_subscribed(sim, "/topic/snapshot.AAPL", 0)
    assert us.unsubscribe_tick("AAPL", V.v1) is None  # an id no longer held is dropped silently


def test_symbol_case_gives_two_ids_on_one_topic(sim, us_quote, permitted):
    us = us_quote()
    us.subscribe_tick("aapl")
    us.subscribe_tick("AAPL")
    topic_subscribed(sim, "/topic/snapshot.AAPL", 2)
    us.unsubscribe_tick("AAPL")
    assert us.get_subscriptions() == ["qtTickv0.USStock.aapl"]


def test_a_symbol_with_frame_characters_stays_inside_its_header(sim, us_quote, permitted):
    us = us_quote()
    us.subscribe_tick("AAPL\nx:y")
    wait_until(lambda: sim.quote_feed.frames("SUBSCRIBE"))
    (frame,) = sim.quote_feed.frames("SUBSCRIBE")
    assert frame.headers["destination"] == "/topic/snapshot.AAPL\nX:Y"
    assert frame.headers["id"] == "qtTickv0.USStock.AAPL\nx:y" and "x" not in frame.headers


def test_a_refused_symbol_gives_one_warning_and_no_event(sim, us_quote, session, quote_log):
    PERMISSION_EXACT_PATHS.add("/topic/snapshot.AAPL")
    us = us_quote()
    events = []
    us.set_on_event_callback(lambda code, info: events.append((code, info)))
    us.subscribe_tick("MSFT")
    assert us.get_subscriptions() == []
    (warning,) = lines(quote_log, "WARNING")
    assert warning == ("StatusCode: %s, Detail: Subscription rejected: symbol=MSFT is not allowed under "
                       "subscription rules for USStock" % QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED.value)
    assert lines(quote_log, "INFO") == [] and events == []


@pytest.mark.parametrize("held, subscribed", [(9, True), (10, False)])
def test_the_topic_limit(us_quote, permitted, monkeypatch, held, subscribed):
    us = us_quote()
    events = []
    us.set_on_event_callback(lambda code, info: events.append((code, info)))
    client = us._marketdata_client
    monkeypatch.setattr(client, "get_subscriptions_count", lambda: held)
    monkeypatch.setattr(client, "_subscribe_websocket", lambda destination, sub_id: events.append(destination))
    us.subscribe_all("MSFT")
    if subscribed:
        assert events == ["/topic/quote.MSFT"]
        return
    (code, info), = events
    assert code is QuoteEventCode.SUBSCRIBE_FAIL
    assert (info["current"], info["max"], info["market"], info["sub_id"], info["symbol"], info["quote_type"]) == (
        10, 10, "USStock", "qtAllv0.USStock.MSFT", "MSFT", "qtAll")


def test_event_callback_resubscribes(sim, us_quote, permitted, monkeypatch):
    monkeypatch.setattr(quote, "SUBSCRIPTION_TOPIC_MAX_COUNT", 1)
    us = us_quote()
    us.subscribe_tick("AAPL")

    def on_event(code, info):
        if code is QuoteEventCode.SUBSCRIBE_FAIL:
            us.unsubscribe_tick("AAPL")
            us.subscribe_tick("MSFT")

    us.set_on_event_callback(on_event)
    worker = threading.Thread(target=us.subscribe_tick, args=("TSLA",), daemon=True)
    worker.start()
    worker.join(5)
    assert not worker.is_alive()
    assert us.get_subscriptions() == ["qtTickv0.USStock.MSFT"]


# The quote object forwards to its clients

class Spy:
    def __init__(self):
        self.calls = []

    def __getattr__(self, name):
        return lambda *args: self.calls.append((name,) + args) or ["result"]


@pytest.mark.parametrize("method, args, client, call", [
    ("subscribe_tick", ("AAPL",), "market", ("_subscribe", QT.qtTick, "AAPL", 0, V.v0)),
    ("subscribe_bidask", ("AAPL", V.v1), "market", ("_subscribe", QT.qtBidAsk, "AAPL", 0, V.v1)),
    ("subscribe_all", ("aapl",), "market", ("_subscribe", QT.qtAll, "aapl", 0, V.v0)),
    ("unsubscribe_tick", ("AAPL", V.v1), "market", ("_unsubscribe", QT.qtTick, "AAPL", 0, V.v1)),
    ("unsubscribe_bidask", ("AAPL",), "market", ("_unsubscribe", QT.qtBidAsk, "AAPL", 0, V.v0)),
    ("unsubscribe_all", ("AAPL",), "market", ("_unsubscribe", QT.qtAll, "AAPL", 0, V.v0)),
    ("subscribe_kbar", ("AAPL", 1), "static", ("_subscribe_kbar", MT.USStock, "AAPL", 1)),
    ("unsubscribe_kbar", ("AAPL", 5, V.v1), "static", ("_unsubscribe_kbar", MT.USStock, "AAPL", 5)),
])
def test_subscription_methods_make_one_call_and_return_none(us_quote, method, args, client, call):
    us = us_quote()
    spies = {"market": Spy(), "static": Spy()}
    us._marketdata_client, us._static_data_client = spies["market"], spies["static"]
    assert getattr(us, method)(*args) is None
    assert spies[client].calls == [call] and spies["static" if client == "market" else "market"].calls == []


@pytest.mark.parametrize("method, args, name", [
    ("subscribe_tick", (b"AAPL",), "symbol"), ("subscribe_kbar", ("AAPL", True), "minute"),
    ("recover_kbar", ("AAPL", 1, 0, "1"), "start_time"), ("recover_tick", ("AAPL", "1", None), "end_time"),
])
def test_type_checks_come_before_any_call(us_quote, method, args, name):
    us = us_quote()
    us._marketdata_client = us._static_data_client = Spy()
    with pytest.raises(TypeError, match="Argument '%s'" % name):
        getattr(us, method)(*args)
    assert us._static_data_client.calls == []


@pytest.mark.parametrize("listed, expected", [([{"t": 1}], [{"t": 1}]), ([], None), (None, None)])
def test_recovery_returns_the_days_list_or_none(us_quote, listed, expected):
    us = us_quote()
    calls = []
    static = us._static_data_client
    static.get_day_tick_list = lambda symbol: calls.append(symbol) or listed
    static.get_day_kbar_list = lambda symbol, minute: calls.append((symbol, minute)) or listed
    assert us.recover_tick("AAPL", "09:30", "10:00") == expected
    assert us.recover_kbar("AAPL", "anything", "09:30", "10:00") == expected
    assert calls == ["AAPL", ("AAPL", "anything")]


def test_version_maps_and_construction(us_quote):
    us = us_quote()
    assert us._BasicQuote__cb_bidask_version_map == {V.v0: (QuoteData.BidAsk_USStock_v0, "_on_cb_BidAsk_v0")}
    assert us._BasicQuote__cb_all_version_map[V.v1] == (QuoteData.All_USStock_v1, "_on_cb_All_v1")
    assert us._BasicQuote__cb_kbar_version_map == {V.v0: (QuoteData.KBar_USStock_v0, "_on_cb_KBar_v0")}
    with pytest.raises(ValueError):
        us.set_on_bidask_callback(print, V.v1)
    with pytest.raises(ValueError):
        us.subscribe_tick("  ")
    with pytest.raises(TypeError, match="Argument 'api_id'"):
        quote.USStockQuote(None, None)


def test_recovery_and_kbars_from_the_services_day(sim, us_quote):
    us = us_quote()
    symbol = sim_table(sim)["Data"][0][0]
    ticks = us.recover_tick(symbol, "09:30", "16:00")
    bars = us.recover_kbar(symbol, 1, "09:30", "16:00")
    assert ticks and bars and bars[0]["hhmm"] >= "0931" and bars[-1]["hhmm"] <= "1600"
    assert us.recover_tick("NOSUCH", "", "") is None and us.recover_kbar(symbol, 5, "", "") is None
    seen = []
    us.set_on_kbar_callback(seen.append)
    us._static_data_client._on_wick5_kbar_USStk_v0(symbol, 1, bars[0])
    (kbar,) = seen
    assert (kbar.symbol, kbar.timeframe, kbar.close, kbar.volume, kbar.datetime) == (
        symbol, 1, float(bars[0]["close"]), int(bars[0]["volume"]), bars[0]["date"] + bars[0]["hhmm"])


# Generated quotes of the feed

class Snapshots(BasicQuote):
    """A quote object stand-in whose callback slots keep (slot, snapshot of the view)."""

    _market = MT.USStock

    def __init__(self):
        super().__init__(api_id="api-1")
        self.got = []
        for slot in ("_on_cb_Tick_v0", "_on_cb_Tick_v1", "_on_cb_BidAsk_v0", "_on_cb_All_v0", "_on_cb_All_v1"):
            setattr(self, slot, (lambda name: lambda view: self.got.append((name, view.to_dict())))(slot))


def test_generated_quotes_reach_the_market_data_client(sim, session, permitted):
    client = quote.USStockMarketDataClient(Snapshots(), session.get_url("us_stock_ws"), session, "api-1")
    try:
        code = sim_table(sim)["Data"][2][0]
        for quote_type, version in ((QT.qtTick, V.v1), (QT.qtBidAsk, V.v0), (QT.qtAll, V.v1)):
            client._subscribe(quote_type, code, 0, version)
        for family in ("snapshot", "rthQuote", "quote"):
            topic_subscribed(sim, "/topic/%s.%s" % (family, code))
        client._subscribe(QT.qtTick, "NOSUCH", 0, V.v0)  # a symbol the market does not trade
        topic_subscribed(sim, "/topic/snapshot.NOSUCH")
        assert [sim.quote_feed.stream_round() for _ in range(3)] == [3, 3, 3]
        wait_until(lambda: len(client._BasicQuote.got) == 9)
        got = {}
        for slot, record in client._BasicQuote.got:
            got.setdefault(slot, []).append(record)
        assert sorted(got) == ["_on_cb_All_v1", "_on_cb_BidAsk_v0", "_on_cb_Tick_v1"]
        for trade in got["_on_cb_Tick_v1"] + got["_on_cb_All_v1"]:
            assert trade["symbol"] == code and trade["low"] <= trade["close"] <= trade["high"]
            assert 0 < trade["volume"] <= trade["total_volume"] and type(trade["total_volume"]) is int
            reference = trade["close"] - trade["price_chg"]
            assert trade["pct_chg"] == pytest.approx(trade["price_chg"] / reference * 100, abs=1e-3)
            assert len(trade["datetime"]) == 17 and trade["datetime"][:8] == sim.quote_rest.contracts.day
        for book in got["_on_cb_BidAsk_v0"] + got["_on_cb_All_v1"]:
            assert 0 < book["best_bid_price"] < book["best_ask_price"] and book["best_ask_volume"] > 0
        totals = [trade["total_volume"] for trade in got["_on_cb_Tick_v1"]]
        assert totals == sorted(totals) and len(set(totals)) == 3
        assert client.transport_stats()["failed"] == 0
    finally:
        client.stop()


def test_end_to_end_through_the_entry_object(sim, monkeypatch):
    """KestoQuoteAPI -> USQuote.subscribe_all(symbol, v1) and subscribe_kbar(symbol, 1) reach the callbacks."""
    monkeypatch.setattr(quote, "WICK_URL", None)
    symbol = sim.market.us_stocks[0].code
    api = quote.KestoQuoteAPI(QuoteSession.for_simulator(sim), need_record_log=False)
    try:
        us = api.USQuote
        got = []
        us.set_on_all_callback(lambda full: got.append(("all", full.symbol, full.close, full.best_ask_volume)), V.v1)
        us.set_on_kbar_callback(lambda bar: got.append(("kbar", bar.symbol, bar.timeframe)))
        us.subscribe_all(symbol, V.v1)
        us.subscribe_kbar(symbol, 1)
        topic_subscribed(sim, "/topic/quote." + symbol)
        sim.quote_feed.publish("/topic/quote." + symbol, [{"symbol": symbol, "close": 3}, {"askSize": 7}])
        wait_until(lambda: {item[0] for item in got} == {"all", "kbar"})
        assert ("all", symbol, 3.0, 7) in got and ("kbar", symbol, 1) in got
        assert api.get_subscriptions() == ["qtAllv1.USStock." + symbol, "qtKBar.USStock.%s.1" % symbol]
    finally:
        api.stop()
    wait_until(lambda: sim.quote_feed.connection_count() == 0)
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_WILDCARDS.clear()
