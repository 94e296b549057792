"""The Delvane client against the local quote channels: logon, subscriptions, records, events, shutdown."""
import datetime
import socket
import threading

import pytest

from simulator import settings as sim_settings
from simulator.fixtures import TEST_MARKET_END
from simulator.market import Market
from tvkmaxpy.vendorfeed.delvane import dv_logger
from tvkmaxpy.vendorfeed.delvane.dv_client import DVMarketDataClient, Event
from tvkmaxpy.vendorfeed.delvane.dv_logger import LoggingType, write_log
from tvkmaxpy.vendorfeed.delvane.dv_quotedata import DVDataType, DVMarketData
from tvkmaxpy.vendorfeed.delvane.dv_status import DVEventCode, DVRespondCode
from vendor_fixtures import Corvath, dv_log, wait_until  # noqa: F401  (dv_log is a fixture)

SSO = sim_settings.vendor_sso()
# Stocks the local channels list, one on each exchange (they refuse a symbol they do not list).
_STOCKS = Market(end=TEST_MARKET_END).tw_stocks
LISTED = next(stock.code for stock in _STOCKS if stock.board == "上市")
OTC = next(stock.code for stock in _STOCKS if stock.board == "上櫃")


def _password(customer_id=SSO["customer_id"], login_id=SSO["login_id"], password=SSO["password"], date=None):
    return Corvath.make_sso_password(customer_id, login_id, password, date)


class Seen:
    """What the client's callables received, with the thread each call ran on."""

    def __init__(self):
        self.records, self.events, self.threads = [], [], set()

    def record(self, record):
        self.threads.add(threading.current_thread().name)
        self.records.append(record)

    def event(self, event):
        self.threads.add(threading.current_thread().name)
        self.events.append(event)

    def codes(self):
        return [(event.event_code, event.respond_code) for event in self.events]


@pytest.fixture
def feed(sim):
    return sim.vendor_feed


@pytest.fixture
def make_client():
    made = []

    def make(**options):
        client = DVMarketDataClient("delvane/DelvaneCAPI_64.dll", version="1.0.0.0", **options)
        made.append(client)
        return client
    yield make
    for client in made:
        client.shutdown()


@pytest.fixture
def watched(make_client):
    """A client with both callables set and its worker running."""
    client = make_client()
    seen = Seen()
    client._on_cb_DVMarketData = seen.record
    client._on_cb_Event = seen.event
    client.ensure_worker()
    client.seen = seen
    return client


def _logon(client, channel, password=None, uid=SSO["login_id"], timeout=5.0):
    client._current_channel = channel.channel_id
    if not client.logon(channel.host, channel.port, uid, password or _password(), False):
        return False
    return client.wait_logon(timeout)


def _threads(prefix):
    return [thread for thread in threading.enumerate() if thread.name.startswith(prefix) and thread.is_alive()]


def test_nothing_runs_before_the_worker_and_the_logon(feed, make_client, monkeypatch):
    opened = []
    monkeypatch.setattr(socket, "create_connection", lambda *a, **k: opened.append(a))
    before = set(threading.enumerate())
    client = make_client()
    client._on_cb_DVMarketData = print
    assert client.subscribe("TSE", "2330") is True  # held until a logon
    assert client.get_subscriptions() == ["TSE.2330"] and not client.is_connected()
    assert set(threading.enumerate()) == before and opened == []
    assert client.dll_path == "delvane/DelvaneCAPI_64.dll"
    client.ensure_worker()
    client.ensure_worker()
    assert [t.name for t in set(threading.enumerate()) - before] == ["delvane-worker"]


def test_good_logon_is_confirmed_and_reported_on_the_worker(feed, watched, dv_log):
    channel = feed.channels[1]
    assert _logon(watched, channel) is True
    assert watched.is_connected()
    assert [(l.channel_id, l.uid, l.accepted) for l in channel.logons] == [("CH02", SSO["login_id"], True)]
    assert wait_until(lambda: watched.seen.events)
    event = watched.seen.events[0]
    assert (event.event_code, event.respond_code, event.channel) == (
        DVEventCode.LOGIN_SUCCESS, DVRespondCode.DV_SUCCESS, "CH02")
    assert watched.seen.threads == {"delvane-worker"}


