"""The quote base layer: records, facade, logging, the permission rule, the REST client and k-bar polling."""
import gc
import os
import queue
import subprocess
import sys
import textwrap
import threading
import warnings
import time

import pytest
import requests
from load_rule import scaled
import urllib3

from quote_session import QuoteSession
from tvkmaxpy import md_logger
from tvkmaxpy.quote_data import basic_quote
from tvkmaxpy.quote_data.basic_quote import (DEFAULT_QUEUE_SIZE, PERMISSION_EXACT_PATHS, PERMISSION_WILDCARDS,
                                             BasicQuote, StaticDataClient, is_symbol_allowed)
from tvkmaxpy.quote_data.facadebase import FacadeBase as FBase
from tvkmaxpy.quote_data.quote_status import QuotationCode, QuoteEventCode
from tvkmaxpy.quote_data.quotedata import QuoteData, convert_tw_stock_exchange_from_code
from tvkmaxpy.quote_data.quotedata_facade import QuoteDataFacade

TW_MINUTES = [1, 3, 5, 15, 30, 60]
MT = QuoteData.MarketType
V = QuoteData.QuoteVersion


def lines(caplog, level):
    return [r.getMessage() for r in caplog.records if r.levelname == level]


# Records and enumerations

def test_enumeration_values_are_their_names_and_the_facade_shares_them():
    for enum, names in ((MT, ["TWStock", "TWStockOdd", "TWFuture", "USStock"]),
                        (QuoteData.QuoteType, ["qtTick", "qtBidAsk", "qtAll", "qtIndex", "qtKBar"]),
                        (V, ["v0", "v1"])):
        assert [m.value for m in enum] == names == [m.name for m in enum]
    assert QuoteDataFacade.QuoteVersion is V and QuoteDataFacade.MarketType is MT
    assert {V.v1: "keyed"}[QuoteDataFacade.QuoteVersion.v1] == "keyed"


RECORDS = ["Tick_Stock_v0", "Tick_Stock_v1", "BidAsk_Stock_v0", "BidAsk_Stock_v1", "All_Stock_v0",
           "All_Stock_v1", "Index_Stock_v0", "KBar_Stock_v0", "Tick_USStock_v0", "Tick_USStock_v1",
           "BidAsk_USStock_v0", "All_USStock_v0", "All_USStock_v1", "KBar_USStock_v0", "Tick_Future_v0",
           "Tick_Future_v1", "BidAsk_Future_v0", "BidAsk_Future_v1", "All_Future_v0", "All_Future_v1",
           "KBar_Future_v0"]


@pytest.mark.parametrize("name", RECORDS)
def test_new_records_hold_none_everywhere_and_take_any_attribute(name):
    record = getattr(QuoteData, name)()
    assert record.exchange is None and record.symbol is None
    assert all(getattr(record, field) is None for field in record._FIELDS)
    record.anything = 1
    record.symbol = "2330"
    assert (record.anything, record.symbol) == (1, "2330")
    fresh = getattr(QuoteData, name)()  # no state shared between records
    assert fresh.symbol is None and not hasattr(fresh, "anything")


@pytest.mark.parametrize("name, fields", [
    ("TWStockContract", {"name", "update_date", "exchange", "category", "limit_up", "limit_down", "reference",
                         "margin_trading_balance", "short_selling_balance", "day_trade"}),
    ("USStockContract", {"name_tw", "market_cap", "employees", "business_overview_cn", "industry_position"}),
    ("TWFutureContract", {"underlying_symbol", "underlying_name", "name", "settlement_margin",
                          "maintenance_margin", "initial_margin"}),
])
def test_contracts_are_made_from_their_code(name, fields):
    contract = getattr(QuoteData, name)("CODE1")
    assert contract.symbol == "CODE1"
    assert fields <= set(contract._FIELDS) and all(getattr(contract, f) is None for f in fields)


@pytest.mark.parametrize("code, name", [("TSE", "TWSE"), ("OTC", "TPEx"), ("EMG", "EMG"), ("", ""),
                                        (None, None)])
def test_exchange_codes(code, name):
    assert convert_tw_stock_exchange_from_code(code) == name


def _filled(name, **fields):
    record = getattr(QuoteData, name)()
    for key, value in fields.items():
        setattr(record, key, value)
    return record


