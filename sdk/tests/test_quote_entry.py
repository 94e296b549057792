"""The quote entry object `KestoQuoteAPI`: its construction steps and their failures, the module-wide
URL table and topic limit it shares, `start`, `stop`, `get_subscriptions`, the connections of dropped
quote objects, and live quotes end to end on a real session over the simulator's config.enc."""
import gc
import os
import queue

import pytest
from load_rule import scaled

from quote_session import QuoteSession, log_lines, wait_until
from simulator import session_config as config_file
from tvkmaxpy import md_logger, quote, url
from tvkmaxpy.quote_data.basic_quote import PERMISSION_EXACT_PATHS, PERMISSION_WILDCARDS
from tvkmaxpy.quote_data.quotedata import QuoteData
from tvkmaxpy.quote_data.quote_status import QuotationCode, QuoteEventCode

pytestmark = pytest.mark.timeout(90)

V = QuoteData.QuoteVersion
QUOTE_CLASSES = ("TWStockQuote", "TWFutureQuote", "USStockQuote")


@pytest.fixture(autouse=True)
def shared_values(monkeypatch):
    """The module values the entry object writes, and the permission lists, as they were after the test."""
    monkeypatch.setattr(quote, "WICK_URL", None)
    monkeypatch.setattr(quote, "SUBSCRIPTION_TOPIC_MAX_COUNT", 10)
    yield
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_WILDCARDS.clear()
    md_logger.set_file_logging(False, quote.__name__)


@pytest.fixture
def made(sim):
    """Builds entry objects on the simulator's services and stops them after the test."""
    built = []

    def make(session=None, **options):
        api = quote.KestoQuoteAPI(session or QuoteSession.for_simulator(sim), need_record_log=False, **options)
        built.append(api)
        return api
    yield make
    for api in built:
        for name in ("Quote", "FutQuote", "USQuote"):
            if getattr(api, name, None) is not None:
                getattr(api, name).stop()


# Construction, with every collaborator recorded

class Recorded(QuoteSession):
    """A session whose reads are entered in a shared journal."""

    def __init__(self, journal, urls, **settings):
        super().__init__(urls, **settings)
        self.journal = journal

    def get_url(self, url_type):
        self.journal.append(("get_url", url_type))
        return super().get_url(url_type)

    @property
    def max_topic(self):
        self.journal.append(("max_topic",))
        return self._max_topic


class Journal(list):
    session = None


@pytest.fixture
def journal(sim, monkeypatch):
    """Replaces the entry object's collaborators by recorders writing to one journal."""
    entries = Journal()
    for name in ("set_file_logging", "disable_ssl_warning", "fetch_permissions", "print_version_and_env"):
        monkeypatch.setattr(quote, name, lambda *args, _name=name: entries.append((_name,) + args))
    monkeypatch.setattr(quote, "generate_unique_id", lambda: "0123abcd")
    for name in QUOTE_CLASSES:
        def construct(_name=name, **kwargs):
            entries.append((_name, quote.WICK_URL, kwargs))
            return _name
        monkeypatch.setattr(quote, name, construct)
    entries.session = lambda **settings: Recorded(entries, sim.quote_urls(), **settings)
    return entries


def test_construction_runs_its_steps_in_order(journal):
    session = journal.session(max_topic=7)
    api = quote.KestoQuoteAPI(session, need_record_log=0, use_ssl_verify=False, use_async_handler=0,
                              max_queue_size=64, auto_reconnect_when_disconnected=None, show_env_log_info=False,
                              api_prefix_id="bot-", show_api_id_in_log=1, locale="zh")
    urls = quote.WICK_URL
    assert isinstance(urls, quote._WICKURL) and quote.SUBSCRIPTION_TOPIC_MAX_COUNT == 7
    settings = {"auth": session, "api_id": "bot-0123abcd", "use_ssl_verify": False, "use_async_handler": 0,
                "max_queue_size": 64, "auto_reconnect_when_disconnected": None, "show_api_id_in_log": 1,
                "locale": "zh"}
    # urllib3's warnings stay as they are for the process: disable_ssl_warning is not called.
    assert journal == [("set_file_logging", 0, quote.__name__), ("max_topic",)] + [
        ("get_url", kind) for kind in ("tw_stock_ws", "tw_future_ws", "us_stock_ws", "tw_stock_rest",
                                       "tw_future_rest", "us_stock_rest")] + [
        (name, urls, settings) for name in QUOTE_CLASSES] + [
        ("fetch_permissions", "Websocket", session, False), ("print_version_and_env", False)]
    assert (api.Quote, api.FutQuote, api.USQuote) == QUOTE_CLASSES
    assert (api.api_id, api._show_api_id_in_log, api.use_ssl_verify, api.use_async_handler, api.max_queue_size,
            api.auto_reconnect_when_disconnected) == ("bot-0123abcd", 1, False, 0, 64, None)
    assert api._KestoQuoteAPI__auth is session
    assert not any(hasattr(api, name) for name in ("need_record_log", "show_env_log_info", "locale"))


