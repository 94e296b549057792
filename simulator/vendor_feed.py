"""The quote vendor's channels: TLS servers that take a sign-on logon and stream Taiwan stock quotes.

Each channel listens on its own free port with the test CA's certificate and
speaks the Delvane client's protocol: one JSON object per line, UTF-8, ended
by "\\n".

Client to channel:
    {"op": "logon", "uid", "password", "download_contracts", "version", "locale"}   first
    {"op": "subscribe", "exchange", "symbol"}
    {"op": "unsubscribe", "exchange", "symbol"}
    {"op": "unsubscribe_all"}
    {"op": "logout"}
Channel to client:
    {"type": "logon", "ok", "code", "message"}       a refused logon is followed by closing
    {"type": "subscribe", "exchange", "symbol", "ok", "code", "message"}
    {"type": "quote", "exchange", "symbol", "data_type": "QUOTE", "date": "YYYYMMDD",
     "time": "HH:MM:SS.ffffff", "price", "volume", "total_volume", "bid", "ask",
     "bid_size", "ask_size", "seq"}

A logon is accepted when its password, deciphered with this package's own
`cryptography` code under `settings.vendor_aes_key()` (Base64 of a 16-byte IV
and AES-256-CBC with PKCS #7 padding), reads the customer id, the login id,
today's date and the password of `settings.vendor_sso()`, and the logon's uid
is that login id. Subscribed stocks then stream from the synthetic market: one
quote at once, then one per symbol every `interval` seconds. A subscription is
answered {"type": "subscribe", "ok": false, "code", "message"} when the symbol
is no stock of the market (code 3) or is listed on the other exchange (code 4:
"TSE" lists the listed stocks and the ETFs, "OTC" the OTC stocks).

Switches per channel (tests set them; `reset` clears them): `refuse` answers
every logon with a refusal, `never_confirm` never answers it, `closed` drops
every connection before the TLS handshake, and `set_burst(count, symbols)`
sends `count` quotes as fast as possible, round robin over a session's
subscriptions, once it holds `symbols` of them (no other quotes then);
`send_raw(data)` sends bytes as they stand to every logged-on session.
Logons are recorded without their password in `logons`; other frames in `ops`.
"""
import base64
import datetime
import json
import socket
import ssl
import threading
import zlib
from dataclasses import dataclass

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from . import intraday, settings
from .contract_tables import BOARD_CODES
from .tls_stream import SerialTlsSocket

EXCHANGES = ("TSE", "OTC")
DEFAULT_CHANNEL_COUNT = 3
DEFAULT_INTERVAL = 0.2
MAX_LINE_BYTES = 64 * 1024
_HANDSHAKE_SECONDS = 10
_BURST_CHUNK = 512

# Logon answer codes.
LOGON_OK = 0
LOGON_REFUSED = 1
LOGON_BAD_CREDENTIALS = 2
SUBSCRIBE_BAD_SYMBOL = 3
SUBSCRIBE_WRONG_EXCHANGE = 4