@pytest.mark.parametrize("record, method, expected", [
    (_filled("Tick_Stock_v1", close=10.5, _ref_price=10.0), "_caculate",
     {"price_chg": 0.5, "pct_chg": 5.0, "ref_price": 10.0}),
    (_filled("Tick_Stock_v1", close=10.5), "_caculate", {"price_chg": None, "pct_chg": None}),
    (_filled("Tick_Stock_v1", _ref_price=10.0), "_caculate", {"price_chg": None}),
    (_filled("Tick_Stock_v1", close=1.0, _ref_price=0.0), "_caculate", {"price_chg": 1.0, "pct_chg": None}),
    (_filled("BidAsk_Stock_v1", bid_prices=[10.5, 10.4], bid_volumes=[3, 4]), "_caculate",
     {"best_bid_price": 10.5, "best_bid_volume": 3, "bid_total_volume": 7, "best_ask_price": None,
      "ask_total_volume": None}),
    (_filled("BidAsk_Stock_v1"), "_caculate", {"best_bid_price": None, "best_ask_price": None}),
    (_filled("All_Stock_v1", ask_prices=[11.0], ask_volumes=[9]), "_caculate_BidAsk",
     {"best_ask_price": 11.0, "ask_total_volume": 9, "best_bid_price": None}),
    (_filled("All_Stock_v1", close=9.0, ref_price=10.0), "_caculate_Tick", {"price_chg": -1.0, "pct_chg": -10.0}),
    (_filled("All_Stock_v1", close=9.0), "_caculate_Tick", {"price_chg": None}),
    (_filled("Tick_USStock_v1", close=101.0, price_chg=1.0), "_caculate", {"ref_price": 100.0}),
    (_filled("Tick_USStock_v1", close=101.0), "_caculate", {"ref_price": None}),
    (_filled("All_Future_v1", close=20010.0, _ref_price=20000.0, bid_prices=[20009.0], bid_volumes=[2]),
     "_caculate", {"price_chg": 10.0, "bear_price": None, "best_bid_price": 20009.0}),
    (_filled("BidAsk_Future_v1", ask_prices=[1.0, 2.0], ask_volumes=[1, 2]), "_caculate",
     {"best_ask_volume": 1, "ask_total_volume": 3}),
])
def test_caculate_uses_only_the_fields_that_are_set(record, method, expected):
    getattr(record, method)()
    assert {key: getattr(record, key) for key in expected} == pytest.approx(expected)


@pytest.mark.parametrize("record, field, shown", [
    (_filled("Tick_USStock_v1", close=128.87, price_chg=-0.11), "ref_price", "128.98"),
    (_filled("All_USStock_v1", close=0.3, price_chg=0.1), "ref_price", "0.2"),
    (_filled("Tick_Stock_v1", close=105.5, _ref_price=100.1), "price_chg", "5.4"),
    (_filled("All_Stock_v1", close=17.35, ref_price=17.2), "price_chg", "0.15"),
    (_filled("Tick_Future_v1", close=22999.9, _ref_price=23001.0), "price_chg", "-1.1"),
    (_filled("Tick_USStock_v1", close=0.0153, price_chg=0.0001), "ref_price", "0.0152"),
])
def test_derived_prices_print_with_the_decimals_of_the_prices_they_come_from(record, field, shown):
    record._caculate()
    assert repr(getattr(record, field)) == shown


def test_underscored_limit_prices_read_under_their_public_names():
    record = _filled("Tick_Future_v1", _bull_price=1.1, _bear_price=0.9, _ref_price=1.0)
    assert (record.bull_price, record.bear_price, record.ref_price) == (1.1, 0.9, 1.0)
    record.bull_price = 1.2
    assert record._bull_price == 1.2


def test_base_module_exports():
    assert type(DEFAULT_QUEUE_SIZE) is int and DEFAULT_QUEUE_SIZE > 0
    assert {"time", "BasicQuote", "StaticDataClient", "is_symbol_allowed", "generate_unique_id",
            "DEFAULT_QUEUE_SIZE", "PERMISSION_EXACT_PATHS", "PERMISSION_WILDCARDS"} <= set(basic_quote.__all__)
    namespace = {}
    exec("from tvkmaxpy.quote_data.basic_quote import *", namespace)
    assert namespace["time"] is time
    ids = {basic_quote.generate_unique_id() for _ in range(100)}
    assert len(ids) == 100 and all(isinstance(i, str) and i for i in ids)


# Facade