@pytest.mark.parametrize("options, name, got", [
    ({"max_queue_size": True}, "max_queue_size", "bool"), ({"max_queue_size": None}, "max_queue_size", "NoneType"),
    ({"api_prefix_id": None}, "api_prefix_id", "NoneType"), ({"locale": None}, "locale", "NoneType"),
])
def test_a_wrong_type_is_refused_before_the_first_step(journal, options, name, got):
    expected = "int" if name == "max_queue_size" else "str"
    with pytest.raises(TypeError, match=r"^Argument '%s' has incorrect type \(expected %s, got %s\)$"
                       % (name, expected, got)):
        quote.KestoQuoteAPI(journal.session(), **options)
    assert journal == [] and quote.WICK_URL is None


@pytest.mark.parametrize("setting, error", [(0, TypeError), (None, TypeError), ("yes", ValueError)])
def test_a_certificate_argument_other_than_true_false_or_a_ca_path_is_refused_first(journal, setting, error):
    with pytest.raises(error, match="use_ssl_verify"):
        quote.KestoQuoteAPI(journal.session(), use_ssl_verify=setting)
    assert journal == [] and quote.WICK_URL is None


@pytest.mark.parametrize("failure", ["url", "max_topic", "futures"])
def test_a_failing_step_keeps_what_the_earlier_ones_did(sim, journal, monkeypatch, failure):
    earlier = quote._WICKURL(QuoteSession.for_simulator(sim))
    monkeypatch.setattr(quote, "WICK_URL", earlier)
    if failure == "url":
        session = Recorded(journal, dict(sim.quote_urls(), tw_future_rest=""), max_topic=3)
        with pytest.raises(ValueError, match=r"^One or more URLs are not set in the AutoRefresh instance\.$"):
            quote.KestoQuoteAPI(session)
        assert quote.WICK_URL is earlier and quote.SUBSCRIPTION_TOPIC_MAX_COUNT == 3
        assert [entry[0] for entry in journal if entry[0] in QUOTE_CLASSES] == []
    elif failure == "max_topic":
        with pytest.raises(AttributeError):
            quote.KestoQuoteAPI(object())
        assert quote.WICK_URL is earlier and quote.SUBSCRIPTION_TOPIC_MAX_COUNT == 10
        assert [entry[0] for entry in journal] == ["set_file_logging"]
    else:
        def refuse(**kwargs):
            raise ConnectionError("futures refused")
        monkeypatch.setattr(quote, "TWFutureQuote", refuse)
        api = quote.KestoQuoteAPI.__new__(quote.KestoQuoteAPI)
        with pytest.raises(ConnectionError):
            api.__init__(journal.session())
        assert api.Quote == "TWStockQuote" and not hasattr(api, "FutQuote") and not hasattr(api, "USQuote")
        assert "fetch_permissions" not in [entry[0] for entry in journal]


@pytest.mark.parametrize("need_record_log, announced", [(False, True), (0, False), (True, False)])
def test_the_record_log_setting(sim, quote_log, monkeypatch, need_record_log, announced):
    handed = []
    monkeypatch.setattr(quote, "set_file_logging", lambda *args: handed.append(args))
    api = quote.KestoQuoteAPI.__new__(quote.KestoQuoteAPI)
    api._KestoQuoteAPI__set_record_log(need_record_log)
    assert handed == [(need_record_log, quote.__name__)]
    assert ("Log recording has been turned OFF." in log_lines(quote_log, "INFO")) is announced


