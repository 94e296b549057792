"""The Taiwan stock clients: the contract table, k-bars by polling, subscriptions and the live feed."""
import logging
import math
import queue
import threading

import pytest

from quote_session import QuoteSession, wait_until
from simulator import intraday
from tvkmaxpy import quote
from tvkmaxpy.quote_data.basic_quote import BasicQuote
from tvkmaxpy.quote_data.quotedata import QuoteData

MT = QuoteData.MarketType
QT = QuoteData.QuoteType
V = QuoteData.QuoteVersion
TITLE = ["股票代號", "股票名稱", "日期", "交易所", "粗產業", "次日漲停價", "次日跌停價", "次日開盤參考價",
         "融資餘額(千元)", "融券餘額(張)", "當日禁止當沖標的", "可先買後賣當沖標的", "可先賣後買當沖標的"]


class Owner(BasicQuote):
    """The smallest quote object the clients can belong to: Taiwan stock callbacks of both versions."""

    _market = MT.TWStock

    def __init__(self, **options):
        super().__init__(**options)
        self._BasicQuote__cb_tick_version_map = {V.v0: (QuoteData.Tick_Stock_v0, "_on_cb_Tick_v0"),
                                                 V.v1: (QuoteData.Tick_Stock_v1, "_on_cb_Tick_v1")}
        self._BasicQuote__cb_bidask_version_map = {V.v0: (QuoteData.BidAsk_Stock_v0, "_on_cb_BidAsk_v0"),
                                                   V.v1: (QuoteData.BidAsk_Stock_v1, "_on_cb_BidAsk_v1")}
        self._BasicQuote__cb_all_version_map = {V.v0: (QuoteData.All_Stock_v0, "_on_cb_All_v0"),
                                                V.v1: (QuoteData.All_Stock_v1, "_on_cb_All_v1")}
        self._BasicQuote__cb_index_version_map = {V.v0: (QuoteData.Index_Stock_v0, "_on_cb_Index_v0")}
        self._BasicQuote__cb_kbar_version_map = {V.v0: (QuoteData.KBar_Stock_v0, "_on_cb_KBar_v0")}


def errors(caplog):
    return [record.getMessage() for record in caplog.records if record.levelno == logging.ERROR]


@pytest.fixture
def session(sim, monkeypatch):
    made = QuoteSession.for_simulator(sim)
    monkeypatch.setattr(quote, "WICK_URL", quote._WICKURL(made))
    return made


@pytest.fixture
def static(session):
    made = quote.TWStockStaticDataClient(MT.TWStock, Owner(), session, quote.WICK_URL.TW_STOCK_REST,
                                         "/api/stock/mk/", "/api/v2/stock/matchDetails/", interval=0.1)
    yield made
    made.stop()


def row(code, up=110.0, banned="N", buy="Y", sell="Y", **cells):
    values = dict(zip(TITLE, [code, "名" + code, "20261211", "TSE", "半導體", up, 90.0, 100.0, 1200.0, 30.0,
                              banned, buy, sell]))
    values.update(cells)
    return [values[name] for name in TITLE]


def serve(client, monkeypatch, reply):
    monkeypatch.setattr(client, "_get_table_list", lambda table_id, url: reply)


# The contract table

def test_contracts_come_from_the_service_table(sim, static):
    table = sim.quote_rest.contracts.table("BU1-10039b")
    contracts = static.get_contracts()
    assert static._contracts is contracts and len(contracts) == len(table["Data"])
    first = dict(zip(table["Title"], table["Data"][0]))
    record = contracts[first["股票代號"]]
    assert (record.symbol, record.name, record.update_date, record.category) == (
        first["股票代號"], first["股票名稱"], first["日期"], first["粗產業"])
    assert record.exchange == quote.convert_tw_stock_exchange_from_code(first["交易所"])
    assert (record.limit_up, record.limit_down, record.reference) == (
        float(first["次日漲停價"]), float(first["次日跌停價"]), float(first["次日開盤參考價"]))
    assert record.limit_down < record.reference < record.limit_up
    assert {contract.day_trade for contract in contracts.values()} == {"Yes", "No", "OnlyBuy", "OnlySell"}
    request = sim.http.requests_to("/quote/tw/api/data/BU1-10039b")[-1]
    assert request.headers["Authorization"] == "Bearer " + static._auth.token


