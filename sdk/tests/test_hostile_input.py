"""Hostile input never silently ends a quote stream: each bad payload goes through the real
websocket dispatch, the k-bar poller and the vendor reader, and the next good message must still
arrive (or the end of the connection must be reported)."""
import json
import queue
from urllib.parse import urlsplit

import pytest

from quote_session import QuoteSession, wait_until
from test_quote_transport import SUB, TOPIC, Client, Events, feed, make_client, subscribed  # noqa: F401
from test_tw_stock_clients import session, static  # noqa: F401  (fixtures)
from tvkmaxpy import md_logger, quote
from tvkmaxpy.quote_data.basic_quote import PERMISSION_EXACT_PATHS, PERMISSION_WILDCARDS
from tvkmaxpy.quote_data.quotedata import QuoteData
from tvkmaxpy.quote_data.quote_status import QuotationCode, QuotationError, QuoteEventCode
from tvkmaxpy.vendorfeed.delvane.dv_client import DVMarketDataClient
from tvkmaxpy.vendorfeed.delvane.dv_status import DVEventCode, DVRespondCode
from simulator import settings as sim_settings
from vendor_fixtures import Corvath, dv_log  # noqa: F401  (dv_log is a fixture)

pytestmark = pytest.mark.timeout(90)

DEEP_ARRAY = b"[" * 5000 + b"]" * 5000
DEEP_OBJECT = b'{"a":' * 3000 + b"1" + b"}" * 3000
LONE_SURROGATE = "23\ud80030"


def warnings_with(caplog, text):
    return [r.getMessage() for r in caplog.records if r.levelname in ("WARNING", "ERROR") and text in r.getMessage()]


# The websocket dispatch, on the dispatcher thread and on the reading thread

HOSTILE_BODIES = {
    "arrays nested 5000 deep": DEEP_ARRAY,
    "objects nested 3000 deep": DEEP_OBJECT,
    "not UTF-8": b"\xff\xfe{}",
    "an integer of 5000 digits": b"1" * 5000,
    "no JSON at all": b"{oops",
}


@pytest.mark.parametrize("use_async", [True, False], ids=["dispatcher", "reader"])
@pytest.mark.parametrize("name", list(HOSTILE_BODIES))
def test_a_hostile_body_is_skipped_once_logged_and_the_next_message_delivered(
        feed, make_client, quote_log, use_async, name):
    client = make_client(use_async_handler=use_async)
    subscribed(feed, client)
    feed.publish(TOPIC, HOSTILE_BODIES[name], count=3)
    feed.publish(TOPIC, {"after": 1})
    wait_until(lambda: [call[3] for call in client.calls] == [{"after": 1}])
    assert client.transport_stats()["failed"] == 3
    lines = warnings_with(quote_log, "is no JSON, skipped")
    assert len(lines) == 1 and SUB in lines[0]
    assert lines[0].startswith("StatusCode: %d" % QuotationCode.QUOTE_WS_MALFORMED_INPUT.value)


def test_a_failing_handler_is_logged_once_per_kind_and_each_message_still_counted(feed, make_client, quote_log):
    client = make_client()
    subscribed(feed, client, "/topic/quote.2330", "qtAllv0.TWStock.2330")
    subscribed(feed, client)
    feed.publish("/topic/quote.2330", {}, count=20)
    feed.publish(TOPIC, {"after": 1})
    wait_until(lambda: client.calls)
    assert client.transport_stats()["failed"] == 20
    assert len(warnings_with(quote_log, "RuntimeError: boom")) == 1


@pytest.mark.parametrize("heartbeat", ["99999999999999,99999999999999", "99999999999999,0", "0,99999999999999",
                                       "-5,-1", "1,2,3", "x,y", ""])
def test_any_heart_beat_header_in_connected_leaves_reader_and_writer_working(feed, make_client, heartbeat):
    feed.connected_heartbeat = heartbeat
    client = make_client()
    events = Events(client)
    subscribed(feed, client)
    events.wait_for(QuoteEventCode.CONNECTED)
    feed.publish(TOPIC, {"n": 1})
    wait_until(lambda: client.calls)
    subscribed(feed, client, "/topic/stock0.2317", "qtTickv0.TWStock.2317")  # the writer still sends
    feed.publish(TOPIC, {"n": 2})
    wait_until(lambda: len(client.calls) == 2)
    assert QuoteEventCode.DISCONNECTED not in events.codes()