def decipher_sso_password(text, key=None):
    """(customer_id, login_id, date, password) of a sign-on password; ValueError when unreadable."""
    raw = base64.b64decode(text, validate=True)
    if len(raw) < 32 or len(raw) % 16:
        raise ValueError("sign-on password has a wrong length")
    iv, enciphered = raw[:16], raw[16:]
    decryptor = Cipher(algorithms.AES(key or settings.vendor_aes_key()), modes.CBC(iv)).decryptor()
    padded = decryptor.update(enciphered) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    plain = (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")
    parts = plain.split("|", 3)
    if len(parts) != 4:
        raise ValueError("sign-on password does not hold four fields")
    return tuple(parts)


def logon_refusal(uid, password_text, today=None):
    """Why a logon is refused (a text naming no secret), or None when it is accepted."""
    expected = settings.vendor_sso()
    try:
        customer_id, login_id, date, password = decipher_sso_password(password_text)
    except (ValueError, TypeError):
        return "sign-on password unreadable"
    today = today or datetime.date.today().strftime("%Y%m%d")
    checks = (("customer id", customer_id, expected["customer_id"]),
              ("login id", login_id, expected["login_id"]),
              ("date", date, today),
              ("password", password, expected["password"]),
              ("uid", uid, expected["login_id"]))
    for name, found, wanted in checks:
        if found != wanted:
            return name + " does not match"
    return None


@dataclass
class LogonRecord:
    """One logon a channel received; the password itself is never kept."""
    channel_id: str
    uid: object
    accepted: object  # True, False, or None when it was never answered
    reason: str = None


class QuoteSource:
    """Quotes of Taiwan stocks for the channels: each symbol replays its day path (`intraday`), the
    trades the websocket feed and the day's ticks show, one a quote (the closing one again after the
    day's last), with the best bid and ask a price step either side."""

    def __init__(self, market):
        self.market = market
        self._exchanges = {stock.code: BOARD_CODES[stock.board] for stock in market.tw_stocks}
        self._lock = threading.Lock()
        self._state = {}

    def exchange_of(self, symbol):
        """The exchange that lists `symbol` ("TSE" or "OTC"), or None for a symbol the market lacks."""
        return self._exchanges.get(symbol)

    def _symbol_state(self, symbol):
        state = self._state.get(symbol)
        if state is None:
            state = self._state[symbol] = [intraday.stock_path(self.market, symbol), 0]
        return state

    def reset(self):
        """Every symbol starts its day again."""
        with self._lock:
            self._state.clear()

    def frames(self, pairs, count):
        """`count` quote frames as bytes, round robin over the (exchange, symbol) pairs."""
        out = []
        with self._lock:
            states = [(exchange, symbol, self._symbol_state(symbol)) for exchange, symbol in pairs]
            for index in range(count):
                exchange, symbol, state = states[index % len(states)]
                path, sent = state
                trade = path.trades[min(sent, len(path.trades) - 1)]
                state[1] = sent + 1
                price, step = trade.price, path.step(trade.price)
                bid, ask = max(round(price - step, 2), path.down), min(round(price + step, 2), path.up)
                sizes = zlib.crc32(b"%s|%d" % (symbol.encode("utf-8"), sent))
                out.append('{"type":"quote","exchange":"%s","symbol":"%s","data_type":"QUOTE","date":"%s",'
                           '"time":"%s","price":%.2f,"volume":%d,"total_volume":%d,"bid":%.2f,"ask":%.2f,'
                           '"bid_size":%d,"ask_size":%d,"seq":%d}\n'
                           % (exchange, symbol, path.day, trade.moment.strftime("%H:%M:%S.%f"), price,
                              trade.volume, trade.total, bid, ask, sizes % 200 + 1, sizes // 200 % 200 + 1,
                              sent + 1))
        return "".join(out).encode("utf-8")


class _Session:
    """One client connection on a channel."""

    def __init__(self, sock):
        self.sock = sock
        self.send_lock = threading.Lock()
        self.logged_on = False
        self.subscriptions = {}
        self.burst_started = False

    def send(self, data):
        with self.send_lock:
            self.sock.sendall(data)

    def send_frame(self, frame):
        self.send(json.dumps(frame, ensure_ascii=False).encode("utf-8") + b"\n")

    def pairs(self):
        return list(self.subscriptions.values())

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class QuoteChannel:
    """One quote channel: a TLS server on its own port."""

    def __init__(self, channel_id, tls, quotes, host="127.0.0.1", online_amount=0, max_amount=500):
        self.channel_id = channel_id
        self.online_amount = online_amount
        self.max_amount = max_amount
        self._tls = tls
        self._quotes = quotes
        self._listener = socket.create_server((host, 0))
        self._listener.settimeout(0.2)
        self.host, self.port = self._listener.getsockname()[:2]
        self._lock = threading.Lock()
        self._sessions = set()
        self._stop = threading.Event()
        self._threads = []
        self.logons = []
        self.ops = []
        self._set_defaults()

    def _set_defaults(self):
        self.refuse = False
        self.never_confirm = False
        self.closed = False
        self.interval = DEFAULT_INTERVAL
        self.burst_count = None
        self.burst_symbols = 1

    def set_burst(self, count, symbols=1):
        """Burst mode: `count` quotes at once when a session holds `symbols` subscriptions."""
        self.burst_count, self.burst_symbols = count, symbols

    def send_raw(self, data):
        """Sends `data` as it stands to every logged-on session; the number of sessions reached."""
        with self._lock:
            sessions = [session for session in self._sessions if session.logged_on]
        for session in sessions:
            try:
                session.send(data)
            except OSError:
                pass
        return len(sessions)

    def info(self):
        """The channel as the sign-on service lists it."""
        return {"channel_id": self.channel_id, "ip": self.host, "port": self.port,
                "online_amount": self.online_amount, "max_amount": self.max_amount}

    @property
    def session_count(self):
        with self._lock:
            return len(self._sessions)

    def logged_on_count(self):
        with self._lock:
            return sum(1 for session in self._sessions if session.logged_on)

    def start(self):
        for target, name in ((self._accept_loop, "accept"), (self._tick_loop, "tick")):
            thread = threading.Thread(target=target, name="sim-vendor-%s-%s" % (self.channel_id, name),
                                      daemon=True)
            thread.start()
            self._threads.append(thread)
        return self

    def stop(self):
        self._stop.set()
        self.drop_sessions()
        for thread in self._threads:
            thread.join(timeout=5)
        self._listener.close()

    def reset(self):
        """Switches back to their defaults, logs cleared, every session dropped."""
        self._set_defaults()
        self.drop_sessions()
        with self._lock:
            self.logons.clear()
            self.ops.clear()

    def drop_sessions(self):
        """Closes every client connection, as a channel that goes down does."""
        with self._lock:
            sessions, self._sessions = list(self._sessions), set()
        for session in sessions:
            session.close()

    def _accept_loop(self):
        while not self._stop.is_set():
            try:
                sock, _ = self._listener.accept()
            except (TimeoutError, socket.timeout):
                continue
            except OSError:
                return
            if self.closed:
                sock.close()
                continue
            threading.Thread(target=self._serve, args=(sock,), daemon=True,
                             name="sim-vendor-%s-session" % self.channel_id).start()

    def _serve(self, raw):
        raw.settimeout(_HANDSHAKE_SECONDS)
        try:
            sock = self._tls.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            return
        sock.settimeout(None)
        # This thread reads while the tick and burst threads write.
        session = _Session(SerialTlsSocket(sock))
        with self._lock:
            self._sessions.add(session)
        try:
            for line in self._lines(session.sock):
                if not self._handle(session, line):
                    break
        except (OSError, ValueError):
            pass
        finally:
            with self._lock:
                self._sessions.discard(session)
            session.close()

    def _lines(self, sock):
        """The session's lines, each with its "\\n"; ends at the end of the connection or a line too long."""
        pending = b""
        while not self._stop.is_set():
            chunk = sock.recv(MAX_LINE_BYTES)
            if not chunk:
                return
            lines = (pending + chunk).split(b"\n")
            pending = lines.pop()
            for line in lines:
                if len(line) >= MAX_LINE_BYTES:
                    return
                yield line + b"\n"
            if len(pending) >= MAX_LINE_BYTES:
                return

    def _handle(self, session, line):
        """Answers one frame; False ends the session."""
        frame = json.loads(line)
        if not isinstance(frame, dict):
            return False
        op = frame.get("op")
        if op == "logon":
            return self._logon(session, frame)
        if not session.logged_on:
            return False
        exchange, symbol = frame.get("exchange"), frame.get("symbol")
        with self._lock:
            self.ops.append((op, exchange, symbol))
        if op == "subscribe":
            self._subscribe(session, exchange, symbol)
        elif op == "unsubscribe":
            session.subscriptions.pop("%s.%s" % (exchange, symbol), None)
        elif op == "unsubscribe_all":
            session.subscriptions.clear()
        elif op == "logout":
            return False
        return True

    def _logon(self, session, frame):
        uid = frame.get("uid")
        if self.never_confirm:
            self._record(LogonRecord(self.channel_id, uid, None, "never confirmed"))
            return True
        reason = "refused by the channel" if self.refuse else logon_refusal(uid, frame.get("password"))
        self._record(LogonRecord(self.channel_id, uid, reason is None, reason))
        if reason is not None:
            code = LOGON_REFUSED if self.refuse else LOGON_BAD_CREDENTIALS
            session.send_frame({"type": "logon", "ok": False, "code": code, "message": "logon refused: " + reason})
            return False
        session.logged_on = True
        session.send_frame({"type": "logon", "ok": True, "code": LOGON_OK, "message": "welcome"})
        return True

    def _record(self, logon):
        with self._lock:
            self.logons.append(logon)

    def _refusal(self, exchange, symbol):
        """(code, message) of a refused subscription, or None when the channel streams the symbol."""
        if exchange not in EXCHANGES:
            return SUBSCRIBE_BAD_SYMBOL, "unknown exchange"
        listed = self._quotes.exchange_of(symbol) if isinstance(symbol, str) else None
        if listed is None:
            return SUBSCRIBE_BAD_SYMBOL, "no such symbol"
        if listed != exchange:
            return SUBSCRIBE_WRONG_EXCHANGE, "symbol is listed on " + listed
        return None

    def _subscribe(self, session, exchange, symbol):
        refusal = self._refusal(exchange, symbol)
        code, message = refusal or (LOGON_OK, "subscribed")
        session.send_frame({"type": "subscribe", "exchange": exchange, "symbol": symbol, "ok": refusal is None,
                            "code": code, "message": message})
        if refusal is not None:
            return
        session.subscriptions["%s.%s" % (exchange, symbol)] = (exchange, symbol)
        if self.burst_count is None:
            session.send(self._quotes.frames([(exchange, symbol)], 1))
        elif len(session.subscriptions) >= self.burst_symbols and not session.burst_started:
            session.burst_started = True
            threading.Thread(target=self._burst, args=(session, session.pairs(), self.burst_count),
                             daemon=True, name="sim-vendor-burst").start()

    def _burst(self, session, pairs, count):
        try:
            while count > 0:
                chunk = min(count, _BURST_CHUNK)
                session.send(self._quotes.frames(pairs, chunk))
                count -= chunk
        except OSError:
            pass

    def _tick_loop(self):
        while not self._stop.wait(self.interval):
            if self.burst_count is not None:
                continue
            with self._lock:
                sessions = [s for s in self._sessions if s.logged_on and s.subscriptions]
            for session in sessions:
                pairs = session.pairs()
                if not pairs:
                    continue
                try:
                    session.send(self._quotes.frames(pairs, len(pairs)))
                except OSError:
                    pass


class VendorFeed:
    """The vendor's quote channels, "CH01", "CH02", ..., least loaded first in this order."""

    def __init__(self, ca, market, host="127.0.0.1", count=DEFAULT_CHANNEL_COUNT):
        self.quotes = QuoteSource(market)
        self.channels = [QuoteChannel("CH%02d" % (index + 1), ca.server_context(), self.quotes, host,
                                      online_amount=10 * (index + 1))
                         for index in range(count)]

    def channel(self, channel_id):
        return next(channel for channel in self.channels if channel.channel_id == channel_id)

    def channel_list(self):
        """Every channel as the sign-on service lists it."""
        return [channel.info() for channel in self.channels]

    def logons(self):
        return [logon for channel in self.channels for logon in channel.logons]

    def start(self):
        for channel in self.channels:
            channel.start()
        return self

    def stop(self):
        for channel in self.channels:
            channel.stop()

    def reset(self):
        self.quotes.reset()
        for index, channel in enumerate(self.channels):
            channel.reset()
            channel.online_amount = 10 * (index + 1)
