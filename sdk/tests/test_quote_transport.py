"""The websocket market-data client against the local quote feed: counting, dispatch, the lock rule,
reconnection, silence, ERROR, malformed input, the full queue, stop and the weakly held owner."""
import gc
import logging
import socket
import ssl
import threading
import time

import pytest

from quote_session import QuoteSession, wait_until
from tvkmaxpy.quote_data.basic_quote import BasicQuote, MarketDataClient
from tvkmaxpy.quote_data.quote_status import QuotationCode, QuotationError, QuoteEventCode

pytestmark = pytest.mark.timeout(60)

TOPIC = "/topic/stock0.2330"
SUB = "qtTickv0.TWStock.2330"
TABLE = {"qtTickv0": "on_tick", "qtTickv1": "on_tick", "qtAllv0": "on_boom", "qtKBar": "_on_missing_method"}


class Client(MarketDataClient):
    """A client with a fast reconnect and handlers that record their calls."""

    reconnect_delay = 0.05
    reconnect_max_delay = 0.2

    def __init__(self, **keywords):
        self.calls = []
        self.threads = set()
        self.hook = None
        super().__init__(**keywords)
        self.set_subscription_handlers(TABLE)

    def on_tick(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        self.threads.add(threading.current_thread().name)
        self.calls.append((sub_quote, sub_exchange, sub_symbol, data, timestamp))
        if self.hook is not None:
            self.hook(self)

    def on_boom(self, *args):
        raise RuntimeError("boom")


def log_text(caplog):
    return "\n".join(r.getMessage() for r in caplog.records)


@pytest.fixture
def feed(sim):
    return sim.quote_feed


@pytest.fixture
def make_client(sim):
    made = []

    def make(cls=Client, session=None, **keywords):
        session = session or QuoteSession.for_simulator(sim)
        options = dict(name="TWStock", url=session.get_url("tw_stock_ws"), auth=session, api_id="api-1")
        options.update(keywords)
        client = cls(**options)
        made.append(client)
        return client
    yield make
    for client in made:
        client.stop()


class Events:
    """A quote object owning a client, recording the events it raises to the script."""

    def __init__(self, client):
        self.owner = BasicQuote(api_id="api-1")
        self.owner._marketdata_client = client
        client._BasicQuote = self.owner
        self.seen = []
        self.owner.set_on_event_callback(lambda code, info: self.seen.append((code, info)))

    def codes(self):
        return [code for code, _ in self.seen]

    def wait_for(self, *codes):
        wait_until(lambda: all(code in self.codes() for code in codes))


def subscribed(feed, client, topic=TOPIC, sub_id=SUB, count=1):
    client._subscribe_websocket(topic, sub_id)
    wait_until(lambda: feed.subscriber_count(topic) == count)


# Counting and the frames sent

def test_a_subscription_is_counted_on_return_and_a_held_id_is_a_no_op(feed, make_client):
    client = make_client()
    client._subscribe_websocket(TOPIC, SUB)
    assert client.get_subscriptions_count() == 1  # before any connection exists
    client._subscribe_websocket(TOPIC, SUB)
    client._subscribe_websocket("/topic/stock0.2317", "qtTickv0.TWStock.2317")
    assert client.get_subscriptions() == [SUB, "qtTickv0.TWStock.2317"]
    wait_until(lambda: len(feed.frames("SUBSCRIBE")) == 2)
    time.sleep(0.1)
    assert [f.headers["id"] for f in feed.frames("SUBSCRIBE")] == [SUB, "qtTickv0.TWStock.2317"]
    client._unsubscribe_by_id(SUB)
    assert client.get_subscriptions_count() == 1
    wait_until(lambda: [f.headers for f in feed.frames("UNSUBSCRIBE")] == [{"id": SUB}])
    client._unsubscribeAll()
    assert client.get_subscriptions_count() == 0
    wait_until(lambda: len(feed.frames("UNSUBSCRIBE")) == 2)


@pytest.mark.parametrize("destination, sub_id", [(None, SUB), ("", SUB), (TOPIC, ""), (TOPIC, None),
                                                 ("/topic/stock0.23\x0030", SUB), (TOPIC, "qtTickv0.TWStock.2\x00")])
def test_missing_or_nul_destination_or_id_is_refused_before_anything_is_counted(make_client, destination, sub_id):
    client = make_client()
    with pytest.raises(QuotationError) as raised:
        client._subscribe_websocket(destination, sub_id)
    assert raised.value.code is QuotationCode.QUOTE_WS_INVALID_DESTINATION
    assert client.get_subscriptions_count() == 0
    assert client._transport._reader is None  # nothing was started, nothing sent


def test_unknown_id_to_unsubscribe_raises_quotation_error(make_client):
    client = make_client()
    with pytest.raises(QuotationError) as raised:
        client._unsubscribe_by_id("qtTickv0.TWStock.9999")
    assert raised.value.code is QuotationCode.QUOTE_WS_UNKNOWN_SUBSCRIPTION


def test_a_symbol_with_newline_colon_and_cr_stays_inside_one_header(feed, make_client):
    client = make_client()
    topic, sub_id = "/topic/snapshot.AAPL\nx:y\r", "qtTickv0.USStock.AAPL\nx:y\r"
    subscribed(feed, client, topic, sub_id)
    client._unsubscribe_by_id(sub_id)
    wait_until(lambda: feed.frames("UNSUBSCRIBE"))
    (frame,) = feed.frames("SUBSCRIBE")
    assert frame.headers == {"id": sub_id, "destination": topic, "ack": "auto"}
    assert [f.command for f in feed.frames()] == ["CONNECT", "SUBSCRIBE", "UNSUBSCRIBE"]


def test_connect_carries_the_session_token_read_at_every_connect_and_the_log_never_does(
        sim, feed, make_client, quote_log):
    session = QuoteSession.for_simulator(sim, token="first-token")
    feed.tokens = {"first-token", "second-token"}
    client = make_client(session=session)
    subscribed(feed, client)
    session._token = "second-token"
    feed.close_all()
    wait_until(lambda: len(feed.frames("CONNECT")) == 2 and feed.subscriber_count(TOPIC) == 1)
    first, second = feed.frames("CONNECT")
    assert (first.headers["Authorization"], second.headers["Authorization"]) == (
        "Bearer first-token", "Bearer second-token")
    assert first.headers["accept-version"] == "1.2" and first.headers["heart-beat"] == "10000,10000"
    assert "token" not in log_text(quote_log).replace("Bearer ***", "")


# Dispatch

@pytest.mark.parametrize("use_async", [True, False])
def test_messages_reach_the_named_handler_with_the_id_parts_json_and_receipt_time(feed, make_client, use_async):
    client = make_client(use_async_handler=use_async)
    odd_topic, odd_id = "/topic/stock0.2330.Odd", "qtTickv1.TWStockOdd.2330.Odd"
    subscribed(feed, client, odd_topic, odd_id)
    before = time.perf_counter()
    feed.publish(odd_topic, [{"p": "612.0"}], count=3)
    wait_until(lambda: len(client.calls) == 3)
    key, market, symbol, data, stamp = client.calls[0]
    assert (key, market, symbol, data) == ("qtTickv1", "TWStockOdd", "2330.Odd", [{"p": "612.0"}])
    assert before <= stamp <= time.perf_counter()
    assert client.threads == {("quote-dispatch-" if use_async else "quote-ws-") + "TWStock"}


def test_handler_names_are_resolved_per_message_and_a_missing_method_is_no_error(feed, make_client):
    client = make_client()
    subscribed(feed, client, "/topic/kbar.2330", "qtKBar.TWStock.2330")
    feed.publish("/topic/kbar.2330", {})
    wait_until(lambda: client.transport_stats()["dropped_no_handler"] == 1)
    client.set_subscription_handlers({"qtKBar": "on_tick"})
    feed.publish("/topic/kbar.2330", {"n": 2})
    wait_until(lambda: [call[3] for call in client.calls] == [{"n": 2}])


def test_failing_handler_and_bad_json_cost_only_their_message(feed, make_client, quote_log):
    client = make_client()
    subscribed(feed, client)
    subscribed(feed, client, "/topic/quote.2330", "qtAllv0.TWStock.2330")
    feed.publish("/topic/quote.2330", [{}])
    feed.publish(TOPIC, b"{not json")
    feed.publish(TOPIC, {"ok": True})
    wait_until(lambda: [call[3] for call in client.calls] == [{"ok": True}])
    errors = [r.getMessage() for r in quote_log.records if r.levelname == "ERROR"]
    assert any("qtAllv0.TWStock.2330" in line and "RuntimeError: boom" in line
               and line.startswith("StatusCode: %d" % QuotationCode.QUOTE_WS_HANDLER_ERROR.value) for line in errors)
    assert any(SUB in r.getMessage() and "no JSON" in r.getMessage() for r in quote_log.records
               if r.levelname == "WARNING")
    assert client.transport_stats()["failed"] == 2


def test_message_for_an_unknown_subscription_is_dropped_and_counted(feed, make_client):
    client = make_client()
    subscribed(feed, client)
    feed.send_raw(b"MESSAGE\ndestination:/topic/x\nsubscription:nobody\nmessage-id:1\n\n{}\0")
    feed.publish(TOPIC, {"after": 1})
    wait_until(lambda: len(client.calls) == 1)
    assert client.transport_stats()["dropped_unknown"] == 1


# The subscription lock

def test_events_raised_under_the_subscription_lock_arrive_after_its_release(make_client):
    client = make_client()
    events = Events(client)
    held_during_callback = []

    def resubscribe(code, info):
        # Only the refusal counts: the client's own "connected" event may come at any moment.
        if code is QuoteEventCode.SUBSCRIBE_FAIL:
            held_during_callback.append(client._subscription_lock._is_owned())
            with client._subscription_lock:  # the callback may subscribe again: the lock is free
                client._subscribe_websocket(TOPIC, SUB)
    events.owner.set_on_event_callback(resubscribe)

    def over_the_limit():
        with client._subscription_lock:
            with client._subscription_lock:  # re-entrant
                events.owner._log_and_trigger_event_with_locate(
                    logging.WARNING, QuoteEventCode.SUBSCRIBE_FAIL,
                    QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED, {"market": "TWStock", "sub_id": SUB})
            assert held_during_callback == []  # not yet: the outer lock is still held
    worker = threading.Thread(target=over_the_limit)
    worker.start()
    wait_until(lambda: not worker.is_alive(), timeout=5)
    assert held_during_callback == [False] and client.get_subscriptions() == [SUB]


def test_subscribing_under_the_lock_never_waits_for_the_network(make_client):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)  # accepts the TCP connection, never answers the TLS handshake
    try:
        client = make_client(url="wss://127.0.0.1:%d/ws/tw" % listener.getsockname()[1])
        start = time.monotonic()
        with client._subscription_lock:
            for n in range(20):
                client._subscribe_websocket(TOPIC + str(n), SUB + str(n))
        # Waiting for the handshake would take the 30 s network time-out; 2 s leaves room for a busy machine.
        assert time.monotonic() - start < 2.0 and client.get_subscriptions_count() == 20
    finally:
        listener.close()