@pytest.mark.parametrize("password, uid, reason", [
    (lambda: _password(password="wrong"), SSO["login_id"], "password does not match"),
    (lambda: _password(customer_id="OTHER"), SSO["login_id"], "customer id does not match"),
    (lambda: _password(), "someone-else", "uid does not match"),
    (lambda: _password(date=(datetime.date.today() - datetime.timedelta(days=1)).strftime("%Y%m%d")),
     SSO["login_id"], "date does not match"),
    (lambda: "bm90IGEgcGFzc3dvcmQ=", SSO["login_id"], "sign-on password unreadable"),
])
def test_bad_sign_on_is_refused_and_never_written(feed, watched, dv_log, capsys, password, uid, reason):
    channel = feed.channels[0]
    secret = password()
    assert _logon(watched, channel, password=secret, uid=uid) is False
    assert not watched.is_connected()
    assert [(l.accepted, l.reason) for l in channel.logons] == [(False, reason)]
    assert wait_until(lambda: watched.seen.events)
    assert watched.seen.codes() == [(DVEventCode.LOGIN_FAIL, DVRespondCode.DV_LOGIN_REFUSED)]
    written = "".join(dv_log.texts()) + repr(watched) + repr(watched.seen.events) + "".join(capsys.readouterr())
    assert "refused the logon" in written
    assert secret not in written and SSO["password"] not in written


@pytest.mark.parametrize("switch", ["never_confirm", "refuse"])
def test_unconfirmed_or_refused_logon_closes_the_connection(feed, watched, switch):
    channel = feed.channels[2]
    setattr(channel, switch, True)
    assert watched.logon(channel.host, channel.port, SSO["login_id"], _password()) is True
    assert watched.wait_logon(0.3) is False
    assert not watched.is_connected()
    assert wait_until(lambda: channel.session_count == 0)
    # The next attempt on a working channel succeeds on the same client.
    assert _logon(watched, feed.channels[0]) is True


class LateConfirmation:
    """Stands for a logon answer that arrives just as the wait for it times out: the reader handles
    the confirmation while `wait` is returning False."""

    def __init__(self, client, conn):
        self.client, self.conn = client, conn

    def wait(self, timeout):
        self.client._on_line(self.conn, b'{"type": "logon", "ok": true, "code": 0, "message": "welcome"}')
        return False

    def set(self):
        pass


def test_a_confirmation_racing_the_time_out_gives_one_consistent_outcome(feed, watched):
    channel = feed.channels[2]
    channel.never_confirm = True
    assert watched.logon(channel.host, channel.port, SSO["login_id"], _password()) is True
    conn = watched._conn
    conn.answered = LateConfirmation(watched, conn)
    confirmed = watched.wait_logon(0.1)
    assert wait_until(lambda: watched.seen.events)
    reported = (DVEventCode.LOGIN_SUCCESS, DVRespondCode.DV_SUCCESS) in watched.seen.codes()
    assert confirmed is True and reported and watched.is_connected()


def test_a_confirmation_after_the_session_gave_up_is_ignored(feed, watched):
    channel = feed.channels[2]
    channel.never_confirm = True
    watched.subscribe("TSE", "2330")
    assert watched.logon(channel.host, channel.port, SSO["login_id"], _password()) is True
    conn = watched._conn
    assert watched.wait_logon(0.1) is False
    watched._on_line(conn, b'{"type": "logon", "ok": true, "code": 0, "message": "welcome"}')
    watched._on_line(conn, b'{"type": "quote", "exchange": "TSE", "symbol": "2330", "price": 1}')
    watched.notify_login_failed("marker")  # events are delivered in order: the marker comes last
    assert wait_until(lambda: watched.seen.events)
    assert watched.seen.codes() == [(DVEventCode.LOGIN_FAIL, DVRespondCode.DV_LOGIN_FAILED)]
    assert not watched.is_connected() and watched.get_record("TSE", "2330") is None


def test_vendor_lines_stay_off_the_root_logger(capsys):
    import logging
    seen = []
    handler = logging.Handler()
    handler.emit = seen.append
    logging.getLogger().addHandler(handler)
    try:
        write_log(LoggingType.WARNING, "shown once")
        write_log(LoggingType.INFO, "kept off the console", show_console=False)
    finally:
        logging.getLogger().removeHandler(handler)
    err = capsys.readouterr().err
    assert seen == [] and err.count("shown once") == 1 and "kept off the console" not in err


def test_closed_channel_fails_the_logon_with_an_event(feed, watched, dv_log):
    channel = feed.channels[0]
    channel.closed = True
    watched._current_channel = channel.channel_id
    assert watched.logon(channel.host, channel.port, SSO["login_id"], _password()) is False
    assert wait_until(lambda: watched.seen.events)
    assert watched.seen.codes() == [(DVEventCode.LOGIN_FAIL, DVRespondCode.DV_CONNECTION_FAILED)]
    assert any("cannot connect" in text for text in dv_log.texts("WARNING"))


CHANNEL = object()  # stands for the channel's own host or port