@pytest.mark.parametrize("banned, buy, sell, expected", [
    ("Y", "Y", "Y", "No"), ("N", "Y", "Y", "Yes"), ("N", "Y", "N", "OnlyBuy"), ("", "Y", None, "OnlyBuy"),
    ("N", "N", "Y", "OnlySell"), (None, "", "Y", "OnlySell"), ("N", "", "", "No"), ("N", "y", "y", "No"),
])
def test_day_trade_rule(static, monkeypatch, banned, buy, sell, expected):
    serve(static, monkeypatch, {"Title": TITLE, "Data": [row("2330", banned=banned, buy=buy, sell=sell)]})
    assert static.get_contracts()["2330"].day_trade == expected


def test_empty_prices_read_as_zero_and_nan_stays(static, monkeypatch, quote_log):
    serve(static, monkeypatch, {"Title": TITLE, "Data": [
        row("1101", up=None), row("1102", up=0), row("1103", up=""), row("1104", up=float("nan")),
        row("1105", up="123.5")]})
    contracts = static.get_contracts()
    assert [contracts[code].limit_up for code in ("1101", "1102", "1103", "1105")] == [0.0, 0.0, 0.0, 123.5]
    assert math.isnan(contracts["1104"].limit_up) and errors(quote_log) == []


def test_an_unreadable_row_is_skipped_and_later_rows_still_load(static, monkeypatch, quote_log):
    serve(static, monkeypatch, {"Title": TITLE, "Data": [
        row("1101"), row("1102", up="n/a"), row("1103"), row("1101", up=120.0)]})
    contracts = static.get_contracts()
    assert list(contracts) == ["1101", "1103"] and contracts["1101"].limit_up == 120.0  # the later row wins
    [line] = errors(quote_log)
    assert line.startswith("StatusCode: 3002, Detail: get_contracts exception ") and "1102" in line


@pytest.mark.parametrize("reply", [
    {"Data": [row("1101")]}, {"Title": TITLE}, {"Title": TITLE[:-1], "Data": [row("1101")[:-1]]},
    {"Title": TITLE, "Data": 5},
])
def test_a_reply_without_its_frame_ends_the_load_at_once(static, monkeypatch, quote_log, reply):
    serve(static, monkeypatch, reply)
    assert static.get_contracts() == {} and static._contracts == {}
    [line] = errors(quote_log)
    assert line.startswith("StatusCode: 3002, Detail: get_contracts exception ")


@pytest.mark.parametrize("reply", [None, {"Title": TITLE, "Data": []}])
def test_no_reply_or_no_rows_give_an_empty_table_without_an_error(static, monkeypatch, quote_log, reply):
    serve(static, monkeypatch, reply)
    assert static.get_contracts() == {} and errors(quote_log) == []


def test_the_quote_object_loads_the_table_at_construction(sim, session):
    stock = quote.TWStockQuote(session, "api-1")
    try:
        code = sim.market.tw_stocks[3].code
        assert code in stock.Contracts and stock.Contracts[code].symbol == code
    finally:
        stock.stop()


# K-bars

BAR = {"date": "20261211", "hhmm": "0905", "open": "100", "high": 101.5, "low": 99, "close": "100.5",
       "volume": 12.0, "avgPrice": 100.2, "daySum": 1202.4}


def test_kbar_handler_builds_the_record_and_delivers_it(static):
    got = []
    static._BasicQuote.set_on_kbar_callback(got.append)
    assert static._on_wick5_kbar_stock_v0("6488", 5, BAR) is None
    [view] = got
    assert (view.exchange, view.timeframe, view.symbol, view.open, view.high, view.low, view.close, view.volume,
            view.avg_price, view.total_amount, view.datetime) == (
        "TWSE", 5, "6488", 100.0, 101.5, 99.0, 100.5, 12, 100.2, 1202.4, "202612110905")
    assert type(view.volume) is int


@pytest.mark.parametrize("change", [{"volume": "12.5"}, {"open": "x"}, {"daySum": None}])
def test_an_unreadable_kbar_raises_and_delivers_nothing(static, change):
    got = []
    static._BasicQuote.set_on_kbar_callback(got.append)
    with pytest.raises((ValueError, TypeError)):
        static._on_wick5_kbar_stock_v0("2330", 1, dict(BAR, **change))
    assert got == []