# Connection loss, reconnection, silence, ERROR, malformed input

@pytest.mark.parametrize("drop", ["close_all", "abort_all", "send_error"])
def test_a_dropped_connection_is_reconnected_and_every_held_id_subscribed_again(feed, make_client, drop):
    client = make_client()
    events = Events(client)
    subscribed(feed, client)
    subscribed(feed, client, "/topic/stock1.2330", "qtBidAskv0.TWStock.2330")
    getattr(feed, drop)()
    events.wait_for(QuoteEventCode.RECONNECTED)
    wait_until(lambda: feed.subscriber_count(TOPIC) == 1 and feed.subscriber_count("/topic/stock1.2330") == 1)
    codes = events.codes()
    assert codes.index(QuoteEventCode.CONNECTED) < codes.index(QuoteEventCode.DISCONNECTED) \
        < codes.index(QuoteEventCode.RECONNECTING) < codes.index(QuoteEventCode.RECONNECTED)
    if drop == "send_error":
        assert ("reason", "server error") in [(k, v) for c, info in events.seen if c is QuoteEventCode.ERROR
                                              for k, v in info.items()]
    feed.publish(TOPIC, {"again": 1})
    wait_until(lambda: client.calls and client.calls[-1][3] == {"again": 1})


def test_without_auto_reconnect_a_drop_ends_the_connection_until_the_next_subscription(feed, make_client):
    client = make_client(auto_reconnect_when_disconnected=False)
    events = Events(client)
    subscribed(feed, client)
    feed.close_all()
    events.wait_for(QuoteEventCode.DISCONNECTED)
    time.sleep(0.3)
    assert QuoteEventCode.RECONNECTING not in events.codes() and feed.connection_count() == 0
    assert client.get_subscriptions_count() == 1
    client._subscribe_websocket("/topic/stock1.2330", "qtBidAskv0.TWStock.2330")
    wait_until(lambda: feed.subscriber_count(TOPIC) == 1 and feed.subscriber_count("/topic/stock1.2330") == 1)


