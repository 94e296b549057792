"""One day per instrument: the websocket feed, the day's ticks and minute bars over REST and the vendor
feed replay the same trades, on the price steps, from the daily table's open to its close; the index
future follows the index; the vendor channels refuse symbols they do not list."""
import base64
import datetime
import json
import os
import socket

import numpy as np
import pytest
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from simulator import Simulator, intraday, settings
from simulator.market import Market, on_tick

pytestmark = pytest.mark.timeout(120)

END = "2024-12-13"


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    market = Market(tw_count=12, us_count=2, start="2024-01-02", end=END)
    with Simulator(str(tmp_path_factory.mktemp("sim")), market=market) as running:
        yield running


@pytest.fixture
def fresh(sim):
    sim.reset()
    yield sim


def _code(market, board):
    return next(stock.code for stock in market.tw_stocks if stock.board == board)


def _stream_trade(source, market_key, destination):
    """(price, volume, total, stamp) of the next live trade of a destination."""
    payload = source.payload(market_key, destination)
    if market_key == "us":
        return payload["close"], payload["size"], payload["volume"], payload["timestamp"]
    price, volume, total, _, stamp = payload["match"].split(",")
    return float(price), int(volume), int(total), stamp


@pytest.mark.parametrize("board", ["上市", "上櫃", "ETF", "us"])
def test_every_intraday_service_replays_one_day_from_the_open_to_the_close(fresh, board):
    market, rest = fresh.market, fresh.quote_rest
    us = board == "us"
    code = market.us_stocks[0].code if us else _code(market, board)
    ticks = [row.split(",") for row in (rest.us_sale_details(None, code) if us else rest.match_details(None, code))]
    replayed = [(float(price), int(volume), int(total), stamp) for price, volume, total, _, stamp in ticks]

    # The websocket's trades are the REST ticks, one a message, then the close again.
    destination = ("/topic/snapshot." if us else "/topic/stock0.") + code
    live = [_stream_trade(fresh.quote_feed.source, "us" if us else "tw", destination)
            for _ in range(len(replayed) + 2)]
    assert live[:len(replayed)] == replayed and live[-1] == replayed[-1]

    prices = np.array([tick[0] for tick in replayed])
    daily = market.daily_bars(code).iloc[-1]
    assert (prices[0], prices.max(), prices.min(), prices[-1]) == (daily.Open, daily.High, daily.Low, daily.Close)
    assert replayed[-1][2] == daily.Volume
    if us:
        assert np.array_equal(prices, np.round(prices, 2))
    else:
        assert np.array_equal(on_tick(prices, board == "ETF"), prices)  # every price on its step

    # The minute bars (the live k-bars poll them) are made of the same trades.
    bars = rest.minute_bars(_Query("5"), code, rest.us_codes, intraday.US_SESSION) if us else \
        rest.minute_bars(_Query("5"), code)
    assert (bars[0]["open"], bars[-1]["close"]) == (prices[0], prices[-1])
    assert (max(bar["high"] for bar in bars), min(bar["low"] for bar in bars)) == (prices.max(), prices.min())

    # The vendor feed's quotes of a Taiwan stock are the same trades too.
    if not us:
        exchange = "OTC" if board == "上櫃" else "TSE"
        quotes = [json.loads(line) for line in
                  fresh.vendor_feed.quotes.frames([(exchange, code)], len(replayed)).decode().splitlines()]
        assert [(q["price"], q["volume"], q["total_volume"]) for q in quotes] == [t[:3] for t in replayed]
        assert quotes[0]["date"] + quotes[0]["time"].replace(":", "").replace(".", "") == replayed[0][3]
        assert all(q["bid"] < q["price"] < q["ask"] or q["price"] in (q["bid"], q["ask"]) for q in quotes)


class _Query:
    """A request with a `minute` query, as the REST routes read it."""

    def __init__(self, minute):
        self.query = {"minute": [minute]}


def test_the_day_is_the_same_from_run_to_run_and_sessions_keep_their_hours(sim):
    market = sim.market
    code = _code(market, "上市")
    again = Market(tw_count=12, us_count=2, start="2024-01-02", end=END)
    assert intraday.stock_path(again, code).trades == intraday.stock_path(market, code).trades
    contracts = sim.quote_rest.contracts
    future = "TXF" + contracts.future_codes()[0][1]
    first = {name: path.trades[0].moment.time() for name, path in (
        ("stock", intraday.stock_path(market, code)), ("index", intraday.index_path(market, "IX0001")),
        ("future", intraday.future_path(market, "TXF", contracts.settlement_of(future), future)))}
    assert datetime.time(9, 0) <= first["stock"] < datetime.time(9, 0, 1)
    assert datetime.time(9, 0) <= first["index"] < datetime.time(9, 0, 1)
    assert datetime.time(8, 45) <= first["future"] < datetime.time(8, 45, 1)


