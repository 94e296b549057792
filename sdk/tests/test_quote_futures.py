"""Taiwan futures quotes: payload parsers, message handlers, subscriptions against the local feed,
the contract table "E4-13028b", the k-bar handler and the quote object's forwarding."""
import math
import queue
import threading
import time

import pytest
from load_rule import scaled

from quote_session import QuoteSession, wait_until
from tvkmaxpy import quote
from tvkmaxpy.quote_data import basic_quote
from tvkmaxpy.quote_data.basic_quote import BasicQuote
from tvkmaxpy.quote_data.quote_status import QuotationCode, QuotationError, QuoteEventCode
from tvkmaxpy.quote_data.quotedata import QuoteData

pytestmark = pytest.mark.timeout(60)

MT, QT, V = QuoteData.MarketType, QuoteData.QuoteType, QuoteData.QuoteVersion
BUY = "101.5,3,101,12,100.5,7,100,1,99.5,20"
SELL = "102,4,102.5,5,103,6,103.5,7,104,8"


class Owner(BasicQuote):
    _market = MT.TWFuture


def make_client(owner=None):
    return quote.TWFutureMarketDataClient(owner or Owner(), "wss://127.0.0.1:9/ws/fut", None, "api-1")


@pytest.fixture
def client():
    made = make_client()
    yield made
    made.stop()


def book(**fields):
    payload = {"exchange": "TAIFEX", "symbol": "TXFA4", "time": "093001123456", "depthBuy": BUY, "depthSell": SELL}
    payload.update(fields)
    return {key: value for key, value in payload.items() if value is not ...}


# Payload parsers

@pytest.mark.parametrize("depth, prices, volumes, failure", [
    (BUY, [101.5, 101.0, 100.5, 100.0, 99.5], [3, 12, 7, 1, 20], None),
    (BUY + ",98,9", [101.5, 101.0, 100.5, 100.0, 99.5], [3, 12, 7, 1, 20], None),
    (BUY.rsplit(",", 1)[0], [101.5, 101.0, 100.5, 100.0, 99.5], "kept", IndexError),
    ("101.5,3,-,12,100.5,7,100,1,99.5,20", "kept", "kept", ValueError),
])
def test_order_book_depth(client, depth, prices, volumes, failure):
    record = QuoteData.BidAsk_Future_v0()
    record.bid_volumes = record.ask_prices = record.ask_volumes = "kept"
    record.bid_prices = "kept"
    if failure:
        with pytest.raises(failure):
            client._process_wick5_orderbook_future_v0(record, "TWFuture", "TXF", book(depthBuy=depth))
        assert (record.ask_prices, record.ask_volumes) == ("kept", "kept")
    else:
        client._process_wick5_orderbook_future_v0(record, "TWFuture", "TXF", book(depthBuy=depth))
        assert record.ask_prices == [102.0, 102.5, 103.0, 103.5, 104.0] and record.ask_volumes == [4, 5, 6, 7, 8]
    assert (record.bid_prices, record.bid_volumes) == (prices, volumes)


def test_order_book_v0_and_v1_fill_alike_and_missing_keys_fail_in_order(client):
    first, second = QuoteData.BidAsk_Future_v0(), QuoteData.BidAsk_Future_v1()
    client._process_wick5_orderbook_future_v0(first, "TWFuture", "TXF", book())
    client._process_wick5_orderbook_future_v1(second, "TWFuture", "TXF", book())
    assert first.to_dict() == {k: v for k, v in second.to_dict().items() if k in first._FIELDS}
    assert first.datetime == "093001123"
    record = QuoteData.BidAsk_Future_v0()
    with pytest.raises(TypeError):
        client._process_wick5_orderbook_future_v0(record, "TWFuture", "TXF", book(time=...))
    assert (record.exchange, record.symbol, record.datetime) == ("TAIFEX", "TXFA4", None)
    with pytest.raises(AttributeError):  # both sides are split before the first list is stored
        client._process_wick5_orderbook_future_v0(record, "TWFuture", "TXF", book(depthSell=..., time="abc"))
    assert record.datetime == "" and record.bid_prices is None


