"""The quote module's frame: constants, wire tables, class assembly, signatures, exact-type rules,
the environment report, the subscription guards and the contract proxy."""
import importlib.machinery
import inspect
import os
import platform
import subprocess
import sys

import IPython
import pytest
import urllib3

from quote_session import QuoteSession
from tvkmaxpy import quote
from tvkmaxpy.quote_data import basic_quote
from tvkmaxpy.quote_data.basic_quote import BasicQuote, MarketDataClient, StaticDataClient
from tvkmaxpy.quote_data.facadebase import FacadeRecord
from tvkmaxpy.quote_data.quotedata import QuoteData
from tvkmaxpy.quote_data.quotedata_facade import QuoteDataFacade

QT, V, MT = QuoteData.QuoteType, QuoteData.QuoteVersion, QuoteData.MarketType
EMPTY = inspect.Parameter.empty


def logged(caplog):
    return [(r.levelname, r.getMessage()) for r in caplog.records]


def run_python(script):
    root = os.environ["TVK_TEST_PACKAGE_ROOT"]
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=root))


@pytest.mark.skipif(os.environ.get("TVK_TEST_SOURCES") == "1", reason="runs on the sources")
def test_the_module_is_the_compiled_one():
    assert isinstance(quote.__spec__.loader, importlib.machinery.ExtensionFileLoader)


# Import

def test_a_fresh_import_sets_the_constants_and_logs_nothing():
    done = run_python(
        "import logging, sys\n"
        "logging.basicConfig(level=logging.DEBUG, stream=sys.stderr)\n"
        "from tvkmaxpy import quote\n"
        "print(repr((quote.kesto_quote_version, quote.WICK_URL, quote.SUBSCRIPTION_TOPIC_MAX_COUNT)))\n")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "('1.0.2.2', None, 10)"
    assert "tvkmaxpy" not in done.stderr


@pytest.mark.parametrize("value, outcome", [
    ("True", "TypeError: Expected int, got bool"),
    ("512.0", "TypeError: Expected int, got float"),
    ("type('Size', (int,), {})(5)", "TypeError: Expected int, got Size"),
    # None passes the import and is refused by a constructor that takes the default.
    ("None", "Argument 'max_queue_size' has incorrect type (expected int, got NoneType)"),
])
def test_the_queue_size_default_is_checked_at_import(value, outcome):
    done = run_python(
        "from tvkmaxpy.quote_data import basic_quote\n"
        "basic_quote.DEFAULT_QUEUE_SIZE = %s\n"
        "from tvkmaxpy import quote\n"
        "try:\n"
        "    quote.USStockQuote(None, 'id')\n"
        "except TypeError as error:\n"
        "    print(error)\n" % value)
    assert outcome in done.stdout + done.stderr


def test_import_fails_without_ipython():
    done = run_python("import sys\nsys.modules['IPython'] = None\nimport tvkmaxpy.quote\n")
    assert done.returncode != 0 and "ModuleNotFoundError" in done.stderr and "IPython" in done.stderr


def test_defaults_were_taken_at_import(monkeypatch):
    monkeypatch.setattr(basic_quote, "DEFAULT_QUEUE_SIZE", 7)
    for function in (quote.KestoQuoteAPI.__init__, quote.TWStockQuote.__init__, quote.USStockMarketDataClient.__init__):
        assert inspect.signature(function).parameters["max_queue_size"].default == 100000


def test_module_imports_are_bound():
    assert quote.FBase.__name__ == "FacadeBase" and quote.pd.__name__ == "pandas"
    assert quote.display is IPython.display.display and quote.wraps.__module__ == "functools"
    assert quote.BasicQuote is BasicQuote and quote.DEFAULT_QUEUE_SIZE == 100000
    assert quote.PERMISSION_WILDCARDS is basic_quote.PERMISSION_WILDCARDS


# Classes and their tables

@pytest.mark.parametrize("name, base", [
    ("_WICKURL", object), ("KestoQuoteAPI", object), ("ContractDictProxy", object),
    ("TWStockStaticDataClient", StaticDataClient), ("TWStockMarketDataClient", MarketDataClient),
    ("TWStockQuote", BasicQuote), ("USStockStaticDataClient", StaticDataClient),
    ("USStockMarketDataClient", MarketDataClient), ("USStockQuote", BasicQuote),
    ("TWFutureStaticDataClient", StaticDataClient), ("TWFutureMarketDataClient", MarketDataClient),
    ("TWFutureQuote", BasicQuote),
])
def test_each_class_has_its_single_base(name, base):
    assert getattr(quote, name).__bases__ == (base,)


