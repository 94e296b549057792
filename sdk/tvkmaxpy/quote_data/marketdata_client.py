"""The websocket client of a market's quote service: STOMP 1.2 over a websocket.

`MarketDataClient` keeps the subscriptions (id -> destination), connects at the
first one, re-subscribes every held id after a reconnect, and hands each
MESSAGE to the handler method that the subscription handler table names for
the id's key. Its `_subscription_lock` is re-entrant, and nothing done under
it waits on the network: subscriptions are counted at once and their frames
go out through the connection's writer thread. Events a quote object raises
while its thread holds a subscription lock reach the script after the
outermost lock is released (`run_after_subscription_locks`).

Over wss, websockets reads the TLS socket on a thread of its own while the
writer thread and `_handshake` send on it; the socket is handed to websockets
as a `SerialTlsSocket`, so the two never enter OpenSSL at once.

The connection lives in a `_Transport`, which holds its client weakly: the
threads keep no client alive, and the transport closes once the client is
collected. At interpreter exit one `atexit` hook closes every live transport
(with a bounded wait) before the interpreter finalises, because a thread
started during finalisation never runs and its start never returns.
"""
import atexit
import collections
import json
import os
import queue
import socket as _sockets
import ssl
import sys
import threading
import time
import weakref
from urllib.parse import urlsplit

from websockets.exceptions import ConnectionClosed, InvalidHandshake, InvalidURI
from websockets.sync.client import ClientConnection

from .. import settings
from .._bearer import session_token
from .._http import open_websocket
from .._faultlog import FaultLog, is_encodable
from .._tlsstream import SerialTlsSocket
from ..md_logger import LoggingType, write_log
from .quote_status import QuotationCode, QuotationError, QuoteEventCode
from .stomp import HEARTBEAT, FrameDecoder, FrameError, encode_frame

__all__ = ["MarketDataClient", "DEFAULT_QUEUE_SIZE", "run_after_subscription_locks", "session_token"]

# Messages a market-data client may hold before it drops new ones.
DEFAULT_QUEUE_SIZE = 100000
MAX_MESSAGE_SIZE = 1 << 20
STOMP_SUBPROTOCOL = "v12.stomp"
# The longest heart-beat interval either side may ask for: a peer's larger value counts as this.
MAX_HEARTBEAT_MS = 3600 * 1000


def status_line(code, detail):
    return "StatusCode: " + str(code.value) + ", Detail: " + detail


# The subscription locks the current thread holds, and the calls waiting for their release.

_held = threading.local()


def run_after_subscription_locks(function, *args):
    """Calls `function(*args)` now, or, while this thread holds a subscription lock, at its release."""
    if getattr(_held, "depth", 0):
        _held.pending.append((function, args))
    else:
        function(*args)


class SubscriptionLock:
    """A re-entrant lock whose outermost release on a thread runs the calls deferred under it."""

    def __init__(self):
        self._lock = threading.RLock()

    def acquire(self, blocking=True, timeout=-1):
        if not self._lock.acquire(blocking, timeout):
            return False
        if not getattr(_held, "depth", 0):
            _held.depth, _held.pending = 0, []
        _held.depth += 1
        return True

    def release(self):
        self._lock.release()
        _held.depth -= 1
        if _held.depth == 0:
            pending, _held.pending = _held.pending, []
            _run_all(pending)

    def _is_owned(self):
        return self._lock._is_owned()

    __enter__ = acquire

    def __exit__(self, *exc):
        self.release()


def _run_all(calls):
    """Runs every call; the first exception is raised after the last call."""
    failure = None
    for function, args in calls:
        try:
            function(*args)
        except BaseException as error:  # the rest still run; the caller sees the first failure
            failure = failure or error
    if failure is not None:
        raise failure


class _ServerError(Exception):
    """The server sent an ERROR frame, which ends the connection."""


class _Subscription:
    __slots__ = ("sub_id", "destination", "key", "market", "symbol", "heard")

    def __init__(self, sub_id, destination):
        self.sub_id = sub_id
        self.destination = destination
        # Whether it is known whether a callback hears its records (see `MarketDataClient._check_heard`).
        self.heard = False
        parts = sub_id.split(".", 2) + ["", ""]
        self.key, self.market, self.symbol = parts[0], parts[1], parts[2]


