"""Benchmarks of the vendor quote feed.

    .venv/bin/python sdk/bench/bench_vendor.py --case sso|contracts|feed [--repeat R] [--number N] [--short]

Runs against the compiled build in build/KestoLocal (sdk/build.py first).
Each case times our code against a named peer on the same input, in
alternation, and prints "NAME ns-per-call" for both, then the ratio and its
goal; the script exits 1 when a goal is missed.

Cases:
- sso: `make_sso_password` (BM_SsoPassword/Ours) against the same AES-256-CBC,
  PKCS #7 and Base64 written inline on `cryptography` with the key prepared
  once (BM_SsoPassword/Peer); goal Ours/Peer <= 1.5.
- contracts: `_fetch_tw_stock_contracts` over a 2,000-row "BU1-10039b" table
  served by the local data service (BM_ContractTable/Ours) against
  `requests.get(...).json()` and a bare `dict(zip(...))` row loop with the same
  five float conversions (BM_ContractTable/Peer); goal Ours/Peer <= 1.5.
- feed: a quote channel in burst mode sends 200,000 quotes for 20 subscribed
  symbols; `DelvaneQuoteAPI` (sign-on, logon, subscriptions, records delivered
  to a counting callback on the client's worker; BM_VendorFeed/Ours) against a
  bare TLS socket client that sends the same frames and `json.loads` each line
  into a counting callback (BM_VendorFeed/Peer). Prints ns per message; goal
  Ours/Peer <= 3.0.

`--short`: every case once on small inputs (2,000 feed quotes), the goals not checked. Every wait
of the feed case has a deadline (FEED_DEADLINE).
"""
import argparse
import base64
import datetime
import json
import os
import socket
import ssl
import sys
import threading
import time
import timeit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import use_build  # noqa: E402

use_build(False)

from cryptography.hazmat.primitives import padding  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

import requests  # noqa: E402

from simulator import settings as sim_settings  # noqa: E402
from simulator.app import Simulator  # noqa: E402
from simulator.contract_tables import TW_STOCK_COLUMNS, TW_STOCK_TABLE  # noqa: E402
from simulator.data_service import DEFAULT_TOKEN  # noqa: E402
from tvkmaxpy.vendorfeed import Corvath  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchutil import add_short_option, exit_status, scratch_folder  # noqa: E402


def best_pair(ours, peer, repeat, number):
    """Best seconds per call of each, measured in alternation so load on the machine hits both."""
    times = {ours: [], peer: []}
    for _ in range(repeat):
        for function in (ours, peer):
            times[function].append(timeit.timeit(function, number=number) / number)
    return min(times[ours]), min(times[peer])


def report(family, ours, peer, goal, peer_name="Peer"):
    """Prints the two figures and the ratio; True when the goal is met."""
    ratio = ours / peer
    print("BM_%s/Ours %.0f" % (family, ours * 1e9))
    print("BM_%s/%s %.0f" % (family, peer_name, peer * 1e9))
    print("ratio BM_%s = %.2f (goal <= %.1f)" % (family, ratio, goal))
    return ratio <= goal


def case_sso(args):
    sso = sim_settings.vendor_sso()
    customer_id, login_id, password = sso["customer_id"], sso["login_id"], sso["password"]
    aes = algorithms.AES(sim_settings.vendor_aes_key())

    def ours():
        return Corvath.make_sso_password(customer_id, login_id, password)

    def peer():
        date = datetime.date.today().strftime("%Y%m%d")
        plain = (customer_id + "|" + login_id + "|" + date + "|" + password).encode("utf-8")
        iv = os.urandom(16)
        padder = padding.PKCS7(128).padder()
        padded = padder.update(plain) + padder.finalize()
        encryptor = Cipher(aes, modes.CBC(iv)).encryptor()
        return base64.b64encode(iv + encryptor.update(padded) + encryptor.finalize()).decode("ascii")

    assert len(base64.b64decode(ours())) == len(base64.b64decode(peer()))
    return report("SsoPassword", *best_pair(ours, peer, args.repeat, args.number), goal=1.5)


CONTRACT_ROWS = 2000
NUMBER_COLUMNS = ("次日漲停價", "次日跌停價", "次日開盤參考價", "融資餘額(千元)", "融券餘額(張)")


class BenchSession:
    """What the contract table reads of a session: the data service's base URL and a token."""

    def __init__(self, base_url):
        self._base_url = base_url
        self.token = DEFAULT_TOKEN

    def get_url(self, url_type):
        return self._base_url


def contract_body(sim):
    """The served table's rows repeated, with fresh codes, up to CONTRACT_ROWS rows."""
    table = sim.quote_rest.contracts.table(TW_STOCK_TABLE)
    rows = []
    while len(rows) < CONTRACT_ROWS:
        for row in table["Data"]:
            rows.append([str(10000 + len(rows))] + list(row[1:]))
    return json.dumps({"Title": [title for title, _ in TW_STOCK_COLUMNS], "Data": rows[:CONTRACT_ROWS]},
                      ensure_ascii=False).encode("utf-8")