TOPICS = {
    ("TWStockMarketDataClient", "STOCK_ENDPOINTS"): {
        QT.qtTick: "/topic/stock0.symbol", QT.qtBidAsk: "/topic/stock1.symbol", QT.qtAll: "/topic/quote.symbol",
        QT.qtIndex: "/topic/securitiesIndex0.symbol"},
    ("TWStockMarketDataClient", "ODD_STOCK_ENDPOINTS"): {
        QT.qtTick: "/topic/stock0.symbol.Odd", QT.qtBidAsk: "/topic/stock1.symbol.Odd",
        QT.qtAll: "/topic/quote.symbol.Odd"},
    ("USStockMarketDataClient", "US_STOCK_ENDPOINTS"): {
        QT.qtTick: "/topic/snapshot.symbol", QT.qtBidAsk: "/topic/rthQuote.symbol", QT.qtAll: "/topic/quote.symbol"},
    ("TWFutureMarketDataClient", "FUTURE_ENDPOINTS"): {
        QT.qtTick: "/topic/futures.symbol", QT.qtBidAsk: "/topic/best5.symbol", QT.qtAll: "/topic/quote.symbol"},
    ("TWStockMarketDataClient", "_WICK5_SUBSCRIPTION_HANDLERS"): {
        "qtTickv0": "_on_wick5_trade_stock_v0", "qtTickv1": "_on_wick5_trade_stock_v1",
        "qtBidAskv0": "_on_wick5_orderbook_stock_v0", "qtBidAskv1": "_on_wick5_orderbook_stock_v1",
        "qtAllv0": "_on_wick5_quote_stock_v0", "qtAllv1": "_on_wick5_quote_stock_v1",
        "qtIndexv0": "_on_wick5_index_stock_v0", "qtKBar": "_on_wick5_kbar_stock_v0"},
    ("USStockMarketDataClient", "_WICK5_SUBSCRIPTION_HANDLERS"): {
        "qtTickv0": "_on_wick5_trade_USStk_v0", "qtTickv1": "_on_wick5_trade_USStk_v1",
        "qtBidAskv0": "_on_wick5_orderbook_USStk_v0", "qtAllv0": "_on_wick5_quote_USStk_v0",
        "qtAllv1": "_on_wick5_quote_USStk_v1"},
    ("TWFutureMarketDataClient", "_WICK5_SUBSCRIPTION_HANDLERS"): {
        "qtTickv0": "_on_wick5_trade_future_v0", "qtTickv1": "_on_wick5_trade_future_v1",
        "qtBidAskv0": "_on_wick5_orderbook_future_v0", "qtBidAskv1": "_on_wick5_orderbook_future_v1",
        "qtAllv0": "_on_wick5_quote_future_v0", "qtAllv1": "_on_wick5_quote_future_v1"},
    ("TWStockStaticDataClient", "_WICK5_KBAR_SUBSCRIPTION_HANDLERS"): {"qtKBar": "_on_wick5_kbar_stock_v0"},
    ("USStockStaticDataClient", "_WICK5_KBAR_SUBSCRIPTION_HANDLERS"): {"qtKBar": "_on_wick5_kbar_USStk_v0"},
    ("TWFutureStaticDataClient", "_WICK5_KBAR_SUBSCRIPTION_HANDLERS"): {"qtKBar": "_on_wick5_kbar_future_v0"},
    ("TWStockStaticDataClient", "_WICK5_KBAR_SUPPORTED_MINUTES_LIST"): [1, 3, 5, 15, 30, 60],
    ("USStockStaticDataClient", "_WICK5_KBAR_SUPPORTED_MINUTES_LIST"): [1],
    ("TWFutureStaticDataClient", "_WICK5_KBAR_SUPPORTED_MINUTES_LIST"): [1],
}


@pytest.mark.parametrize("owner, table", sorted(TOPICS))
def test_wire_tables_in_insertion_order_and_each_named_method_exists(owner, table):
    value = getattr(getattr(quote, owner), table)
    expected = TOPICS[(owner, table)]
    assert value == expected
    if isinstance(value, dict):
        assert list(value) == list(expected)
        if "HANDLERS" in table:
            named = [name for key, name in value.items() if not (key == "qtKBar" and "Market" in owner)]
            assert all(callable(getattr(getattr(quote, owner), name)) for name in named)


def test_the_taiwan_stock_k_bar_row_is_accepted_and_routes_nothing(session):
    client = quote.TWStockMarketDataClient(Owner(), "wss://127.0.0.1:9/ws", session, "api-1")
    assert client._handlers["qtKBar"] == "_on_wick5_kbar_stock_v0"
    assert not hasattr(client, "_on_wick5_kbar_stock_v0")
    kbar = type("Subscription", (), {"key": "qtKBar", "sub_id": "qtKBar.TWStock.2330.1"})()
    assert client._dispatch(kbar, b"{}", 0.0) is None  # no handler: dropped, no error


@pytest.fixture
def session(sim, monkeypatch):
    made = QuoteSession.for_simulator(sim)
    monkeypatch.setattr(quote, "WICK_URL", quote._WICKURL(made))
    return made


def test_wick_url_reads_the_six_urls_by_keyword_in_order(session):
    urls = quote._WICKURL(session)
    assert session.url_requests[-6:] == ["tw_stock_ws", "tw_future_ws", "us_stock_ws", "tw_stock_rest",
                                         "tw_future_rest", "us_stock_rest"]
    assert urls.TW_FUTURE_REST == session.get_url("tw_future_rest")
    assert quote._WICKURL.__annotations__ == dict.fromkeys(
        ["TW_STOCK_WS", "TW_FUTURE_WS", "US_STOCK_WS", "TW_STOCK_REST", "TW_FUTURE_REST", "US_STOCK_REST"], "str")
    assert not hasattr(quote._WICKURL, "TW_STOCK_WS")


@pytest.mark.parametrize("missing", [None, ""])
def test_wick_url_refuses_a_session_with_a_missing_url(sim, missing):
    urls = dict(sim.quote_urls(), us_stock_rest=missing)
    with pytest.raises(ValueError, match=r"^One or more URLs are not set in the AutoRefresh instance\.$"):
        quote._WICKURL(QuoteSession(urls))


class Owner(BasicQuote):
    _market = MT.TWStock