class MarketDataClient:
    """Subscriptions of one market over one STOMP connection, and the dispatch of their messages.

    Keyword constructor. `use_async_handler` true: messages wait in a queue of
    `max_queue_size` for one dispatcher thread (a full queue drops new ones
    and counts them); false: handlers run on the reading thread. Either way a
    client's handlers run one message at a time, in order of arrival.
    `auto_reconnect_when_disconnected` true: a dropped connection is made
    again after a capped backoff, and every held subscription renewed. The
    backoff starts again only after a sound connection (one that lived
    `steady_seconds`, or delivered messages and was not ended by a refused
    subscription or token); in a run of failures one reconnect
    goes at once after a refused subscription, and one with a fresh token
    after a refused token.
    The session `auth` gives the bearer token, read at every connect.
    """

    # Certificate checks of a wss connection: True as the settings say, False off, or a CA path.
    _use_ssl_verify = True
    heartbeat_ms = 10000          # how often each side promises a frame or a heart-beat
    reconnect_delay = 0.5         # first wait before a reconnect, doubled up to the cap
    reconnect_max_delay = 30.0
    receipt_timeout = 2.0         # how long `stop` waits for the DISCONNECT receipt
    steady_seconds = 5.0          # a connection that lived this long ends a run of failures

    def __init__(self, name="", url="", auth=None, api_id="", use_async_handler=True,
                 max_queue_size=DEFAULT_QUEUE_SIZE, auto_reconnect_when_disconnected=True,
                 show_api_id_in_log=False):
        self._name = name
        self._url = url
        self._auth = auth
        self._api_id = api_id
        self._show_api_id_in_log = show_api_id_in_log
        self._use_async_handler = bool(use_async_handler)
        self._max_queue_size = max_queue_size
        self._auto_reconnect = bool(auto_reconnect_when_disconnected)
        self._subscription_lock = SubscriptionLock()
        self._handlers = {}
        # Messages that cannot be decoded or handled: one line per kind of fault, rate-limited.
        self._faults = FaultLog()
        # Subscription ids whose records were found to reach no callback (said once each).
        self._unheard_told = set()
        self._transport = _Transport(self)

    # The handler table and the log

    def set_subscription_handlers(self, table):
        """Keys (quote type + version, as "qtTickv0") to handler method names; a missing method is no error."""
        self._handlers = dict(table)

    def _handler_name(self, key, sub_id):
        name = self._handlers.get(key)
        if name is None:
            matches = [k for k in self._handlers if sub_id.startswith(k)]
            name = self._handlers[max(matches, key=len)] if matches else None
        return name

    def _log_message(self, level, text):
        if self._show_api_id_in_log == True:  # noqa: E712  (1 and 1.0 count, 2 does not)
            text = "[" + str(self._api_id) + "] " + text
        write_log(level, text)

    def _log_fault(self, kind, level, text):
        """Logs a fault of `kind` unless one of that kind was logged lately (see `FaultLog`)."""
        line = self._faults.line(kind, text)
        if line is not None:
            self._log_message(level, line)

    def _raise_event(self, level, event_code, quotation_code, **detail):
        """Logs a status line and, when a quote object owns the client, raises the event to the script."""
        owner = getattr(self, "_BasicQuote", None)
        locate = {"market": str(getattr(getattr(owner, "_market", None), "value", self._name))}
        if owner is None:
            where = ", ".join("%s=%s" % item for item in list(locate.items()) + list(detail.items()))
            self._log_message(level, status_line(quotation_code, quotation_code.message() + " (" + where + ")"))
            return
        try:
            owner._log_and_trigger_event_with_locate(level, event_code, quotation_code, locate, **detail)
        except Exception as error:  # a script's event callback must not end the connection
            self._log_message(LoggingType.ERROR, "event callback failed: %s: %s" % (type(error).__name__, error))

    # Subscriptions

    def _subscribe_websocket(self, destination, sub_id):
        """Subscribes `destination` under `sub_id`; counted on return. An id already held is left as it is."""
        self._check_text("destination", destination)
        self._check_text("subscription id", sub_id)
        self._transport.subscribe(_Subscription(sub_id, destination))

    def _unsubscribe_by_id(self, sub_id):
        """Ends the subscription `sub_id`; QuotationError when none is held under it."""
        if not self._transport.unsubscribe(sub_id):
            raise QuotationError("no subscription with id %r" % (sub_id,), QuotationCode.QUOTE_WS_UNKNOWN_SUBSCRIPTION)

    def _unsubscribeAll(self):
        self._transport.unsubscribe_all()

    def get_subscriptions_count(self):
        return self._transport.count()

    def get_subscriptions(self):
        return self._transport.subscription_ids()

    def transport_stats(self):
        """Counters of the connection: received, dispatched, dropped (queue full, unknown id), handler errors."""
        return dict(self._transport.stats)

    @staticmethod
    def _check_text(what, value):
        if not isinstance(value, str) or not value:
            raise QuotationError("%s must be non-empty text, got %r" % (what, value),
                                 QuotationCode.QUOTE_WS_INVALID_DESTINATION)
        if "\0" in value:
            raise QuotationError("%s may not hold NUL" % what, QuotationCode.QUOTE_WS_INVALID_DESTINATION)
        if not is_encodable(value):
            raise QuotationError("%s is not valid text (a lone surrogate)" % what,
                                 QuotationCode.QUOTE_WS_INVALID_DESTINATION)

    def stop(self):
        """Disconnects, ends the threads and drops the subscriptions; no handler runs after it returns.

        May be called from a handler or an event callback.
        """
        transport, self._transport = self._transport, _Transport(self)
        transport.stop()

    # Dispatch, on the dispatcher or the reading thread

    def _dispatch(self, subscription, body, timestamp):
        """Runs the subscription's handler: True when it ran, None without a handler, False on a failure."""
        name = self._handler_name(subscription.key, subscription.sub_id)
        handler = getattr(self, name, None) if name else None
        if handler is None:
            return None
        try:
            data = json.loads(body)
        except Exception as error:  # not only ValueError: a deeply nested body raises RecursionError
            self._log_fault(("undecodable", type(error).__name__), LoggingType.WARNING, status_line(
                QuotationCode.QUOTE_WS_MALFORMED_INPUT, "message of %s is no JSON, skipped: %s: %s"
                % (subscription.sub_id, type(error).__name__, _excerpt(error))))
            return False
        try:
            handler(subscription.key, subscription.market, subscription.symbol, data, timestamp)
        except Exception as error:
            self._log_fault(("handler", name, type(error).__name__), LoggingType.ERROR, status_line(
                QuotationCode.QUOTE_WS_HANDLER_ERROR, "handler %s of %s: %s: %s"
                % (name, subscription.sub_id, type(error).__name__, _excerpt(error))))
            return False
        if not subscription.heard:
            self._check_heard(subscription)
        return True

    def _check_heard(self, subscription):
        """Says once per subscription, in a WARNING line, when its records reach no callback. Asked at
        its first message and again after the quote object's callbacks change (`_callbacks_changed`),
        so a message costs no more than a look at one flag."""
        subscription.heard = True
        if subscription.sub_id in self._unheard_told:
            return
        unheard = getattr(getattr(self, "_BasicQuote", None), "_unheard", None)
        if unheard is not None and unheard(subscription.key, subscription.symbol):
            self._unheard_told.add(subscription.sub_id)

    def _callbacks_changed(self):
        """The quote object's callbacks changed: each subscription's next message asks again whether
        a callback hears it."""
        self._transport.callbacks_changed()


