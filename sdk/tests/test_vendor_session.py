"""Vendor quote session and facade against the local sign-on service and quote channels."""
import json
import sys
import threading
import time

import pytest

from simulator import settings as sim_settings
from simulator.vendor_signon import CHANNELS_PATH
from quote_session import QuoteSession
from tvkmaxpy.vendorfeed.delvane import dv_subscription_rule
from tvkmaxpy.vendorfeed.delvane.dv_client import DEFAULT_QUEUE_SIZE, DVMarketDataClient
from tvkmaxpy.vendorfeed.delvane.dv_status import DVRespondCode
from vendor_fixtures import Corvath, dv_log, wait_until  # noqa: F401  (dv_log is a fixture)

SSO = sim_settings.vendor_sso()
UID = SSO["login_id"]
CONTRACTS_PATH = "/quote/tw/api/data/BU1-10039b"


class SpyClient(DVMarketDataClient):
    """The vendor client, recording the calls the session makes; `logon_result` and `wait_result`
    replace the real logon when set, `count_delay` slows the subscription count down."""

    made = []

    def __init__(self, *args, **options):
        super().__init__(*args, **options)
        self.created_with = (args, options)
        self.calls = []
        self.logon_result = self.wait_result = None
        self.count_delay = 0.0
        SpyClient.made.append(self)

    def logon(self, ip, port, uid, password, need_download_contracts=False):
        self.calls.append(("logon", ip, port, uid, password, need_download_contracts))
        if self.logon_result is not None:
            return self.logon_result
        return super().logon(ip, port, uid, password, need_download_contracts)

    def wait_logon(self, timeout):
        self.calls.append(("wait_logon", timeout))
        if self.wait_result is not None:
            return self.wait_result
        return super().wait_logon(timeout)

    def subscribe(self, exchange, symbol):
        self.calls.append(("subscribe", exchange, symbol))
        return super().subscribe(exchange, symbol)

    def get_subscriptions_count(self):
        count = super().get_subscriptions_count()
        time.sleep(self.count_delay)
        return count

    def _log_and_trigger_event(self, level, event_code, respond_code, **fields):
        self.calls.append(("event", respond_code, fields))
        super()._log_and_trigger_event(level, event_code, respond_code, **fields)

    def named(self, name):
        return [call[1:] for call in self.calls if call[0] == name]


@pytest.fixture
def spy(monkeypatch):
    SpyClient.made = []
    monkeypatch.setattr(Corvath, "DVMarketDataClient", SpyClient)
    yield SpyClient
    for client in SpyClient.made:
        client.shutdown()


@pytest.fixture
def rules():
    """The shared subscription rules, empty for the test and restored after it."""
    saved = dict(dv_subscription_rule.subscription_rules)
    dv_subscription_rule.subscription_rules.clear()
    yield dv_subscription_rule.subscription_rules
    dv_subscription_rule.subscription_rules.clear()
    dv_subscription_rule.subscription_rules.update(saved)


@pytest.fixture
def session(sim, session_config):
    return QuoteSession.for_simulator(sim, uid=UID, level="pro", max_topic=10)


@pytest.fixture
def make_quote(spy, session):
    def make(auth=session, **options):
        return Corvath.DVQuote(auth=auth, **options)
    return make


def client_of(quote):
    return quote._DVQuote__dv_client


def counted_channels(quote):
    """Counts the session's `next_channel` calls."""
    auth = quote._DVQuote__dv_auth
    handed = []
    take = auth.next_channel

    def next_channel():
        channel = take()
        handed.append(channel and channel["channel_id"])
        return channel
    auth.next_channel = next_channel
    return handed


def logons(sim):
    return [logon.channel_id for logon in sim.vendor_feed.logons()]


# Logon over the channels.

def test_connect_logs_on_through_the_least_loaded_channel(sim, make_quote, dv_log):
    quote = make_quote()
    assert quote.connect() is True and quote.is_connected() is True
    assert logons(sim) == ["CH01"] and sim.vendor_feed.logons()[0].accepted is True
    assert "Try to login Delvane(channel: CH01)" in dv_log.texts("INFO")
    handed = counted_channels(quote)
    assert quote.connect() is True
    assert handed == [] and dv_log.texts("INFO").count("Already connected to Delvane") == 1