@pytest.mark.parametrize("market, name", [("TWStock", "TWStcok"), ("USStock", "USStcok"),
                                          ("TWFuture", "TWFuture")])
def test_market_data_clients_hand_their_tables_to_the_base(monkeypatch, session, market, name):
    handed = []
    monkeypatch.setattr(MarketDataClient, "set_subscription_handlers", lambda self, table: handed.append(table))
    cls = getattr(quote, market + "MarketDataClient")
    owner = Owner()
    first = cls(owner, "wss://127.0.0.1:9/ws", session, "api-1", show_api_id_in_log=True)
    second = cls(owner, "wss://127.0.0.1:9/ws", session, "api-2")
    assert handed == [cls._WICK5_SUBSCRIPTION_HANDLERS] * 2
    assert handed[0] is handed[1] is first._WICK5_SUBSCRIPTION_HANDLERS is second._WICK5_SUBSCRIPTION_HANDLERS
    assert (first._name, first._url, first._api_id, first._show_api_id_in_log) == (name, "wss://127.0.0.1:9/ws",
                                                                                  "api-1", True)
    assert first._BasicQuote is owner and first._max_queue_size == 100000 and first._use_async_handler


@pytest.mark.parametrize("market", ["TWStock", "USStock", "TWFuture"])
def test_static_data_clients_set_minutes_then_handlers(monkeypatch, session, market):
    calls = []
    monkeypatch.setattr(StaticDataClient, "_set_kbar_minute_list", lambda self, value: calls.append(value))
    monkeypatch.setattr(StaticDataClient, "_set_kbar_handlers", lambda self, value: calls.append(value))
    cls = getattr(quote, market + "StaticDataClient")
    owner = Owner()
    client = cls(MT[market], owner, session, "https://h/q", "/k/", "/t/")
    assert calls[0] is cls._WICK5_KBAR_SUPPORTED_MINUTES_LIST and calls[1] is cls._WICK5_KBAR_SUBSCRIPTION_HANDLERS
    assert (client._BasicQuote, client._base_url, client._kbar_topic, client._tick_topic, client._interval,
            client._market_type, client._use_ssl_verify) == (owner, "https://h/q", "/k/", "/t/", 5, MT[market], True)


@pytest.mark.parametrize("cls, base", [
    ("TWStockMarketDataClient", MarketDataClient), ("USStockMarketDataClient", MarketDataClient),
    ("TWFutureMarketDataClient", MarketDataClient), ("TWStockStaticDataClient", StaticDataClient),
    ("USStockStaticDataClient", StaticDataClient), ("TWFutureStaticDataClient", StaticDataClient),
    ("USStockQuote", BasicQuote), ("TWFutureQuote", BasicQuote), ("TWStockQuote", BasicQuote),
])
def test_constructors_reach_their_base_through_super(monkeypatch, session, cls, base):
    reached = []

    class Between(base):
        def __init__(self, *args, **kwargs):
            reached.append((args, kwargs))
            super().__init__(*args, **kwargs)

    monkeypatch.setattr(quote.TWStockStaticDataClient, "get_contracts", lambda self: {})
    made = type("Probe", (getattr(quote, cls), Between), {})
    if cls.endswith("Quote"):
        made(session, "api-1")
        assert reached == [((), {"api_id": "api-1", "show_api_id_in_log": False, "locale": "en"})]
    elif "Market" in cls:
        made(Owner(), "wss://127.0.0.1:9/ws", session, "api-1")
        assert reached[0][1]["url"] == "wss://127.0.0.1:9/ws"
    else:
        made(MT.TWStock, Owner(), session, "https://h/q", "/k/", "/t/")
        assert reached == [((MT.TWStock, session, "https://h/q", "/k/", "/t/", 5, True), {})]


# Quote objects

def test_taiwan_stock_object_loads_its_table_at_construction_and_sets_the_version_maps(monkeypatch, session):
    table = {"2330": QuoteData.TWStockContract("2330")}
    monkeypatch.setattr(quote.TWStockStaticDataClient, "get_contracts", lambda self: table)
    stock = quote.TWStockQuote(session, "api-1")
    assert stock._TWStockQuote__Contracts is table and stock._market is MT.TWStock
    assert stock._marketdata_client._url == quote.WICK_URL.TW_STOCK_WS
    static_data = stock._static_data_client
    assert (static_data._base_url, static_data._kbar_topic, static_data._tick_topic) == (
        quote.WICK_URL.TW_STOCK_REST, "/api/stock/mk/", "/api/v2/stock/matchDetails/")
    assert stock._BasicQuote__cb_tick_version_map == {V.v0: (QuoteData.Tick_Stock_v0, "_on_cb_Tick_v0"),
                                                      V.v1: (QuoteData.Tick_Stock_v1, "_on_cb_Tick_v1")}
    assert stock._BasicQuote__cb_index_version_map == {V.v0: (QuoteData.Index_Stock_v0, "_on_cb_Index_v0")}
    assert stock._BasicQuote__cb_kbar_version_map == {V.v0: (QuoteData.KBar_Stock_v0, "_on_cb_KBar_v0")}
    stock.set_on_index_callback(print)  # the base accepts the maps
    assert stock.Contracts["2330"].symbol == "2330" and stock.Contracts is not stock.Contracts
    with pytest.raises(AttributeError):
        stock.Contracts = {}


def test_quote_objects_need_the_url_table(monkeypatch):
    monkeypatch.setattr(quote, "WICK_URL", None)
    with pytest.raises(AttributeError):
        quote.USStockQuote(None, "api-1")