def test_kbars_arrive_through_polling(sim, static):
    code = sim.market.tw_stocks[5].code
    got = queue.Queue()
    static._BasicQuote.set_on_kbar_callback(got.put)
    static._subscribe_kbar(MT.TWStock, code, 5)
    bars = sim.quote_rest.day_session(code).bars(5)
    first = got.get(timeout=5)
    assert (first.symbol, first.timeframe, first.exchange) == (code, 5, "TWSE")
    assert first.datetime == bars[0]["date"] + bars[0]["hhmm"] and first.volume == bars[0]["volume"]


# Subscriptions

@pytest.fixture
def allowed(session):
    quote.fetch_permissions("Websocket", session)
    yield
    quote.PERMISSION_EXACT_PATHS.clear()
    quote.PERMISSION_WILDCARDS.clear()


@pytest.fixture
def market(session, allowed):
    made = quote.TWStockMarketDataClient(Owner(api_id="api-7"), quote.WICK_URL.TW_STOCK_WS, session, "api-7")
    yield made
    made.stop()


@pytest.mark.parametrize("quote_type, symbol, is_odd, topic, sub_id", [
    (QT.qtTick, "2330", 0, "/topic/stock0.2330", "qtTickv0.TWStock.2330"),
    (QT.qtAll, "2330", 1, "/topic/quote.2330.Odd", "qtAllv0.TWStockOdd.2330.Odd"),
    (QT.qtBidAsk, "2330", 2, "/topic/stock1.2330", "qtBidAskv0.TWStock.2330"),
    (QT.qtIndex, "IX0001", 1, "/topic/securitiesIndex0.IX0001", "qtIndexv0.TWStock.IX0001"),
    (QT.qtTick, "00631l", 0, "/topic/stock0.00631L", "qtTickv0.TWStock.00631l"),
])
def test_topics_and_ids(sim, market, quote_type, symbol, is_odd, topic, sub_id):
    assert market._subscribe(quote_type, symbol, is_odd, V.v0) is None
    assert market.get_subscriptions() == [sub_id]
    wait_until(lambda: sim.quote_feed.subscriber_count(topic) == 1)
    market._unsubscribe(quote_type, symbol.upper(), is_odd, V.v0)  # another id: nothing ends
    assert market.get_subscriptions() == ([] if symbol == symbol.upper() else [sub_id])
    market._unsubscribe(quote_type, symbol, is_odd, V.v0)
    assert market.get_subscriptions() == []


def test_kbar_and_unknown_types_subscribe_nothing(market):
    assert market._subscribe(QT.qtKBar, "2330", 0, V.v0) is None
    assert market._unsubscribe(QT.qtIndex, "2330", 0, V.v1) is None  # never held: swallowed
    assert market.get_subscriptions() == []
    with pytest.raises(TypeError):
        market._subscribe(QT.qtTick, "2330", True, V.v0)


def test_the_limit_refuses_the_eleventh_topic_and_a_repeat(market, monkeypatch):
    events = []
    market._BasicQuote.set_on_event_callback(lambda code, info: events.append((code, info)))
    codes = ["%04d" % (1101 + n) for n in range(10)]
    for code in codes[:9]:
        market._subscribe(QT.qtTick, code, 0, V.v0)
    market._subscribe(QT.qtTick, codes[9], 0, V.v0)  # count 9: the tenth fits
    market._subscribe(QT.qtTick, "2330", 0, V.v0)
    market._subscribe(QT.qtTick, codes[0], 0, V.v0)
    assert market.get_subscriptions_count() == 10 and len(events) == 2
    code, info = events[0]
    assert code == quote.QuoteEventCode.SUBSCRIBE_FAIL and (info["current"], info["max"]) == (10, 10)
    assert (info["market"], info["sub_id"], info["symbol"]) == ("TWStock", "qtTickv0.TWStock.2330", "2330")
    monkeypatch.setattr(quote, "SUBSCRIPTION_TOPIC_MAX_COUNT", 11)
    market._subscribe(QT.qtTick, "2330", 0, V.v0)
    assert market.get_subscriptions_count() == 11