def fails(events):
    return [info for code, info in events.seen if code is QuoteEventCode.SUBSCRIBE_FAIL]


OTHER_TOPIC, OTHER_SUB = "/topic/stock0.2317", "qtTickv0.TWStock.2317"


@pytest.mark.parametrize("headers, refused", [
    (b"subscription:" + SUB.encode() + b"\n", True),                          # names the subscription
    (b"destination:" + TOPIC.encode() + b"\n", False),                       # its destination only
    (b"subscription:qtTickv0.TWStock.9999\ndestination:" + TOPIC.encode() + b"\n", False),  # an id not held
    (b"", False),                                                              # names nothing
])
def test_only_an_error_naming_a_held_subscription_refuses_it(feed, make_client, headers, refused):
    client = make_client()
    events = Events(client)
    threads = []
    events.owner.set_on_event_callback(
        lambda code, info: (events.seen.append((code, info)), threads.append(threading.current_thread().name)))
    subscribed(feed, client)                   # never gets a message: silence is no failure
    subscribed(feed, client, OTHER_TOPIC, OTHER_SUB)
    feed.send_raw(b"ERROR\nmessage:no such symbol\n" + headers + b"\n\0")
    events.wait_for(QuoteEventCode.RECONNECTED)
    wait_until(lambda: feed.subscriber_count(OTHER_TOPIC) == 1)
    # The ERROR ended the connection; without the refused subscription the rest are renewed at once.
    (delay,) = [info["delay"] for code, info in events.seen if code is QuoteEventCode.RECONNECTING]
    assert delay == (0 if refused else Client.reconnect_delay)
    if not refused:
        wait_until(lambda: feed.subscriber_count(TOPIC) == 1)
        assert fails(events) == [] and sorted(client.get_subscriptions()) == sorted([SUB, OTHER_SUB])
        return
    (refusal,) = fails(events)
    assert refusal["status_code"] is QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED
    assert (refusal["sub_id"], refusal["symbol"], refusal["reason"]) == (SUB, "2330", "no such symbol")
    assert client.get_subscriptions() == [OTHER_SUB] and feed.subscriber_count(TOPIC) == 0
    # Raised by the reading thread, before the ERROR and the connection's loss it comes with.
    codes = events.codes()
    assert codes.index(QuoteEventCode.SUBSCRIBE_FAIL) < codes.index(QuoteEventCode.ERROR) \
        < codes.index(QuoteEventCode.DISCONNECTED) < codes.index(QuoteEventCode.RECONNECTED)
    assert threads[codes.index(QuoteEventCode.SUBSCRIBE_FAIL)] == threads[codes.index(QuoteEventCode.ERROR)]
    assert threads[codes.index(QuoteEventCode.ERROR)].startswith("quote-ws-TWStock")