def test_private_names_properties_and_wrapped_methods():
    assert quote.TWStockQuote._TWStockQuote__Contracts == dict[str, QuoteData.TWStockContract]
    assert quote.USStockQuote._USStockQuote__Contracts == dict[str, QuoteData.USStockContract]
    assert quote.TWFutureQuote._TWFutureQuote__Contracts == dict[str, QuoteData.TWFutureContract]
    assert callable(quote.KestoQuoteAPI._KestoQuoteAPI__set_record_log)
    assert not hasattr(quote.KestoQuoteAPI, "__set_record_log")
    assert quote.KestoQuoteAPI.QuoteData is QuoteDataFacade
    assert quote.KestoQuoteAPI.QuotationCode is quote.QuotationCode
    assert quote.KestoQuoteAPI.QuoteEventCode is quote.QuoteEventCode
    for name in ("TWStockQuote", "USStockQuote", "TWFutureQuote"):
        prop = vars(getattr(quote, name))["Contracts"]
        assert isinstance(prop, property) and prop.fset is None
    for cls in ("TWStockMarketDataClient", "USStockMarketDataClient", "TWFutureMarketDataClient"):
        for method in ("_subscribe", "_unsubscribe"):
            wrapper = getattr(getattr(quote, cls), method)
            assert wrapper.__name__ == method and wrapper.__qualname__ == cls + "." + method
            assert wrapper.__wrapped__ is not wrapper and not hasattr(wrapper.__wrapped__, "__wrapped__")
            assert list(inspect.signature(wrapper, follow_wrapped=False).parameters) == [
                "self", "quote_type", "symbol", "session", "version"]
    for name in ("items", "values"):
        assert inspect.isgeneratorfunction(getattr(quote.ContractDictProxy, name))


# Signatures and defaults: (name, annotation or None, default or EMPTY) after self.

QV0 = V.v0
TW_SUB = [("symbol", "str", EMPTY), ("is_odd", "int", 0), ("version", "QuoteData.QuoteVersion", QV0)]
PLAIN_SUB = [("symbol", "str", EMPTY), ("version", "QuoteData.QuoteVersion", QV0)]
KBAR_SUB = [("symbol", "str", EMPTY), ("minute", "int", EMPTY), ("version", "QuoteData.QuoteVersion", QV0)]
QUOTE_INIT = [("auth", None, EMPTY), ("api_id", "str", EMPTY), ("use_ssl_verify", "bool", True),
              ("use_async_handler", "bool", True), ("max_queue_size", "int", 100000),
              ("auto_reconnect_when_disconnected", "bool", True), ("show_api_id_in_log", "bool", False),
              ("locale", "str", "en")]
MD_INIT = [("QuoteCallback", "BasicQuote", EMPTY), ("url", "str", EMPTY), ("auth", None, EMPTY),
           ("api_id", "str", EMPTY), ("use_async_handler", "bool", True), ("max_queue_size", "int", 100000),
           ("auto_reconnect_when_disconnected", "bool", True), ("show_api_id_in_log", "bool", False)]
SD_INIT = [("market_type", "QuoteData.MarketType", EMPTY), ("QuoteCallback", "BasicQuote", EMPTY),
           ("auth", None, EMPTY), ("base_url", "str", EMPTY), ("kbar_topic", "str", EMPTY),
           ("tick_topic", "str", EMPTY), ("interval", None, 5), ("use_ssl_verify", "bool", True)]
HANDLER = [(name, None, EMPTY) for name in ("sub_quote", "sub_exchange", "sub_symbol", "data", "timestamp")]
KBAR_HANDLER = [(name, None, EMPTY) for name in ("symbol", "minute", "data")]


def _parser(record_name, record_class):
    return [(record_name, "QuoteData." + record_class, EMPTY)] + [
        (name, None, EMPTY) for name in ("sub_exchange", "sub_symbol", "data")]


def _subscribe(third):
    return [("quote_type", "QuoteData.QuoteType", EMPTY), ("symbol", "str", EMPTY), (third, "int", EMPTY),
            ("version", "QuoteData.QuoteVersion", EMPTY)]