def test_facade_class_is_one_read_only_live_view_per_name():
    cls = FBase.facade_class(QuoteDataFacade, "Tick_Stock_v1")
    assert cls is FBase.facade_class(QuoteDataFacade, "Tick_Stock_v1") is QuoteDataFacade.Tick_Stock_v1
    assert cls.__name__ == "Tick_Stock_v1"
    record = _filled("Tick_Stock_v1", close=10.0, _ref_price=9.0)
    view = cls(record)
    assert (view.close, view.ref_price, view.volume) == (10.0, 9.0, None)
    record.close = 11.0
    assert view.close == 11.0 and view.to_dict()["close"] == 11.0
    for attempt in (lambda: setattr(view, "close", 1.0), lambda: setattr(view, "new", 1),
                    lambda: delattr(view, "close"), lambda: setattr(view, "_record", record)):
        with pytest.raises(AttributeError):
            attempt()
    assert not hasattr(view, "_caculate") and not hasattr(view, "__dict__")
    with pytest.raises(AttributeError):
        FBase.facade_class(QuoteDataFacade, "NoSuchRecord")


def test_contract_views_wrap_a_new_object_each_time():
    contract = QuoteData.TWStockContract("2330")
    contract.name = "台積電"
    cls = FBase.facade_class(QuoteDataFacade, "TWStockContract")
    first, second = cls(contract), cls(contract)
    assert first is not second and first.name == second.name == "台積電" and first.symbol == "2330"


def test_facade_callback_delivers_kept_records_through_one_wrapper():
    received = []
    record = _filled("Tick_Stock_v0", close=1.0)
    for close in (1.0, 2.0):
        record.close = close
        assert FBase.facade_callback(QuoteDataFacade, "Tick_Stock_v0", record, received.append) is None
        assert received[-1].close == close
    assert received[0] is received[1] and type(received[0]).__name__ == "Tick_Stock_v0"
    FBase.facade_callback(QuoteDataFacade, "Tick_Stock_v0", record, None)
    assert len(received) == 2
    FBase.facade_callback(QuoteDataFacade, "Index_Stock_v0", QuoteData.Index_Stock_v0(), received.append)
    FBase.facade_callback(QuoteDataFacade, "Index_Stock_v0", QuoteData.Index_Stock_v0(), received.append)
    assert received[2] is not received[3]


def test_a_raising_callback_reaches_the_caller():
    def broken(view):
        raise RuntimeError("script")
    with pytest.raises(RuntimeError):
        FBase.facade_callback(QuoteDataFacade, "Tick_Stock_v0", QuoteData.Tick_Stock_v0(), broken)


# Logging

def test_the_default_log_folder_is_made_private(tmp_path, monkeypatch):
    monkeypatch.delenv("TVK_LOG_DIR", raising=False)
    monkeypatch.setenv("HOME", str(tmp_path))
    old_mask = os.umask(0o022)
    try:
        md_logger.set_file_logging(True, "tvkmaxpy.quote")
    finally:
        os.umask(old_mask)
        md_logger.set_file_logging(False, "tvkmaxpy.quote")
    for folder in (tmp_path / ".tvkmaxpy", tmp_path / ".tvkmaxpy" / "log"):
        assert os.stat(folder).st_mode & 0o777 == 0o700, folder


def test_log_lines_and_the_log_file_hold_no_token(tmp_path, monkeypatch, quote_log):
    monkeypatch.setenv("TVK_LOG_DIR", str(tmp_path / "logs"))
    md_logger.set_file_logging(True, "tvkmaxpy.quote")
    try:
        path = md_logger.file_logging_path()
        assert os.path.dirname(path) == str(tmp_path / "logs")
        assert os.path.basename(path).startswith("tvkmaxpy.quote_")
        md_logger.write_log(md_logger.LoggingType.WARNING, "header Authorization: Bearer s3cr3t-tok, next")
        md_logger.write_log(md_logger.LoggingType.INFO, 'reply {"token": "s3cr3t-tok"} and token=s3cr3t-tok&a=1')
        md_logger.write_log(md_logger.LoggingType.DEBUG, "plain debug line")
    finally:
        md_logger.set_file_logging(False, "tvkmaxpy.quote")
    assert md_logger.file_logging_path() is None
    with open(path, encoding="utf-8") as written:
        text = written.read()
    assert "s3cr3t" not in text and "Bearer ***" in text and "plain debug line" in text
    assert all("s3cr3t" not in r.getMessage() for r in quote_log.records)
    md_logger.write_log(md_logger.LoggingType.INFO, "after the file was closed")
    with open(path, encoding="utf-8") as written:
        assert "after the file was closed" not in written.read()


def test_log_file_names_cannot_leave_the_log_folder(tmp_path, monkeypatch):
    monkeypatch.setenv("TVK_LOG_DIR", str(tmp_path))
    path = md_logger.log_file_path("../../etc/passwd")
    assert os.path.dirname(path) == str(tmp_path) and "/" not in os.path.basename(path)


