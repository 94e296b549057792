"""The market-data client: logon to a quote channel, subscriptions, records and events.

Wire protocol with a quote channel (the local stand-in in the repository's
`simulator/vendor_feed.py` speaks the other end). The client opens TCP to the
channel's address and port and wraps it in TLS, checking the certificate and
the host name as `tvkmaxpy.settings.tls_verify()` says. Each frame is one JSON
object in UTF-8 on one line, ended by "\\n"; a line longer than
`MAX_FRAME_BYTES` ends the connection.

Client to channel:
    {"op": "logon", "uid": str, "password": str, "download_contracts": bool,
     "version": str, "locale": str}                      first frame, once
    {"op": "subscribe", "exchange": str, "symbol": str}
    {"op": "unsubscribe", "exchange": str, "symbol": str}
    {"op": "unsubscribe_all"}
    {"op": "logout"}                                      then the client closes

Channel to client:
    {"type": "logon", "ok": bool, "code": int, "message": str}
        the logon's answer; a refused logon is followed by the channel closing
    {"type": "subscribe", "exchange", "symbol", "ok": bool, "code": int, "message": str}
    {"type": "quote", "exchange", "symbol", "data_type": "QUOTE" | "TRADE" | "BIDASK",
     "date": "YYYYMMDD", "time": "HH:MM:SS.ffffff", "price", "volume", "total_volume",
     "bid", "ask", "bid_size", "ask_size", "seq"}
Unknown frame types are ignored, so either end may add types later.

Threads: `logon` starts one reader thread per connection; `ensure_worker` starts
the worker that calls the script's callables `_on_cb_DVMarketData(record)` and
`_on_cb_Event(event)`. Records and events wait for the worker in a queue of
at most `max_queue_size` items; when it is full the oldest item is dropped and
counted. Nothing starts a thread or opens a socket before those two calls.
The `dll_path` given to the client is kept for reference only: no native
library is loaded.
"""
import collections
import json
import socket
import ssl
import threading
import time

from ..._faultlog import FaultLog, is_encodable
from ..._tlsstream import SerialTlsSocket
from ...settings import network_timeout, tls_verify
from .dv_logger import LoggingType, write_log
from .dv_quotedata import DVMarketData
from .dv_status import DVEventCode, DVRespondCode

DEFAULT_QUEUE_SIZE = 100000
MAX_FRAME_BYTES = 1 << 20
_RECV_BYTES = 1 << 16
_JOIN_SECONDS = 5.0
# How long a logout waits for the channel to end the connection. The channel answers at
# once; a busy process can take seconds to get to it, and closing before then resets the
# connection and drops the logout unread.
_LOGOUT_SECONDS = 5.0
# At most one queue-overflow warning per this many seconds; each carries the running count.
_OVERFLOW_LOG_SECONDS = 1.0
_SERVER_TEXT_CHARS = 200


class Event:
    """A report of the client: what happened (`event_code`), why (`respond_code`) and details."""

    __slots__ = ("level", "event_code", "respond_code", "message", "fields", "channel", "time")

    def __init__(self, level, event_code, respond_code, message="", fields=None, channel=None):
        self.level = level
        self.event_code = event_code
        self.respond_code = respond_code
        self.message = message
        self.fields = dict(fields or {})
        self.channel = channel
        self.time = time.time()

    def __repr__(self):
        return "Event(%s, %s, %s, channel=%r, %r)" % (
            self.level.name if isinstance(self.level, LoggingType) else self.level,
            getattr(self.event_code, "name", self.event_code),
            getattr(self.respond_code, "name", self.respond_code), self.channel, self.message)


def valid_host(host):
    """A bare host name or address: no scheme, path, whitespace or NUL."""
    if type(host) is not str or not host or len(host) > 253:
        return False
    if "/" in host or "\x00" in host or "://" in host:
        return False
    return not any(character.isspace() for character in host)


def valid_port(port):
    return type(port) is int and 1 <= port <= 65535


def _tls_context():
    verify = tls_verify()
    if verify is False:
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        return context
    if verify is True:
        return ssl.create_default_context()
    return ssl.create_default_context(cafile=verify)