@pytest.mark.parametrize("ip, port", [
    ("https://127.0.0.1", CHANNEL), ("127.0.0.1/feed", CHANNEL), ("127.0.0.1 ", CHANNEL),
    ("127.0.\x000.1", CHANNEL), ("", CHANNEL), (None, CHANNEL), (b"127.0.0.1", CHANNEL),
    (CHANNEL, 0), (CHANNEL, 65536), (CHANNEL, -1), (CHANNEL, "8080"), (CHANNEL, True), (CHANNEL, 8080.0),
])
def test_unusable_channel_address_is_refused_before_any_connection(feed, make_client, dv_log, monkeypatch,
                                                                    ip, port):
    channel = feed.channels[0]
    opened = []
    monkeypatch.setattr(socket, "create_connection", lambda *a, **k: opened.append(a))
    client = make_client()
    host = channel.host if ip is CHANNEL else ip
    assert client.logon(host, channel.port if port is CHANNEL else port, SSO["login_id"], _password()) is False
    assert opened == [] and channel.logons == []
    assert any("refused address" in text for text in dv_log.texts("WARNING"))


def test_untrusted_certificate_keeps_the_password_home(feed, make_client, monkeypatch, dv_log):
    monkeypatch.delenv("TVK_CA_BUNDLE")  # the system's store does not know the test CA
    channel = feed.channels[0]
    client = make_client()
    assert client.logon(channel.host, channel.port, SSO["login_id"], _password()) is False
    assert channel.logons == []
    assert any("CERTIFICATE_VERIFY_FAILED" in text for text in dv_log.texts("WARNING"))


def test_subscriptions_stream_records_to_the_worker(feed, watched):
    assert watched.subscribe("TSE", LISTED) is True  # held before the logon, sent after it
    assert _logon(watched, feed.channels[0]) is True
    assert watched.subscribe("OTC", OTC) is True
    assert watched.subscribe("TSE", LISTED) is True  # already held: no second subscription
    assert watched.get_subscriptions() == ["TSE." + LISTED, "OTC." + OTC]
    assert watched.get_subscriptions_count() == 2
    assert wait_until(lambda: {r.key for r in watched.seen.records} == {"TSE." + LISTED, "OTC." + OTC})
    record = watched.seen.records[0]
    assert isinstance(record, DVMarketData) and record.data_type is DVDataType.QUOTE
    assert record.price > 0 and record.bid < record.price < record.ask and record.seq >= 1
    latest = watched.get_record("TSE", LISTED)
    assert latest.key == "TSE." + LISTED and latest.seq >= 1
    assert watched.seen.threads == {"delvane-worker"}
    assert (DVEventCode.SUBSCRIBE_SUCCESS, DVRespondCode.DV_SUCCESS) in watched.seen.codes()


def test_unsubscribe_and_a_refused_symbol(feed, watched):
    channel = feed.channels[0]
    assert _logon(watched, channel) is True
    assert watched.subscribe("NYSE", "AAPL") is True
    assert wait_until(lambda: watched.get_subscriptions() == [])  # the channel refused it
    assert wait_until(lambda: (DVEventCode.SUBSCRIBE_FAIL, DVRespondCode.DV_SUBSCRIBE_REJECTED)
                      in watched.seen.codes())
    refusal = [e for e in watched.seen.events if e.event_code == DVEventCode.SUBSCRIBE_FAIL][0]
    assert refusal.fields == {"exchange": "NYSE", "symbol": "AAPL"}
    assert watched.subscribe("TSE", LISTED) and watched.subscribe("TSE", "0050")
    assert watched.unsubscribe("TSE", LISTED) is True
    assert watched.unsubscribe("TSE", LISTED) is False
    assert watched.get_record("TSE", LISTED) is None
    assert watched.unsubscribe_all() == 1 and watched.get_subscriptions_count() == 0
    assert wait_until(lambda: ("unsubscribe_all", None, None) in channel.ops)
    assert ("unsubscribe", "TSE", LISTED) in channel.ops
    assert watched.subscribe("", LISTED) is False and watched.subscribe("TSE", None) is False


@pytest.mark.parametrize("exchange, symbol", [("TSE", "9999"), ("OTC", "0050"), ("TSE", OTC)],
                         ids=["not listed", "ETF on OTC", "OTC stock on TSE"])
def test_the_channel_refuses_a_symbol_it_does_not_list_there(feed, watched, exchange, symbol):
    assert _logon(watched, feed.channels[0]) is True
    assert watched.subscribe(exchange, symbol) is True  # the channel's answer comes later
    assert wait_until(lambda: DVEventCode.SUBSCRIBE_FAIL in [code for code, _ in watched.seen.codes()])
    refusal = next(e for e in watched.seen.events if e.event_code == DVEventCode.SUBSCRIBE_FAIL)
    assert refusal.respond_code == DVRespondCode.DV_SUBSCRIBE_REJECTED
    assert refusal.fields == {"exchange": exchange, "symbol": symbol}
    assert watched.get_subscriptions() == [] and watched.seen.records == []