# Permission rule

@pytest.fixture
def permissions():
    saved = (set(PERMISSION_EXACT_PATHS), list(PERMISSION_WILDCARDS))
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_WILDCARDS.clear()
    yield PERMISSION_EXACT_PATHS, PERMISSION_WILDCARDS
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_EXACT_PATHS.update(saved[0])
    PERMISSION_WILDCARDS[:] = saved[1]


@pytest.mark.parametrize("exact, wildcards, market, symbol, allowed", [
    ((), (), MT.TWStock, "2330", False),
    (("/topic/stock0.2330",), (), MT.TWStock, "2330", True),
    (("/topic/stock0.2330",), (), MT.TWStock, "2317", False),
    (("/topic/quote.2330.Odd",), (), MT.TWStock, "2330", True),
    (("/topic/stock1.00631L",), (), MT.TWStock, "00631l", True),
    ((), (("/topic/stock0.", ""),), MT.TWStock, "2330", True),
    ((), (("/topic/stock0.", ""),), MT.USStock, "AAPL", False),
    ((), (("/topic/snapshot.", ""),), MT.USStock, "aapl", True),
    ((), (("/topic/", ".Odd"),), MT.TWStockOdd, "2330", True),
    ((), (("/topic/", ".Odd"),), MT.USStock, "AAPL", False),
    ((), (("/topic/futures.current.", ""),), MT.TWFuture, "TXF", True),
    ((), (("/topic/futures.current.", ""),), MT.TWFuture, "TXFA5", False),
    (("/topic/best5.TXFA5",), (), MT.TWFuture, "txfa5", True),
    ((), (("/topic/stock0.2330", ".Odd"),), MT.TWStock, "2330", False),  # the placeholder needs a character
    ((), (("", ""),), "TWStock", "2330", True),
    ((), (("", ""),), "Nowhere", "2330", False),
    ((), (("", ""),), MT.TWStock, "", False),
    ((), (("", ""),), MT.TWStock, None, False),
])
def test_permission_rule(permissions, exact, wildcards, market, symbol, allowed):
    permissions[0].update(exact)
    permissions[1].extend((prefix, suffix, {"path": prefix + "{symbol}" + suffix}) for prefix, suffix in wildcards)
    assert is_symbol_allowed(market, symbol) is allowed


def test_permission_test_reads_lists_another_thread_refills(permissions):
    exact, wildcards = permissions
    stop = threading.Event()

    def refill():
        while not stop.is_set():
            exact.clear()
            wildcards.clear()
            exact.update("/topic/stock0.%d" % n for n in range(200))
            wildcards.extend(("/topic/p%d." % n, "", {}) for n in range(50))

    writer = threading.Thread(target=refill)
    writer.start()
    try:
        for _ in range(3000):
            is_symbol_allowed(MT.TWStock, "150")
    finally:
        stop.set()
        writer.join()


# The REST client

class TwStaticClient(StaticDataClient):
    """A Taiwan stock REST client as the quote module builds one, recording its k-bars."""

    def __init__(self, session, interval=5, use_ssl_verify=True, base_url=None):
        super().__init__(MT.TWStock, session, base_url or session.get_url("tw_stock_rest"), "/api/stock/mk/",
                         "/api/v2/stock/matchDetails/", interval, use_ssl_verify)
        self._set_kbar_minute_list(TW_MINUTES)
        self._set_kbar_handlers({"qtKBar": "_on_kbar"})
        self.bars = queue.Queue()
        self.fail_on = None

    def _on_kbar(self, symbol, minute, data):
        if data["hhmm"] == self.fail_on:
            raise ValueError("unreadable bar")
        self.bars.put((symbol, minute, data["hhmm"], data["volume"]))

    def take(self, count, timeout=5):
        return [self.bars.get(timeout=scaled(timeout)) for _ in range(count)]

    def take_all(self, wait=0.6):
        time.sleep(wait)
        taken = []
        while not self.bars.empty():
            taken.append(self.bars.get())
        return taken


@pytest.fixture
def session(sim):
    return QuoteSession.for_simulator(sim)


@pytest.fixture
def client(session):
    made = TwStaticClient(session, interval=0.1)
    yield made
    made.stop()


@pytest.fixture
def code(sim):
    return sim.market.tw_stocks[11].code


