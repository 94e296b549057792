"""The broker gateway's side of the local market: the contract file its stand-in library reads, and
an address where a gateway listens.

The contract file (tab-separated UTF-8, a header line, one contract a line) lists what the gateway
trades on the day after the market's last day: every Taiwan stock and ETF ("TWSE" or "TPEX") with
its reference price (the last close) and its limits, the index futures' two nearest months and the
TAIEX options of the nearest month ("TAIFEX"). The stand-in library reads it from the file that
BRISKO_STANDIN_CONTRACTS names. Prices sit on the price steps the "tick" column names: "stock",
"etf", "option", or a fixed step for futures.
"""
import hmac
import math
import secrets
import selectors
import socket
import threading
import time

from . import market as market_model
from .contract_tables import DAY_TRADE_FLAGS, FUTURE_PRODUCTS, ContractTables

CONTRACTS_SETTING = "BRISKO_STANDIN_CONTRACTS"
COLUMNS = ("exchange", "symbol", "name", "maturity", "category", "market", "ref", "bull", "bear", "multiplier",
           "strike", "trade_unit", "day_trade", "warning", "warrant", "call_put", "tick")
EXCHANGES = {"上市": "TWSE", "ETF": "TWSE", "上櫃": "TPEX"}
MARKET_CODES = {"TWSE": 2, "TPEX": 3}
MULTIPLIERS = {"TXF": 200.0, "MXF": 50.0, "TEF": 4000.0, "TFF": 1000.0}
OPTION_STRIKES = 5  # strikes either side of the money
# The most connections the gateway holds at once; one more takes the place of the oldest that has
# not logged on, or is closed as soon as it is accepted when all have.
MAX_CONNECTIONS = 32
# Seconds a connection may stay open without logging on; then the gateway closes it, so
# connections that never log on cannot hold the places of those that do.
LOGON_TIMEOUT = 5.0
# What the stand-in library writes on a connection to log on: this word, the run's gateway secret
# (read from the file its setting BRISKO_GATEWAY_TOKEN_FILE names) and a line feed. The gateway
# answers a right one with `LOGON_ACCEPTED` and closes the connection on any other line.
LOGON_WORD = b"LOGON "
LOGON_ACCEPTED = b"OK\n"
OPTION_VOLATILITY = 0.2


def _day_trade(flags):
    """The gateway's day-trade code of the contract table's flags (banned, buy first, sell first)."""
    banned, buy_first, sell_first = flags
    if banned == "Y":
        return 0
    if buy_first == "Y" and sell_first == "Y":
        return 1
    return 2 if buy_first == "Y" else 0


def _stock_rows(market, day):
    rows = []
    for i, stock in enumerate(market.tw_stocks):
        bars = market.daily_bars(stock.code)
        reference = float(bars.loc[:day, "Close"].iloc[-1])
        etf = stock.board == "ETF"
        down, up = (float(limit) for limit in market_model.limit_prices(reference, etf))
        exchange = EXCHANGES[stock.board]
        rows.append((exchange, stock.code, stock.name, "", stock.industry, MARKET_CODES[exchange], reference, up,
                     down, 1.0, 0.0, 1000, _day_trade(DAY_TRADE_FLAGS[i % len(DAY_TRADE_FLAGS)]), 0, 0, "",
                     "etf" if etf else "stock"))
    return rows


def _future_rows(market, contracts):
    rows = []
    for product, _, _, name, _ in FUTURE_PRODUCTS:
        step = market_model.FUTURE_INDEX[product][1]
        for settlement in contracts.future_months():
            reference = market.future_price(product, settlement)
            down, up = (float(limit) for limit in market_model.limit_prices(reference, step=step))
            rows.append(("TAIFEX", product + contracts.month_code(settlement), name, settlement.strftime("%Y%m"),
                         product, 0, reference, up, down, MULTIPLIERS[product], 0.0, 1, 0, 0, 0, "", "%g" % step))
    return rows


def option_tick(price):
    for below, step in ((10, 0.1), (50, 0.5), (500, 1.0), (1000, 5.0)):
        if price < below:
            return step
    return 10.0


def _option_price(kind, spot, strike, years):
    """Black-Scholes premium with no rates, on the option price steps (at least one step)."""
    if years <= 0:
        value = max(spot - strike, 0.0) if kind == "C" else max(strike - spot, 0.0)
    else:
        width = OPTION_VOLATILITY * math.sqrt(years)
        d1 = (math.log(spot / strike) + 0.5 * width * width) / width
        cdf = lambda x: 0.5 * (1 + math.erf(x / math.sqrt(2)))  # noqa: E731
        call = spot * cdf(d1) - strike * cdf(d1 - width)
        value = call if kind == "C" else call - spot + strike
    value = max(value, 0.1)
    step = option_tick(value)
    return max(round(round(value / step) * step, 1), step)


def _option_rows(market, contracts):
    """TAIEX options (TXO) of the nearest month: calls and puts at strikes 100 points apart around the
    futures price; the limits are 10 % of the TAIEX either way from the reference."""
    settlement = contracts.future_months()[0]
    spot = market.future_price("TXF", settlement)
    index_close = float(market.index_bars("Y9999")["Close"].iloc[-1])
    years = max((settlement - market.trading_days[-1]).days, 1) / 365.0
    centre = round(spot / 100) * 100
    rows = []
    for kind, letters in (("C", "ABCDEFGHIJKL"), ("P", "MNOPQRSTUVWX")):
        for strike in range(int(centre) - 100 * OPTION_STRIKES, int(centre) + 100 * OPTION_STRIKES + 1, 100):
            reference = _option_price(kind, spot, strike, years)
            up = reference + index_close * 0.1
            up = math.floor(round(up / option_tick(up), 6)) * option_tick(up)
            symbol = "TXO%d%s%d" % (strike, letters[settlement.month - 1], settlement.year % 10)
            rows.append(("TAIFEX", symbol, "臺指選擇權", settlement.strftime("%Y%m"), "TXO", 1, reference,
                         round(up, 1), 0.1, 50.0, float(strike), 1, 0, 0, 0, kind, "option"))
    return rows