def test_a_lone_surrogate_is_refused_before_the_client_holds_it(feed, make_client):
    client = make_client()
    with pytest.raises(QuotationError):
        client._subscribe_websocket("/topic/stock0." + LONE_SURROGATE, "qtTickv0.TWStock." + LONE_SURROGATE)
    assert client.get_subscriptions_count() == 0
    subscribed(feed, client)
    feed.publish(TOPIC, {"n": 1})
    wait_until(lambda: client.calls)


# The quote objects' argument checks

@pytest.fixture
def api(sim, monkeypatch):
    monkeypatch.setattr(quote, "WICK_URL", None)
    monkeypatch.setattr(quote, "SUBSCRIPTION_TOPIC_MAX_COUNT", 10)
    made = quote.KestoQuoteAPI(QuoteSession.for_simulator(sim), need_record_log=False, show_env_log_info=False)
    yield made
    made.stop()
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_WILDCARDS.clear()
    md_logger.set_file_logging(False, quote.__name__)


@pytest.mark.parametrize("subscribe", [
    lambda api: api.Quote.subscribe_tick(LONE_SURROGATE),
    lambda api: api.Quote.subscribe_all(LONE_SURROGATE, 1),
    lambda api: api.FutQuote.subscribe_tick("TX\udfff"),
    lambda api: api.USQuote.subscribe_bidask("AA\ud800"),
    lambda api: api.Quote.subscribe_kbar(LONE_SURROGATE, 1),
], ids=["tw tick", "tw odd lots", "futures", "us", "k-bar"])
def test_a_symbol_with_a_lone_surrogate_is_refused_with_the_guard_message(sim, api, quote_log, subscribe):
    with pytest.raises(ValueError, match="symbol must be valid text"):
        subscribe(api)
    assert api.get_subscriptions() == []
    code = sim.market.tw_stocks[0].code
    received = queue.Queue()
    api.Quote.set_on_tick_callback(received.put)
    api.Quote.subscribe_tick(code)
    wait_until(lambda: sim.quote_feed.subscriber_count("/topic/stock0." + code) == 1)
    sim.quote_feed.stream_round()
    assert received.get(timeout=10).symbol == code


def test_a_deeply_nested_contract_table_gives_an_empty_table_not_a_failed_start(sim, monkeypatch, quote_log):
    table_path = urlsplit(QuoteSession.for_simulator(sim).get_url("tw_stock_rest")).path + "/api/data/BU1-10039b"
    sim.http.scenario(table_path).body = DEEP_ARRAY
    monkeypatch.setattr(quote, "WICK_URL", None)
    api = quote.KestoQuoteAPI(QuoteSession.for_simulator(sim), need_record_log=False, show_env_log_info=False)
    try:
        assert list(api.Quote.Contracts.keys()) == []
        assert warnings_with(quote_log, "RecursionError")
    finally:
        api.stop()
        PERMISSION_EXACT_PATHS.clear()
        PERMISSION_WILDCARDS.clear()


# The k-bar poller

@pytest.mark.parametrize("body", [DEEP_ARRAY, b"{oops", b'[{"date": ["20261211"], "hhmm": "0901"}]',
                                  b'{"not": "a list"}'],
                         ids=["nested", "no JSON", "unhashable bar", "wrong shape"])
def test_a_hostile_kbar_reply_neither_ends_the_polling_nor_loses_the_next_bars(sim, static, body):
    code = sim.market.tw_stocks[5].code
    path = urlsplit(static._base_url).path + "/api/stock/mk/" + code
    scenario = sim.http.scenario(path)
    scenario.body = body
    got = queue.Queue()
    static._BasicQuote.set_on_kbar_callback(got.put)
    static._subscribe_kbar(QuoteData.MarketType.TWStock, code, 5)
    wait_until(lambda: len(sim.http.requests_to(path)) >= 3)  # polled again after each bad reply
    poller = static._poller
    scenario.body = None
    assert got.get(timeout=10).symbol == code
    assert static._poller is poller and poller.thread.is_alive()