def test_table_fetch_sends_the_token_and_gives_the_table(sim, client):
    table = client._get_table_list("BU1-10039b", client._base_url + "/api/data/BU1-10039b")
    assert table["Title"][0] == "股票代號" and len(table["Data"]) == len(sim.market.tw_stocks)
    request = sim.http.requests_to("/quote/tw/api/data/")[-1]
    assert request.headers["Authorization"] == "Bearer sim-data-token"


@pytest.mark.parametrize("case", ["401", "500", "timeout", "not json", "list", "refused", "stacked encoding",
                                  "past the cap"])
def test_failed_table_fetch_gives_none_and_one_warning_without_the_token(sim, session, quote_log, monkeypatch,
                                                                         case):
    base_url = session.get_url("tw_stock_rest")
    if case == "401":
        session = QuoteSession.for_simulator(sim, token="expired-secret-token")
    elif case == "500":
        sim.http.scenario("/quote/tw/api/data/").status = 500
    elif case == "timeout":
        monkeypatch.setenv("TVK_NET_TIMEOUT", "0.3")
        sim.http.scenario("/quote/tw/api/data/").delay = 1.0
    elif case == "not json":
        sim.http.scenario("/quote/tw/api/data/").body = b"<html>maintenance</html>"
    elif case == "list":
        sim.http.scenario("/quote/tw/api/data/").body = b"[1, 2]"
    elif case == "stacked encoding":
        sim.http.scenario("/quote/tw/api/data/").content_encoding = "gzip, gzip"
    elif case == "past the cap":
        monkeypatch.setenv("TVK_MAX_REPLY_MB", "0.00001")
    else:
        base_url = "https://127.0.0.1:9/quote/tw"
    client = TwStaticClient(session, base_url=base_url)
    assert client._get_table_list("BU1-10039b", base_url + "/api/data/BU1-10039b") is None
    warnings = lines(quote_log, "WARNING")
    assert len(warnings) == 1 and warnings[0].startswith("StatusCode: 300")
    assert "secret" not in warnings[0] and "sim-data-token" not in warnings[0]
    expected = {"401": "401 Unauthorized", "500": "500", "timeout": "timed out", "not json": "invalid JSON",
                "list": "expected a dict",
                "refused": "127.0.0.1:9 not reached (ConnectionRefusedError: [Errno 111] Connection refused)",
                # A reply not taken names why, not the status of the reply it was refused in ("200 OK").
                "stacked encoding": "is sent with Content-Encoding 'gzip, gzip', which is not read",
                "past the cap": "is larger than TVK_MAX_REPLY_MB allows (10 bytes); it was not read"}[case]
    assert expected in warnings[0] and "200 OK" not in warnings[0], warnings[0]
    assert "Pool" not in warnings[0] and " at 0x" not in warnings[0]  # one line, not urllib3's chain


def test_empty_table_and_lists_are_empty_not_none(sim, client, code):
    sim.quote_rest.tw.empty("/api/")
    assert client._get_table_list("BU1-10039b", client._base_url + "/api/data/BU1-10039b")["Data"] == []
    assert client.get_day_tick_list(code) == []
    assert client.get_day_kbar_list(code, 1) == []


def test_certificates_are_checked_unless_the_argument_is_false(sim, session, monkeypatch, quote_log, capfd):
    from tvkmaxpy import settings
    monkeypatch.setattr(settings, "_tls_off_warned", set())
    monkeypatch.delenv("TVK_CA_BUNDLE")
    url = session.get_url("tw_stock_rest") + "/api/data/BU1-10039b"
    assert TwStaticClient(session, use_ssl_verify=True)._get_table_list("BU1-10039b", url) is None
    assert "the certificate of 127.0.0.1:%d is not trusted (SSLCertVerificationError" % sim.http.port \
        in lines(quote_log, "WARNING")[0]
    assert TwStaticClient(session, use_ssl_verify=sim.ca.ca_path)._get_table_list("BU1-10039b", url) is not None
    filters = list(warnings.filters)
    for _ in range(2):
        assert TwStaticClient(session, use_ssl_verify=False)._get_table_list("BU1-10039b", url) is not None
    # One warning of ours per process, naming the argument; urllib3's warning is not silenced for the process.
    ours = [line for line in capfd.readouterr().err.splitlines() if "certificate checks off" in line]
    assert len(ours) == 1 and "use_ssl_verify=False" in ours[0]
    assert warnings.filters == filters


@pytest.mark.parametrize("setting, error", [
    (0, TypeError), (1, TypeError), (None, TypeError), ("", ValueError), ("no", ValueError),
    ("/nonexistent/ca.pem", ValueError),
])
def test_a_certificate_argument_that_is_not_true_false_or_a_ca_path_is_refused(session, setting, error):
    with pytest.raises(error, match="use_ssl_verify"):
        TwStaticClient(session, use_ssl_verify=setting)