@pytest.mark.parametrize("messages, exchange", [
    ([{}], "TWFuture"),
    ([{"exchange": None}], "TWFuture"),
    ([{}, {"exchange": "TAIFEX"}], "TAIFEX"),
    ([{"exchange": "TAIFEX"}, {}], "TAIFEX"),
    ([{"exchange": ""}], ""),
])
def test_exchange_rules(client, messages, exchange):
    record = QuoteData.Tick_Future_v0()
    for message in messages:
        client._process_wick5_trade_future_v0(record, "TWFuture", "TXF", message)
    assert record.exchange == exchange and record.symbol is None  # never taken from the subscription


def test_trade_fields_keep_what_an_absent_key_fed(client):
    record = QuoteData.Tick_Future_v1()
    client._process_wick5_trade_future_v1(record, "TWFuture", "TXF", {
        "symbol": "TXF", "match": "17000,2,300,16950,09:00:01.123456", "dayHighLow": "17010,16900",
        "bullBearRefPx": "18700,15300,17000"})
    assert (record.close, record.volume, record.total_volume, record.open, record.datetime) == (
        17000.0, 2, 300, 16950.0, "09:00:01.123456")
    assert type(record.total_volume) is int   # as docs/sdk.md says (Taiwan stock records carry a float)
    assert (record.high, record.low) == (17010.0, 16900.0)
    assert (record.bull_price, record.bear_price, record.ref_price) == (18700.0, 15300.0, 17000.0)
    client._process_wick5_trade_future_v1(record, "TWFuture", "TXF", {"symbol": "TXF"})
    assert (record.close, record.datetime, record.high, record.ref_price) == (17000.0, "09:00:01.123456",
                                                                              17010.0, 17000.0)
    with pytest.raises(IndexError):  # all three converted before any is stored
        client._process_wick5_trade_future_v1(record, "TWFuture", "TXF", {"bullBearRefPx": "1,2"})
    assert (record.bull_price, record.bear_price) == (18700.0, 15300.0)
    with pytest.raises(ValueError):
        client._process_wick5_trade_future_v0(record, "TWFuture", "TXF", {"match": "12,12.0,3,1,t"})
    assert record.close == 12.0 and record.volume == 2


def test_full_quote_elements_apply_in_order_and_match_never_sets_the_time(client):
    record = QuoteData.All_Future_v1()
    first = book(match="17000,2,300,16950,ignored", dayHighLow="17010,16900", bullBearRefPx="18700,15300,17000")
    second = book(time="093002000000", match="17001,1,301,16950")
    for element in (first, second):
        client._process_wick5_quote_future_v1(record, "TWFuture", "TXF", element)
    assert (record.datetime, record.close, record.total_volume, record.high, record.ref_price) == (
        "093002000", 17001.0, 301, 17010.0, 17000.0)
    assert record.bid_prices[0] == 101.5 and record.ask_volumes[-1] == 8


# Message handlers