class FastBeat(Client):
    heartbeat_ms = 200


def test_a_silent_server_is_detected_by_its_missing_heart_beats(feed, make_client, monkeypatch):
    monkeypatch.setenv("TVK_NET_TIMEOUT", "1")
    client = make_client(FastBeat)
    events = Events(client)
    subscribed(feed, client)
    time.sleep(2.5)  # heart-beats keep a quiet but live connection open
    assert QuoteEventCode.DISCONNECTED not in events.codes()
    feed.silent = True
    events.wait_for(QuoteEventCode.DISCONNECTED)
    assert any("silent" in info.get("reason", "") for code, info in events.seen)
    feed.silent = False
    events.wait_for(QuoteEventCode.RECONNECTED)
    wait_until(lambda: feed.subscriber_count(TOPIC) == 1)


@pytest.mark.parametrize("refusal", ["switch", "token"])
def test_a_refused_connect_is_an_error_event_and_retried_with_backoff(sim, feed, make_client, refusal, quote_log):
    if refusal == "switch":
        feed.refuse_connect = True
        client = make_client()
    else:
        client = make_client(session=QuoteSession.for_simulator(sim, token="stale-secret-token"))
    events = Events(client)
    client._subscribe_websocket(TOPIC, SUB)
    wait_until(lambda: feed.connect_count >= 3)
    errors = [info for code, info in events.seen if code is QuoteEventCode.ERROR]
    assert errors[0]["reason"] == "authentication failed"
    assert errors[0]["status_code"] is QuotationCode.QUOTE_WS_SERVER_ERROR
    assert QuoteEventCode.CONNECTED not in events.codes()
    assert "stale-secret-token" not in log_text(quote_log)
    feed.refuse_connect, feed.tokens = False, feed.tokens | {"stale-secret-token"}
    events.wait_for(QuoteEventCode.CONNECTED)
    wait_until(lambda: feed.subscriber_count(TOPIC) == 1)