def test_day_ticks_and_bars_follow_the_clock(sim, client, code):
    sim.quote_rest.set_clock("09:10")
    ticks = client.get_day_tick_list(code)
    assert ticks and all(row.split(",")[4][8:12] <= "0910" for row in ticks)
    bars = client.get_day_kbar_list(code, 5)
    assert [bar["hhmm"] for bar in bars] == ["0905", "0910", "0915"][:len(bars)]
    assert sim.http.requests_to("/quote/tw/api/stock/mk/")[-1].query == {"minute": ["5"]}


@pytest.mark.parametrize("symbol, raw", [("2330/../x", "2330%2F..%2Fx"), ("a?b#c", "a%3Fb%23c"),
                                         ("台積", "%E5%8F%B0%E7%A9%8D")])
def test_symbols_enter_the_path_as_one_segment(sim, client, symbol, raw):
    assert client.get_day_tick_list(symbol) == []
    assert sim.http.requests[-1].raw_path == "/quote/tw/api/v2/stock/matchDetails/" + raw
    with pytest.raises(ValueError):
        client.get_day_tick_list("..")


@pytest.mark.parametrize("minute", [2, 0, "5", 5.0, True])
def test_minutes_outside_the_list_are_refused_with_a_warning(sim, client, code, quote_log, minute):
    assert client.get_day_kbar_list(code, minute) is None
    client._subscribe_kbar(MT.TWStock, code, minute)
    assert client.get_subscriptions() == []
    warnings = lines(quote_log, "WARNING")
    assert len(warnings) == 2 and all("StatusCode: 3004" in w for w in warnings)
    assert sim.http.requests_to("/quote/tw/api/stock/mk/") == []


@pytest.mark.parametrize("interval, error", [(0, ValueError), (-1, ValueError), (float("nan"), ValueError),
                                             (float("inf"), ValueError),
                                             (True, TypeError), ("5", TypeError), (None, TypeError)])
def test_a_poll_interval_must_be_positive(session, interval, error):
    with pytest.raises(error):
        TwStaticClient(session, interval=interval)


# K-bar polling

def test_kbars_are_polled_at_once_then_new_or_changed_bars_only(sim, client, code):
    sim.quote_rest.set_clock("09:07:30")
    client._subscribe_kbar(MT.TWStock, code, 5)
    assert client.get_subscriptions() == ["qtKBar.TWStock.%s.5" % code]
    first = client.take(2)
    assert [(s, m, hhmm) for s, m, hhmm, _ in first] == [(code, 5, "0905"), (code, 5, "0910")]
    assert client.take_all() == []  # nothing changed
    sim.quote_rest.set_clock("09:12:00")
    later = client.take(2)
    assert [hhmm for _, _, hhmm, _ in later] == ["0910", "0915"]
    assert later[0][3] >= first[1][3] and client.take_all() == []


def test_a_raising_handler_is_logged_and_polling_goes_on(sim, client, code, quote_log):
    sim.quote_rest.set_clock("09:07:30")
    client.fail_on = "0905"
    client._subscribe_kbar(MT.TWStock, code, 5)
    assert [hhmm for _, _, hhmm, _ in client.take(1)] == ["0910"]
    errors = lines(quote_log, "ERROR")
    assert len(errors) == 1 and "StatusCode: 3005" in errors[0] and "unreadable bar" in errors[0]
    sim.quote_rest.set_clock("09:16:00")
    assert [hhmm for _, _, hhmm, _ in client.take(3)] == ["0910", "0915", "0920"]


def test_a_failing_service_costs_a_warning_per_round_and_polling_resumes(sim, client, code, quote_log):
    sim.http.scenario("/quote/tw/api/stock/").status = 500
    client._subscribe_kbar(MT.TWStock, code, 60)
    time.sleep(0.5)
    assert client.bars.empty() and lines(quote_log, "WARNING")
    sim.http.reset()
    assert client.take(1)[0][2] == "1000"


def test_unsubscribing_ends_deliveries_and_the_idle_thread(sim, client, code):
    sim.quote_rest.set_clock("11:30")
    client._subscribe_kbar(MT.TWStock, code, 60)
    client._subscribe_kbar(MT.TWStock, code, 60)
    client._subscribe_kbar(MT.TWStock, code, 30)
    assert client.get_subscriptions() == ["qtKBar.TWStock.%s.60" % code, "qtKBar.TWStock.%s.30" % code]
    client.take(2)
    client._unsubscribe_kbar(MT.TWStock, code, 60)
    client._unsubscribe_kbar(MT.TWStock, code, 60)
    assert client.get_subscriptions() == ["qtKBar.TWStock.%s.30" % code]
    thread = client._poller.thread
    client._unsubscribeAll()
    thread.join(2)
    assert not thread.is_alive() and client._poller is None and client.get_subscriptions() == []
    client.take_all(0)
    sim.quote_rest.set_clock(None)
    assert client.take_all() == []