@pytest.mark.parametrize("handler, message, fields", [
    ("_on_wick5_trade_future_v1",
     {"symbol": "TXF", "match": "17170,2,300,16950,090001", "bullBearRefPx": "18700,15300,17000"},
     {"price_chg": 170.0, "pct_chg": 1.0}),
    ("_on_wick5_trade_future_v1", {"symbol": "TXF", "match": "17170,2,300,16950,090001"},
     {"price_chg": None, "pct_chg": None}),                      # no reference price yet
    ("_on_wick5_trade_future_v1",
     {"symbol": "TXF", "match": "5,2,300,5,090001", "bullBearRefPx": "0,0,0"},
     {"price_chg": 5.0, "pct_chg": None}),                       # a zero reference gives no percentage
    ("_on_wick5_quote_future_v1",
     [book(match="16830,1,301,16950", bullBearRefPx="18700,15300,17000")],
     {"price_chg": -170.0, "pct_chg": -1.0, "best_bid_price": 101.5, "ask_total_volume": 30}),
    ("_on_wick5_orderbook_future_v1", book(), {"best_ask_price": 102.0, "bid_total_volume": 43}),
])
def test_v1_records_carry_the_figures_computed_from_the_message(client, handler, message, fields):
    seen = []
    owner = client._BasicQuote
    owner._on_cb_Tick_v1 = owner._on_cb_All_v1 = owner._on_cb_BidAsk_v1 = lambda record: seen.append(
        {name: getattr(record, name) for name in fields})
    getattr(client, handler)("", "TWFuture", "TXF", message, time.perf_counter())
    [got] = seen
    assert got == pytest.approx(fields) if None not in fields.values() else got == fields

def test_handlers_keep_one_record_per_symbol_and_confirm_the_first_message(client):
    owner, seen = client._BasicQuote, []
    owner.set_on_event_callback(lambda code, info: seen.append(("event", code)))
    owner._on_cb_BidAsk_v0 = lambda record: seen.append(("v0", record.bid_prices[0], record.delay_time >= 0))
    owner._on_cb_BidAsk_v1 = lambda record: seen.append(("v1", record.symbol))
    start = time.perf_counter()
    client._on_wick5_orderbook_future_v0("qtBidAskv0", "TWFuture", "TXF", book(), start)
    kept = owner.bidask_v0_records["TXF"]
    client._on_wick5_orderbook_future_v0("qtBidAskv0", "TWFuture", "TXF", book(depthBuy="1," + BUY[6:]), start)
    client._on_wick5_orderbook_future_v1("qtBidAskv1", "TWFuture", "TXF", book(), start)
    assert owner.bidask_v0_records["TXF"] is kept and kept.bid_prices[0] == 1.0
    assert seen == [("event", QuoteEventCode.SUBSCRIBED), ("v0", 101.5, True), ("v0", 1.0, True),
                    ("event", QuoteEventCode.SUBSCRIBED), ("v1", "TXFA4")]


@pytest.mark.parametrize("items, parsed", [([], None), ([{"time": "1234"}] * 3, "1")])
def test_full_quote_handler_parses_each_item_and_delivers_once(client, monkeypatch, items, parsed):
    calls, delivered = [], []
    monkeypatch.setattr(quote.TWFutureMarketDataClient, "_process_wick5_quote_future_v1",
                        lambda self, record, exchange, symbol, item: (calls.append(item), setattr(
                            record, "datetime", item["time"][:-3])))
    client._BasicQuote._on_cb_All_v1 = delivered.append
    client._on_wick5_quote_future_v1("qtAllv1", "TWFuture", "TXF", items, time.perf_counter())
    assert calls == items and len(delivered) == 1 and delivered[0].datetime == parsed
    assert client._BasicQuote.all_v1_records["TXF"].delay_time >= 0


# Subscriptions: ids, topics, the limit and the lock

@pytest.fixture
def allow_all(monkeypatch):
    monkeypatch.setattr(basic_quote, "PERMISSION_WILDCARDS", [("/topic/", "", {})])


@pytest.fixture
def live(sim, allow_all):
    session = QuoteSession.for_simulator(sim)
    owner = Owner(api_id="api-1")
    made = quote.TWFutureMarketDataClient(owner, session.get_url("tw_future_ws"), session, "api-1")
    yield made
    made.stop()