SIGNATURES = {
    "detect_conda_environment": [], "detect_jupyter_shell": [],
    "print_version_and_env": [("use_info_log", "bool", False)],
    "fetch_permissions": [("perm_type", "str", EMPTY), ("auth", None, EMPTY), ("use_ssl_verify", "bool", True),
                          ("allow_wildcard", "bool", True)],
    "disable_ssl_warning": [("use_ssl_verify", "bool", True)],
    "validate_websocket_subscription_params": [("func", None, EMPTY)],
    "check_symbol_subscription_allowed": [("market_type", None, EMPTY)],
    "is_symbol_subscription_allowed": [("self", None, EMPTY), ("market", "str", EMPTY), ("symbol", "str", EMPTY),
                                       ("quote_type", "QuoteData.QuoteType", EMPTY),
                                       ("version", "QuoteData.QuoteVersion", EMPTY)],
    "is_valid_symbol_subscription": [("market_type", "str", EMPTY), ("symbol", "str", EMPTY)],
    "_WICKURL.__init__": [("auth", None, EMPTY)],
    "KestoQuoteAPI.__init__": [
        ("auth", None, EMPTY), ("need_record_log", "bool", True), ("use_ssl_verify", "bool", True),
        ("use_async_handler", "bool", True), ("max_queue_size", "int", 100000),
        ("auto_reconnect_when_disconnected", "bool", True), ("show_env_log_info", "bool", True),
        ("api_prefix_id", "str", ""), ("show_api_id_in_log", "bool", False), ("locale", "str", "en")],
    "KestoQuoteAPI.unsubscribe_All": [], "KestoQuoteAPI.get_subscriptions": [], "KestoQuoteAPI.stop": [],
    "KestoQuoteAPI._KestoQuoteAPI__set_record_log": [("need_record_log", "bool", EMPTY)],
    "KestoQuoteAPI.start": [("auth", None, EMPTY)],
    "ContractDictProxy.__init__": [("class_name", None, EMPTY), ("internal_dict", None, EMPTY)],
    "ContractDictProxy.__getitem__": [("key", None, EMPTY)],
    "ContractDictProxy.__contains__": [("key", None, EMPTY)],
    "ContractDictProxy.keys": [], "ContractDictProxy.items": [], "ContractDictProxy.values": [],
    "TWStockQuote.subscribe_tick": TW_SUB, "TWStockQuote.unsubscribe_all": TW_SUB,
    "TWStockQuote.subscribe_index": PLAIN_SUB, "TWStockQuote.unsubscribe_index": PLAIN_SUB,
    "TWStockQuote.subscribe_kbar": KBAR_SUB, "TWStockQuote.unsubscribe_kbar": KBAR_SUB,
    "TWStockQuote.recover_tick": [("symbol", "str", EMPTY), ("start_time", "str", ""), ("end_time", "str", "")],
    "TWStockQuote.recover_kbar": [("symbol", "str", EMPTY), ("minute", None, EMPTY), ("start_time", "str", EMPTY),
                                  ("end_time", "str", EMPTY)],
    "USStockQuote.subscribe_bidask": PLAIN_SUB, "USStockQuote.unsubscribe_kbar": KBAR_SUB,
    "USStockQuote.recover_tick": [("symbol", "str", EMPTY), ("start_time", "str", EMPTY), ("end_time", "str", EMPTY)],
    "TWFutureQuote.subscribe_all": PLAIN_SUB, "TWFutureQuote.subscribe_kbar": KBAR_SUB,
    "TWStockQuote.__init__": QUOTE_INIT, "USStockQuote.__init__": QUOTE_INIT, "TWFutureQuote.__init__": QUOTE_INIT,
    "TWStockMarketDataClient.__init__": MD_INIT, "USStockMarketDataClient.__init__": MD_INIT,
    "TWFutureMarketDataClient.__init__": MD_INIT,
    "TWStockStaticDataClient.__init__": SD_INIT, "USStockStaticDataClient.__init__": SD_INIT,
    "TWFutureStaticDataClient.__init__": SD_INIT,
    "TWStockMarketDataClient._subscribe.__wrapped__": _subscribe("is_odd"),
    "USStockMarketDataClient._unsubscribe.__wrapped__": _subscribe("session"),
    "TWFutureMarketDataClient._subscribe.__wrapped__": _subscribe("session"),
    "TWStockMarketDataClient._on_wick5_index_stock_v0": HANDLER,
    "USStockMarketDataClient._on_wick5_quote_USStk_v1": HANDLER,
    "TWFutureMarketDataClient._on_wick5_orderbook_future_v1": HANDLER,
    "TWStockStaticDataClient._on_wick5_kbar_stock_v0": KBAR_HANDLER,
    "USStockStaticDataClient._on_wick5_kbar_USStk_v0": KBAR_HANDLER,
    "TWFutureStaticDataClient._on_wick5_kbar_future_v0": KBAR_HANDLER,
    "TWStockMarketDataClient._process_wick5_orderbook_stock_v0": _parser("bid_ask_data", "BidAsk_Stock_v0"),
    "TWStockMarketDataClient._process_wick5_index_stock_v0": _parser("index_data", "Index_Stock_v0"),
    "USStockMarketDataClient._process_wick5_quote_USStk_v1": _parser("tick_data", "All_USStock_v1"),
    "TWFutureMarketDataClient._process_wick5_trade_future_v1": _parser("tick_data", "Tick_Future_v1"),
}
RETURNS = {"KestoQuoteAPI.get_subscriptions": "'List[str]'", "is_valid_symbol_subscription": "bool",
           "is_symbol_subscription_allowed": "bool", "TWStockStaticDataClient.get_contracts": "dict",
           "USStockStaticDataClient.get_contracts": "dict", "TWFutureStaticDataClient.get_contracts": "dict"}


def _resolve(dotted):
    value = quote
    for part in dotted.split("."):
        value = getattr(value, part)
    return value


@pytest.mark.parametrize("dotted", sorted(SIGNATURES))
def test_signatures_and_defaults(dotted):
    parameters = list(inspect.signature(_resolve(dotted), follow_wrapped=False).parameters.values())
    if parameters and parameters[0].name == "self" and dotted != "is_symbol_subscription_allowed":
        parameters = parameters[1:]
    got = [(p.name, None if p.annotation is EMPTY else p.annotation, p.default) for p in parameters]
    assert got == SIGNATURES[dotted]
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in parameters)


@pytest.mark.parametrize("dotted", sorted(RETURNS))
def test_return_annotations(dotted):
    assert inspect.signature(_resolve(dotted)).return_annotation == RETURNS[dotted]