class _Connection:
    """One websocket connection: its socket and its writer thread's queue."""

    def __init__(self, socket):
        self.socket = socket
        self.outgoing = collections.deque()
        self.wake = threading.Condition(threading.Lock())
        self.closed = False
        self.receipt = threading.Event()
        self.heartbeat = None  # seconds between heart-beats while nothing else is sent
        self.writer = None

    def send(self, frame):
        with self.wake:
            self.outgoing.append(frame)
            self.wake.notify()

    def close_writer(self):
        with self.wake:
            self.closed = True
            self.wake.notify()


# Transports whose threads run, closed by `_close_live_transports` at interpreter exit.
_live_transports = weakref.WeakSet()
_live_lock = threading.Lock()
_exiting = False
# How long the exit hook waits in all for the threads of every live transport to end.
EXIT_WAIT_SECONDS = 2.0


def _close_live_transports():
    """Closes every live transport and waits a bounded time for its threads.

    Runs once, from `atexit`, while the interpreter can still run threads;
    after it, a collected client only marks its transport stopped.
    """
    global _exiting
    with _live_lock:
        _exiting = True
        transports = list(_live_transports)
    for transport in transports:
        transport._close_without_owner(abort=True)
    deadline = time.monotonic() + EXIT_WAIT_SECONDS
    for transport in transports:
        for thread in transport._threads():
            left = deadline - time.monotonic()
            if left <= 0:
                return
            if thread is not threading.current_thread():
                thread.join(left)