def test_lower_and_upper_case_codes_are_two_ids_on_one_topic(sim, live):
    feed = sim.quote_feed
    live._subscribe(QT.qtTick, "txf", 0, V.v0)
    live._subscribe(QT.qtTick, "TXF", 7, V.v0)
    live._subscribe(QT.qtBidAsk, "TXFA4", 0, V.v1)
    assert live.get_subscriptions() == ["qtTickv0.TWFuture.txf", "qtTickv0.TWFuture.TXF",
                                        "qtBidAskv1.TWFuture.TXFA4"]
    wait_until(lambda: feed.subscriber_count("/topic/futures.current.TXF") == 2)
    wait_until(lambda: feed.subscriber_count("/topic/best5.TXFA4") == 1)
    live._unsubscribe(QT.qtTick, "TXF", 0, V.v0)
    live._unsubscribe(QT.qtTick, "TXF", 0, V.v0)  # unknown now: dropped silently
    assert live.get_subscriptions() == ["qtTickv0.TWFuture.txf", "qtBidAskv1.TWFuture.TXFA4"]


def test_messages_from_the_feed_reach_the_callback_and_a_bad_one_costs_only_itself(sim, live):
    got = []
    live._BasicQuote._on_cb_Tick_v1 = lambda record: got.append((record.close, record.ref_price, record.symbol))
    live._subscribe(QT.qtTick, "TXF", 0, V.v1)
    topic = "/topic/futures.current.TXF"
    wait_until(lambda: sim.quote_feed.subscriber_count(topic) == 1)
    sim.quote_feed.publish(topic, {"symbol": "TXFA4", "match": "17000,-,1,1,t"})
    sim.quote_feed.publish(topic, {"symbol": "TXFA4", "match": "17001,1,2,17000,t",
                                   "bullBearRefPx": "18700,15300,17000"})
    wait_until(lambda: got)
    assert got == [(17001.0, 17000.0, "TXFA4")] and live.transport_stats()["failed"] == 1


def test_control_characters_in_a_symbol_stay_inside_the_destination(sim, live):
    live._subscribe(QT.qtTick, "TX\nx:y", 0, V.v0)
    wait_until(lambda: sim.quote_feed.subscriber_count("/topic/futures.TX\nX:Y") == 1)
    sent = [frame for frame in sim.quote_feed.frames("SUBSCRIBE")][-1]
    assert sent.headers["destination"] == "/topic/futures.TX\nX:Y" and "x" not in sent.headers
    with pytest.raises(QuotationError):
        live._subscribe(QT.qtTick, "TX\0", 0, V.v0)
    assert live.get_subscriptions_count() == 1


def test_refused_symbol_writes_one_warning_and_reads_no_count(monkeypatch, caplog, client):
    monkeypatch.setattr(basic_quote, "PERMISSION_WILDCARDS", [])
    monkeypatch.setattr(client, "get_subscriptions_count", lambda: pytest.fail("count read"))
    assert client._subscribe(QT.qtTick, "TXF", 0, V.v0) is None
    assert [r.getMessage() for r in caplog.records if "TXF" in r.getMessage()] == [
        "StatusCode: %s, Detail: Subscription rejected: symbol=TXF is not allowed under subscription rules for "
        "TWFuture" % QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED.value]