# The shared URL table and topic limit

def test_the_last_entry_object_decides_the_limit_and_the_urls(sim, made):
    first = made(QuoteSession.for_simulator(sim, max_topic=4))
    first_urls = quote.WICK_URL
    other_urls = dict(sim.quote_urls(), tw_stock_ws=sim.quote_urls()["tw_stock_ws"] + "?second")
    assert PERMISSION_WILDCARDS and not PERMISSION_EXACT_PATHS
    sim.quote_rest.set_permissions([{"path": "/topic/stock0.2330"}])
    second = made(QuoteSession(other_urls, max_topic=6))
    assert quote.SUBSCRIPTION_TOPIC_MAX_COUNT == 6 and quote.WICK_URL is not first_urls
    assert PERMISSION_EXACT_PATHS == {"/topic/stock0.2330"} and PERMISSION_WILDCARDS == []  # for both objects
    assert first.Quote._marketdata_client._url == first_urls.TW_STOCK_WS
    assert second.Quote._marketdata_client._url == other_urls["tw_stock_ws"]
    first.start(None)
    assert first.Quote._marketdata_client._url == other_urls["tw_stock_ws"]
    assert quote.SUBSCRIPTION_TOPIC_MAX_COUNT == 6 and quote.WICK_URL.TW_STOCK_WS == other_urls["tw_stock_ws"]


def test_a_prefix_leads_the_api_id_and_every_object_gets_it(made):
    api = made(api_prefix_id="bot-")
    assert api.api_id.startswith("bot-") and len(api.api_id) > len("bot-")
    assert api.Quote._api_id == api.FutQuote._api_id == api.USQuote._api_id == api.api_id
    assert made().api_id != made().api_id


# start, stop and the other methods over all three objects

def test_start_with_none_rebuilds_with_the_stored_session_and_locale_en(sim, made):
    session = QuoteSession.for_simulator(sim)
    api = made(session, locale="zh", max_queue_size=32, show_api_id_in_log=True)
    old = (api.Quote, api.FutQuote, api.USQuote)
    assert [obj._locale for obj in old] == ["zh"] * 3
    assert api.start(None) is None
    new = (api.Quote, api.FutQuote, api.USQuote)
    assert all(a is not b for a, b in zip(old, new))
    assert [type(obj).__name__ for obj in new] == list(QUOTE_CLASSES)
    assert [obj._locale for obj in new] == ["en"] * 3
    client = api.Quote._marketdata_client
    assert (client._auth, client._max_queue_size, client._show_api_id_in_log) == (session, 32, True)
    with pytest.raises(TypeError):
        api.start()


def test_start_with_another_session_keeps_it_for_later(sim, made):
    api = made()
    other = QuoteSession.for_simulator(sim, max_topic=3)
    api.start(other)
    assert api.Quote._marketdata_client._auth is other and api.USQuote._static_data_client._auth is other
    api.start(None)
    assert api.FutQuote._marketdata_client._auth is other and api._KestoQuoteAPI__auth is other
    assert quote.SUBSCRIPTION_TOPIC_MAX_COUNT == 10  # start leaves the shared limit alone


def test_stop_and_unsubscribe_all_visit_the_objects_in_order(made, monkeypatch):
    api = made()
    visited = []
    for name in ("Quote", "FutQuote", "USQuote"):
        for method in ("stop", "unsubscribeAll"):
            monkeypatch.setattr(getattr(api, name), method, lambda _n=name, _m=method: visited.append((_m, _n)))
    assert api.unsubscribe_All() is None and api.stop() is None
    assert visited == [("unsubscribeAll", "Quote"), ("unsubscribeAll", "FutQuote"), ("unsubscribeAll", "USQuote"),
                       ("stop", "Quote"), ("stop", "FutQuote"), ("stop", "USQuote")]