atexit.register(_close_live_transports)


class _Transport:
    """The connection of one client, its reading, writing and dispatcher threads, and its subscriptions."""

    def __init__(self, client):
        self._client = weakref.ref(client, lambda _: self.close_soon())
        self._name = client._name
        self._url = client._url
        self._auth = client._auth
        self._auto_reconnect = client._auto_reconnect
        self._use_async = client._use_async_handler
        self._max_queue = max(1, int(client._max_queue_size))
        self._heartbeat_ms = int(client.heartbeat_ms)
        self._reconnect_delay = float(client.reconnect_delay)
        self._reconnect_max = float(client.reconnect_max_delay)
        self._receipt_timeout = float(client.receipt_timeout)
        self._steady_seconds = float(client.steady_seconds)
        self._lock = threading.Lock()
        self._subscriptions = {}
        self._connection = None
        self._reader = None
        self._socket = None
        self._dispatcher = None
        self._stopping = threading.Event()
        # Messages waiting for the dispatcher: a queue whose put and blocking get run in C, so a
        # message costs no Python-level lock, and the dispatcher sleeps only when it is empty.
        # None in it only wakes the dispatcher (at `stop`).
        self._queue = queue.SimpleQueue()
        self._dropping = False
        # The token the last CONNECT carried, and the one the service turned down (None: none was).
        self._sent_token = None
        self._refused_token = None
        # Whether the next reconnect may go at once: what ended the connection has been dealt with.
        self._at_once = False
        self.stats = {"received": 0, "dispatched": 0, "dropped_queue_full": 0, "dropped_unknown": 0,
                      "dropped_no_handler": 0, "failed": 0, "connects": 0}

    # Called by the client, possibly under its subscription lock: no network waits here.

    def subscribe(self, subscription):
        with self._lock:
            if subscription.sub_id in self._subscriptions:
                return
            self._subscriptions[subscription.sub_id] = subscription
            connection = self._connection
            if connection is not None:
                connection.send(_subscribe_frame(subscription))
            self._start_locked()

    def unsubscribe(self, sub_id):
        with self._lock:
            if self._subscriptions.pop(sub_id, None) is None:
                return False
            if self._connection is not None:
                self._connection.send(encode_frame("UNSUBSCRIBE", {"id": sub_id}))
            return True

    def unsubscribe_all(self):
        with self._lock:
            ids, self._subscriptions = list(self._subscriptions), {}
            if self._connection is not None:
                for sub_id in ids:
                    self._connection.send(encode_frame("UNSUBSCRIBE", {"id": sub_id}))

    def count(self):
        return len(self._subscriptions)

    def callbacks_changed(self):
        with self._lock:
            for subscription in self._subscriptions.values():
                subscription.heard = False

    def subscription_ids(self):
        with self._lock:
            return list(self._subscriptions)

    def _start_locked(self):
        if self._stopping.is_set() or (self._reader is not None and self._reader.is_alive()):
            return
        with _live_lock:
            if _exiting:
                return
            _live_transports.add(self)
        self._reader = threading.Thread(target=self._run, name="quote-ws-" + str(self._name), daemon=True)
        self._reader.start()
        if self._use_async and (self._dispatcher is None or not self._dispatcher.is_alive()):
            self._dispatcher = threading.Thread(target=self._dispatch_loop, name="quote-dispatch-" + str(self._name),
                                                daemon=True)
            self._dispatcher.start()

    # Stopping

    def stop(self):
        self._stopping.set()
        with self._lock:
            self._subscriptions = {}
            connection, socket = self._connection, self._socket
        if connection is None and socket is not None:
            _close_quietly(socket)
        if connection is not None:
            connection.send(encode_frame("DISCONNECT", {"receipt": "disconnect"}))
            if threading.current_thread() is not self._reader:
                connection.receipt.wait(self._receipt_timeout)
            connection.close_writer()
            _close_quietly(connection.socket)
        self._wake_dispatcher()
        for thread in (self._reader, self._dispatcher, connection and connection.writer):
            if thread is not None and thread is not threading.current_thread():
                thread.join(settings.network_timeout() + self._receipt_timeout + 5)

    def close_soon(self):
        """The client is gone. This may run inside garbage collection, on a thread holding any lock,
        so the closing is left to a thread of its own. At interpreter exit no thread may start (its
        start would never return): the exit hook has closed the connection already, and the
        transport is only marked stopped."""
        if _exiting or sys.is_finalizing():
            self._stopping.set()
            return
        try:
            threading.Thread(target=self._close_without_owner, name="quote-ws-close", daemon=True).start()
        except RuntimeError:  # the interpreter is shutting down
            self._stopping.set()

    def _threads(self):
        connection = self._connection
        return [thread for thread in (self._reader, self._dispatcher, connection and connection.writer)
                if thread is not None]

    def _close_without_owner(self, abort=False):
        """Closes without the DISCONNECT exchange; `abort` first cuts the TCP connection, so no
        close handshake is waited for (at interpreter exit)."""
        self._stopping.set()
        connection, socket = self._connection, self._socket
        if connection is not None:
            connection.close_writer()
            socket = connection.socket
        if socket is not None:
            if abort:
                _cut_quietly(socket)
            _close_quietly(socket)
        self._wake_dispatcher()

    # The reading thread: connect, read, reconnect

    def _run(self):
        delay = self._reconnect_delay
        first = True
        # One reconnect at once after a refused subscription, and one at once with a fresh token
        # after a refused token, per run of failures: they come back only after a sound connection,
        # so a script that subscribes a refused symbol again from its event callback, or a service
        # that refuses every token, meets the backoff instead of a tight loop.
        may_hurry = may_renew = True
        try:
            while not self._stopping.is_set():
                received, began = self.stats["received"], time.monotonic()
                connected = self._connect_and_read(first)
                first = False if connected else first
                if self._stopping.is_set() or not self._auto_reconnect:
                    break
                asked, self._at_once = self._at_once, False
                if connected and self._was_sound(received, began, asked, self._refused_token is not None):
                    delay = self._reconnect_delay
                    may_hurry = may_renew = True
                at_once = False
                if self._refused_token is not None:
                    at_once, may_renew = may_renew, False
                elif asked:
                    at_once, may_hurry = may_hurry, False
                wait = 0 if at_once else delay
                self._event(LoggingType.INFO, QuoteEventCode.RECONNECTING, QuotationCode.QUOTE_WS_RECONNECTING,
                            delay=wait)
                if self._stopping.wait(wait):
                    break
                if not at_once:
                    delay = min(delay * 2, self._reconnect_max)
        finally:
            # Whatever ended the thread, the next subscription starts a new one.
            with self._lock:
                if threading.current_thread() is self._reader:
                    self._reader = None

    def _was_sound(self, received, began, refused_subscription, refused_token):
        """Whether the connection that just ended counts as sound: it lived `steady_seconds`, or it
        delivered messages and the service did not end it by refusing a subscription or the token.
        A refusal may follow messages every time (the held subscriptions deliver before each refusal
        of a symbol a script keeps asking for; a service may refuse each token after a message), and
        such connections must not restore the reconnect at once."""
        if time.monotonic() - began >= self._steady_seconds:
            return True
        return self.stats["received"] > received and not refused_subscription and not refused_token

    def _connect_and_read(self, first):
        """One connection's life; True when it got as far as CONNECTED."""
        try:
            socket = self._open()
        except (OSError, InvalidHandshake, InvalidURI, TimeoutError, ValueError) as error:
            self._event(LoggingType.WARNING, QuoteEventCode.ERROR, QuotationCode.QUOTE_WS_CONNECT_FAILED,
                        reason="%s: %s" % (type(error).__name__, error))
            return False
        with self._lock:
            self._socket = socket
        if self._stopping.is_set():
            _close_quietly(socket)
            return False
        connection = _Connection(socket)
        decoder = FrameDecoder(max_frame=MAX_MESSAGE_SIZE)
        connected = False
        try:
            heart_beats = self._handshake(connection, decoder)
            if heart_beats is None:
                return False
            read_timeout, connection.heartbeat = heart_beats
            connected = True
            if self._go_live(connection, first):
                self._read(connection, decoder, read_timeout)
        except ConnectionClosed as error:
            self._dropped(connected, "connection closed: %s" % error)
        except _ServerError:
            self._dropped(connected, "the server sent ERROR")
        except FrameError as error:
            self._malformed("frame refused, connection reset: %s" % error)
            self._dropped(connected, "malformed frame")
        except TimeoutError:
            self._dropped(connected, "the server was silent too long")
        except OSError as error:
            self._dropped(connected, "%s: %s" % (type(error).__name__, error))
        except Exception as error:  # whatever else breaks this connection: report it, then reconnect
            self._fault(("connection", type(error).__name__), LoggingType.ERROR, status_line(
                QuotationCode.QUOTE_WS_MALFORMED_INPUT, "connection reset after %s: %s"
                % (type(error).__name__, _excerpt(error))))
            self._dropped(connected, type(error).__name__)
        finally:
            with self._lock:
                if self._connection is connection:
                    self._connection = None
                self._socket = None
            connection.close_writer()
            _close_quietly(socket)
        return connected

    def _open(self):
        context = None
        if self._url.lower().startswith("wss:"):
            client = self._client()
            verify = settings.request_verify(True if client is None else client._use_ssl_verify)
            if isinstance(verify, str) and os.path.isdir(verify):
                context = ssl.create_default_context(capath=verify)
            else:
                context = ssl.create_default_context(cafile=verify if isinstance(verify, str) else None)
            if verify is False:
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
        return open_websocket(self._url, ssl=context, max_size=MAX_MESSAGE_SIZE, compression=None, proxy=None,
                              subprotocols=[STOMP_SUBPROTOCOL], open_timeout=settings.network_timeout(),
                              close_timeout=self._receipt_timeout, user_agent_header=None, legacy=True,
                              create_connection=_SharedSocketConnection)

    def _connect_token(self):
        """The session's bearer token for a CONNECT: a fresh one when the service refused the last
        (a restarted service, an expired token), else the session's current token."""
        refused, self._refused_token = self._refused_token, None
        return session_token(self._auth, refused)

    def _handshake(self, connection, decoder):
        """Sends CONNECT and waits for CONNECTED; the read time-out to use, or None after an ERROR."""
        token = self._sent_token = self._connect_token()
        headers = {"accept-version": "1.2", "host": urlsplit(self._url).hostname or "",
                   "heart-beat": "%d,%d" % (self._heartbeat_ms, self._heartbeat_ms)}
        if token is not None:
            headers["Authorization"] = "Bearer " + str(token)
        try:
            connect_frame = encode_frame("CONNECT", headers)
        except FrameError:
            self._event(LoggingType.ERROR, QuoteEventCode.ERROR, QuotationCode.QUOTE_WS_CONNECT_FAILED,
                        reason="the session's token cannot be sent in a header")
            return None
        connection.socket.send(connect_frame)
        deadline = time.monotonic() + settings.network_timeout()
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no CONNECTED frame")
            for frame in decoder.feed(_as_bytes(connection.socket.recv(timeout=left))):
                if frame.command == "CONNECTED":
                    return self._heart_beats(frame.headers.get("heart-beat", "0,0"))
                if frame.command == "ERROR":
                    # Refused at CONNECT, which carries little but the token: the next one is fresh.
                    self._refused_token = token if token is not None else ""
                    self._server_error(frame)
                    return None

    def _heart_beats(self, server_heartbeat):
        """(seconds of silence after which the server counts as gone, seconds between our heart-beats),
        each None when the two sides agreed on none."""
        try:
            server_sends, server_wants = (min(int(part), MAX_HEARTBEAT_MS) for part in server_heartbeat.split(","))
        except ValueError:
            server_sends = server_wants = 0
        ours = min(self._heartbeat_ms, MAX_HEARTBEAT_MS)
        read_timeout = max(server_sends, ours) * 2 / 1000.0 if server_sends > 0 and ours > 0 else None
        send_every = max(server_wants, ours) / 1000.0 if server_wants > 0 and ours > 0 else None
        return read_timeout, send_every

    def _go_live(self, connection, first):
        """Publishes the connection and subscribes every held id; False when `stop` came first."""
        with self._lock:
            if self._stopping.is_set():
                return False
            self._connection = connection
            for subscription in self._subscriptions.values():
                connection.send(_subscribe_frame(subscription))
        self.stats["connects"] += 1
        connection.writer = threading.Thread(target=self._write_loop, args=(connection,),
                                             name="quote-ws-send-" + str(self._name), daemon=True)
        connection.writer.start()
        if first:
            self._event(LoggingType.INFO, QuoteEventCode.CONNECTED, QuotationCode.QUOTE_WS_CONNECTED,
                        url=self._url)
        else:
            self._event(LoggingType.INFO, QuoteEventCode.RECONNECTED, QuotationCode.QUOTE_WS_RECONNECTED,
                        url=self._url)
        return True

    def _read(self, connection, decoder, read_timeout):
        recv = connection.socket.recv
        stats = self.stats
        while True:  # until the connection closes: `stop` still wants the RECEIPT
            data = recv(timeout=read_timeout)
            timestamp = time.perf_counter()
            for frame in decoder.feed(_as_bytes(data)):
                command = frame.command
                if command == "MESSAGE":
                    stats["received"] += 1
                    self._accept(frame, timestamp)
                elif command == "RECEIPT":
                    connection.receipt.set()
                elif command == "ERROR":
                    self._server_error(frame)
                    raise _ServerError()

    def _accept(self, frame, timestamp):
        subscription = self._subscriptions.get(frame.headers.get("subscription"))
        if subscription is None:
            self.stats["dropped_unknown"] += 1
            return
        if not self._use_async:
            self._call(subscription, frame.body, timestamp)
            return
        waiting = self._queue
        if waiting.qsize() >= self._max_queue:
            self.stats["dropped_queue_full"] += 1
            if not self._dropping:
                self._dropping = True
                self._log(LoggingType.WARNING, status_line(
                    QuotationCode.QUOTE_WS_QUEUE_FULL, "queue of %d messages full, dropping new messages"
                    % self._max_queue))
            return
        if self._dropping and waiting.qsize() <= self._max_queue // 2:
            self._dropping = False  # the burst is over once the dispatcher has caught up by half
        waiting.put((subscription, frame.body, timestamp))

    # The writer thread: queued frames and heart-beats

    def _write_loop(self, connection):
        interval = connection.heartbeat
        try:
            while True:
                with connection.wake:
                    if not connection.outgoing and not connection.closed:
                        connection.wake.wait(interval)
                    if connection.closed and not connection.outgoing:
                        return
                    frames = list(connection.outgoing)
                    connection.outgoing.clear()
                for frame in frames or [HEARTBEAT]:
                    connection.socket.send(frame)
        except (ConnectionClosed, OSError):
            return
        except Exception as error:  # a writer that cannot go on ends the connection: the reader reconnects
            self._fault(("writer", type(error).__name__), LoggingType.ERROR, status_line(
                QuotationCode.QUOTE_WS_DISCONNECTED, "sending stopped after %s: %s"
                % (type(error).__name__, _excerpt(error))))
            _close_quietly(connection.socket)

    # The dispatcher thread

    def _wake_dispatcher(self):
        self._queue.put(None)

    def _dispatch_loop(self):
        waiting = self._queue
        while not self._stopping.is_set():
            try:
                item = waiting.get(timeout=0.5)
            except queue.Empty:
                continue
            if item is None:
                continue
            subscription, body, timestamp = item
            try:
                self._call(subscription, body, timestamp)
            except Exception as error:  # one message's fault never ends the dispatcher
                self._fault(("dispatch", type(error).__name__), LoggingType.ERROR, status_line(
                    QuotationCode.QUOTE_WS_HANDLER_ERROR, "message of %s skipped: %s: %s"
                    % (subscription.sub_id, type(error).__name__, _excerpt(error))))
        while not waiting.empty():
            waiting.get_nowait()

    def _call(self, subscription, body, timestamp):
        if self._stopping.is_set() or subscription.sub_id not in self._subscriptions:
            return
        client = self._client()
        if client is None:
            return
        outcome = client._dispatch(subscription, body, timestamp)
        self.stats["dispatched" if outcome else "dropped_no_handler" if outcome is None else "failed"] += 1

    # Logging and events

    def _log(self, level, text):
        client = self._client()
        if client is not None:
            client._log_message(level, text)
        else:
            write_log(level, text)

    def _fault(self, kind, level, text):
        client = self._client()
        if client is not None:
            client._log_fault(kind, level, text)
        else:
            write_log(level, text)

    def _event(self, level, event_code, quotation_code, **detail):
        if self._stopping.is_set():
            return
        client = self._client()
        if client is not None:
            client._raise_event(level, event_code, quotation_code, **detail)

    def _dropped(self, connected, reason):
        if self._stopping.is_set():
            return
        code = QuoteEventCode.DISCONNECTED if connected else QuoteEventCode.ERROR
        quotation = QuotationCode.QUOTE_WS_DISCONNECTED if connected else QuotationCode.QUOTE_WS_CONNECT_FAILED
        self._event(LoggingType.WARNING, code, quotation, reason=reason)

    def _malformed(self, text):
        self._log(LoggingType.WARNING, status_line(QuotationCode.QUOTE_WS_MALFORMED_INPUT, text))

    def _server_error(self, frame):
        message = frame.headers.get("message", "")
        refused_one = self._refused_subscriptions(frame, message)
        if not refused_one and _names_authentication(message) and self._refused_token is None:
            # The token expired or was revoked while the connection lived.
            self._refused_token = self._sent_token if self._sent_token is not None else ""
        self._event(LoggingType.ERROR, QuoteEventCode.ERROR, QuotationCode.QUOTE_WS_SERVER_ERROR,
                    reason=message[:200])

    def _refused_subscriptions(self, frame, message):
        """An ERROR whose "subscription" header names a held id is the service refusing that
        subscription: it is dropped, so the reconnect does not ask again, and the script hears
        SUBSCRIBE_FAIL with the server's reason, on this thread and before the ERROR event. An
        ERROR that only names a destination refuses nothing: every subscription is renewed.
        True when a subscription was refused."""
        named_id = frame.headers.get("subscription")
        with self._lock:
            refused = self._subscriptions.pop(named_id, None) if named_id is not None else None
        if refused is not None:
            # The service ends the connection after its ERROR, as STOMP has it; without the refused
            # subscription the others are renewed at once.
            self._at_once = True
            self._event(LoggingType.WARNING, QuoteEventCode.SUBSCRIBE_FAIL,
                        QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED, symbol=refused.symbol,
                        sub_id=refused.sub_id, destination=refused.destination, reason=message[:200])
        return refused is not None