def contract_rows(market, contracts=None):
    contracts = contracts or ContractTables(market)
    return (_stock_rows(market, market.trading_days[-1]) + _future_rows(market, contracts)
            + _option_rows(market, contracts))


def contract_file_bytes(market, contracts=None):
    """The gateway's contract file for `market`: UTF-8, a header line, one contract a line."""
    lines = ["\t".join(COLUMNS)]
    for row in contract_rows(market, contracts):
        lines.append("\t".join(("%r" % value if isinstance(value, float) else str(value)) for value in row))
    return ("\n".join(lines) + "\n").encode("utf-8")


def write_contract_file(market, path, contracts=None, data=None):
    """Writes the gateway's contract file for `market` (or its bytes `data`, made before) to `path`;
    returns the path."""
    with open(path, "wb") as out:
        out.write(data if data is not None else contract_file_bytes(market, contracts))
    return path


class GatewayListener:
    """A TCP address where the broker gateway answers connections: it accepts them and holds them open
    until the client closes (the stand-in library's Connect and quote Logon open one, and its logon
    writes `LOGON_WORD`, the run's `logon_secret` and a line feed on it). It holds at most
    `max_connections`, so any account that opened many cannot make the process run out of files:
    when they are all taken, a new connection takes the place of the oldest one that has not logged
    on, and is closed at once only when every place is held by a logon. A connection that has not logged on with the
    secret within `logon_timeout` seconds, or sends anything else first, is closed, so connections
    of another account, which does not know the secret, free their places within that time. The
    secret is random for each listener unless given."""

    def __init__(self, host="127.0.0.1", port=0, max_connections=MAX_CONNECTIONS, logon_timeout=LOGON_TIMEOUT,
                 logon_secret=None):
        self.max_connections = max_connections
        self.logon_timeout = logon_timeout
        self.logon_secret = logon_secret or secrets.token_urlsafe(32)
        self._logon_line = LOGON_WORD + self.logon_secret.encode("ascii") + b"\n"
        self._server = socket.create_server((host, port))
        self._server.setblocking(False)
        self.host, self.port = self._server.getsockname()[:2]
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._server, selectors.EVENT_READ)
        self._stop = threading.Event()
        self._thread = None

    def start(self):
        self._thread = threading.Thread(target=self._serve, name="gateway-listener", daemon=True)
        self._thread.start()
        return self

    def _serve(self):
        while not self._stop.is_set():
            for key, _ in self._selector.select(timeout=min(0.2, max(self.logon_timeout / 4, 0.01))):
                if key.fileobj is self._server:
                    self._accept()
                else:
                    self._read(key)
            self._close_idle(time.monotonic())

    def _accept(self):
        try:
            client, _ = self._server.accept()
        except OSError:
            return
        if self.connection_count() >= self.max_connections and not self._drop_oldest_waiting():
            client.close()  # every place is held by a connection that logged on
            return
        client.setblocking(False)
        # What a connection has sent before its logon line, and when it was accepted.
        self._selector.register(client, selectors.EVENT_READ, _Waiting(time.monotonic()))

    def _read(self, key):
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b""
        if not data:
            self._close(key.fileobj)
            return
        waiting = key.data
        if waiting is None:
            return  # logged on: what follows is not read
        waiting.received += data
        received = waiting.received
        if not (received.startswith(LOGON_WORD) or LOGON_WORD.startswith(received[:len(LOGON_WORD)])):
            self._close(key.fileobj)  # anything but a logon first
        elif b"\n" in received:
            # The whole line at once, in constant time: how soon a wrong secret is refused tells
            # nothing about how much of it was right.
            line = received[:received.index(b"\n") + 1]
            if hmac.compare_digest(line, self._logon_line) and self._answer(key.fileobj):
                self._selector.modify(key.fileobj, selectors.EVENT_READ, None)
            else:
                self._close(key.fileobj)
        elif len(received) >= len(self._logon_line):
            self._close(key.fileobj)  # longer than any right logon line

    def _answer(self, connection):
        try:
            return connection.send(LOGON_ACCEPTED) == len(LOGON_ACCEPTED)
        except OSError:
            return False

    def _drop_oldest_waiting(self):
        """Closes the connection that has waited longest without logging on; False when there is none.

        A full gateway makes room this way rather than turning the newcomer away, so an account that
        reconnects as soon as places free up cannot keep a member who logs on out: its own oldest
        connections give way to each new one, the member's with them only once it is the oldest."""
        waiting = [key for key in self._selector.get_map().values()
                   if key.fileobj is not self._server and key.data is not None]
        if not waiting:
            return False
        self._close(min(waiting, key=lambda key: key.data.accepted).fileobj)
        return True

    def _close_idle(self, now):
        for key in list(self._selector.get_map().values()):
            if key.data is not None and now - key.data.accepted >= self.logon_timeout:
                self._close(key.fileobj)

    def _close(self, connection):
        self._selector.unregister(connection)
        connection.close()

    def connection_count(self):
        """How many client connections the listener holds open."""
        return len(self._selector.get_map()) - 1

    def stop(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=5)
        for key in list(self._selector.get_map().values()):
            key.fileobj.close()
        self._selector.close()


class _Waiting:
    """A connection that has not logged on yet: when it was accepted and what it has sent."""

    def __init__(self, accepted):
        self.accepted = accepted
        self.received = b""