def case_contracts(args):
    with Simulator(scratch_folder("tarnwick-bench-")) as sim:
        os.environ.update(sim.client_env())
        session = BenchSession(sim.quote_urls()["tw_stock_rest"])
        url = session.get_url("tw_stock_rest") + "/api/data/" + TW_STOCK_TABLE
        sim.http.scenario(url[len(sim.http.base_url):]).body = contract_body(sim)
        headers = {"Content-Type": "application/json", "Authorization": "Bearer " + session.token}
        verify = sim.ca.ca_path

        def ours():
            return Corvath._fetch_tw_stock_contracts(session)

        def peer():
            reply = requests.get(url, headers=headers, verify=verify, timeout=30).json()
            titles, table = reply["Title"], {}
            for values in reply["Data"]:
                row = dict(zip(titles, values))
                record = {title: row.get(title) for title in ("股票代號", "股票名稱", "日期", "交易所", "粗產業")}
                for title in NUMBER_COLUMNS:
                    record[title] = float(row.get(title) or 0)
                table[row["股票代號"]] = record
            return table

        assert len(ours()) == len(peer()) == CONTRACT_ROWS
        number = max(1, args.number // 1000)
        return report("ContractTable", *best_pair(ours, peer, args.repeat, number), goal=1.5)


FEED_QUOTES = 200000
SHORT_FEED_QUOTES = 2000
FEED_SYMBOLS = 20
# Seconds a burst may take to arrive, and any read of the peer's socket.
FEED_DEADLINE = 300


class FeedSession:
    """What the vendor feed reads of a session: the test customer's login id and level, a limit."""

    uid = sim_settings.vendor_sso()["login_id"]
    level = "pro"
    max_topic = FEED_SYMBOLS

    def __init__(self, base_url):
        self._base_url = base_url
        self.token = DEFAULT_TOKEN

    def get_url(self, url_type):
        return self._base_url


class Counter:
    def __init__(self, target):
        self.count, self.target, self.done = 0, target, threading.Event()

    def __call__(self, _item):
        self.count += 1
        if self.count >= self.target:
            self.done.set()


def _burst(sim, quotes):
    sim.vendor_feed.reset()
    for channel in sim.vendor_feed.channels:
        channel.set_burst(quotes, FEED_SYMBOLS)


def _feed_ours(sim, symbols, quotes):
    _burst(sim, quotes)
    counter = Counter(quotes)
    api = Corvath.DelvaneQuoteAPI(auth=FeedSession(sim.quote_urls()["tw_stock_rest"]),
                                  max_queue_size=4 * quotes)
    started = time.perf_counter()
    api.set_cb_marketdata(counter)
    assert api.connect()
    for symbol in symbols:
        assert api.subscribe("TSE", symbol)
    assert counter.done.wait(FEED_DEADLINE), "only %d quotes arrived" % counter.count
    elapsed = time.perf_counter() - started
    api.stop()
    return elapsed


def _send(sock, frame):
    sock.sendall(json.dumps(frame).encode("utf-8") + b"\n")


def _feed_peer(sim, symbols, quotes):
    _burst(sim, quotes)
    sso = sim_settings.vendor_sso()
    channel = sim.vendor_feed.channels[0]
    counter = Counter(quotes)
    started = time.perf_counter()
    context = ssl.create_default_context(cafile=sim.ca.ca_path)
    with context.wrap_socket(socket.create_connection((channel.host, channel.port), timeout=FEED_DEADLINE),
                             server_hostname=channel.host) as sock:
        password = Corvath.make_sso_password(sso["customer_id"], sso["login_id"], sso["password"])
        _send(sock, {"op": "logon", "uid": sso["login_id"], "password": password, "download_contracts": False,
                     "version": "peer", "locale": "en"})
        lines = sock.makefile("rb")
        assert json.loads(lines.readline())["ok"] is True
        for symbol in symbols:
            _send(sock, {"op": "subscribe", "exchange": "TSE", "symbol": symbol})
        while not counter.done.is_set():
            frame = json.loads(lines.readline())
            if frame.get("type") == "quote":
                counter(frame)
        elapsed = time.perf_counter() - started
        _send(sock, {"op": "logout"})
    return elapsed


def case_feed(args):
    with Simulator(scratch_folder("tarnwick-bench-")) as sim:
        os.environ.update(sim.client_env())
        config_path = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(Corvath.__file__))),
                                   "config.enc")
        sim.write_session_config(config_path)
        # Stocks the channels list on "TSE" (the OTC ones they refuse there).
        symbols = [stock.code for stock in sim.market.tw_stocks if stock.board != "上櫃"][:FEED_SYMBOLS]
        quotes = SHORT_FEED_QUOTES if args.short else FEED_QUOTES
        try:
            runs = {"ours": [], "peer": []}
            for _ in range(max(1, args.repeat // 2)):
                runs["ours"].append(_feed_ours(sim, symbols, quotes))
                runs["peer"].append(_feed_peer(sim, symbols, quotes))
        finally:
            os.remove(config_path)
    return report("VendorFeed", min(runs["ours"]) / quotes, min(runs["peer"]) / quotes, goal=3.0)


CASES = {
    "sso": case_sso,
    "contracts": case_contracts,
    "feed": case_feed,
}


def main(argv=None):
    parser = argparse.ArgumentParser(description="Vendor feed benchmarks against their peers.")
    parser.add_argument("--case", choices=sorted(CASES), action="append",
                        help="case to run (repeatable; default: every case)")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, default=20000)
    add_short_option(parser)
    args = parser.parse_args(argv)
    if args.short:
        args.repeat, args.number = 1, 1000
    met = [CASES[name](args) for name in (args.case or sorted(CASES))]
    return exit_status(all(met), args.short)


if __name__ == "__main__":
    sys.exit(main())