def test_a_raising_callable_is_logged_and_the_worker_goes_on(feed, watched, dv_log):
    calls = []

    def fragile(record):
        calls.append(record)
        if len(calls) == 1:
            raise RuntimeError("script fault")
    watched._on_cb_DVMarketData = fragile
    feed.channels[0].set_burst(5)
    assert _logon(watched, feed.channels[0]) is True
    watched.subscribe("TSE", LISTED)
    assert wait_until(lambda: len(calls) == 5)
    assert [r.seq for r in calls] == [1, 2, 3, 4, 5]
    assert dv_log.texts("ERROR") == ["Delvane market-data callback raised RuntimeError: script fault"]


def test_full_queue_drops_the_oldest_with_a_counted_warning(feed, make_client, dv_log):
    client = make_client(max_queue_size=3)
    gate, delivered = threading.Event(), []

    def slow(record):
        gate.wait(5)
        delivered.append(record.seq)
    client._on_cb_DVMarketData = slow
    client.ensure_worker()
    feed.channels[0].set_burst(50)
    assert _logon(client, feed.channels[0]) is True
    client.subscribe("TSE", LISTED)
    assert wait_until(lambda: client.get_record("TSE", LISTED) is not None
                      and client.get_record("TSE", LISTED).seq == 50)
    gate.set()
    assert wait_until(lambda: len(delivered) + client.dropped_count == 50)
    assert client.dropped_count >= 40
    assert delivered[-3:] == [48, 49, 50]  # the newest are kept
    warnings = [t for t in dv_log.texts("WARNING") if "queue full" in t]
    assert len(warnings) == 1 and "dropped so far" in warnings[0]


def test_channel_going_down_is_reported(feed, watched):
    channel = feed.channels[0]
    assert _logon(watched, channel) is True
    channel.drop_sessions()
    assert wait_until(lambda: not watched.is_connected())
    assert wait_until(lambda: (DVEventCode.DISCONNECTED, DVRespondCode.DV_CONNECTION_LOST)
                      in watched.seen.codes())


def test_session_reports_and_login_failures(watched, dv_log):
    watched._current_channel = "CH09"
    watched._log_and_trigger_event(LoggingType.WARNING, DVEventCode.SUBSCRIBE_FAIL,
                                   DVRespondCode.DV_SUBSCRIBE_LIMITED, exchange="TSE", symbol="2330",
                                   used=2, limit=2)
    watched.notify_login_failed("No channel available from server.")
    assert wait_until(lambda: len(watched.seen.events) == 2)
    limited, failed = watched.seen.events
    assert isinstance(limited, Event)
    assert (limited.level, limited.respond_code, limited.channel) == (
        LoggingType.WARNING, DVRespondCode.DV_SUBSCRIBE_LIMITED, "CH09")
    assert limited.fields == {"exchange": "TSE", "symbol": "2330", "used": 2, "limit": 2}
    assert (failed.event_code, failed.respond_code) == (DVEventCode.LOGIN_FAIL, DVRespondCode.DV_LOGIN_FAILED)
    assert dv_log.lines == [
        ("WARNING", "Delvane SUBSCRIBE_FAIL (DV_SUBSCRIBE_LIMITED) exchange=TSE symbol=2330 used=2 limit=2", True),
        ("ERROR", "Delvane login failed: No channel available from server.", True)]


def test_shutdown_stops_every_thread_and_a_new_connect_starts_again(feed, watched):
    channel = feed.channels[0]
    watched.subscribe("TSE", LISTED)
    assert _logon(watched, channel) is True
    assert _threads("delvane-reader")
    watched.shutdown()
    assert not watched.is_connected()
    assert not _threads("delvane-worker") and not _threads("delvane-reader")
    assert wait_until(lambda: channel.session_count == 0)
    assert ("logout", None, None) in channel.ops
    # Subscriptions survive; the next connect brings the worker back.
    watched.seen.records.clear()
    watched.ensure_worker()
    assert _logon(watched, channel) is True
    assert wait_until(lambda: watched.seen.records)


def test_write_log_console_switch(capsys, dv_log):
    write_log(LoggingType.INFO, "shown line")
    write_log(LoggingType.WARNING, "quiet line", show_console=False)
    console = capsys.readouterr().err
    assert "shown line" in console and "quiet line" not in console
    assert dv_log.lines == [("INFO", "shown line", True), ("WARNING", "quiet line", False)]
    assert {"INFO", "WARNING", "ERROR"} <= set(LoggingType.__members__)
    assert dv_logger.logger.name == "delvane"


def test_queue_size_must_be_positive():
    for size in (0, -1, 2.5, True):
        with pytest.raises(ValueError):
            DVMarketDataClient(None, max_queue_size=size)
    assert DVMarketDataClient(None, max_queue_size=None).max_queue_size is None