def test_a_pass_where_every_channel_refuses(sim, make_quote, dv_log):
    for channel in sim.vendor_feed.channels:
        channel.refuse = True
    quote = make_quote()
    handed = counted_channels(quote)
    assert quote.connect() is False
    assert handed == ["CH01", "CH02", "CH03", "CH01"] and logons(sim) == ["CH01", "CH02", "CH03"]
    assert dv_log.texts("ERROR")[-1] == "Delvane login failed: Login failed on all 3 channel(s) this pass; gave up."
    said = [text for text in dv_log.texts("WARNING") if text.startswith("Delvane login ")]
    assert said == ["Delvane login refused on channel CH0%d: 1 logon refused: refused by the channel" % number
                    for number in (1, 2, 3)]  # a refusal is not reported as a time-out
    assert quote.connect() is False
    assert handed[4:] == ["CH02", "CH03", "CH01", "CH02"]
    ports = {channel.port: channel.channel_id for channel in sim.vendor_feed.channels}
    assert [ports[call[1]] for call in client_of(quote).named("logon")][3:] == ["CH02", "CH03", "CH01"]


@pytest.mark.parametrize("port_entry, printed", [
    ({}, "[DVQuote] skip channel BAD: invalid port None\n"),
    ({"port": "abc"}, "[DVQuote] skip channel BAD: invalid port 'abc'\n"),
])
def test_an_unusable_port_is_skipped_and_a_text_port_is_used_as_int(sim, make_quote, spy, capsys, port_entry,
                                                                    printed):
    good = sim.vendor_feed.channel("CH02")
    bad = dict({"channel_id": "BAD", "ip": good.host, "online_amount": 0}, **port_entry)
    text_port = {"channel_id": "CH02", "ip": good.host, "port": str(good.port), "online_amount": 1}
    sim.http.scenario(CHANNELS_PATH).body = json.dumps(
        {"Result": True, "Channels": [bad, text_port]}).encode()
    quote = make_quote()
    assert quote.connect() is True
    assert capsys.readouterr().out == printed
    assert [call[:2] for call in spy.made[0].named("logon")] == [(good.host, good.port)]
    assert logons(sim) == ["CH02"]


def test_an_unconfirmed_logon_names_the_timeout_as_a_float(make_quote, dv_log):
    quote = make_quote()
    client = client_of(quote)
    client.logon_result, client.wait_result = True, False
    assert quote.connect(5) is False
    assert client.named("wait_logon") == [(5.0,)] * 3
    assert type(client.named("wait_logon")[0][0]) is float
    assert dv_log.texts("WARNING") == ["Delvane login not confirmed on channel CH0%d within 5.0s" % number
                                       for number in (1, 2, 3)]


def test_a_logon_that_is_not_sent_writes_nothing_and_moves_on(make_quote, dv_log):
    quote = make_quote()
    client = client_of(quote)
    client.logon_result = False
    assert quote.connect() is False
    assert len(client.named("logon")) == 3 and client.named("wait_logon") == []
    assert dv_log.texts("WARNING") == []
    assert [call[4] for call in client.named("logon")] == [False] * 3


def test_no_channel_from_the_service(sim, make_quote, dv_log):
    sim.http.scenario(CHANNELS_PATH).status = 500
    assert make_quote().connect() is False
    assert dv_log.texts("ERROR")[-1] == "Delvane login failed: No channel available from server."


@pytest.mark.parametrize("timeout", ["5", None])
def test_connect_refuses_a_timeout_that_is_no_number(make_quote, timeout):
    with pytest.raises(TypeError, match="logon_timeout"):
        make_quote().connect(timeout)


# Construction.

def test_uid_and_level_come_from_the_session(make_quote, spy, dv_log):
    quote = make_quote()
    assert quote._DVQuote__dv_auth.uid == UID and quote._DVQuote__subscribe_limit == 10
    assert quote.version == Corvath.DVQuote.version == "1.0.0.0"
    args, options = spy.made[0].created_with
    assert args[0].endswith("delvane/DelvaneCAPI_64.dll") and options["auth"] is quote._DVQuote__auth
    assert (options["version"], options["max_queue_size"], options["locale"]) == ("1.0.0.0", DEFAULT_QUEUE_SIZE,
                                                                                    "en")
    assert dv_log.texts() == ["Delvane subscribe limit = 10 (from config max_topic)"]