def test_the_limit_event_carries_the_id_and_a_callback_may_subscribe_again(monkeypatch, allow_all, client):
    monkeypatch.setattr(quote, "SUBSCRIPTION_TOPIC_MAX_COUNT", 1)
    monkeypatch.setattr(client, "_subscribe_websocket", lambda destination, sub_id: held.append(sub_id))
    monkeypatch.setattr(client, "get_subscriptions_count", lambda: len(held))
    monkeypatch.setattr(client, "_unsubscribe_by_id", lambda sub_id: (
        owned.append(client._subscription_lock._is_owned()), held.remove(sub_id)))
    held, owned, events = [], [], []

    def on_event(code, info):
        events.append((code, info))
        if len(events) == 1:  # frees a place from the callback, then takes it from another thread
            client._unsubscribe(QT.qtTick, "TXF", 0, V.v0)
            worker = threading.Thread(target=client._subscribe, args=(QT.qtAll, "MXF", 0, V.v1))
            worker.start()
            worker.join(5)
            assert not worker.is_alive()

    client._BasicQuote.set_on_event_callback(on_event)
    client._subscribe(QT.qtTick, "TXF", 0, V.v0)
    runner = threading.Thread(target=client._subscribe, args=(QT.qtBidAsk, "TXF", 0, V.v0))
    runner.start()
    runner.join(5)
    assert not runner.is_alive(), "event_callback_resubscribes deadlocked"
    code, info = events[0]
    assert code is QuoteEventCode.SUBSCRIBE_FAIL and info["status_code"] is \
        QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED
    assert (info["current"], info["max"], info["sub_id"], info["market"], info["symbol"]) == (
        1, 1, "qtBidAskv0.TWFuture.TXF", "TWFuture", "TXF")
    assert held == ["qtAllv1.TWFuture.MXF"] and owned == [True]


# Contract table and k-bars

COLUMNS = ["商品編碼", "標的代號", "交易標的", "期貨商品名稱", "結算保證金", "維持保證金", "原始保證金"]


def static_client(monkeypatch, reply):
    made = quote.TWFutureStaticDataClient(MT.TWFuture, Owner(), None, "https://127.0.0.1:9/quote/fut",
                                          "/api/stock/lastTradeOhlc/F/", "/api/stock/lastSaleDetails/")
    asked = []
    monkeypatch.setattr(made, "_get_table_list", lambda table_id, url: (asked.append((table_id, url)), reply)[1])
    return made, asked


def test_contract_margins_and_a_bad_row_keeping_the_rows_before_it(monkeypatch):
    shown = []
    monkeypatch.setattr(quote, "display", shown.append)
    rows = [["TXFA4", "TXF", "臺股期貨", "臺股期貨", None, "", float("nan")],
            ["MXFA4", "TXF", "臺股期貨", "小型臺指期貨", "32200", 35420, 46000.0],
            ["TEFA4", "TE", "電子期貨", "電子期貨", "-", 1, 1],
            ["TFFA4", "TF", "金融期貨", "金融期貨", 1, 1, 1]]
    client, asked = static_client(monkeypatch, {"Title": COLUMNS, "Data": rows})
    contracts = client.get_contracts()
    assert asked == [("E4-13028b", "https://127.0.0.1:9/quote/fut/api/data/E4-13028b")]
    assert list(contracts) == ["TXFA4", "MXFA4"]
    first, second = contracts["TXFA4"], contracts["MXFA4"]
    assert (first.settlement_margin, first.maintenance_margin) == (0.0, 0.0) and math.isnan(first.initial_margin)
    assert (second.name, second.settlement_margin, second.maintenance_margin, second.initial_margin) == (
        "小型臺指期貨", 32200.0, 35420.0, 46000.0)
    assert len(shown) == 1 and isinstance(shown[0], ValueError)


@pytest.mark.parametrize("reply, shown_type", [
    (None, None), ({"Data": []}, KeyError), ({"Title": COLUMNS[:-1], "Data": [["X"] * 4 + [1, 1]]}, KeyError)])
def test_contract_table_without_rows(monkeypatch, reply, shown_type):
    shown = []
    monkeypatch.setattr(quote, "display", shown.append)
    assert static_client(monkeypatch, reply)[0].get_contracts() == {}
    assert [type(error) for error in shown] == ([shown_type] if shown_type else [])


