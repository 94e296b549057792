"""Live quotes come back when the quote service stops knowing the session's token: after the local
services restart on the same ports and state folder, and when the token expires mid-stream. The
client takes a fresh token from the session and resubscribes what it held."""
import queue
import time

import pytest

import tvkmaxpy as tvk
from quote_session import QuoteSession, wait_until
from simulator import Simulator, auth_service
from simulator.stomp_wire import encode
from simulator.fixtures import TEST_MARKET_END
from simulator.market import Market
from tvkmaxpy import quote, url
from tvkmaxpy.vendorfeed import Corvath
from tvkmaxpy.quote_data.basic_quote import PERMISSION_EXACT_PATHS, PERMISSION_WILDCARDS, MarketDataClient
from tvkmaxpy.quote_data.quote_status import QuotationCode, QuoteEventCode

pytestmark = pytest.mark.timeout(150)

MARKETS = ("Quote", "FutQuote", "USQuote")


@pytest.fixture(autouse=True)
def shared_values(monkeypatch):
    monkeypatch.setattr(quote, "WICK_URL", None)
    monkeypatch.setattr(quote, "SUBSCRIPTION_TOPIC_MAX_COUNT", 10)
    # A short backoff: while the services are down the client's waits stay short.
    monkeypatch.setattr(MarketDataClient, "reconnect_max_delay", 1.0)
    yield
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_WILDCARDS.clear()


def open_session(sim, monkeypatch):
    """A session of the SDK on `sim`'s config.enc and token service (no data stores: quotes need none)."""
    for name, value in sim.client_env().items():
        monkeypatch.setenv(name, value)
    monkeypatch.setattr(url.AutoRefresh, "_taiwan_store", staticmethod(lambda kvtb_url: None))
    monkeypatch.setattr(url.AutoRefresh, "_us_store", staticmethod(lambda kvtbus_url: None))
    return url.AutoRefresh(auth_service.MEMBER_ID, auth_service.MEMBER_PASSWORD)


class Ticks:
    """Ticks of the three markets as they arrive: (market, symbol)."""

    def __init__(self, api, symbols):
        self.got = queue.Queue()
        for name in MARKETS:
            market = getattr(api, name)
            market.set_on_tick_callback(lambda tick, name=name: self.got.put((name, tick.symbol)))
            market.subscribe_tick(symbols[name])

    def wait_for_all(self):
        """Waits until each market has delivered a tick from now on."""
        while not self.got.empty():
            self.got.get_nowait()
        seen = set()
        wait_until(lambda: self._take(seen) >= set(MARKETS), timeout=40)

    def _take(self, seen):
        while not self.got.empty():
            seen.add(self.got.get_nowait()[0])
        return seen


def symbols_of(sim):
    return {"Quote": "0050", "FutQuote": "TXF", "USQuote": sim.market.us_stocks[0].code}


def connect_tokens(sim, market):
    """The bearer tokens of the CONNECT frames the quote feed received on `market` ("tw", "us", "fut")."""
    with sim.quote_feed._lock:
        frames = [frame for where, frame in sim.quote_feed.received if where == market and frame.command == "CONNECT"]
    return [frame.headers["Authorization"][len("Bearer "):] for frame in frames]


def test_quotes_of_all_three_markets_come_back_after_the_services_restart(tmp_path, monkeypatch):
    state = str(tmp_path / "services")
    market = Market(end=TEST_MARKET_END)
    first = Simulator(state, market=market).start()
    api = None
    try:
        session = open_session(first, monkeypatch)
        monkeypatch.setattr(tvk, "_session", session)
        # As a script has it: the quotes take the session through its Robot.
        api = quote.KestoQuoteAPI(tvk.Robot(), need_record_log=False, show_env_log_info=False)
        ticks = Ticks(api, symbols_of(first))
        first.quote_feed.start_stream(0.05)
        ticks.wait_for_all()
        old_token = session.token
    finally:
        first.stop()
    # The same ports and state folder, a new process's memory: the old token is unknown there.
    again = Simulator(state, market=market, http_port=first.http.port, ws_port=first.quote_feed.port).start()
    try:
        again.quote_feed.start_stream(0.05)
        ticks.wait_for_all()
        fresh = session.token
        assert fresh != old_token and fresh in again.auth.registry
        for where in ("tw", "fut", "us"):
            tokens = connect_tokens(again, where)
            assert tokens[-1] == fresh and set(tokens) <= {old_token, fresh}, (where, tokens)
        # One renewal served the three connections.
        assert len(again.http.requests_to(auth_service.TOKEN_PATH, "POST")) == 1
    finally:
        if api is not None:
            api.stop()
        again.stop()