@pytest.mark.parametrize("setting, connects", [(True, False), ("ca", True), (False, True)])
def test_the_wss_connection_checks_certificates_as_the_quote_objects_argument_says(sim, feed, make_client,
                                                                                    monkeypatch, setting, connects):
    monkeypatch.delenv("TVK_CA_BUNDLE")  # True checks against the system's store, which lacks the test CA
    client = make_client()
    client._use_ssl_verify = sim.ca.ca_path if setting == "ca" else setting
    events = Events(client)
    client._subscribe_websocket(TOPIC, SUB)
    if connects:
        events.wait_for(QuoteEventCode.CONNECTED)
    else:
        events.wait_for(QuoteEventCode.ERROR)
        assert "CERTIFICATE_VERIFY_FAILED" in events.seen[0][1]["reason"]
        assert QuoteEventCode.CONNECTED not in events.codes()


@pytest.mark.parametrize("raw", [b"GARBAGE-no-frame\0", b"MESSAGE\nbad\\escape:1\n\n\0",
                                 b"MESSAGE\ncontent-length:" + str(2 << 20).encode() + b"\n\n",
                                 b"X" * ((1 << 20) + 1)])
def test_malformed_or_oversize_input_is_logged_and_resets_the_connection(feed, make_client, quote_log, raw):
    client = make_client()
    events = Events(client)
    subscribed(feed, client)
    feed.send_raw(raw)
    events.wait_for(QuoteEventCode.DISCONNECTED, QuoteEventCode.RECONNECTED)
    wait_until(lambda: feed.subscriber_count(TOPIC) == 1)
    text = log_text(quote_log)
    assert "StatusCode: %d" % QuotationCode.QUOTE_WS_MALFORMED_INPUT.value in text or "1009" in text
    feed.publish(TOPIC, {"after": 1})
    wait_until(lambda: client.calls and client.calls[-1][3] == {"after": 1})


# The queue

def test_a_full_queue_drops_and_counts_with_one_warning_per_burst_and_never_blocks_the_reader(
        feed, make_client, quote_log):
    client = make_client(max_queue_size=5)
    release = threading.Event()
    client.hook = lambda _: release.wait(10)
    subscribed(feed, client)
    for burst in range(2):
        feed.publish(TOPIC, {"n": burst}, count=50)
        wait_until(lambda: client.transport_stats()["received"] == 50 * (burst + 1))  # the reader kept reading
        release.set()
        wait_until(lambda: client._transport._queue.empty())
        release.clear()
    stats = client.transport_stats()
    assert stats["dropped_queue_full"] >= 2 * (50 - 5 - 1)
    assert stats["dispatched"] + stats["dropped_queue_full"] == 100
    warnings = [r for r in quote_log.records if r.levelname == "WARNING"
                and r.getMessage().startswith("StatusCode: %d" % QuotationCode.QUOTE_WS_QUEUE_FULL.value)]
    assert len(warnings) == 2


# Stopping

class PatientStop(Client):
    receipt_timeout = 10.0


def test_stop_disconnects_with_a_receipt_joins_its_threads_and_no_handler_runs_afterwards(feed, make_client):
    client = make_client(PatientStop)
    subscribed(feed, client)
    feed.publish(TOPIC, {"n": 1}, count=2000)
    wait_until(lambda: client.calls)
    start = time.monotonic()
    client.stop()
    assert time.monotonic() - start < 5.0  # the receipt came: the 10 s time-out was not waited for
    seen = len(client.calls)
    assert feed.frames("DISCONNECT")[0].headers == {"receipt": "disconnect"}
    assert client.get_subscriptions() == []
    assert not any(t.name.startswith("quote-") and t.name.endswith("TWStock") for t in threading.enumerate())
    time.sleep(0.2)
    assert len(client.calls) == seen and feed.connection_count() == 0