def test_stop_joins_the_thread_and_a_later_subscription_polls_again(sim, client, code):
    client._subscribe_kbar(MT.TWStock, code, 60)
    client.take(1)
    thread = client._poller.thread
    client.stop()
    assert not thread.is_alive() and client.get_subscriptions() == []
    client.take_all(0.3)
    client._subscribe_kbar(MT.TWStock, code, 60)
    assert client.take(1)[0][2] == "1000"


def test_a_dropped_client_ends_its_polling_thread(session, code):
    client = TwStaticClient(session, interval=0.2)
    client._subscribe_kbar(MT.TWStock, code, 60)
    client.take(1)
    thread = client._poller.thread
    del client
    gc.collect()
    thread.join(5)
    assert not thread.is_alive()


@pytest.mark.parametrize("symbol, error", [("", ValueError), ("   ", ValueError), ("..", ValueError),
                                           (None, TypeError), (2330, TypeError)])
def test_k_bar_symbols_must_be_text(client, symbol, error):
    with pytest.raises(error):
        client._subscribe_kbar(MT.TWStock, symbol, 1)
    assert client.get_subscriptions() == []


# BasicQuote

class StockQuote(BasicQuote):
    """A quote object as the quote module builds one, with a static-data client."""

    def __init__(self, session, **options):
        super().__init__(**options)
        self._market = MT.TWStock
        self._static_data_client = TwStaticClient(session, interval=0.1)
        self._BasicQuote__cb_tick_version_map = {V.v0: (QuoteData.Tick_Stock_v0, "_on_cb_Tick_v0"),
                                                 V.v1: (QuoteData.Tick_Stock_v1, "_on_cb_Tick_v1")}
        self._BasicQuote__cb_bidask_version_map = {V.v0: (QuoteData.BidAsk_Stock_v0, "_on_cb_BidAsk_v0")}
        self._BasicQuote__cb_kbar_version_map = {V.v0: (QuoteData.KBar_Stock_v0, "_on_cb_KBar_v0")}


def test_new_quote_objects_have_empty_caches_and_no_callbacks(session):
    quote = StockQuote(session)
    for name in ("tick_v0_records", "tick_v1_records", "bidask_v0_records", "bidask_v1_records",
                 "all_v0_records", "all_v1_records"):
        assert getattr(quote, name) == {}
    assert quote._on_cb_Tick_v0 is None and quote._on_cb_KBar_v0 is None
    assert StockQuote(session).tick_v0_records is not quote.tick_v0_records


def test_callbacks_are_set_through_the_version_maps(session):
    quote = StockQuote(session)

    def script(view):
        return view
    quote.set_on_tick_callback(script, QuoteDataFacade.QuoteVersion.v1)
    quote.set_on_tick_callback(print)
    assert quote._on_cb_Tick_v1 is script and quote._on_cb_Tick_v0 is print
    quote.set_on_tick_callback(None, "v1")
    assert quote._on_cb_Tick_v1 is None
    with pytest.raises(ValueError, match="bid/ask callbacks of version v1"):
        quote.set_on_bidask_callback(print, V.v1)
    with pytest.raises(ValueError):
        quote.set_on_index_callback(print)
    with pytest.raises(TypeError):
        quote.set_on_kbar_callback("not callable")


@pytest.mark.parametrize("show, locale, prefix, message", [
    (False, "en", "", "subscription limit exceeded"), (True, "en", "[api-7] ", "subscription limit exceeded"),
    (1, "zh-TW", "[api-7] ", "超過訂閱上限"), (2, "zh_TW", "", "超過訂閱上限"),
])
def test_events_are_logged_in_the_locale_and_reach_the_script(session, quote_log, show, locale, prefix, message):
    quote = StockQuote(session, api_id="api-7", show_api_id_in_log=show, locale=locale)
    events = []
    quote.set_on_event_callback(lambda code, info: events.append((code, info)))
    quote._log_and_trigger_event_with_locate(
        md_logger.LoggingType.WARNING, QuoteEventCode.SUBSCRIBE_FAIL,
        QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED, {"market": "TWStock", "sub_id": "qtTickv0.TWStock.2330"},
        current=10, max=10, quote_type="qtTick", symbol="2330")
    assert lines(quote_log, "WARNING") == [
        prefix + "StatusCode: 2002, Detail: " + message
        + " (market=TWStock, sub_id=qtTickv0.TWStock.2330, current=10, max=10, quote_type=qtTick, symbol=2330)"]
    [(code, info)] = events
    assert code is QuoteEventCode.SUBSCRIBE_FAIL and info["sub_id"] == "qtTickv0.TWStock.2330"
    assert info["status_code"] is QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED and info["max"] == 10