def test_a_token_that_expires_mid_stream_is_renewed_and_the_stream_goes_on(sim, monkeypatch):
    session = open_session(sim, monkeypatch)
    api = quote.KestoQuoteAPI(session, need_record_log=False, show_env_log_info=False)
    try:
        ticks = Ticks(api, symbols_of(sim))
        sim.quote_feed.start_stream(0.05)
        ticks.wait_for_all()
        old_token = session.token
        assert sim.quote_feed.expire_tokens() == 3
        ticks.wait_for_all()
        assert session.token != old_token
        for where in ("tw", "fut", "us"):
            assert connect_tokens(sim, where)[-1] == session.token
    finally:
        api.stop()


def test_a_rest_request_refused_with_401_is_sent_again_with_a_fresh_token(sim, monkeypatch, quote_log):
    session = open_session(sim, monkeypatch)
    api = quote.KestoQuoteAPI(session, need_record_log=False, show_env_log_info=False)
    ticks_path = "/quote/tw/api/v2/stock/matchDetails/0050"
    try:
        old_token = session.token
        renewals = len(sim.http.requests_to(auth_service.TOKEN_PATH, "POST"))
        sim.auth.registry.reset()  # a restarted token service knows no token it issued before
        rows = api.Quote.recover_tick("0050")
        assert rows and rows[0].count(",") == 4  # nothing lost to the refusal
        assert session.token != old_token
        assert len(sim.http.requests_to(auth_service.TOKEN_PATH, "POST")) == renewals + 1
        assert len(sim.http.requests_to(ticks_path, "GET")) == 2
        # A service that refuses every token is asked once more, not again and again.
        sim.http.scenario(ticks_path).status = 401
        assert api.Quote.recover_tick("0050") == []
        assert len(sim.http.requests_to(ticks_path, "GET")) == 4
        assert [line for line in (r.getMessage() for r in quote_log.records) if "401" in line] == [
            "StatusCode: %d, Detail: day ticks of 0050 request failed: 401 Unauthorized"
            % QuotationCode.QUOTE_STATICDATA_REQUEST_FAILED.value]
    finally:
        api.stop()


def test_a_quote_object_made_while_the_services_are_down_streams_once_they_are_back(tmp_path, monkeypatch):
    """Down at creation: the permission list and the contracts could not be read. Back up as a new
    process that knows none of the earlier tokens: the list is fetched again, refused with 401, asked
    once more with a fresh token, and the subscriptions stream."""
    state = str(tmp_path / "services")
    market = Market(end=TEST_MARKET_END)
    first = Simulator(state, market=market).start()
    try:
        session = open_session(first, monkeypatch)
        old_token = session.token
    finally:
        first.stop()
    api = quote.KestoQuoteAPI(session, need_record_log=False, show_env_log_info=False)
    again = Simulator(state, market=market, http_port=first.http.port, ws_port=first.quote_feed.port).start()
    try:
        assert api.get_subscriptions() == [] and quote.WICK_URL.unread_permissions is not None
        monkeypatch.setattr(quote, "REFETCH_SECONDS", 0.0)  # as if that time had passed
        again.quote_feed.start_stream(0.05)
        ticks = Ticks(api, symbols_of(again))
        ticks.wait_for_all()
        assert len(api.get_subscriptions()) == 3 and quote.WICK_URL.unread_permissions is None
        refused, granted = again.http.requests_to(PERMISSION_PATH, "POST")[:2]
        assert refused.headers["Authorization"] == "Bearer " + old_token
        assert granted.headers["Authorization"] == "Bearer " + session.token != "Bearer " + old_token
        assert len(again.http.requests_to(auth_service.TOKEN_PATH, "POST")) == 1
    finally:
        api.stop()
        again.stop()