@pytest.mark.parametrize("use_async", [True, False])
def test_stop_from_a_handler_returns_and_ends_the_dispatch(feed, make_client, use_async):
    client = make_client(use_async_handler=use_async)
    client.hook = lambda me: me.stop()
    subscribed(feed, client)
    feed.publish(TOPIC, {"n": 1}, count=20)
    wait_until(lambda: feed.connection_count() == 0)
    time.sleep(0.2)
    assert len(client.calls) == 1


def test_the_transport_holds_its_owner_weakly_and_closes_when_it_is_collected(feed, sim):
    session = QuoteSession.for_simulator(sim)
    client = Client(name="TWStock", url=session.get_url("tw_stock_ws"), auth=session, api_id="api-1")
    events = Events(client)  # a quote object and its client refer to each other
    subscribed(feed, client)
    transport = client._transport
    del client, events
    gc.collect()
    wait_until(lambda: feed.connection_count() == 0)
    wait_until(lambda: not transport._reader and not transport._dispatcher.is_alive())


def test_the_quote_object_reaches_the_client_through_stop_and_get_subscriptions(feed, make_client):
    namespace = {}
    exec("from tvkmaxpy.quote_data.basic_quote import *", namespace)
    assert namespace["MarketDataClient"] is MarketDataClient
    client = make_client()
    owner = Events(client).owner
    subscribed(feed, client)
    assert owner.get_subscriptions() == [SUB]
    owner.stop()
    assert owner.get_subscriptions() == [] and client.get_subscriptions_count() == 0
    wait_until(lambda: feed.connection_count() == 0)


# Sending while reading over TLS

class TLSEntries:
    """Watches every call into the TLS sockets of the process and counts the times a thread entered
    one while another thread was inside it. Each `recv` lingers a little inside, as a read waiting
    in OpenSSL for the rest of a record does, so an unguarded overlap shows at once."""

    METHODS = ("recv", "recv_into", "read", "send", "sendall", "write", "pending", "shutdown", "unwrap", "close")

    def __init__(self, monkeypatch, linger=0.0005):
        self.overlaps = []
        self._inside = {}  # id of the socket -> {thread ident: depth}
        self._lock = threading.Lock()
        for name in self.METHODS:
            monkeypatch.setattr(ssl.SSLSocket, name, self._watched(name, getattr(ssl.SSLSocket, name),
                                                                   linger if name == "recv" else 0))

    def _watched(self, name, method, linger):
        def call(sock, *args, **keywords):
            me = threading.get_ident()
            with self._lock:
                threads = self._inside.setdefault(id(sock), {})
                if any(thread != me for thread in threads):
                    self.overlaps.append(name)
                threads[me] = threads.get(me, 0) + 1
            try:
                if linger:
                    time.sleep(linger)
                return method(sock, *args, **keywords)
            finally:
                with self._lock:
                    threads[me] -= 1
                    if not threads[me]:
                        del threads[me]
        return call


class Chatty(Client):
    heartbeat_ms = 1  # with the feed asking for 1 ms too: a heart-beat every millisecond


def test_sending_while_quotes_stream_in_never_enters_the_tls_layer_from_two_threads(
        feed, make_client, monkeypatch):
    entries = TLSEntries(monkeypatch)
    feed.connected_heartbeat = "1000,1"
    client = make_client(Chatty)
    events = Events(client)
    subscribed(feed, client)
    stop = threading.Event()

    def publish():
        while not stop.is_set():
            feed.publish(TOPIC, {"p": "612.0", "pad": "x" * 300}, count=10)
            time.sleep(0.01)

    def churn():  # SUBSCRIBE and UNSUBSCRIBE frames between the heart-beats
        for n in range(400):
            sub_id = "qtTickv0.TWStock.%d" % (n % 7)
            client._subscribe_websocket("/topic/stock0.%d" % (n % 7), sub_id)
            client._unsubscribe_by_id(sub_id)
            time.sleep(0.002)

    publisher = threading.Thread(target=publish)
    publisher.start()
    try:
        churn()
    finally:
        stop.set()
        publisher.join(10)
    feed.publish(TOPIC, {"last": 1})
    wait_until(lambda: client.calls and client.calls[-1][3] == {"last": 1})
    assert client.transport_stats()["received"] > 100
    assert entries.overlaps == []
    assert events.codes() == [QuoteEventCode.CONNECTED] and client.transport_stats()["connects"] == 1