def test_the_live_index_future_follows_the_live_index_within_a_small_basis(fresh):
    """Each live trade of the TXF near month, set against the live TAIEX at its moment, keeps the day's
    basis within a few points; the index moves within its daily range in small steps."""
    market, source = fresh.market, fresh.quote_feed.source
    index = [source.payload("tw", "/topic/securitiesIndex0.IX0001")["data"].split(",") for _ in range(
        len(intraday.index_path(market, "IX0001").trades))]
    levels = np.array([float(row[0]) for row in index])
    seconds = np.array([_seconds(row[4]) for row in index])
    daily = market.index_bars("Y9999").iloc[-1]
    assert (levels[0], levels.max(), levels.min(), levels[-1]) == (daily.Open, daily.High, daily.Low, daily.Close)
    assert np.abs(np.diff(np.log(levels))).max() < 0.005  # no jump of half a percent between two updates

    contract = fresh.quote_rest.contracts.future_codes()[0]
    future = [source.payload("fut", "/topic/futures.current.TXF")["match"].split(",")
              for _ in range(len(fresh.quote_rest.future_session("TXF").ticks))]
    prices = np.array([float(row[0]) for row in future])
    moments = np.array([_seconds(row[4]) for row in future])
    trading = (moments >= seconds[0]) & (moments <= seconds[-1])
    day_basis = prices[-1] / levels[-1]
    apart = prices[trading] - np.interp(moments[trading], seconds, levels) * day_basis
    assert trading.sum() > 500 and np.abs(apart).max() <= 8  # points, about 0.1 % of the level
    assert prices[-1] == market.future_bars("TXF").iloc[-1].Close
    assert future[0][4][8:12] == "0845" and int(future[-1][1]) > 0 and contract[0][0] == "TXF"


def _seconds(stamp):
    return int(stamp[8:10]) * 3600 + int(stamp[10:12]) * 60 + int(stamp[12:14]) + int(stamp[14:]) / 1e6


# ---------------------------------------------------------------------------
# The vendor channels list the market's stocks, each on its own exchange.

def _sso_password(login_id):
    sso = settings.vendor_sso()
    plain = "|".join((sso["customer_id"], login_id, datetime.date.today().strftime("%Y%m%d"), sso["password"]))
    padder = padding.PKCS7(128).padder()
    iv = os.urandom(16)
    encryptor = Cipher(algorithms.AES(settings.vendor_aes_key()), modes.CBC(iv)).encryptor()
    enciphered = encryptor.update(padder.update(plain.encode()) + padder.finalize()) + encryptor.finalize()
    return base64.b64encode(iv + enciphered).decode("ascii")


def _answers(sim, pairs):
    """The channel's answer to each (exchange, symbol) subscription, by the vendor's line protocol."""
    channel = sim.vendor_feed.channels[0]
    login_id = settings.vendor_sso()["login_id"]
    with sim.ca.client_context().wrap_socket(socket.create_connection((channel.host, channel.port), timeout=10),
                                             server_hostname=channel.host) as sock:
        lines = sock.makefile("rb")

        def send(frame):
            sock.sendall(json.dumps(frame).encode("utf-8") + b"\n")

        send({"op": "logon", "uid": login_id, "password": _sso_password(login_id), "download_contracts": False,
              "version": "test", "locale": "en"})
        assert json.loads(lines.readline())["ok"] is True
        answers = {}
        for exchange, symbol in pairs:
            send({"op": "subscribe", "exchange": exchange, "symbol": symbol})
            while True:
                frame = json.loads(lines.readline())
                if frame["type"] == "subscribe":
                    answers[(exchange, symbol)] = (frame["ok"], frame["code"])
                    break
        send({"op": "logout"})
    return answers


def test_the_vendor_channel_refuses_symbols_it_does_not_list_or_lists_on_the_other_exchange(fresh):
    market = fresh.market
    listed, otc = _code(market, "上市"), _code(market, "上櫃")
    unknown = next(code for code in ("9999", "9998", "9997") if market.stock(code) is None)
    cases = {("TSE", "0050"): (True, 0), ("TSE", listed): (True, 0), ("OTC", otc): (True, 0),
             ("TSE", unknown): (False, 3), ("NYSE", "AAPL"): (False, 3),
             ("OTC", "0050"): (False, 4), ("TSE", otc): (False, 4), ("OTC", listed): (False, 4)}
    assert _answers(fresh, list(cases)) == cases