@pytest.mark.parametrize("payload, expected", [
    ({"date": "20240102", "hhmm": "0901"}, ("TXF", 0.0, 0.0, 0, "202401020901")),
    ({"date": "20240102", "hhmm": "0901", "symbol": "MXFA4", "open": "17000", "avgPrice": 17001,
      "volume": "12"}, ("MXFA4", 17000.0, 17001.0, 12, "202401020901")),
    ({"date": "20240102"}, KeyError), ({"date": "d", "hhmm": "h", "open": None}, TypeError),
    ({"date": "d", "hhmm": "h", "volume": "1.5"}, ValueError),
])
def test_kbar_handler(monkeypatch, payload, expected):
    client, _ = static_client(monkeypatch, None)
    delivered = []
    client._BasicQuote._on_cb_KBar_v0 = delivered.append
    if isinstance(expected, type):
        with pytest.raises(expected):
            client._on_wick5_kbar_future_v0("TXF", 1, payload)
        assert delivered == []
        return
    client._on_wick5_kbar_future_v0("TXF", 1, payload)
    bar = delivered[0]
    assert (bar.symbol, bar.open, bar.average, bar.volume, bar.datetime) == expected and bar.timeframe == 1


# The quote object

@pytest.fixture
def futures(sim, monkeypatch):
    session = QuoteSession.for_simulator(sim)
    monkeypatch.setattr(quote, "WICK_URL", quote._WICKURL(session))
    made = quote.TWFutureQuote(session, "api-1")
    yield made
    made.stop()


def test_contracts_load_once_from_the_data_service(sim, futures, monkeypatch):
    loads = []
    original = quote.TWFutureStaticDataClient.get_contracts
    monkeypatch.setattr(quote.TWFutureStaticDataClient, "get_contracts",
                        lambda self: (loads.append(1), original(self))[1])
    assert futures._TWFutureQuote__Contracts is None
    first, second = futures.Contracts, futures.Contracts
    assert loads == [1] and first is not second
    codes = [product[0] + month for product, month in sim.quote_rest.contracts.future_codes()]
    assert list(first.keys()) == codes
    contract = first[codes[0]]
    assert (contract.symbol, contract.underlying_symbol, contract.initial_margin) == (codes[0], "TXF", 184000.0)
    with pytest.raises(KeyError):
        first["NOPE"]


def test_subscription_methods_forward_with_session_zero(futures, monkeypatch):
    market_data, static_data = futures._marketdata_client, futures._static_data_client
    assert (market_data._url, static_data._base_url, static_data._kbar_topic, static_data._tick_topic) == (
        quote.WICK_URL.TW_FUTURE_WS, quote.WICK_URL.TW_FUTURE_REST, "/api/stock/lastTradeOhlc/F/",
        "/api/stock/lastSaleDetails/")
    assert market_data._BasicQuote is static_data._BasicQuote is futures and futures._market is MT.TWFuture
    calls = []
    for owner, name in ((futures._marketdata_client, "_subscribe"), (futures._marketdata_client, "_unsubscribe"),
                        (futures._static_data_client, "_subscribe_kbar"),
                        (futures._static_data_client, "_unsubscribe_kbar")):
        monkeypatch.setattr(owner, name, lambda *args, _name=name: (calls.append((_name,) + args), "ignored")[1])
    assert futures.subscribe_tick("TXF") is None
    futures.subscribe_bidask("TXF", V.v1)
    futures.unsubscribe_all("txf", V.v1)
    assert futures.subscribe_kbar("TXF", 5, V.v1) is None
    futures.unsubscribe_kbar("TXF", 1)
    assert calls == [("_subscribe", QT.qtTick, "TXF", 0, V.v0), ("_subscribe", QT.qtBidAsk, "TXF", 0, V.v1),
                     ("_unsubscribe", QT.qtAll, "txf", 0, V.v1), ("_subscribe_kbar", MT.TWFuture, "TXF", 5),
                     ("_unsubscribe_kbar", MT.TWFuture, "TXF", 1)]
    for call, name in ((lambda: futures.subscribe_tick(5), "symbol"), (lambda: futures.subscribe_kbar("TXF", True),
                                                                         "minute")):
        with pytest.raises(TypeError, match="'%s'" % name):
            call()
    assert len(calls) == 5
    assert futures._BasicQuote__cb_all_version_map == {V.v0: (QuoteData.All_Future_v0, "_on_cb_All_v0"),
                                                       V.v1: (QuoteData.All_Future_v1, "_on_cb_All_v1")}
    assert futures._BasicQuote__cb_kbar_version_map == {V.v0: (QuoteData.KBar_Future_v0, "_on_cb_KBar_v0")}
    futures.set_on_bidask_callback(print, V.v1)  # the base accepts the maps