def test_get_subscriptions_lists_taiwan_stocks_then_futures_then_us(sim, made):
    api = made()
    assert api.get_subscriptions() == []
    api.USQuote.subscribe_tick(sim.market.us_stocks[0].code)
    api.FutQuote.subscribe_tick("TXF")
    api.Quote.subscribe_kbar(sim.market.tw_stocks[0].code, 5)
    api.Quote.subscribe_tick(sim.market.tw_stocks[0].code)
    subscriptions = api.get_subscriptions()
    assert [entry.split(".")[0] + "." + entry.split(".")[1] for entry in subscriptions] == [
        "qtTickv0.TWStock", "qtKBar.TWStock", "qtTickv0.TWFuture", "qtTickv0.USStock"]
    api.unsubscribe_All()
    assert api.get_subscriptions() == []


@pytest.mark.parametrize("market, unknown, stocks, topic", [
    ("Quote", "0000", "tw_stocks", "/topic/stock0."),
    ("USQuote", "NOSUCH", "us_stocks", "/topic/snapshot."),
])
def test_a_symbol_the_service_refuses_fails_and_a_quiet_one_stays(sim, made, monkeypatch, market, unknown, stocks,
                                                                   topic):
    monkeypatch.setattr(sim.quote_feed, "refuse_unknown", True)
    quotes = getattr(made(), market)
    events = []
    quotes.set_on_event_callback(lambda code, info: events.append((code, info)))
    known = getattr(sim.market, stocks)[0].code
    quotes.subscribe_tick(known)                          # nothing is streamed: a quiet symbol
    wait_until(lambda: sim.quote_feed.subscriber_count(topic + known) == 1)
    quotes.subscribe_tick(unknown)
    wait_until(lambda: QuoteEventCode.RECONNECTED in [code for code, _ in events])
    [info] = [info for code, info in events if code is QuoteEventCode.SUBSCRIBE_FAIL]
    assert (info["symbol"], info["reason"]) == (unknown, "unknown symbol: " + topic + unknown)
    assert info["status_code"] is QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED
    # The refused one is dropped; the quiet one is subscribed again on the new connection and stays.
    wait_until(lambda: sim.quote_feed.subscriber_count(topic + known) == 1)
    assert [entry.rsplit(".", 1)[1] for entry in quotes.get_subscriptions()] == [known]


def test_start_closes_dropped_connections(sim, made):
    api = made()
    held = api.Quote
    code = sim.market.tw_stocks[0].code
    api.Quote.subscribe_tick(code)
    api.FutQuote.subscribe_tick("TXF")
    api.USQuote.subscribe_tick(sim.market.us_stocks[0].code)
    wait_until(lambda: sim.quote_feed.connection_count() == 3)
    api.start(None)
    # The futures and US objects nobody holds any more close their connections; the script's one stays.
    # (Collected again while waiting: a reading thread may hold its client for a moment, as when it
    # reports the connection.)
    wait_until(lambda: gc.collect() >= 0 and sim.quote_feed.connection_count() == 1)
    ticks = queue.Queue()
    held.set_on_tick_callback(ticks.put)
    sim.quote_feed.publish("/topic/stock0." + code, {"exchange": "TWSE", "symbol": code,
                                                      "match": "600,2,100,590,20261211090001000001"})
    assert ticks.get(timeout=scaled(10)).close == 600.0
    held.stop()
    wait_until(lambda: sim.quote_feed.connection_count() == 0)


# End to end: a real session on the simulator's config.enc

@pytest.fixture
def real_session(sim, session_config, no_stores):
    """A session of the SDK read from config.enc, with a topic limit of 5 per market."""
    level = dict(session_config["pro"], max_topic=5)
    path = os.path.join(os.path.dirname(os.path.abspath(url.__file__)), "config.enc")
    config_file.write(path, dict(session_config, pro=level))
    return url.AutoRefresh("tvk-member", "pw")


BUY = "101.5,3,101,12,100.5,7,100,1,99.5,20"
SELL = "102,4,102.5,5,103,6,103.5,7,104,8"