class NoTopic:
    uid, level = UID, "pro"


class NoLevel:
    uid, max_topic = UID, 3


@pytest.mark.parametrize("auth, options, error, limit_logged", [
    (None, {}, AttributeError, False),
    (NoTopic(), {}, AttributeError, False),
    (NoLevel(), {}, TypeError, True),
    (NoLevel(), {"level": "pro", "uid": ""}, ValueError, True),
    (NoLevel(), {"level": "gold"}, KeyError, True),
])
def test_failed_construction_creates_no_client_and_no_thread(make_quote, spy, dv_log, auth, options, error,
                                                             limit_logged):
    before = set(threading.enumerate())
    with pytest.raises(error):
        make_quote(auth=auth, **options)
    assert spy.made == [] and set(threading.enumerate()) <= before
    assert (dv_log.texts("INFO") == ["Delvane subscribe limit = 3 (from config max_topic)"]) == limit_logged


@pytest.mark.parametrize("options", [{"dll_path": 1}, {"max_queue_size": None}, {"max_queue_size": True},
                                     {"locale": None}, {"uid": 5}, {"level": b"pro"}])
def test_mistyped_parameters_are_refused_first(make_quote, spy, dv_log, options):
    with pytest.raises(TypeError, match=next(iter(options))):
        make_quote(**options)
    assert spy.made == [] and dv_log.lines == []


def test_callbacks_must_be_callable(make_quote):
    quote = make_quote()
    quote.set_cb_event(print)
    with pytest.raises(TypeError, match="callback must be callable"):
        quote.set_cb_event(None)
    with pytest.raises(TypeError, match="callback must be callable"):
        quote.set_cb_marketdata("not callable")
    assert client_of(quote)._on_cb_Event is print and client_of(quote)._on_cb_DVMarketData is None


# Subscription rules and the limit.

WHITE = {"mode": "whitelist", "whitelist": ["23*", "0050"]}
BLACK = {"mode": "blacklist", "blacklist": ["00*"]}


@pytest.mark.parametrize("rule, exchange, symbol, allowed", [
    (None, "TSE", "1101", True),
    (BLACK, "", "0050", True),
    (WHITE, "tse", "1101", True),
    (WHITE, "TSE", "2330", True),
    (WHITE, "TSE", "0050", True),
    (WHITE, "TSE", "1101", False),
    (BLACK, "TSE", "0050", False),
    (BLACK, "TSE", "2330", True),
    ({"mode": "whitelist", "whitelist": []}, "TSE", "2330", False),
    ({"mode": "blacklist", "blacklist": []}, "TSE", "2330", True),
    ({"mode": "blacklist"}, "TSE", "2330", True),
    ({"mode": "Whitelist", "Whitelist": ["*"]}, "TSE", "2330", False),
    ({"whitelist": ["*"]}, "TSE", "2330", False),
])
def test_subscription_rules(make_quote, rules, rule, exchange, symbol, allowed):
    if rule is not None:
        rules["TSE" if exchange != "" else ""] = rule
    quote = make_quote()
    client = client_of(quote)
    result = quote.subscribe(exchange, symbol)
    assert bool(client.named("subscribe")) == allowed
    if allowed:
        # The client holds no pair without an exchange.
        assert result is (exchange != "")
    else:
        assert result is False
        assert client.named("event") == [(DVRespondCode.DV_SUBSCRIBE_REJECTED,
                                          {"exchange": exchange, "symbol": symbol})]


def test_rules_are_read_at_each_subscription(make_quote, rules):
    quote = make_quote()
    assert quote.subscribe("TSE", "1101") is True
    rules["TSE"] = WHITE
    assert quote.subscribe("TSE", "1102") is False