def _encode(frame):
    return json.dumps(frame, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"


class _Connection:
    """One TLS connection to a channel and what its logon has come to."""

    def __init__(self, sock, channel):
        self.sock = sock
        self.channel = channel
        self.send_lock = threading.Lock()
        self.answered = threading.Event()
        self.confirmed = False
        # Set (under the client's lock) when the session stops waiting for the logon answer:
        # a confirmation that comes later is ignored.
        self.abandoned = False
        self.refusal = None  # the channel's reason when it refused the logon
        self.closing = False
        self.reader = None

    def send(self, frame):
        data = _encode(frame)
        with self.send_lock:
            self.sock.sendall(data)

    def shutdown(self, how):
        self.sock.shutdown(how)

    def close(self):
        try:
            self.shutdown(socket.SHUT_RDWR)
        except (OSError, ValueError):
            pass
        try:
            self.sock.close()
        except OSError:
            pass


class _WorkerState:
    __slots__ = ("stop",)

    def __init__(self):
        self.stop = False


class DVMarketDataClient:
    """Client of the vendor's quote channels; see the module's description of the protocol."""

    def __init__(self, dll_path=None, version="", max_queue_size=DEFAULT_QUEUE_SIZE, locale="en",
                 auth=None):
        if max_queue_size is not None and (type(max_queue_size) is not int or max_queue_size < 1):
            raise ValueError("max_queue_size must be a positive int or None, not %r" % (max_queue_size,))
        self.dll_path = dll_path
        self.version = version
        self.locale = locale
        self.max_queue_size = max_queue_size
        self._auth = auth
        self._current_channel = None
        self._on_cb_DVMarketData = None
        self._on_cb_Event = None
        self.dropped_count = 0
        self._lock = threading.RLock()
        self._conn = None
        self._logged_on = False
        self._subscriptions = {}
        self._records = {}
        self._queue = collections.deque()
        self._queue_cond = threading.Condition(threading.Lock())
        self._last_overflow_log = None
        self._worker = None
        self._worker_state = None
        self._logon_conn = None  # the connection of the last logon sent, which `wait_logon` waits for
        self._last_refusal = None
        # Frames that cannot be decoded or handled: one line per kind of fault, rate-limited.
        self._faults = FaultLog()

    def __repr__(self):
        return "<DVMarketDataClient channel=%r connected=%s subscriptions=%d>" % (
            self._current_channel, self.is_connected(), len(self._subscriptions))

    # Worker and queue.

    def ensure_worker(self):
        """Starts the worker that calls the script's callables, unless it runs."""
        with self._lock:
            state = self._worker_state
            if self._worker is not None and self._worker.is_alive() and not state.stop:
                return
            state = _WorkerState()
            worker = threading.Thread(target=self._run_worker, args=(state,), name="delvane-worker",
                                      daemon=True)
            self._worker_state, self._worker = state, worker
            worker.start()

    def _stop_worker(self):
        with self._lock:
            worker, state = self._worker, self._worker_state
            self._worker = self._worker_state = None
        if state is None:
            return
        with self._queue_cond:
            state.stop = True
            self._queue.clear()
            self._queue_cond.notify_all()
        if worker is not threading.current_thread():
            worker.join(_JOIN_SECONDS)

    def _enqueue(self, is_event, item):
        warn = None
        with self._queue_cond:
            queue = self._queue
            if self.max_queue_size is not None and len(queue) >= self.max_queue_size:
                queue.popleft()
                self.dropped_count += 1
                now = time.monotonic()
                if self._last_overflow_log is None or now - self._last_overflow_log >= _OVERFLOW_LOG_SECONDS:
                    self._last_overflow_log = now
                    warn = self.dropped_count
            queue.append((is_event, item))
            self._queue_cond.notify()
        if warn is not None:
            write_log(LoggingType.WARNING, "Delvane queue full (%d items): dropped the oldest, %d dropped so far"
                      % (self.max_queue_size, warn))

    def _run_worker(self, state):
        cond = self._queue_cond
        while True:
            with cond:
                while not self._queue and not state.stop:
                    cond.wait()
                if state.stop:
                    return
                batch, self._queue = self._queue, collections.deque()
            for is_event, item in batch:
                if state.stop:
                    return
                callback = self._on_cb_Event if is_event else self._on_cb_DVMarketData
                if callback is None:
                    continue
                try:
                    callback(item)
                except Exception as error:  # a script's fault must not end the feed
                    write_log(LoggingType.ERROR, "Delvane %s callback raised %s: %s"
                              % ("event" if is_event else "market-data", type(error).__name__, error))

    # Reports.

    def _log_fault(self, kind, level, text):
        """Logs a fault of `kind`, off the console, unless one of that kind was logged lately."""
        line = self._faults.line(kind, text)
        if line is not None:
            write_log(level, line, show_console=False)

    def _report(self, level, event_code, respond_code, text, show_console=True, **fields):
        write_log(level, text, show_console=show_console)
        if self._on_cb_Event is not None:
            self._enqueue(True, Event(level, event_code, respond_code, text, fields, self._current_channel))

    def _log_and_trigger_event(self, level, event_code, respond_code, **fields):
        """Logs the codes and fields at `level` and hands the event to the event callable."""
        details = "".join(" %s=%s" % (name, value) for name, value in fields.items())
        text = "Delvane %s (%s)%s" % (getattr(event_code, "name", event_code),
                                      getattr(respond_code, "name", respond_code), details)
        self._report(level, event_code, respond_code, text, **fields)

    def notify_login_failed(self, text):
        self._report(LoggingType.ERROR, DVEventCode.LOGIN_FAIL, DVRespondCode.DV_LOGIN_FAILED,
                     "Delvane login failed: " + str(text))

    # Logon and connection.

    def logon(self, ip, port, uid, password, need_download_contracts=False):
        """Opens the channel and sends the logon; True when it was sent (see `wait_logon`)."""
        channel = self._current_channel
        if not valid_host(ip) or not valid_port(port):
            self._report(LoggingType.WARNING, DVEventCode.LOGIN_FAIL, DVRespondCode.DV_INVALID_ADDRESS,
                         "Delvane channel %s: refused address %r port %r" % (channel, ip, port))
            return False
        if type(uid) is not str or not uid or type(password) is not str or not password:
            self._report(LoggingType.WARNING, DVEventCode.LOGIN_FAIL, DVRespondCode.DV_LOGIN_FAILED,
                         "Delvane channel %s: logon needs a login id and a password" % (channel,))
            return False
        self.disconnect()
        conn = self._open(ip, port, channel)
        if conn is None:
            return False
        try:
            conn.send({"op": "logon", "uid": uid, "password": password,
                       "download_contracts": bool(need_download_contracts),
                       "version": str(self.version), "locale": str(self.locale)})
        except OSError as error:
            conn.close()
            self._report(LoggingType.WARNING, DVEventCode.LOGIN_FAIL, DVRespondCode.DV_CONNECTION_FAILED,
                         "Delvane channel %s: logon not sent to %s:%d (%s)" % (channel, ip, port, error))
            return False
        with self._lock:
            self._conn, self._logged_on = conn, False
            self._logon_conn = conn
        conn.reader = threading.Thread(target=self._read, args=(conn,), name="delvane-reader", daemon=True)
        conn.reader.start()
        return True

    def _open(self, ip, port, channel):
        timeout = network_timeout()
        try:
            sock = socket.create_connection((ip, port), timeout=timeout)
        except OSError as error:
            return self._connect_failed(channel, ip, port, error)
        try:
            tls = _tls_context().wrap_socket(sock, server_hostname=ip)
        except (OSError, ValueError) as error:
            sock.close()
            return self._connect_failed(channel, ip, port, error)
        # The reader thread reads while callers' threads send: the socket serialises its TLS calls.
        return _Connection(SerialTlsSocket(tls, timeout), channel)

    def _connect_failed(self, channel, ip, port, error):
        self._report(LoggingType.WARNING, DVEventCode.LOGIN_FAIL, DVRespondCode.DV_CONNECTION_FAILED,
                     "Delvane channel %s: cannot connect to %s:%d (%s)" % (channel, ip, port, error))
        return None

    def wait_logon(self, timeout):
        """True when the channel confirms the logon within `timeout` seconds.

        An unconfirmed or refused logon closes the connection, so the next
        attempt starts clean.
        """
        with self._lock:
            # The reader may have handled a refusal, and closed, before this wait began.
            conn = self._logon_conn
            self._last_refusal = None
        if conn is None:
            return False
        conn.answered.wait(float(timeout))
        with self._lock:
            # Decided under the lock the reader confirms under: a confirmation either came in
            # time, or finds the connection given up and is ignored.
            if conn.confirmed and self._conn is conn:
                return True
            conn.abandoned = True
            self._last_refusal = conn.refusal
        self._close(conn)
        return False

    def last_logon_refusal(self):
        """The channel's reason when the last `wait_logon` ended in a refusal; None after a time-out."""
        with self._lock:
            return self._last_refusal

    def is_connected(self):
        with self._lock:
            return self._conn is not None and self._logged_on

    def disconnect(self):
        """Logs out and closes the connection; subscriptions are kept for the next logon."""
        with self._lock:
            conn = self._conn
        if conn is None:
            return
        if not conn.closing:
            conn.closing = True
            try:
                conn.send({"op": "logout"})
                # Half-close and let the channel end the connection, so the logout is read
                # before the socket goes (closing with unread quotes would reset it).
                conn.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            else:
                if conn.reader is not None and conn.reader is not threading.current_thread():
                    conn.reader.join(_LOGOUT_SECONDS)
        self._close(conn)
        write_log(LoggingType.INFO, "Delvane disconnected (channel %s)" % (conn.channel,), show_console=False)

    def shutdown(self):
        """Disconnects and stops the worker; `ensure_worker` starts a new one."""
        self.disconnect()
        self._stop_worker()

    def _close(self, conn):
        conn.closing = True
        with self._lock:
            if self._conn is conn:
                self._conn, self._logged_on = None, False
        conn.close()
        conn.answered.set()
        if conn.reader is not None and conn.reader is not threading.current_thread():
            conn.reader.join(_JOIN_SECONDS)

    # Reading frames.

    def _read(self, conn):
        reason = None
        pending = b""
        sock = conn.sock
        try:
            while True:
                try:
                    chunk = sock.recv(_RECV_BYTES)
                except TimeoutError:
                    continue
                if not chunk:
                    break
                if pending:
                    chunk = pending + chunk
                lines = chunk.split(b"\n")
                pending = lines.pop()
                if len(pending) > MAX_FRAME_BYTES:
                    reason = "frame longer than %d bytes" % MAX_FRAME_BYTES
                    break
                for line in lines:
                    if line:
                        self._on_line(conn, line)
        except (OSError, ValueError):
            pass
        except Exception as error:  # whatever ends the reader, the connection is reported as ended
            reason = "%s: %s" % (type(error).__name__, str(error)[:_SERVER_TEXT_CHARS])
        finally:
            self._connection_ended(conn, reason)

    def _on_line(self, conn, line):
        """Handles one frame; a frame that cannot be decoded or handled is logged (rate-limited) and skipped."""
        try:
            frame = json.loads(line)
            kind = frame.get("type")
        except Exception as error:  # not only ValueError: a deeply nested line raises RecursionError
            self._log_fault(("malformed", type(error).__name__), LoggingType.WARNING,
                         "Delvane channel %s: skipped a malformed frame (%s)" % (conn.channel, type(error).__name__))
            return
        with self._lock:
            if self._conn is not conn or conn.abandoned:
                return  # a connection the session gave up or replaced
        try:
            if kind == "quote":
                self._on_quote(frame)
            elif kind == "logon":
                self._on_logon_answer(conn, frame)
            elif kind == "subscribe":
                self._on_subscribe_answer(frame)
        except Exception as error:
            self._log_fault(("unhandled", str(kind)[:40], type(error).__name__), LoggingType.WARNING,
                         "Delvane channel %s: skipped a %s frame: %s: %s"
                         % (conn.channel, str(kind)[:40], type(error).__name__, str(error)[:_SERVER_TEXT_CHARS]))

    def _on_quote(self, frame):
        try:
            record = DVMarketData.from_frame(frame)
        except Exception as error:  # TypeError, ValueError, OverflowError (an infinite volume), ...
            self._log_fault(("quote", type(error).__name__), LoggingType.WARNING,
                         "Delvane: skipped a quote with unreadable values (%s)" % type(error).__name__)
            return
        key = record.exchange + "." + record.symbol
        with self._lock:  # so an unsubscribe in between cannot leave a record of a pair no longer held
            if key not in self._subscriptions:
                return
            self._records[key] = record
        if self._on_cb_DVMarketData is not None:
            self._enqueue(False, record)

    def _on_logon_answer(self, conn, frame):
        channel = conn.channel
        if frame.get("ok") is True:
            with self._lock:
                current = self._conn is conn and not conn.abandoned
                if current:
                    self._logged_on = True
                    conn.confirmed = True
                    held = list(self._subscriptions.values())
            if not current:
                return
            conn.answered.set()
            self._report(LoggingType.INFO, DVEventCode.LOGIN_SUCCESS, DVRespondCode.DV_SUCCESS,
                         "Delvane logon confirmed (channel %s)" % (channel,), show_console=False)
            for exchange, symbol in held:
                self._send(conn, {"op": "subscribe", "exchange": exchange, "symbol": symbol})
            return
        conn.closing = True
        conn.refusal = "%s %s" % (frame.get("code"), str(frame.get("message"))[:_SERVER_TEXT_CHARS])
        conn.answered.set()
        self._report(LoggingType.WARNING, DVEventCode.LOGIN_FAIL, DVRespondCode.DV_LOGIN_REFUSED,
                     "Delvane channel %s refused the logon: %s" % (channel, conn.refusal))
        self._close(conn)

    def _on_subscribe_answer(self, frame):
        exchange, symbol = str(frame.get("exchange")), str(frame.get("symbol"))
        if frame.get("ok") is True:
            self._report(LoggingType.INFO, DVEventCode.SUBSCRIBE_SUCCESS, DVRespondCode.DV_SUCCESS,
                         "Delvane subscribed %s.%s" % (exchange, symbol), show_console=False,
                         exchange=exchange, symbol=symbol)
            return
        with self._lock:
            self._subscriptions.pop(exchange + "." + symbol, None)
            self._records.pop(exchange + "." + symbol, None)
        self._report(LoggingType.WARNING, DVEventCode.SUBSCRIBE_FAIL, DVRespondCode.DV_SUBSCRIBE_REJECTED,
                     "Delvane channel refused %s.%s: %s %s" % (exchange, symbol, frame.get("code"),
                                                                str(frame.get("message"))[:_SERVER_TEXT_CHARS]),
                     exchange=exchange, symbol=symbol)

    def _connection_ended(self, conn, reason):
        with self._lock:
            current = self._conn is conn
            if current:
                self._conn, self._logged_on = None, False
        conn.close()
        conn.answered.set()
        if current and not conn.closing:
            text = "Delvane channel %s closed the connection" % (conn.channel,)
            if reason:
                text += " (" + reason + ")"
            self._report(LoggingType.WARNING, DVEventCode.DISCONNECTED, DVRespondCode.DV_CONNECTION_LOST, text)

    def _send(self, conn, frame):
        try:
            conn.send(frame)
            return True
        except OSError:
            self._connection_ended(conn, "send failed")
            return False

    # Subscriptions.

    def _send_if_logged_on(self, frame):
        with self._lock:
            conn = self._conn if self._logged_on else None
        if conn is not None:
            self._send(conn, frame)

    def subscribe(self, exchange, symbol):
        """Holds exchange.symbol and asks the channel for it once logged on; False for bad names."""
        if type(exchange) is not str or type(symbol) is not str or not exchange or not symbol:
            return False
        if not is_encodable(exchange) or not is_encodable(symbol):
            return False
        key = exchange + "." + symbol
        with self._lock:
            if key in self._subscriptions:
                return True
            self._subscriptions[key] = (exchange, symbol)
            conn = self._conn if self._logged_on else None
        if conn is not None:
            self._send(conn, {"op": "subscribe", "exchange": exchange, "symbol": symbol})
        return True

    def unsubscribe(self, exchange, symbol):
        """Drops exchange.symbol; False when it was not held."""
        if type(exchange) is not str or type(symbol) is not str:
            return False
        key = exchange + "." + symbol
        with self._lock:
            if self._subscriptions.pop(key, None) is None:
                return False
            self._records.pop(key, None)
            conn = self._conn if self._logged_on else None
        if conn is not None:
            self._send(conn, {"op": "unsubscribe", "exchange": exchange, "symbol": symbol})
        return True

    def unsubscribe_all(self):
        """Drops every subscription; returns how many were held."""
        with self._lock:
            count = len(self._subscriptions)
            self._subscriptions.clear()
            self._records.clear()
            conn = self._conn if self._logged_on else None
        if conn is not None and count:
            self._send(conn, {"op": "unsubscribe_all"})
        return count

    def get_subscriptions(self):
        with self._lock:
            return list(self._subscriptions)

    def get_subscriptions_count(self):
        with self._lock:
            return len(self._subscriptions)

    def get_record(self, exchange, symbol):
        """The latest record of exchange.symbol, or None."""
        if type(exchange) is not str or type(symbol) is not str:
            return None
        return self._records.get(exchange + "." + symbol)