class _SharedSocketConnection(ClientConnection):
    """websockets' client connection, its TLS socket shared safely by the reading and the sending threads."""

    def __init__(self, sock, protocol, **options):
        if isinstance(sock, ssl.SSLSocket):
            sock = SerialTlsSocket(sock)
        super().__init__(sock, protocol, **options)


# Words of a server's ERROR message that say it refused the connection's credentials.
_AUTHENTICATION_WORDS = ("auth", "token", "credential", "expired")


def _names_authentication(message):
    text = message.lower()
    return any(word in text for word in _AUTHENTICATION_WORDS)


def _subscribe_frame(subscription):
    return encode_frame("SUBSCRIBE", {"id": subscription.sub_id, "destination": subscription.destination,
                                      "ack": "auto"})


def _excerpt(error, limit=200):
    """The text of an exception, cut to `limit` characters (a peer chooses what it holds)."""
    text = str(error)
    return text if len(text) <= limit else text[:limit] + "..."


def _as_bytes(data):
    return data.encode("utf-8") if isinstance(data, str) else data


def _cut_quietly(websocket):
    """Shuts the websocket's TCP connection down both ways; the threads reading it see its end at once."""
    raw = getattr(websocket, "socket", None)
    try:
        # A plain socket's, or a `SerialTlsSocket`'s, which keeps the TLS layer under its reader.
        raw.shutdown(_sockets.SHUT_RDWR)
    except Exception:  # already closed, or not a socket: nothing left to cut
        pass


def _close_quietly(socket):
    try:
        socket.close()
    except Exception:  # closing a broken connection may fail in many ways; it is gone either way
        pass