PERMISSION_PATH = "/quote/tw/api/permission/list"


@pytest.mark.parametrize("request_of", [
    lambda api, session: (quote.fetch_permissions("Websocket", session), len(PERMISSION_WILDCARDS))[1],
    lambda api, session: len(api.FutQuote.Contracts.keys()),
    lambda api, session: len(api.USQuote.recover_kbar(next(iter(api.USQuote.Contracts.keys())), 1, "", "") or []),
    lambda api, session: len(Corvath._fetch_tw_stock_contracts(session)),
], ids=["permission list", "futures contracts", "US k-bars", "vendor feed's contracts"])
def test_every_quote_request_refused_with_401_is_sent_again_with_a_fresh_token(sim, monkeypatch, request_of):
    session = open_session(sim, monkeypatch)
    api = quote.KestoQuoteAPI(session, need_record_log=False, show_env_log_info=False)
    try:
        old_token = session.token
        api.USQuote.Contracts  # read before the reset: the k-bar case asks for the day's bars only
        renewals = len(sim.http.requests_to(auth_service.TOKEN_PATH, "POST"))
        sim.auth.registry.reset()  # a restarted token service knows no token it issued before
        assert request_of(api, session) > 0
        assert session.token != old_token
        assert len(sim.http.requests_to(auth_service.TOKEN_PATH, "POST")) == renewals + 1
    finally:
        api.stop()


class RenewingSession(QuoteSession):
    """A stand-in session that records what it was asked to renew (and keeps its token)."""

    def __init__(self, urls):
        super().__init__(urls)
        self.renewed = []

    def renew_token(self, refused):
        self.renewed.append(refused)
        return self.token


@pytest.mark.parametrize("headers, renews", [
    ([("message", "authentication failed: token expired")], True),
    ([("message", "server restarting")], False),
    # A refused subscription, whatever its symbol spells, says nothing of the token.
    ([("message", "unknown symbol: /topic/stock0.AUTH"), ("subscription", "qtTickv0.TWStock.AUTH")], False),
])
def test_only_an_error_about_the_token_renews_it(sim, headers, renews):
    session = RenewingSession(sim.quote_urls())
    client = MarketDataClient(name="TWStock", url=session.get_url("tw_stock_ws"), auth=session, api_id="api-1")
    try:
        for symbol in ("AUTH", "0050"):
            client._subscribe_websocket("/topic/stock0." + symbol, "qtTickv0.TWStock." + symbol)
        wait_until(lambda: sim.quote_feed.subscriber_count("/topic/stock0.0050") == 1)
        connects = sim.quote_feed.connect_count
        sim.quote_feed.send_raw(encode("ERROR", headers))
        wait_until(lambda: sim.quote_feed.connect_count > connects
                   and sim.quote_feed.subscriber_count("/topic/stock0.0050") == 1)
        assert session.renewed == ([session.token] if renews else [])
    finally:
        client.stop()


# A run of failures: one reconnect at once, then the backoff holds

STORM_WINDOW = 3.0   # seconds counted; the backoff (0, 0.5, 1, 1, ...) allows about five connections
STORM_BOUND = 8      # a client reconnecting at once after every failure makes a hundred and more


def connections_over_a_window(sim):
    """The quote feed's connections and the token service's renewals over `STORM_WINDOW` seconds,
    counted from the first reconnect on."""
    wait_until(lambda: sim.quote_feed.connect_count >= 2)  # the first reconnect went through
    connects = sim.quote_feed.connect_count
    tokens = len(sim.http.requests_to(auth_service.TOKEN_PATH, "POST"))
    time.sleep(STORM_WINDOW)  # a count over a window: a busy machine only makes it smaller
    return (sim.quote_feed.connect_count - connects,
            len(sim.http.requests_to(auth_service.TOKEN_PATH, "POST")) - tokens)


def reconnect_delays(events):
    return [info["delay"] for code, info in events if code is QuoteEventCode.RECONNECTING]