def test_end_to_end_on_a_real_session(sim, real_session, made):
    assert [real_session.get_url(kind) for kind in sorted(sim.quote_urls())] == [
        address for _, address in sorted(sim.quote_urls().items())]
    token = real_session.token
    assert token and token != "sim-data-token"  # the token service's token opens the quote services
    api = made(real_session)
    stock = api.Quote
    code, odd = sim.market.tw_stocks[1].code, sim.market.tw_stocks[2].code
    assert code in stock.Contracts
    got, events = queue.Queue(), []
    stock.set_on_event_callback(lambda event, info: events.append((event, info)))
    stock.set_on_tick_callback(lambda tick: got.put(("tick", tick.symbol, tick.close, tick.chg_type)), V.v1)
    stock.set_on_tick_callback(lambda tick: got.put(("odd tick", tick.symbol, tick.close, tick.odd_lot)))
    stock.set_on_bidask_callback(lambda book: got.put(("bidask", book.symbol, book.bid_prices[0],
                                                       book.ask_volumes[-1])))
    stock.set_on_all_callback(lambda full: got.put(("all", full.symbol, full.close, full.ask_prices[0])), V.v1)
    stock.set_on_index_callback(lambda index: got.put(("index", index.symbol, index.index_value)))
    stock.set_on_kbar_callback(lambda bar: got.put(("kbar", bar.symbol, bar.timeframe)))
    stock.subscribe_tick(code, 0, V.v1)
    stock.subscribe_bidask(code)
    stock.subscribe_all(code, 0, V.v1)
    stock.subscribe_tick(odd, 1)
    stock.subscribe_index("IX0001")
    stock.subscribe_kbar(code, 1)
    topics = ["/topic/stock0." + code, "/topic/stock1." + code, "/topic/quote." + code,
              "/topic/stock0.%s.Odd" % odd, "/topic/securitiesIndex0.IX0001"]
    for topic in topics:
        wait_until(lambda: sim.quote_feed.subscriber_count(topic) == 1)
    stock.subscribe_bidask(code, 1)  # a sixth topic on a limit of five
    [refused] = [info for event, info in events if event is QuoteEventCode.SUBSCRIBE_FAIL]
    assert (refused["sub_id"], refused["current"], refused["max"]) == ("qtBidAskv0.TWStockOdd.%s.Odd" % code, 5, 5)
    tick = {"exchange": "TWSE", "symbol": code, "match": "105,2,100,100,20261211090001000001",
            "bullBearRefPx": "110,90,100"}
    book = {"exchange": "TWSE", "symbol": code, "time": "090001000001", "depthBuy": BUY, "depthSell": SELL}
    sim.quote_feed.publish(topics[0], tick)
    sim.quote_feed.publish(topics[1], book)
    sim.quote_feed.publish(topics[2], [tick, book])
    sim.quote_feed.publish(topics[3], dict(tick, symbol=odd + ".Odd", match="51,3,9,50,20261211090002000001"))
    sim.quote_feed.publish(topics[4], {"index": "IX0001", "data": "17321.5,120,340,560,090003"})
    seen = {}
    while len(seen) < 6:
        item = got.get(timeout=scaled(15))
        seen.setdefault(item[0], item)
    assert seen["tick"] == ("tick", code, 105.0, 2) and seen["bidask"] == ("bidask", code, 101.5, 8)
    assert seen["all"] == ("all", code, 105.0, 102.0) and seen["odd tick"] == ("odd tick", odd + ".Odd", 51.0, True)
    assert seen["index"] == ("index", "IX0001", 17321.5) and seen["kbar"] == ("kbar", code, 1)
    # Each confirmation names its subscription as the subscription ids and the other events do.
    confirmed = {(info["market"], info["symbol"], info["sub_id"]) for event, info in events
                 if event is QuoteEventCode.SUBSCRIBED}
    assert confirmed == {("TWStock", code, "qtTickv1.TWStock." + code), ("TWStock", code, "qtBidAskv0.TWStock." + code),
                         ("TWStock", code, "qtAllv1.TWStock." + code),
                         ("TWStockOdd", odd + ".Odd", "qtTickv0.TWStockOdd.%s.Odd" % odd)}
    assert {info["sub_id"] for event, info in events
            if event is QuoteEventCode.SUBSCRIBED} <= set(api.get_subscriptions())
    api.stop()
    wait_until(lambda: sim.quote_feed.connection_count() == 0)
    assert api.get_subscriptions() == []
    sim.quote_feed.publish(topics[0], tick)  # nobody listens any more