def test_the_limit_counts_what_the_client_holds(make_quote, session, rules):
    session._max_topic = 2
    quote = make_quote()
    client = client_of(quote)
    assert quote.subscribe("TSE", "2330") and quote.subscribe("TSE", "2317")
    assert quote.subscribe("TSE", "2454") is False
    assert client.named("event") == [(DVRespondCode.DV_SUBSCRIBE_LIMITED,
                                      {"exchange": "TSE", "symbol": "2454", "used": 2, "limit": 2})]
    assert quote.subscribe("TSE", "2330") is True and len(client.named("subscribe")) == 3
    assert quote.unsubscribe("TSE", "2317") is True
    assert quote.subscribe("TSE", "2454") is True
    assert quote.get_subscriptions() == ["TSE.2330", "TSE.2454"] and quote.get_subscriptions_count() == 2
    quote.unsubscribeAll()
    assert quote.get_subscriptions_count() == 0


def test_a_limit_of_zero_refuses_every_pair(make_quote, session, rules):
    session._max_topic = "0"
    quote = make_quote()
    assert quote.subscribe("TSE", "2330") is False and quote.get_subscriptions() == []
    assert client_of(quote).named("event")[0][0] == DVRespondCode.DV_SUBSCRIBE_LIMITED


def test_concurrent_subscribes_respect_limit(make_quote, session, rules):
    session._max_topic = 2
    quote = make_quote()
    client_of(quote).count_delay = 0.02
    start = threading.Barrier(8)
    results = []

    def subscribe(symbol):
        start.wait()
        results.append(quote.subscribe("TSE", symbol))

    threads = [threading.Thread(target=subscribe, args=("%04d" % (2300 + index),)) for index in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(10)
    assert results.count(True) == 2 and quote.get_subscriptions_count() == 2


@pytest.mark.parametrize("count", [3.5, "3"])
def test_a_session_count_of_another_type_is_refused(make_quote, monkeypatch, count):
    quote = make_quote()
    monkeypatch.setattr(client_of(quote), "get_subscriptions_count", lambda: count)
    with pytest.raises(TypeError, match="int"):
        quote.get_subscriptions_count()


# The contract table.

@pytest.mark.parametrize("status, rows", [(None, True), (500, False)])
def test_the_contract_table_is_fetched_once(sim, make_quote, status, rows):
    sim.http.scenario(CONTRACTS_PATH).status = status
    quote = make_quote()
    first, second = quote.StockContracts, quote.StockContracts
    assert first is second and bool(first) == rows and type(first) is dict
    assert len(sim.http.requests_to(CONTRACTS_PATH)) == 1


# Secrets.

def test_sign_on_secrets_never_written(sim, make_quote, dv_log, capfd):
    sim.vendor_feed.channel("CH01").refuse = True
    events = []
    quote = make_quote()
    quote.set_cb_event(events.append)
    assert quote.connect() is True
    client = client_of(quote)
    wait_until(lambda: len(events) >= 2)
    quote.stop()
    passwords = [call[3] for call in client.named("logon")]
    assert len(passwords) == 2 and passwords[0] != passwords[1]
    secrets = passwords + [SSO["password"], SSO["app_secret"], quote._DVQuote__dv_auth.dv_token]
    out, err = capfd.readouterr()
    written = [text for _, text, _ in dv_log.lines] + [out, err] + [repr(event) + repr(event.fields)
                                                                   for event in events]
    assert [text for text in written for secret in secrets if secret in text] == []


# The facade.

class FakeSession:
    """Stands in for a facade's session: records calls and answers what the test sets."""

    def __init__(self, answers=None):
        self.calls = []
        self.answers = answers or {}

    def __getattr__(self, name):
        def call(*args):
            self.calls.append((name,) + args)
            return self.answers.get(name)
        return call


@pytest.fixture
def api(spy, session):
    return Corvath.DelvaneQuoteAPI(auth=session)


def test_the_facade_writes_its_banner(spy, session, dv_log, monkeypatch):
    for name in ("CONDA_DEFAULT_ENV", "CONDA_PREFIX"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setattr(sys, "prefix", "/opt/python")
    Corvath.DelvaneQuoteAPI(auth=session)
    monkeypatch.setattr(sys, "prefix", "/opt/MiniConda3")
    Corvath.DelvaneQuoteAPI(auth=session)
    banners = [line for line in dv_log.lines if not line[1].startswith("Delvane subscribe limit")]
    version, os_line, env_line = banners[:3]
    assert version == ("INFO", "DelvaneQuoteAPI version: 1.0.0.0", True)
    assert os_line[0] == "INFO" and os_line[1].startswith("OS: ") and os_line[2] is False
    assert "| Python Version: " + sys.version.split()[0] in os_line[1]
    assert env_line == ("INFO", "Conda: - (no) | Jupyter: no", False)
    assert banners[5][1] == "Conda: - (yes) | Jupyter: no"


@pytest.mark.parametrize("options", [{"locale": None}, {"max_queue_size": None}, {"max_queue_size": True},
                                     {"uid": 1}, {"level": 1}, {"dll_path": 1}])
def test_the_facade_checks_its_parameters_first(spy, session, dv_log, options):
    with pytest.raises(TypeError, match=next(iter(options))):
        Corvath.DelvaneQuoteAPI(auth=session, **options)
    assert spy.made == [] and dv_log.lines == []


def test_the_facade_without_a_session_fails_at_the_limit_and_writes_no_banner(spy, dv_log):
    with pytest.raises(AttributeError):
        Corvath.DelvaneQuoteAPI()
    assert spy.made == [] and dv_log.lines == []


def test_the_facade_forwards_and_checks_results(api):
    fake = api.DVQuote = FakeSession({"connect": True, "get_subscriptions": ["TSE.2330"]})
    assert api.connect() is True and api.connect(5) is True
    assert fake.calls == [("connect", 10.0), ("connect", 5.0)] and type(fake.calls[1][1]) is float
    with pytest.raises(TypeError):
        api.connect("5")
    assert api.get_subscriptions() == ["TSE.2330"]
    assert api.subscribe("TSE", "2330") is None and fake.calls[-1] == ("subscribe", "TSE", "2330")
    with pytest.raises(TypeError, match="symbol"):
        api.subscribe("TSE", None)
    fake.answers.update(get_subscriptions=("a",), get_subscriptions_count=True)
    with pytest.raises(TypeError, match="list"):
        api.get_subscriptions()
    with pytest.raises(TypeError, match="int"):
        api.get_subscriptions_count()


def test_the_facade_contract_table_is_checked_and_read_only(api, sim):
    class Session:
        StockContracts = ["not", "a", "dict"]
    assert type(api.StockContracts) is dict
    with pytest.raises(AttributeError):
        api.StockContracts = {}
    api.DVQuote = Session()
    with pytest.raises(TypeError, match="dict"):
        api.StockContracts


def test_with_stops_the_session_once(api):
    fake = api.DVQuote = FakeSession()
    with pytest.raises(RuntimeError):
        with api as bound:
            assert bound is api
            raise RuntimeError("inside")
    assert fake.calls == [("stop",)]


def test_the_facade_has_no_data_type_attribute():
    assert not hasattr(Corvath.DelvaneQuoteAPI, "DVDataType")
    assert Corvath.DelvaneQuoteAPI.version == Corvath.dv_quote_version == "1.0.0.0"


# End to end with a real session.

def test_end_to_end_with_a_real_session(sim, session_config, monkeypatch):
    from tvkmaxpy import url
    # The stores take no part in the vendor feed.
    monkeypatch.setattr(url.AutoRefresh, "_taiwan_store", staticmethod(lambda kvtb_url: None))
    monkeypatch.setattr(url.AutoRefresh, "_us_store", staticmethod(lambda kvtbus_url: None))
    session = url.AutoRefresh(UID, "member-pass")
    records, workers = [], set()

    def on_record(record):
        workers.add(threading.current_thread().name)
        records.append(record)

    with Corvath.DelvaneQuoteAPI(auth=session) as api:
        api.set_cb_marketdata(on_record)
        assert api.connect() is True
        assert api.subscribe("TSE", "0050") is True
        assert wait_until(lambda: len(records) >= 2)
        assert api.get_record("TSE", "0050") is not None
        assert api.StockContracts and api.StockContracts is api.StockContracts
    assert {(record.exchange, record.symbol) for record in records} == {("TSE", "0050")}
    assert workers == {"delvane-worker"} and api.is_connected() is False
    assert [logon.accepted for logon in sim.vendor_feed.logons()] == [True]