def test_methods_in_declared_order():
    tw_quote = [name for name in vars(quote.TWStockQuote)
                if not name.startswith("__") and name != "_TWStockQuote__Contracts"]
    assert tw_quote == ["Contracts", "subscribe_tick", "subscribe_bidask", "subscribe_all", "subscribe_index",
                        "subscribe_kbar", "unsubscribe_tick", "unsubscribe_bidask", "unsubscribe_all",
                        "unsubscribe_index", "unsubscribe_kbar", "unsubscribeAll", "recover_tick", "recover_kbar"]
    futures = [name for name in vars(quote.TWFutureQuote) if not name.startswith("_")]
    assert futures == ["Contracts", "subscribe_tick", "subscribe_bidask", "subscribe_all", "subscribe_kbar",
                       "unsubscribe_tick", "unsubscribe_bidask", "unsubscribe_all", "unsubscribe_kbar",
                       "unsubscribeAll"]
    us_client = list(vars(quote.USStockMarketDataClient))
    assert us_client.index("_WICK5_SUBSCRIPTION_HANDLERS") < us_client.index("US_STOCK_ENDPOINTS") < us_client.index(
        "__init__") < us_client.index("_subscribe") < us_client.index("_unsubscribe")


# The exact-type rule

class Text(str):
    pass


def _unbound(cls, method):
    return lambda *args, **kwargs: getattr(getattr(quote, cls), method)(object(), *args, **kwargs)


TYPE_CASES = [
    ("USStockQuote", lambda s: quote.USStockQuote(s, "id", max_queue_size=True), "max_queue_size", "int", "bool"),
    ("first failing in order", lambda s: quote.TWFutureQuote(s, 5, max_queue_size=None, locale=None), "api_id", "str",
     "int"),
    ("str subclass", lambda s: quote.USStockQuote(s, Text("id")), "api_id", "str", "Text"),
    ("locale None", lambda s: quote.TWStockQuote(s, "id", locale=None), "locale", "str", "NoneType"),
    ("subscribe_tick code", lambda s: _unbound("TWStockQuote", "subscribe_tick")(2330), "symbol", "str", "int"),
    ("is_odd bool", lambda s: _unbound("TWStockQuote", "subscribe_all")("2330", True), "is_odd", "int", "bool"),
    ("minute float", lambda s: _unbound("USStockQuote", "subscribe_kbar")("AAPL", 1.0), "minute", "int", "float"),
    ("recover_tick end", lambda s: _unbound("TWStockQuote", "recover_tick")("2330", "09:00", None), "end_time",
     "str", "NoneType"),
    ("api_prefix_id", lambda s: quote.KestoQuoteAPI(s, api_prefix_id=None), "api_prefix_id", "str", "NoneType"),
    ("entry queue size", lambda s: quote.KestoQuoteAPI(s, max_queue_size=False), "max_queue_size", "int", "bool"),
    ("market-data url", lambda s: quote.TWStockMarketDataClient(Owner(), None, s, "id"), "url", "str", "NoneType"),
    ("static-data topic", lambda s: quote.TWFutureStaticDataClient(MT.TWFuture, Owner(), s, "u", b"/k/", "/t/"),
     "kbar_topic", "str", "bytes"),
    ("wrapped session", lambda s: quote.USStockMarketDataClient(Owner(), "wss://h", s, "id")._subscribe(
        QT.qtTick, "AAPL", True, V.v0), "session", "int", "bool"),
    ("wrapped symbol", lambda s: quote.TWStockMarketDataClient(Owner(), "wss://h", s, "id")._unsubscribe(
        QT.qtTick, Text("2330"), 0, V.v0), "symbol", "str", "Text"),
    ("guard hook", lambda s: quote.is_symbol_subscription_allowed(None, "TWStock", None, None, None), "symbol", "str",
     "NoneType"),
    ("symbol test", lambda s: quote.is_valid_symbol_subscription(MT.TWStock, "2330"), "market_type", "str",
     "MarketType"),
]


@pytest.mark.parametrize("case, call, name, expected, got", TYPE_CASES, ids=[c[0] for c in TYPE_CASES])
def test_exact_type_rule(session, case, call, name, expected, got):
    with pytest.raises(TypeError) as raised:
        call(session)
    assert str(raised.value) == "Argument '%s' has incorrect type (expected %s, got %s)" % (name, expected, got)


def test_bool_parameters_take_any_value(session):
    made = quote.USStockQuote(session, "id", use_ssl_verify=False, use_async_handler=None,
                              auto_reconnect_when_disconnected=[], show_api_id_in_log=2)
    assert made._static_data_client._use_ssl_verify is False and made._marketdata_client._use_ssl_verify is False
    with pytest.raises(TypeError, match="use_ssl_verify must be True, False or the path of a CA file"):
        quote.USStockQuote(session, "id", use_ssl_verify=0)


def test_the_wrappers_checks_come_before_the_wrapped_methods(session, quote_log):
    client = quote.TWStockMarketDataClient(Owner(), "wss://h", session, "id")
    with pytest.raises(ValueError, match="^session must be a valid integer$"):
        client._subscribe(QT.qtTick, "2330", 1.0, V.v0)
    with pytest.raises(TypeError):  # a keyword the wrapper does not know
        client._subscribe(QT.qtTick, "2330", is_odd=0, version=V.v0)
    # The wrapper's own keywords reach the method, which refuses a symbol the empty permission lists do not allow.
    basic_quote.PERMISSION_EXACT_PATHS.clear()
    basic_quote.PERMISSION_WILDCARDS.clear()
    assert client._subscribe(quote_type=QT.qtTick, symbol="2330", session=1, version=V.v0) is None
    assert client.get_subscriptions() == []