def test_the_robot_of_a_login_is_the_session_quotes_take(sim, real_session, made, monkeypatch):
    import tvkmaxpy as tvk
    monkeypatch.setattr(tvk, "_session", None)
    robot = tvk.login("tvk-member", "pw")
    assert robot.max_topic == 5 and robot.uid == "tvk-member" and robot.token
    stock = made(robot).Quote
    code = sim.market.tw_stocks[1].code
    got = queue.Queue()
    stock.set_on_tick_callback(lambda tick: got.put((tick.symbol, tick.close)))
    stock.subscribe_tick(code)
    wait_until(lambda: sim.quote_feed.subscriber_count("/topic/stock0." + code) == 1)
    sim.quote_feed.publish("/topic/stock0." + code, {"exchange": "TWSE", "symbol": code,
                                                     "match": "105,2,100,100,20261211090001000001",
                                                     "bullBearRefPx": "110,90,100"})
    assert got.get(timeout=scaled(15)) == (code, 105.0)


# Callbacks are kept per record version

def unheard_lines(caplog):
    return [line for line in log_lines(caplog, "WARNING") if line.startswith("StatusCode: 2110,")]


@pytest.mark.parametrize("market, topic", [
    ("Quote", "/topic/stock0.0050"), ("FutQuote", "/topic/futures.current.TXF"), ("USQuote", "/topic/snapshot.{us}"),
])
def test_records_of_a_version_no_callback_listens_to_are_reported_once(sim, made, quote_log, market, topic):
    symbol = {"Quote": "0050", "FutQuote": "TXF", "USQuote": sim.market.us_stocks[0].code}[market]
    quotes = getattr(made(), market)
    heard = queue.Queue()
    quotes.set_on_tick_callback(lambda tick: heard.put(("v0", tick.symbol)))
    quotes.subscribe_tick(symbol, version=V.v1)
    wait_until(lambda: sim.quote_feed.subscriber_count(topic.format(us=symbol)) == 1)
    for _ in range(3):
        sim.quote_feed.stream_round()
    wait_until(lambda: quotes._marketdata_client.transport_stats()["dispatched"] == 3)
    assert unheard_lines(quote_log) == [
        "StatusCode: 2110, Detail: records of %s (qtTickv1) arrive and no callback of version v1 listens to them: "
        "%s.set_on_tick_callback(callback, QuoteData.QuoteVersion.v1) does (callbacks are kept per version)"
        % (symbol, market)]
    assert heard.empty()  # the v0 callback hears nothing of the v1 subscription
    quotes.set_on_tick_callback(lambda tick: heard.put(("v1", tick.close)), V.v1)
    sim.quote_feed.stream_round()
    version, close = heard.get(timeout=scaled(10))
    assert version == "v1" and close > 0 and len(unheard_lines(quote_log)) == 1


def test_records_are_reported_once_the_callback_hearing_them_is_removed(sim, made, quote_log):
    quotes = made().Quote
    heard = queue.Queue()
    quotes.set_on_tick_callback(heard.put)
    quotes.subscribe_tick("0050")
    wait_until(lambda: sim.quote_feed.subscriber_count("/topic/stock0.0050") == 1)
    sim.quote_feed.stream_round()
    heard.get(timeout=scaled(10))
    quotes.set_on_tick_callback(None)  # asked at the first record, and again after the callbacks change
    sim.quote_feed.stream_round()
    wait_until(lambda: quotes._marketdata_client.transport_stats()["dispatched"] == 2)
    assert [line.split(" arrive")[0] for line in unheard_lines(quote_log)] == [
        "StatusCode: 2110, Detail: records of 0050 (qtTickv0)"]


def test_k_bars_without_a_k_bar_callback_are_reported_once(sim, made, quote_log):
    quotes = made().Quote
    quotes.subscribe_kbar("0050", 1)
    wait_until(lambda: unheard_lines(quote_log))
    assert unheard_lines(quote_log) == [
        "StatusCode: 2110, Detail: records of 0050 (qtKBar) arrive and no callback of version v0 listens to them: "
        "Quote.set_on_kbar_callback(callback, QuoteData.QuoteVersion.v0) does (callbacks are kept per version)"]