def test_two_threads_racing_for_the_last_place_get_one(market, monkeypatch):
    monkeypatch.setattr(quote, "SUBSCRIPTION_TOPIC_MAX_COUNT", 1)
    barrier = threading.Barrier(2)

    def take(code):
        barrier.wait()
        market._subscribe(QT.qtTick, code, 0, V.v0)

    threads = [threading.Thread(target=take, args=(code,)) for code in ("2330", "2317")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert market.get_subscriptions_count() == 1


def test_a_refused_symbol_logs_one_warning_only(session, quote_log):
    quote.PERMISSION_EXACT_PATHS.clear()
    quote.PERMISSION_WILDCARDS.clear()
    owner, events = Owner(), []
    owner.set_on_event_callback(lambda code, info: events.append(code))
    client = quote.TWStockMarketDataClient(owner, "wss://127.0.0.1:9/ws", session, "id")
    assert client._subscribe(QT.qtTick, "2330", 0, V.v0) is None and client.get_subscriptions() == []
    assert events == []
    [line] = [record.getMessage() for record in quote_log.records]
    assert line == ("StatusCode: 2001, Detail: Subscription rejected: symbol=2330 is not allowed under "
                    "subscription rules for TWStock")


@pytest.mark.parametrize("show, prefix", [(False, ""), (True, "[api-7] ")])
def test_the_announcement_carries_the_api_id_when_asked(session, allowed, quote_log, show, prefix):
    client = quote.TWStockMarketDataClient(Owner(), quote.WICK_URL.TW_STOCK_WS, session, "api-7",
                                           show_api_id_in_log=show)
    try:
        client._subscribe(QT.qtBidAsk, "2330", 1, V.v1)
        lines = [record.getMessage() for record in quote_log.records if "Try to subscribe" in record.getMessage()]
        assert lines == [prefix + "Try to subscribe stock[2330] quoteType[qtBidAsk] is_odd[1] version[v1]"]
    finally:
        client.stop()


def test_a_symbol_with_a_line_break_goes_out_as_one_escaped_header(sim, market):
    market._subscribe(QT.qtTick, "2330\nx:y", 0, V.v0)
    wait_until(lambda: sim.quote_feed.frames("SUBSCRIBE"))
    [frame] = sim.quote_feed.frames("SUBSCRIBE")
    assert frame.headers["destination"] == "/topic/stock0.2330\nX:Y" and "X" not in frame.headers


def test_messages_reach_the_callbacks_and_a_bad_one_stops_nothing(sim, market):
    owner = market._BasicQuote
    ticks, events = queue.Queue(), []
    owner.set_on_tick_callback(ticks.put)
    owner.set_on_event_callback(lambda code, info: events.append(info["symbol"]))
    for code in ("2330", "2317"):
        market._subscribe(QT.qtTick, code, 0, V.v0)
        wait_until(lambda: sim.quote_feed.subscriber_count("/topic/stock0." + code) == 1)
    good = {"exchange": "TWSE", "symbol": "2330", "match": "600,2,100,590,20261211090001000001"}
    sim.quote_feed.publish("/topic/stock0.2330", dict(good, match="oops"))
    sim.quote_feed.publish("/topic/stock0.2317", dict(good, symbol="2317"))
    sim.quote_feed.publish("/topic/stock0.2330", good)
    delivered = [ticks.get(timeout=5) for _ in range(2)]
    assert [(view.symbol, view.close) for view in delivered] == [("2317", 600.0), ("2330", 600.0)]
    assert sorted(events) == ["2317", "2330"] and sorted(owner.tick_v0_records) == ["2317", "2330"]


# Generated quotes of the feed and the contract-table switches of the service

def collect(owner):
    """A queue of (kind, snapshot of the delivered view) for every callback of the owner."""
    got = queue.Queue()
    for kind, setter, versions in (("tick", owner.set_on_tick_callback, (V.v0, V.v1)),
                                   ("bidask", owner.set_on_bidask_callback, (V.v1,)),
                                   ("all", owner.set_on_all_callback, (V.v1,)),
                                   ("index", owner.set_on_index_callback, (V.v0,))):
        for version in versions:
            setter(lambda view, kind=kind + version.value: got.put((kind, view.to_dict())), version)
    return got


def test_generated_quotes_parse_into_sane_records_for_each_kind(sim, market):
    table = sim.quote_rest.contracts.table("BU1-10039b")
    row = dict(zip(table["Title"], next(r for r in table["Data"] if r[3] == "OTC")))
    code = row["股票代號"]
    got = collect(market._BasicQuote)
    subscriptions = [(QT.qtTick, code, 0, V.v1), (QT.qtBidAsk, code, 0, V.v1), (QT.qtAll, code, 0, V.v1),
                     (QT.qtTick, code, 1, V.v0), (QT.qtIndex, "IX0001", 0, V.v0)]
    for subscription in subscriptions:
        market._subscribe(*subscription)
    wait_until(lambda: sum(sim.quote_feed.subscriber_count(topic) for topic in (
        "/topic/stock0." + code, "/topic/stock1." + code, "/topic/quote." + code, "/topic/stock0.%s.Odd" % code,
        "/topic/securitiesIndex0.IX0001")) == 5)
    for _ in range(3):
        assert sim.quote_feed.stream_round() == 5
    seen = {}
    for _ in range(15):
        kind, record = got.get(timeout=5)
        seen.setdefault(kind, []).append(record)
    assert sorted(seen) == ["allv1", "bidaskv1", "indexv0", "tickv0", "tickv1"]
    assert all(len(records) == 3 for records in seen.values())
    # The feed replays the market's last day: its reference and limits are that day's (the close
    # before it); the contract table's are the next day's.
    day = intraday.stock_path(sim.market, code)
    limits = (day.down, day.up)
    for trade in seen["tickv1"] + seen["allv1"]:
        assert (trade["symbol"], trade["exchange"], trade["odd_lot"]) == (code, "TPEx", False)
        assert limits[0] <= trade["low"] <= trade["close"] <= trade["high"] <= limits[1]
        assert (trade["bear_price"], trade["bull_price"]) == limits
        assert trade["ref_price"] == day.reference and trade["chg_type"] in (1, 2, 3, 4, 5)
        assert (trade["chg_type"] in (1, 2)) == (trade["close"] > trade["ref_price"])
        assert trade["price_chg"] == pytest.approx(trade["close"] - trade["ref_price"])
    totals = [trade["total_volume"] for trade in seen["tickv1"]]
    assert totals == sorted(totals) and totals[0] >= seen["tickv1"][0]["volume"] > 0
    assert [len(trade["datetime"]) for trade in seen["tickv1"]] == [20] * 3  # the match's time, untrimmed
    for book in seen["bidaskv1"] + seen["allv1"]:
        assert len(book["datetime"]) == 17 and book["datetime"][:8] == sim.quote_rest.contracts.day
        assert book["bid_prices"] == sorted(book["bid_prices"], reverse=True) and len(book["ask_volumes"]) == 5
        assert book["best_bid_price"] == book["bid_prices"][0] < book["best_ask_price"] == book["ask_prices"][0]
        assert (book["suspend"], book["simtrade"]) == (0, 0)
    (odd,) = {(tick["symbol"], tick["odd_lot"]) for tick in seen["tickv0"]}
    assert odd == (code + ".Odd", True)
    index = seen["indexv0"][-1]
    assert index["symbol"] == "IX0001" and index["index_value"] > 0 and index["total_count"] == 3


def test_contract_table_switches_of_the_service(sim, static, quote_log):
    contracts, table = sim.quote_rest.contracts, sim.quote_rest.contracts.table("BU1-10039b")
    codes = [row[0] for row in table["Data"]]
    contracts.set_cell("BU1-10039b", 2, "次日開盤參考價", "n/a")
    contracts.set_cell("BU1-10039b", 3, "次日漲停價", None)
    contracts.set_cell("BU1-10039b", 4, "次日跌停價", float("nan"))
    contracts.duplicate_code("BU1-10039b", 6, of_row=5)
    loaded = static.get_contracts()
    assert list(loaded) == codes[:2] + codes[3:6] + codes[7:]  # the bad row skipped, the duplicate merged
    # a None among the numbers of a column reads as 0.0; a NaN cell stays NaN
    assert loaded[codes[3]].limit_up == 0.0 and math.isnan(loaded[codes[4]].limit_down)
    assert loaded[codes[3]].limit_down == float(table["Data"][3][6])
    assert loaded[codes[5]].name == table["Data"][6][1]  # the later row wins
    [line] = errors(quote_log)
    assert codes[2] in line and line.startswith("StatusCode: 3002, ")
    contracts.empty_rows("BU1-10039b")
    assert static.get_contracts() == {} and len(errors(quote_log)) == 1