def test_end_to_end_through_the_entry_object(sim, monkeypatch):
    """KestoQuoteAPI -> FutQuote.subscribe_tick("TXF", v1) and subscribe_kbar("TXF", 1) against the simulator."""
    monkeypatch.setattr(quote, "WICK_URL", None)
    api = quote.KestoQuoteAPI(QuoteSession.for_simulator(sim), need_record_log=False)
    try:
        futures = api.FutQuote
        got = queue.Queue()
        futures.set_on_tick_callback(lambda tick: got.put(("tick", tick.symbol, tick.close, tick.high)), V.v1)
        futures.set_on_kbar_callback(lambda bar: got.put(("kbar", bar.symbol, bar.timeframe)))
        futures.subscribe_tick("TXF", V.v1)
        futures.subscribe_kbar("TXF", 1)
        wait_until(lambda: sim.quote_feed.subscriber_count("/topic/futures.current.TXF") == 1)
        sim.quote_feed.publish("/topic/futures.current.TXF", {
            "exchange": "TAIFEX", "symbol": "TXFA4", "match": "17000,2,100,16990,093001123456",
            "dayHighLow": "17010,16980", "bullBearRefPx": "18000,15000,16995"})
        seen = {}
        while len(seen) < 2:
            item = got.get(timeout=scaled(15))
            seen.setdefault(item[0], item)
        assert seen == {"tick": ("tick", "TXFA4", 17000.0, 17010.0), "kbar": ("kbar", "TXF", 1)}
        assert api.get_subscriptions() == ["qtTickv1.TWFuture.TXF", "qtKBar.TWFuture.TXF.1"]
    finally:
        api.stop()
        basic_quote.PERMISSION_EXACT_PATHS.clear()
        basic_quote.PERMISSION_WILDCARDS.clear()
    wait_until(lambda: sim.quote_feed.connection_count() == 0)


# Generated quotes of the feed and the futures day over REST

def test_generated_quotes_reach_the_market_data_client(sim, live):
    owner, got = live._BasicQuote, []
    for slot in ("_on_cb_Tick_v1", "_on_cb_BidAsk_v1", "_on_cb_All_v0"):
        setattr(owner, slot, (lambda name: lambda view: got.append((name, view.to_dict())))(slot))
    contracts = sim.quote_rest.contracts
    near_txf, near_mxf = ("%s%s" % (product, contracts.future_codes()[index][1]) for product, index in
                          (("TXF", 0), ("MXF", 2)))
    live._subscribe(QT.qtTick, "txf", 0, V.v1)
    live._subscribe(QT.qtBidAsk, near_txf, 0, V.v1)
    live._subscribe(QT.qtAll, "MXF", 0, V.v0)
    for topic in ("/topic/futures.current.TXF", "/topic/best5." + near_txf, "/topic/quote.current.MXF"):
        wait_until(lambda: sim.quote_feed.subscriber_count(topic) == 1)
    assert [sim.quote_feed.stream_round() for _ in range(3)] == [3, 3, 3]
    wait_until(lambda: len(got) == 9)
    by_slot = {}
    for slot, record in got:
        by_slot.setdefault(slot, []).append(record)
    ticks, books, fulls = by_slot["_on_cb_Tick_v1"], by_slot["_on_cb_BidAsk_v1"], by_slot["_on_cb_All_v0"]
    for tick in ticks:
        assert (tick["exchange"], tick["symbol"]) == ("TAIFEX", near_txf)
        assert tick["bear_price"] <= tick["low"] <= tick["close"] <= tick["high"] <= tick["bull_price"]
        assert tick["close"] == int(tick["close"]) and len(tick["datetime"]) == 20
        assert tick["ref_price"] == pytest.approx((tick["bull_price"] + tick["bear_price"]) / 2, rel=0.01)
    assert [tick["total_volume"] for tick in ticks] == sorted({tick["total_volume"] for tick in ticks})
    for book in books + fulls:
        assert book["bid_prices"] == sorted(book["bid_prices"], reverse=True)
        assert book["bid_prices"][0] < book["ask_prices"][0] and all(book["ask_volumes"])
        assert len(book["datetime"]) == 17 and book["datetime"][:8] == contracts.day
    assert {full["symbol"] for full in fulls} == {near_mxf} and fulls[-1]["total_volume"] >= fulls[0]["volume"]
    assert live.transport_stats()["failed"] == 0