def test_a_poller_that_ended_is_replaced_by_the_next_subscription(sim, static):
    code = sim.market.tw_stocks[5].code
    static._subscribe_kbar(QuoteData.MarketType.TWStock, code, 5)
    first = static._poller
    first.stop_soon()
    first.thread.join(10)
    assert static._poller is None  # the ended thread let go of its place
    got = queue.Queue()
    static._BasicQuote.set_on_kbar_callback(got.put)
    static._subscribe_kbar(QuoteData.MarketType.TWStock, code, 1)
    assert static._poller is not first and got.get(timeout=10).symbol == code


# The vendor reader

SSO = sim_settings.vendor_sso()


def quote_line(**fields):
    frame = {"type": "quote", "exchange": "TSE", "symbol": "0050", "data_type": "QUOTE", "date": "20261211",
             "time": "09:00:00.000000", "price": 600.0, "volume": 1, "total_volume": 1, "bid": 599.0,
             "ask": 601.0, "bid_size": 1, "ask_size": 1, "seq": 1}
    frame.update(fields)
    return json.dumps(frame).encode() + b"\n"


HOSTILE_LINES = {
    "arrays nested 5000 deep": DEEP_ARRAY + b"\n",
    "objects nested 3000 deep": DEEP_OBJECT + b"\n",
    "volume 1e999": quote_line(volume=10 ** 400).replace(b"1" + b"0" * 400, b"1e999"),
    "price Infinity": quote_line(price=float("inf")),
    "price NaN": quote_line(price=float("nan")),
    "seq of 5000 digits": quote_line(seq="1" * 5000),
    "not UTF-8": b"\xff\xfe\n",
    "a list": b"[1, 2]\n",
    "volume a list": quote_line(volume=[1]),
}


@pytest.fixture
def vendor(sim):
    client = DVMarketDataClient("delvane/DelvaneCAPI_64.dll", version="1.0.0.0")
    events = []
    records = []
    client._on_cb_Event = events.append
    client._on_cb_DVMarketData = records.append
    client.ensure_worker()
    channel = sim.vendor_feed.channels[0]
    client._current_channel = channel.channel_id
    password = Corvath.make_sso_password(SSO["customer_id"], SSO["login_id"], SSO["password"])
    assert client.logon(channel.host, channel.port, SSO["login_id"], password, False)
    assert client.wait_logon(10)
    assert client.subscribe("TSE", "0050")  # a stock the channel lists
    wait_until(lambda: client.get_record("TSE", "0050") is not None)
    client.channel, client.events, client.records = channel, events, records
    yield client
    client.shutdown()


@pytest.mark.parametrize("name", list(HOSTILE_LINES))
def test_a_hostile_vendor_line_is_skipped_once_logged_and_the_next_quote_delivered(vendor, dv_log, name):
    vendor.channel.send_raw(HOSTILE_LINES[name] * 3 + quote_line(seq=999999))
    wait_until(lambda: any(record.seq == 999999 for record in vendor.records))
    assert vendor.is_connected()
    assert all(record.price == record.price and abs(record.price) != float("inf") for record in vendor.records)
    skipped = [text for text in dv_log.texts("WARNING") if "skipped" in text]
    assert len(skipped) == 1


def test_a_line_past_the_frame_limit_ends_the_connection_with_a_report_and_a_new_logon_works(vendor):
    vendor.channel.send_raw(b"x" * ((1 << 20) + 10))
    wait_until(lambda: not vendor.is_connected())
    wait_until(lambda: (DVEventCode.DISCONNECTED, DVRespondCode.DV_CONNECTION_LOST)
               in [(event.event_code, event.respond_code) for event in vendor.events])
    password = Corvath.make_sso_password(SSO["customer_id"], SSO["login_id"], SSO["password"])
    assert vendor.logon(vendor.channel.host, vendor.channel.port, SSO["login_id"], password, False)
    assert vendor.wait_logon(10)
    vendor.channel.send_raw(quote_line(seq=424242))
    wait_until(lambda: any(record.seq == 424242 for record in vendor.records))


def test_a_vendor_symbol_with_a_lone_surrogate_is_refused_and_never_held(vendor):
    assert vendor.subscribe("TSE", LONE_SURROGATE) is False
    assert vendor.get_subscriptions() == ["TSE.0050"]