# The subscription guards

class Recorder:
    def __init__(self, allowed=True):
        self.calls = []
        self.allowed = allowed
        self.hook_calls = []

    @quote.validate_websocket_subscription_params
    def validated(self, quote_type, symbol, session, version):
        self.calls.append((quote_type, symbol, session, version))
        return "done"

    @quote.check_symbol_subscription_allowed(MT.TWStock)
    def permitted(self, quote_type, symbol, session, version):
        self.calls.append((quote_type, symbol, session, version))
        return "done"

    def is_symbol_subscription_allowed(self, *args):
        self.hook_calls.append(args)
        return self.allowed


GUARD_CASES = [
    ((None, "2330", 0, V.v0), 1001, "quote_type cannot be None"),
    ((None, "2330", 0, None), 1001, "quote_type cannot be None"),
    ((QT.qtTick, "", 0, V.v0), 1002, "symbol cannot be empty or whitespace"),
    ((QT.qtTick, " \t ", 0, V.v0), 1002, "symbol cannot be empty or whitespace"),
    ((QT.qtTick, None, None, None), 1002, "symbol cannot be empty or whitespace"),
    ((QT.qtTick, "2330", None, V.v0), 1003, "session must be a valid integer"),
    ((QT.qtTick, "2330", 1.0, V.v0), 1003, "session must be a valid integer"),
    ((QT.qtTick, "2330", "0", V.v0), 1003, "session must be a valid integer"),
    ((QT.qtTick, "2330", 0, None), 1004, "version cannot be None"),
]


@pytest.mark.parametrize("args, code, text", GUARD_CASES)
def test_guard_refusals_are_logged_and_raised(quote_log, args, code, text):
    recorder = Recorder()
    with pytest.raises(ValueError) as raised:
        recorder.validated(*args)
    assert str(raised.value) == text and recorder.calls == []
    assert logged(quote_log) == [("WARNING", "StatusCode: %d, Detail: %s" % (code, text))]


@pytest.mark.parametrize("args", [(QT.qtTick, " 2330 ", 0, V.v0), ("x", "2330", True, "v9"),
                                  (QT.qtIndex, "TSE", False, V.v1)])
def test_guard_passes_values_on_unchanged(quote_log, args):
    recorder = Recorder()
    assert recorder.validated(*args) == "done" and recorder.calls == [args]
    assert recorder.validated.__name__ == "validated" and logged(quote_log) == []


def test_guard_arity_and_a_symbol_that_is_no_text(quote_log):
    recorder = Recorder()
    with pytest.raises(TypeError):
        recorder.validated(QT.qtTick, "2330", 0)
    with pytest.raises(AttributeError):
        recorder.validated(QT.qtTick, 2330, 0, V.v0)
    assert logged(quote_log) == [] and recorder.calls == []


def test_the_permission_decorator_asks_the_object(quote_log):
    allowed = Recorder(allowed=1)
    assert allowed.permitted(QT.qtTick, "2330", 0, V.v0) == "done"
    assert allowed.hook_calls == [("TWStock", "2330", QT.qtTick, V.v0)]
    blocked = Recorder(allowed=None)
    assert blocked.permitted(QT.qtAll, "2330", 1, V.v1) is None and blocked.calls == []
    assert logged(quote_log) == [("WARNING", "StatusCode: 2003, Detail: [BLOCKED] Subscription not allowed: "
                                  "market=MarketType.TWStock, symbol=2330, type=QuoteType.qtAll, "
                                  "version=QuoteVersion.v1")]
    bare = type("Bare", (), {"permitted": Recorder.permitted})()
    with pytest.raises(AttributeError):
        bare.permitted(QT.qtTick, "2330", 0, V.v0)


def test_the_permission_hook_only_checks_its_text_arguments():
    assert quote.is_symbol_subscription_allowed(None, "TWStock", "2330", QT.qtTick, V.v0) is None
    with pytest.raises(TypeError):
        quote.is_symbol_subscription_allowed(None, "TWStock", "2330", QT.qtTick)


@pytest.mark.parametrize("market, symbol, valid", [
    ("TWStock", "2330", True), ("TWStock", "233", False), ("TWStock", "23301", False), ("TWStock", "233A", False),
    ("TWStock", "２３３０", True),
    ("TWFuture", "TXFA24", True), ("TWFuture", "TXFA2", False), ("TWFuture", "TX-A24", False),
    ("USStock", "AAPL", True), ("USStock", "A", True), ("USStock", "", False), ("USStock", "BRK.B", False),
])
def test_symbol_forms(market, symbol, valid):
    assert quote.is_valid_symbol_subscription(market, symbol) is valid


@pytest.mark.parametrize("market", ["TWStockOdd", "twstock", ""])
def test_symbol_form_of_another_market_is_refused(market):
    with pytest.raises(ValueError, match="^Invalid market type$"):
        quote.is_valid_symbol_subscription(market, "2330")


# The environment report