def test_kbars_and_the_days_ticks_come_from_the_futures_service(sim):
    session = QuoteSession.for_simulator(sim)
    owner, bars = Owner(), []
    owner._on_cb_KBar_v0 = lambda view: bars.append(view.to_dict())
    client = quote.TWFutureStaticDataClient(MT.TWFuture, owner, session, session.get_url("tw_future_rest"),
                                            "/api/stock/lastTradeOhlc/F/", "/api/stock/lastSaleDetails/",
                                            interval=0.1)
    try:
        ticks = client.get_day_tick_list("TXF")
        assert ticks and all(len(row.split(",")) == 5 for row in ticks)
        sim.quote_rest.set_clock("09:00")
        client._subscribe_kbar(MT.TWFuture, "TXF", 1)
        wait_until(lambda: bars)
        served = sim.quote_rest.future_session("TXF").bars(1, sim.quote_rest.clock)
        wait_until(lambda: len(bars) == len(served))
        first = bars[0]
        assert (first["symbol"], first["timeframe"], first["datetime"]) == (
            "TXF", 1, served[0]["date"] + served[0]["hhmm"])
        assert (first["open"], first["close"], first["average"], first["volume"]) == (
            served[0]["open"], served[0]["close"], served[0]["avgPrice"], served[0]["volume"])
        assert bars[-1]["datetime"][8:] <= "0900"
        sim.quote_rest.set_clock("09:05")  # the next minutes arrive with the next polls
        wait_until(lambda: bars[-1]["datetime"][8:] > "0900")
    finally:
        client.stop()


def test_contract_table_switches_of_the_service(sim, futures, monkeypatch):
    shown = []
    monkeypatch.setattr(quote, "display", shown.append)
    table = sim.quote_rest.contracts.table("E4-13028b")
    sim.quote_rest.contracts.set_cell("E4-13028b", 0, "結算保證金", "")
    sim.quote_rest.contracts.set_cell("E4-13028b", 1, "原始保證金", float("nan"))
    sim.quote_rest.contracts.set_cell("E4-13028b", 0, "原始保證金", None)  # among numbers: 0.0, not NaN
    sim.quote_rest.contracts.set_cell("E4-13028b", 2, "維持保證金", "-")
    contracts = futures.Contracts
    assert list(contracts.keys()) == [row[0] for row in table["Data"][:2]]
    first, second = (contracts[row[0]] for row in table["Data"][:2])
    assert first.settlement_margin == 0.0 and math.isnan(second.initial_margin)
    assert first.initial_margin == 0.0
    assert [type(error) for error in shown] == [ValueError]


def test_an_empty_contract_table_of_the_service(sim, futures, monkeypatch):
    shown = []
    monkeypatch.setattr(quote, "display", shown.append)
    sim.quote_rest.contracts.empty_rows("E4-13028b")
    assert list(futures.Contracts.keys()) == [] and shown == []