CONSOLE_SCRIPT = textwrap.dedent("""
    import logging, sys
    if sys.argv[1] == "script logging":
        logging.basicConfig(stream=sys.stdout, format="script: %(message)s")
    from tvkmaxpy import md_logger
    from tvkmaxpy.quote_data.basic_quote import BasicQuote
    from tvkmaxpy.quote_data.quote_status import QuotationCode, QuoteEventCode
    md_logger.set_file_logging(True, "console-test")
    quote = BasicQuote(api_id="api-1")
    def refused(symbol):
        quote._log_and_trigger_event_with_locate(md_logger.LoggingType.WARNING, QuoteEventCode.SUBSCRIBE_FAIL,
                                                 QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED, {}, symbol=symbol)
    refused("0001")
    quote.set_on_event_callback(lambda code, info: print("callback", info["symbol"]))
    refused("0002")
    md_logger.write_log(md_logger.LoggingType.INFO, "an INFO line")
    print("file", open(md_logger.file_logging_path(), encoding="utf-8").read().count("symbol=000"))
""")


@pytest.mark.parametrize("logging_set_up, stdout, stderr", [
    # No logging of the script's own: the console shows the line no callback heard of.
    ("none", ["callback 0002", "file 2"], ["StatusCode: 2001, Detail: subscription rejected (symbol=0001)"]),
    # The script's logging shows every line, the console none.
    ("script logging", ["script: StatusCode: 2001, Detail: subscription rejected (symbol=0001)",
                        "script: StatusCode: 2001, Detail: subscription rejected (symbol=0002)", "callback 0002",
                        "script: an INFO line", "file 2"], []),
])
def test_the_console_shows_the_warnings_the_scripts_callbacks_were_not_told_of(tmp_path, logging_set_up, stdout,
                                                                              stderr):
    done = subprocess.run([sys.executable, "-c", CONSOLE_SCRIPT, logging_set_up], capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, PYTHONPATH=os.environ["TVK_TEST_PACKAGE_ROOT"],
                                                TVK_LOG_DIR=str(tmp_path)))
    assert done.returncode == 0, done.stderr
    assert (done.stdout.splitlines(), done.stderr.splitlines()) == (stdout, stderr)


def test_subscribed_event_names_the_subscription(session):
    quote = StockQuote(session)
    events = []
    quote._trigger_subscribed_event_cb("qtTickv0", "TWStock", "2330")  # no event callback: nothing happens
    quote.set_on_event_callback(lambda code, info: events.append((code, info)))
    quote._trigger_subscribed_event_cb("qtTickv0", "TWStockOdd", "2330.Odd")
    assert events == [(QuoteEventCode.SUBSCRIBED, {
        "status_code": QuotationCode.QUOTE_WS_SUBSCRIBED, "message": QuotationCode.QUOTE_WS_SUBSCRIBED.message(),
        "market": "TWStockOdd", "symbol": "2330.Odd", "sub_id": "qtTickv0.TWStockOdd.2330.Odd"})]


class _RecordingClient:
    def __init__(self, name, calls, subscriptions):
        self.name, self.calls, self.subscriptions = name, calls, subscriptions

    def stop(self):
        self.calls.append(self.name)

    def get_subscriptions(self):
        return list(self.subscriptions)


def test_stop_and_subscriptions_go_to_both_clients_websocket_first(sim, session, code):
    quote = StockQuote(session)
    calls = []
    quote._marketdata_client = _RecordingClient("websocket", calls, ["qtTickv0.TWStock.2330"])
    static = quote._static_data_client
    static._subscribe_kbar(MT.TWStock, code, 60)
    static.take(1)
    assert quote.get_subscriptions() == ["qtTickv0.TWStock.2330", "qtKBar.TWStock.%s.60" % code]
    quote.stop()
    assert calls == ["websocket"] and quote.get_subscriptions() == ["qtTickv0.TWStock.2330"]
    assert static._poller is None