@pytest.fixture
def environment(monkeypatch):
    for name in ("CONDA_DEFAULT_ENV", "CONDA_PREFIX"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setattr(sys, "prefix", "/usr/local/python")
    monkeypatch.setattr(IPython, "get_ipython", lambda: None)
    for name, value in (("system", "Linux"), ("release", "6.1"), ("version", "#1 SMP"), ("machine", "x86_64"),
                        ("python_version", "3.11.2"), ("python_implementation", "CPython")):
        monkeypatch.setattr(platform, name, lambda value=value: value)
    return monkeypatch


BASE_LINE = "OS: Linux 6.1 (#1 SMP) | Architecture: x86_64 | Python Version: 3.11.2 [CPython]"


@pytest.mark.parametrize("variables, prefix, expected", [
    ({}, "/usr/local/python", (False, "")),
    ({"CONDA_PREFIX": "/opt/env"}, "/usr", (True, "")),
    ({"CONDA_DEFAULT_ENV": "quant"}, "/usr", (True, "quant")),
    ({}, "/home/u/MiniConda3", (True, "")),
])
def test_conda_detection(environment, variables, prefix, expected):
    for name, value in variables.items():
        environment.setenv(name, value)
    environment.setattr(sys, "prefix", prefix)
    assert quote.detect_conda_environment() == expected


class ZMQInteractiveShell:
    pass


class TerminalInteractiveShell:
    pass


def _raising():
    raise RuntimeError("no shell")


@pytest.mark.parametrize("get_ipython, expected", [
    (lambda: None, False), (ZMQInteractiveShell, True), (TerminalInteractiveShell, False), (_raising, False),
])
def test_jupyter_detection(environment, get_ipython, expected):
    environment.setattr(IPython, "get_ipython", get_ipython)
    assert quote.detect_jupyter_shell() is expected


def test_jupyter_detection_without_ipython(environment):
    environment.setitem(sys.modules, "IPython", None)
    assert quote.detect_jupyter_shell() is False


@pytest.mark.parametrize("use_info_log, conda, jupyter, first_level, line", [
    (True, None, False, "INFO", BASE_LINE),
    (1, None, False, "DEBUG", BASE_LINE),
    (False, "quant", False, "DEBUG", BASE_LINE + " | Conda Environment: quant"),
    (True, "quant", True, "INFO", BASE_LINE + " | Conda Environment: quant | Environment: Jupyter"),
    (True, "", True, "INFO", BASE_LINE + " | Conda Environment:  | Environment: Jupyter"),
])
def test_environment_report(environment, quote_log, use_info_log, conda, jupyter, first_level, line):
    if conda is not None:
        environment.setenv("CONDA_PREFIX" if conda == "" else "CONDA_DEFAULT_ENV", conda or "/opt/c")
    if jupyter:
        environment.setattr(IPython, "get_ipython", ZMQInteractiveShell)
    assert quote.print_version_and_env(use_info_log) is None
    assert logged(quote_log) == [(first_level, line), ("DEBUG", "KestoQuoteAPI version: 1.0.2.2")]


def test_the_version_line_reads_the_constant_when_it_runs(environment, quote_log):
    environment.setattr(quote, "kesto_quote_version", "9.9")
    quote.print_version_and_env()
    assert logged(quote_log)[-1] == ("DEBUG", "KestoQuoteAPI version: 9.9")


@pytest.mark.parametrize("setting, silenced", [(False, True), (True, False), (0, False), (None, False)])
def test_only_false_silences_the_insecure_request_warning(monkeypatch, setting, silenced):
    calls = []
    monkeypatch.setattr(urllib3, "disable_warnings", lambda category: calls.append(category))
    assert quote.disable_ssl_warning(setting) is None
    assert calls == ([urllib3.exceptions.InsecureRequestWarning] if silenced else [])


# The contract proxy

@pytest.fixture
def table():
    contracts = {}
    for code, name in (("2330", "first"), ("2317", "second"), ("2330", "last")):
        contract = QuoteData.TWStockContract(code)
        contract.name = name
        contracts[code] = contract
    return contracts


def test_the_proxy_wraps_each_record_read_only(table):
    proxy = quote.ContractDictProxy("TWStockContract", table)
    first, again = proxy["2330"], proxy["2330"]
    assert isinstance(first, FacadeRecord) and type(first).__name__ == "TWStockContract"
    assert first is not again and first._record is again._record is table["2330"]
    assert first.name == "last"
    with pytest.raises(AttributeError):
        first.name = "changed"
    assert [(key, value.name) for key, value in proxy.items()] == [("2330", "last"), ("2317", "second")]
    assert [value.symbol for value in proxy.values()] == ["2330", "2317"]
    assert "2317" in proxy and "9999" not in proxy and 2317 not in proxy
    assert proxy.keys() == table.keys() and type(proxy.keys()) is type(table.keys())


def test_the_proxy_shows_the_live_dict_and_walks_it_lazily(table):
    proxy = quote.ContractDictProxy("NoSuchRecord", table)
    keys, items = proxy.keys(), proxy.items()  # nothing looked up yet
    table["1101"] = QuoteData.TWStockContract("1101")
    assert "1101" in keys and "1101" in proxy
    with pytest.raises(AttributeError):  # the class name is checked at the first wrapping only
        next(items)
    assert list(quote.ContractDictProxy("NoSuchRecord", {}).items()) == []


def test_the_proxy_is_no_mutable_mapping(table):
    proxy = quote.ContractDictProxy(class_name="TWStockContract", internal_dict=table)
    with pytest.raises(KeyError):
        proxy["9999"]
    with pytest.raises(TypeError):
        proxy["2330"] = None
    with pytest.raises(TypeError):
        del proxy["2330"]
    with pytest.raises(TypeError):
        len(proxy)
    with pytest.raises(KeyError):  # no iteration of its own: item access with 0
        list(proxy)
    assert not hasattr(proxy, "get")