@pytest.mark.parametrize("market, held, topic, unknown", [
    ("Quote", "0050", "/topic/stock0.0050", "9999"),
    ("FutQuote", "TXF", "/topic/futures.current.TXF", "QQQ"),
    ("USQuote", None, None, "QQQQQ"),
])
def test_a_script_subscribing_a_refused_symbol_again_meets_the_backoff(sim, monkeypatch, market, held, topic,
                                                                        unknown):
    session = open_session(sim, monkeypatch)
    api = quote.KestoQuoteAPI(session, need_record_log=False, show_env_log_info=False)
    stock = getattr(api, market)
    held = held or sim.market.us_stocks[0].code
    topic = topic or "/topic/snapshot." + held
    events = []

    def subscribe_again(code, info):  # what a script does on hearing its subscription was refused
        events.append((code, info))
        if code is QuoteEventCode.SUBSCRIBE_FAIL:
            stock.subscribe_tick(info["symbol"])
    try:
        stock.set_on_event_callback(subscribe_again)
        monkeypatch.setattr(sim.quote_feed, "refuse_unknown", True)  # the shared stand-in keeps it otherwise
        stock.subscribe_tick(held)
        wait_until(lambda: sim.quote_feed.subscriber_count(topic) == 1)
        stock.subscribe_tick(unknown)  # no such symbol: refused, and subscribed again at every refusal
        connects, tokens = connections_over_a_window(sim)
        assert connects <= STORM_BOUND and tokens == 0, (connects, tokens)
        delays = reconnect_delays(events)
        assert delays[0] == 0 and 0 not in delays[1:], delays
        assert sorted(s.rsplit(".", 1)[-1] for s in stock.get_subscriptions()) == sorted([held, unknown])
    finally:
        api.stop()


# A connection lives `steady_seconds` (5 s) once it has delivered this many ticks of a 0.05 s stream.
STEADY_TICKS = 105


def ticks_of_one_connection(ticks, connected_at, count):
    """Takes ticks until `count` of them arrived after the latest (RE)CONNECTED, so that one connection has
    delivered them all: ticks an earlier, refused connection queued, and the ticks before a connection
    that ends again, count for nothing."""
    since, taken = None, 0
    while taken < count:
        symbol, arrived = ticks.get(timeout=40)
        latest = connected_at[-1] if connected_at else None
        if latest != since:
            since, taken = latest, 0
        if since is not None and arrived > since:
            taken += 1


@pytest.mark.parametrize("switch, refusing", [
    ("expire_on_connect", True),   # CONNECTED, then ERROR "... token expired", every time
    ("expire_after_messages", 1),  # CONNECTED, one message, then that ERROR, every time
])
def test_a_service_refusing_every_token_is_not_asked_in_a_tight_loop(sim, monkeypatch, switch, refusing):
    session = open_session(sim, monkeypatch)
    api = quote.KestoQuoteAPI(session, need_record_log=False, show_env_log_info=False)
    events, ticks, connected_at = [], queue.Queue(), []

    def on_event(code, info):
        events.append((code, info))
        if code in (QuoteEventCode.CONNECTED, QuoteEventCode.RECONNECTED):
            connected_at.append(time.monotonic())
    stock = api.Quote
    stock.set_on_event_callback(on_event)
    stock.set_on_tick_callback(lambda tick: ticks.put((tick.symbol, time.monotonic())))
    try:
        setattr(sim.quote_feed, switch, refusing)
        sim.quote_feed.start_stream(0.05)
        stock.subscribe_tick("0050")
        connects, tokens = connections_over_a_window(sim)
        assert connects <= STORM_BOUND and tokens <= STORM_BOUND, (connects, tokens)
        delays = reconnect_delays(events)
        assert delays[0] == 0 and 0 not in delays[1:], delays
        # Once a connection has lived `steady_seconds`, the next refused token is renewed at once again.
        setattr(sim.quote_feed, switch, None)
        ticks_of_one_connection(ticks, connected_at, STEADY_TICKS)
        del events[:]
        old_token = session.token
        sim.quote_feed.expire_tokens()
        wait_until(lambda: reconnect_delays(events))
        assert reconnect_delays(events)[0] == 0
        ticks.get(timeout=40)
        assert session.token != old_token
    finally:
        api.stop()

