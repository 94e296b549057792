"""Live quotes by websocket subscription: Taiwan stocks, Taiwan futures and US stocks.

Importing the module binds its names, sets its three module values and builds
its classes with their wire tables; it opens no connection and writes no log
line. `KestoQuoteAPI` is the entry object a script creates; it fills the
module-wide URL table `WICK_URL` and the topic limit
`SUBSCRIPTION_TOPIC_MAX_COUNT`, creates the three quote objects and loads the
websocket permission list that every market-data client consults.

Parameters annotated `str` or `int` take exactly that type (no subclass, no
None, no bool for an int): the checks are explicit calls of `_require_exact`
at the top of each function, so the compiled module and its source behave
alike. Annotations are kept as text.
"""
from __future__ import annotations

import sys
import os
import platform
import threading
import time

import requests
from functools import wraps
import pandas as pd

from .quote_data.basic_quote import *  # noqa: F401,F403  (BasicQuote, the clients, DEFAULT_QUEUE_SIZE, ...)
from .quote_data.quotedata import QuoteData, convert_tw_stock_exchange_from_code  # noqa: F401
from .quote_data.quotedata_facade import QuoteDataFacade
from .quote_data.facadebase import FacadeBase as FBase
from .quote_data.quote_status import QuotationCode, QuotationError, QuoteEventCode  # noqa: F401
from .md_logger import set_file_logging, write_log, LoggingType  # noqa: F401
from IPython.display import display  # noqa: F401  (the recovery messages and the futures table's errors)

from . import settings
from ._faultlog import is_encodable
from .quote_data.marketdata_client import status_line


def _require_exact(name, value, expected):
    """TypeError unless `value` is exactly of type `expected`."""
    if type(value) is not expected:
        raise TypeError("Argument '%.200s' has incorrect type (expected %.200s, got %.200s)"
                        % (name, expected.__name__, type(value).__name__))


def _checked_default(value, expected):
    """A default value for an `expected`-typed parameter: exactly that type, or None."""
    if value is not None and type(value) is not expected:
        raise TypeError("Expected %s, got %.200s" % (expected.__name__, type(value).__name__))
    return value


# The queue-size default of every constructor below, checked once at import.
_checked_default(DEFAULT_QUEUE_SIZE, int)  # noqa: F405


class _WICKURL:
    """The six service URLs of a session: the websocket endpoints and REST bases of the three markets."""

    TW_STOCK_WS: str
    TW_FUTURE_WS: str
    US_STOCK_WS: str
    TW_STOCK_REST: str
    TW_FUTURE_REST: str
    US_STOCK_REST: str

    def __init__(self, auth):
        self.TW_STOCK_WS = auth.get_url(url_type="tw_stock_ws")
        self.TW_FUTURE_WS = auth.get_url(url_type="tw_future_ws")
        self.US_STOCK_WS = auth.get_url(url_type="us_stock_ws")
        self.TW_STOCK_REST = auth.get_url(url_type="tw_stock_rest")
        self.TW_FUTURE_REST = auth.get_url(url_type="tw_future_rest")
        self.US_STOCK_REST = auth.get_url(url_type="us_stock_rest")
        # Set while the websocket permission list of these services could not be fetched.
        self.unread_permissions = None
        if not all((self.TW_STOCK_WS, self.TW_FUTURE_WS, self.US_STOCK_WS, self.TW_STOCK_REST,
                    self.TW_FUTURE_REST, self.US_STOCK_REST)):
            raise ValueError("One or more URLs are not set in the AutoRefresh instance.")


kesto_quote_version = "1.0.2.2"
WICK_URL = None
SUBSCRIPTION_TOPIC_MAX_COUNT = 10


# The environment report

def detect_conda_environment():
    """(whether a conda environment or interpreter is in use, the environment's name or "")."""
    env_name = os.environ.get("CONDA_DEFAULT_ENV", "")
    conda_prefix = os.environ.get("CONDA_PREFIX", "")
    conda_interpreter = "conda" in sys.prefix.lower()
    return bool(env_name or conda_prefix or conda_interpreter), env_name


def detect_jupyter_shell():
    """Whether the script runs under an interactive shell other than the terminal one (a notebook kernel)."""
    try:
        from IPython import get_ipython
        shell = get_ipython()
        if shell is None:
            return False
        return shell.__class__.__name__ != "TerminalInteractiveShell"
    except Exception:  # no IPython, or a shell that cannot be asked: not Jupyter
        return False


def print_version_and_env(use_info_log: bool = False):
    """Writes the environment line and the version line of the quote module to the quote log."""
    is_conda, env_name = detect_conda_environment()
    in_jupyter = detect_jupyter_shell()
    line = ("OS: " + str(platform.system()) + " " + str(platform.release()) + " (" + str(platform.version())
            + ") | Architecture: " + str(platform.machine()) + " | Python Version: "
            + str(platform.python_version()) + " [" + str(platform.python_implementation()) + "]")
    if is_conda:
        line += " | Conda Environment: " + str(env_name)
    if in_jupyter:
        line += " | Environment: Jupyter"
    version_line = "KestoQuoteAPI version: " + str(kesto_quote_version)
    write_log(LoggingType.INFO if use_info_log is True else LoggingType.DEBUG, line)
    write_log(LoggingType.DEBUG, version_line)


# The websocket permission list

def _request_verify(use_ssl_verify):
    """The `verify` argument of a request: True checks as the settings say, False turns the checks
    off (with one warning per process), a path names the CA; any other value is refused."""
    return settings.request_verify(use_ssl_verify)


def _without_secrets(text, secrets):
    for secret in secrets:
        if secret:
            text = text.replace(secret, "***")
    return text


# How often a permission list or a contract table that could not be fetched is fetched again, at most.
REFETCH_SECONDS = 5.0


class _UnreadPermissions:
    """A permission list that could not be fetched: how to fetch it again, why it failed, and when
    it was last tried."""

    def __init__(self, perm_type, auth, use_ssl_verify, allow_wildcard, reason):
        self.fetch_again = lambda: _fetch_permission_lists(perm_type, auth, use_ssl_verify, allow_wildcard)
        self.reason = reason
        self.tried_at = time.monotonic()


def fetch_permissions(perm_type: str, auth, use_ssl_verify: bool = True, allow_wildcard: bool = True):
    """Fills the base layer's permission lists with the topic paths the session's account may subscribe.

    The lists are emptied first and changed in place. A request refused with
    401 (a restarted service, an expired token) is sent once more with a fresh
    token from the session. Request, HTTP and JSON
    failures are logged at WARNING, without the token, and leave them empty;
    the request waits at most the settings' network time-out. After such a
    failure a subscription that the empty lists would refuse fetches the lists
    again (at most every `REFETCH_SECONDS`); one refused while they cannot be
    read is dropped, and nothing makes it again once they are.
    """
    _require_exact("perm_type", perm_type, str)
    verify = _request_verify(use_ssl_verify)
    failure = _fetch_permission_lists(perm_type, auth, verify, allow_wildcard)
    if WICK_URL is not None:
        WICK_URL.unread_permissions = None if failure is None else _UnreadPermissions(
            perm_type, auth, verify, allow_wildcard, failure[1])
    if failure is not None:
        write_log(LoggingType.WARNING, status_line(QuotationCode.QUOTE_STATICDATA_FETCH_PARSE_EXCEPTION,
                                                   failure[0] + failure[1]))
    return None


def _fetch_permission_lists(perm_type, auth, verify, allow_wildcard):
    """Empties and refills the permission lists; None, or (what failed, why) without the token."""
    PERMISSION_EXACT_PATHS.clear()  # noqa: F405
    PERMISSION_WILDCARDS.clear()  # noqa: F405
    url = WICK_URL.TW_STOCK_REST + "/api/permission/list"
    params = {"appId": auth.appId, "type": perm_type}
    tokens = []
    try:
        # A 401 (a restarted service, an expired token) is asked once more with a fresh token.
        response = bearer_request(auth, "POST", url, headers={"Content-Type": "application/json"},  # noqa: F405
                                  sent_tokens=tokens, params=params, verify=verify,
                                  timeout=settings.network_timeout())
        response.raise_for_status()
        permissions = response.json()
    except requests.RequestException as error:
        detail = request_failure(error)  # noqa: F405
        return "Permission fetch failed due to a request error: ", _without_secrets(detail, tokens)
    except ValueError as error:
        return "Permission fetch failed: invalid JSON response: ", _without_secrets(str(error), tokens)
    if not isinstance(permissions, list):
        return "", "Unexpected response format: expected a list."
    _add_permissions(permissions, allow_wildcard)
    return None


def _symbol_permitted(client, market, symbol):
    """Whether `symbol` may be subscribed; when not, one WARNING line says why.

    While the permission list could not be fetched, the symbol is not refused by the empty lists:
    they are fetched again (at most every `REFETCH_SECONDS`), and while that fails the line
    says the list could not be fetched and what to do.
    """
    if is_symbol_allowed(market, symbol):  # noqa: F405
        return True
    unread = getattr(WICK_URL, "unread_permissions", None)
    if unread is None:
        _refuse_symbol(client, market, symbol)
        return False
    if time.monotonic() - unread.tried_at >= REFETCH_SECONDS:
        unread.tried_at = time.monotonic()
        failure = unread.fetch_again()
        if failure is None:
            if WICK_URL.unread_permissions is unread:
                WICK_URL.unread_permissions = None
            if is_symbol_allowed(market, symbol):  # noqa: F405
                return True
            _refuse_symbol(client, market, symbol)
            return False
        unread.reason = failure[1]
    client._log_message(LoggingType.WARNING, status_line(
        QuotationCode.QUOTE_STATICDATA_FETCH_PARSE_EXCEPTION,
        "symbol=%s of %s not subscribed: the account's permission list could not be fetched (%s); "
        "check that the quote service is up, then subscribe again (the list is fetched again at most "
        "every %g s)" % (symbol, market.value, unread.reason, REFETCH_SECONDS)))
    return False


def _add_permissions(records, allow_wildcard):
    """Exact paths into the set; paths holding both braces become (prefix, suffix, record) rules."""
    for record in records:
        path = record["path"]
        if "{" in path and "}" in path:
            if allow_wildcard:
                PERMISSION_WILDCARDS.append((path.split("{")[0], path.split("}")[1], record))  # noqa: F405
        else:
            PERMISSION_EXACT_PATHS.add(path)  # noqa: F405


def disable_ssl_warning(use_ssl_verify: bool = True):
    """Silences urllib3's insecure-request warning for the whole process when `use_ssl_verify` is the
    value False. `KestoQuoteAPI` does not call it: with `use_ssl_verify=False` the SDK prints its own
    warning once and leaves urllib3's alone; a script that wants the process silent calls it itself."""
    if use_ssl_verify is False:
        import urllib3
        urllib3.disable_warnings(urllib3.exceptions.InsecureRequestWarning)
    return None


# The entry object

class KestoQuoteAPI:
    """The entry object of live quotes: `Quote` (Taiwan stocks), `FutQuote` (Taiwan futures), `USQuote` (US stocks).

    Args:
        auth: the session, a `tvk.Robot()` (or the session object it holds); it gives the
            quote services' addresses, the token and the topic limit (`max_topic`, per quote object).
        need_record_log: True (the default) also writes the quote log to a file in the log
            folder (`TVK_LOG_DIR`).
        use_ssl_verify: True (checks as the settings say), False (off, with one warning) or
            the path of a CA file or folder.
        use_async_handler: True (the default) hands messages to a delivery thread; False runs
            the callbacks on the connection's reading thread.
        max_queue_size: messages a quote object may hold before it drops new ones.
        auto_reconnect_when_disconnected: True (the default) connects again after a drop and
            renews every subscription.
        show_env_log_info: True (the default) prints the version and environment lines.
        api_prefix_id: text put before the generated `api_id`.
        show_api_id_in_log: True puts the api id in front of each log line.
        locale: "en" (the default) or "zh-TW", the language of the event messages.

    Raises:
        TypeError, ValueError: an argument of the wrong type or value, named in the message.

    Making a new one replaces the module's service addresses and topic limit for every quote
    object. Callbacks run on the quote objects' threads; `stop()` ends them.

    Example::

        api = tvk.Robot()
        quotes = KestoQuoteAPI(api, need_record_log=False)
        quotes.Quote.set_on_tick_callback(lambda tick: print(tick.symbol, tick.close))
        quotes.Quote.subscribe_tick("0050")
        ...
        quotes.stop()
    """

    QuoteData = QuoteDataFacade
    QuotationCode = QuotationCode
    QuoteEventCode = QuoteEventCode

    def __init__(self, auth, need_record_log: bool = True, use_ssl_verify: bool = True,
                 use_async_handler: bool = True, max_queue_size: int = DEFAULT_QUEUE_SIZE,  # noqa: F405
                 auto_reconnect_when_disconnected: bool = True, show_env_log_info: bool = True,
                 api_prefix_id: str = "", show_api_id_in_log: bool = False, locale: str = "en"):
        _require_exact("max_queue_size", max_queue_size, int)
        _require_exact("api_prefix_id", api_prefix_id, str)
        _require_exact("locale", locale, str)
        use_ssl_verify = settings.checked_verify_argument(use_ssl_verify)
        self.api_id = api_prefix_id + generate_unique_id()  # noqa: F405
        self._show_api_id_in_log = show_api_id_in_log
        self.__set_record_log(need_record_log)
        global SUBSCRIPTION_TOPIC_MAX_COUNT, WICK_URL
        SUBSCRIPTION_TOPIC_MAX_COUNT = auth.max_topic
        self.__auth = auth
        WICK_URL = _WICKURL(self.__auth)
        self.use_ssl_verify = use_ssl_verify
        self.use_async_handler = use_async_handler
        self.max_queue_size = max_queue_size
        self.auto_reconnect_when_disconnected = auto_reconnect_when_disconnected
        self.__create_quote_objects(locale=locale)
        fetch_permissions("Websocket", self.__auth, use_ssl_verify)
        print_version_and_env(show_env_log_info)

    def __create_quote_objects(self, **locale):
        """`Quote`, `FutQuote` and `USQuote`, in that order, from the stored session and settings."""
        arguments = dict(auth=self.__auth, api_id=self.api_id, use_ssl_verify=self.use_ssl_verify,
                         use_async_handler=self.use_async_handler, max_queue_size=self.max_queue_size,
                         auto_reconnect_when_disconnected=self.auto_reconnect_when_disconnected,
                         show_api_id_in_log=self._show_api_id_in_log, **locale)
        self.Quote = TWStockQuote(**arguments)
        self.FutQuote = TWFutureQuote(**arguments)
        self.USQuote = USStockQuote(**arguments)

    def unsubscribe_All(self):
        """Ends every subscription of `Quote`, `FutQuote` and `USQuote`, k-bars included; the
        connections stay open for new subscriptions. Returns None."""
        self.Quote.unsubscribeAll()
        self.FutQuote.unsubscribeAll()
        self.USQuote.unsubscribeAll()

    def get_subscriptions(self) -> "List[str]":
        """The subscription ids held, Taiwan stocks first, then futures, then US stocks.

        Returns:
            A list of texts, each the quote type and version, the market and the symbol, e.g.
            "qtTickv0.TWStock.0050" or "qtKBar.TWStock.0050"; [] when nothing is subscribed.
        """
        subscriptions = []
        subscriptions.extend(self.Quote.get_subscriptions())
        subscriptions.extend(self.FutQuote.get_subscriptions())
        subscriptions.extend(self.USQuote.get_subscriptions())
        return subscriptions

    def __set_record_log(self, need_record_log: bool):
        set_file_logging(need_record_log, __name__)
        if need_record_log is False:
            write_log(LoggingType.INFO, "Log recording has been turned OFF.")

    def start(self, auth):
        """New quote objects in place of the old ones; `auth` not None becomes the stored session.

        The old objects are dropped, not stopped: one the script no longer
        holds closes its connection when it is collected, one it still holds
        keeps working. The re-created objects use the locale "en".
        """
        for name in ("Quote", "FutQuote", "USQuote"):
            if getattr(self, name) is not None:
                delattr(self, name)
        if auth is not None:
            self.__auth = auth
        self.__create_quote_objects()

    def stop(self):
        """Closes the three quote objects' connections and ends their threads: no callback runs
        after it returns, and the subscriptions are dropped. Call it when the script is done
        with live quotes (an interrupted script's exit closes them too). Returns None."""
        self.Quote.stop()
        self.FutQuote.stop()
        self.USQuote.stop()


# The docstrings of the quote objects' subscription methods: one text per kind, filled in per market.

_MARKET_SYMBOLS = {
    "tw": ('a Taiwan stock or ETF code, e.g. "0050" (see `Contracts` for the codes there are)', '"0050"', "Quote"),
    "us": ('a US stock symbol, e.g. "AAPL" (see `Contracts`)', '"AAPL"', "USQuote"),
    "fut": ('a futures code: a product, e.g. "TXF" (its nearest month), or one month\'s contract, '
            'e.g. "TXFA4"', '"TXF"', "FutQuote"),
}
_KINDS = {
    "tick": ("the trades (ticks)", "set_on_tick_callback", "tick", "tick.close, tick.volume"),
    "bidask": ("the best five bid and ask levels", "set_on_bidask_callback", "book",
               "book.bid_prices[0], book.ask_prices[0]"),
    "all": ("the trades and the order book together", "set_on_all_callback", "quote",
            "quote.close, quote.bid_prices[0]"),
    "index": ("the values of an index", "set_on_index_callback", "index", "index.index_value"),
    "kbar": ("the day's k-bars of `minute` minutes", "set_on_kbar_callback", "bar", "bar.close, bar.datetime"),
}


def _subscription_doc(action, kind, market):
    """Sets the docstring of a `subscribe_<kind>` or `unsubscribe_<kind>` method of `market`'s quote object."""
    what, callback, name, fields = _KINDS[kind]
    symbol_text, example_symbol, attribute = _MARKET_SYMBOLS[market]
    if kind == "index":
        symbol_text, example_symbol = 'an index code, e.g. "IX0001" (the TAIEX)', '"IX0001"'
    arguments = "        symbol: " + symbol_text + ".\n"
    if kind == "kbar":
        arguments += "        minute: the bar length in minutes, an int, e.g. 1 or 5.\n"
    if market == "tw" and kind in ("tick", "bidask", "all"):
        arguments += "        is_odd: 1 for odd-lot trading, 0 (the default) for whole lots.\n"
    arguments += ("        version: `QuoteData.QuoteVersion.v0` (the default) or `v1`, the record version\n"
                  "            (v1 adds figures such as limit and reference prices and the change).\n")
    call = example_symbol + (", 5" if kind == "kbar" else "")
    if action == "subscribe":
        text = ("Subscribes " + what + " of `symbol`; each message reaches the callback set with\n"
                "    `" + callback + "` for the same `version`, on the quote object's delivery thread\n"
                "    (callbacks are kept per version: a v1 subscription needs a v1 callback; records\n"
                "    that no callback hears are reported once, in a WARNING line).\n\n"
                "    Args:\n" + arguments + "\n"
                "    Returns:\n"
                "        None. A refusal is no exception: the event callback hears SUBSCRIBE_FAIL when the\n"
                "        topic limit (the session's `max_topic`) is reached or the service refuses the\n"
                "        subscription; a symbol outside the account's permission list gets one WARNING line\n"
                "        in the quote log. While the permission list could not be read it is fetched again\n"
                "        at most every 5 s, and a subscription refused meanwhile (one WARNING line) is not\n"
                "        made again by itself: subscribe again. A quiet symbol stays subscribed until its\n"
                "        next message.\n\n"
                "    Raises:\n"
                "        TypeError: `symbol` is not text, or another argument is not an int.\n"
                "        ValueError: `symbol` is empty, or `version` is None.\n\n"
                "    Example::\n\n"
                "        quotes." + attribute + "." + callback + "(lambda " + name + ": print(" + fields + "))\n"
                "        quotes." + attribute + ".subscribe_" + kind + "(" + call + ")\n    ")
    else:
        text = ("Ends the subscription of " + what + " that `subscribe_" + kind + "` made with the same\n"
                "    arguments (the symbol as written then); one that was never made is ignored.\n\n"
                "    Args:\n" + arguments + "\n"
                "    Returns:\n"
                "        None.\n\n"
                "    Raises:\n"
                "        TypeError: `symbol` is not text, or another argument is not an int.\n\n"
                "    Example::\n\n"
                "        quotes." + attribute + ".unsubscribe_" + kind + "(" + call + ")\n    ")

    def document(method):
        method.__doc__ = text
        return method
    return document


def _contracts_doc(record, example_code):
    return ("The contract table: a read-only mapping of code to `QuoteData." + record + "`.\n\n"
            "        Iterate `keys()`, `items()` or `values()`, or look a code up with\n"
            "        `Contracts[" + example_code + "]` or `Contracts.get(" + example_code + ")`. Fetched from the quote\n"
            "        service (at its first use, except for Taiwan stocks); an empty table, with one\n"
            "        warning, when the service could not give it, and fetched again at a later use\n"
            "        (at most every 5 s) until it comes.\n        ")


class _ContractTable:
    """A quote object's contract table: fetched at its first use, and again at a later use while
    the last fetch failed (the service was down), at most every `REFETCH_SECONDS`."""

    def __init__(self, client):
        self._client = client
        self._lock = threading.Lock()
        self._table = None
        self._failed_at = None

    def get(self):
        with self._lock:
            due = self._failed_at is not None and time.monotonic() - self._failed_at >= REFETCH_SECONDS
            if self._table is None or due:
                self._client._contracts_unread = False
                self._table = self._client.get_contracts()
                self._failed_at = time.monotonic() if self._client._contracts_unread else None
            return self._table


# Subscription argument guards

def validate_websocket_subscription_params(func):
    """Refuses a subscription whose quote type, symbol, session or version is missing, before `func` runs.

    The first failing test is logged at WARNING and raised as ValueError.
    """
    @wraps(func)
    def wrapper(self, quote_type, symbol, session, version):
        if quote_type is None:
            _refuse(QuotationCode.QUOTE_SUBSCRIPTION_PARAM_QUOTE_TYPE_NONE, "quote_type cannot be None")
        if not symbol or not symbol.strip():
            _refuse(QuotationCode.QUOTE_SUBSCRIPTION_PARAM_SYMBOL_EMPTY, "symbol cannot be empty or whitespace")
        if isinstance(symbol, str) and not is_encodable(symbol):
            # Such a symbol can never go out in a frame: refused before it is counted or held.
            _refuse(QuotationCode.QUOTE_SUBSCRIPTION_PARAM_SYMBOL_EMPTY, "symbol must be valid text")
        if session is None or not isinstance(session, int):
            _refuse(QuotationCode.QUOTE_SUBSCRIPTION_PARAM_SESSION_NOT_INT, "session must be a valid integer")
        if version is None:
            _refuse(QuotationCode.QUOTE_SUBSCRIPTION_PARAM_VERSION_NONE, "version cannot be None")
        return func(self, quote_type, symbol, session, version)
    return wrapper


def _refuse(code, text):
    write_log(LoggingType.WARNING, status_line(code, text))
    raise ValueError(text)


def check_symbol_subscription_allowed(market_type):
    """A decorator that lets the call through only when the object's `is_symbol_subscription_allowed` agrees."""
    def decorator(func):
        @wraps(func)
        def wrapper(self, quote_type, symbol, session, version):
            if self.is_symbol_subscription_allowed(market_type.value, symbol, quote_type, version):
                return func(self, quote_type, symbol, session, version)
            write_log(LoggingType.WARNING, status_line(
                QuotationCode.QUOTE_WS_PERMISSION_NOT_ALLOWED_RULE,
                "[BLOCKED] Subscription not allowed: market=%s, symbol=%s, type=%s, version=%s"
                % (market_type, symbol, quote_type, version)))
            return None
        return wrapper
    return decorator


def is_symbol_subscription_allowed(self, market: str, symbol: str, quote_type: QuoteData.QuoteType,
                                   version: QuoteData.QuoteVersion) -> bool:
    """The permission hook of `check_symbol_subscription_allowed`; this default decides nothing."""
    _require_exact("market", market, str)
    _require_exact("symbol", symbol, str)


def is_valid_symbol_subscription(market_type: str, symbol: str) -> bool:
    """Whether `symbol` has the form of a code of the market whose value is `market_type`."""
    _require_exact("market_type", market_type, str)
    _require_exact("symbol", symbol, str)
    if market_type == QuoteData.MarketType.TWStock.value:
        return len(symbol) == 4 and symbol.isdigit()
    if market_type == QuoteData.MarketType.TWFuture.value:
        return len(symbol) == 6 and symbol.isalnum()
    if market_type == QuoteData.MarketType.USStock.value:
        return len(symbol) >= 1 and symbol.isalnum()
    raise ValueError("Invalid market type")


# The contract tables as scripts see them

class ContractDictProxy:
    """Read-only view of a contract dict: each record handed out wrapped in the facade class `class_name`."""

    def __init__(self, class_name, internal_dict):
        self._class_name = class_name
        self._dict = internal_dict

    def __getitem__(self, key):
        raw = self._dict[key]
        return FBase.facade_class(QuoteDataFacade, self._class_name)(raw)

    def __contains__(self, key):
        return key in self._dict

    def keys(self):
        return self._dict.keys()

    def items(self):
        for key, value in self._dict.items():
            yield key, FBase.facade_class(QuoteDataFacade, self._class_name)(value)

    def values(self):
        for value in self._dict.values():
            yield FBase.facade_class(QuoteDataFacade, self._class_name)(value)


# Client construction shared by the three markets

def _check_static_data_args(base_url, kbar_topic, tick_topic):
    _require_exact("base_url", base_url, str)
    _require_exact("kbar_topic", kbar_topic, str)
    _require_exact("tick_topic", tick_topic, str)


def _check_market_data_args(url, api_id, max_queue_size):
    _require_exact("url", url, str)
    _require_exact("api_id", api_id, str)
    _require_exact("max_queue_size", max_queue_size, int)


def _check_quote_args(api_id, max_queue_size, locale, use_ssl_verify):
    _require_exact("api_id", api_id, str)
    _require_exact("max_queue_size", max_queue_size, int)
    _require_exact("locale", locale, str)
    settings.checked_verify_argument(use_ssl_verify)


def _check_subscription_args(symbol, session_name, session):
    _require_exact("symbol", symbol, str)
    _require_exact(session_name, session, int)


def _refuse_symbol(client, market, symbol):
    """A subscription the account's permission list does not allow: one WARNING line, no event."""
    client._log_message(LoggingType.WARNING, status_line(
        QuotationCode.QUOTE_WS_SUBSCRIPTION_REJECTED,
        "Subscription rejected: symbol=" + symbol + " is not allowed under subscription rules for "
        + str(market.value)))
    return None


def _make_clients(quote, market_data_class, static_data_class, ws_url, rest_url, kbar_topic, tick_topic, auth,
                  api_id, use_ssl_verify, use_async_handler, max_queue_size, auto_reconnect_when_disconnected,
                  show_api_id_in_log):
    """Gives a quote object its market-data client, then its static-data client, each owned by the object."""
    quote._marketdata_client = market_data_class(
        QuoteCallback=quote, url=ws_url, auth=auth, api_id=api_id, use_async_handler=use_async_handler,
        max_queue_size=max_queue_size, auto_reconnect_when_disconnected=auto_reconnect_when_disconnected,
        show_api_id_in_log=show_api_id_in_log)
    # The websocket connection checks certificates as the REST requests do.
    quote._marketdata_client._use_ssl_verify = use_ssl_verify
    quote._static_data_client = static_data_class(
        market_type=quote._market, QuoteCallback=quote, auth=auth, base_url=rest_url, kbar_topic=kbar_topic,
        tick_topic=tick_topic, use_ssl_verify=use_ssl_verify)


# REST paths of the US and futures static-data clients: k-bars and the day's ticks.
_LAST_TRADE_OHLC = "/api/stock/lastTradeOhlc/F/"
_LAST_SALE_DETAILS = "/api/stock/lastSaleDetails/"


# Taiwan stocks

class TWStockStaticDataClient(StaticDataClient):  # noqa: F405
    """REST side of Taiwan stocks: the contract table "BU1-10039b" and k-bars of 1 to 60 minutes."""

    _WICK5_KBAR_SUBSCRIPTION_HANDLERS = {QuoteData.QuoteType.qtKBar.value: "_on_wick5_kbar_stock_v0"}
    _WICK5_KBAR_SUPPORTED_MINUTES_LIST = [1, 3, 5, 15, 30, 60]

    def __init__(self, market_type: QuoteData.MarketType, QuoteCallback: BasicQuote, auth, base_url: str,
                 kbar_topic: str, tick_topic: str, interval=5, use_ssl_verify: bool = True):
        _check_static_data_args(base_url, kbar_topic, tick_topic)
        super().__init__(market_type, auth, base_url, kbar_topic, tick_topic, interval, use_ssl_verify)
        self._BasicQuote = QuoteCallback
        self._set_kbar_minute_list(self._WICK5_KBAR_SUPPORTED_MINUTES_LIST)
        self._set_kbar_handlers(self._WICK5_KBAR_SUBSCRIPTION_HANDLERS)

    def _on_wick5_kbar_stock_v0(self, symbol, minute, data):
        kbar = QuoteData.KBar_Stock_v0()
        kbar.exchange = "TWSE"
        kbar.timeframe = minute
        kbar.symbol = symbol
        kbar.open = float(data["open"])
        kbar.high = float(data["high"])
        kbar.low = float(data["low"])
        kbar.close = float(data["close"])
        kbar.volume = int(data["volume"])
        kbar.avg_price = float(data["avgPrice"])
        kbar.total_amount = float(data["daySum"])
        kbar.datetime = data["date"] + data["hhmm"]
        FBase.facade_callback(QuoteDataFacade, "KBar_Stock_v0", kbar, self._BasicQuote._on_cb_KBar_v0)
        return None

    def get_contracts(self) -> dict:
        """Stock code to `TWStockContract`, read from the table "BU1-10039b"; also kept in `_contracts`.

        A reply without "Title" or "Data", or lacking a column, ends the load
        with one ERROR line; a row that cannot be read is logged with its code
        and skipped, and the rows after it are still loaded.
        """
        table_id = "BU1-10039b"
        reply = self._get_table_list(table_id, self._base_url + "/api/data/" + table_id)
        self._contracts_unread = reply is None
        contracts = {}
        if reply is not None:
            try:
                # Cells stay as the service sent them: pandas would turn a None among the numbers of a
                # column into NaN, which the price rule must read as 0.0.
                frame = pd.DataFrame(data=reply["Data"], columns=reply["Title"], dtype=object)
                missing = [column for column in _TW_STOCK_CONTRACT_COLUMNS if column not in frame.columns]
                if missing:
                    raise KeyError("missing columns " + ", ".join(missing))
            except Exception as error:
                self._log_contract_error(str(error))
            else:
                for _, row in frame.iterrows():
                    try:
                        contract = _tw_stock_contract(row)
                    except Exception as error:
                        self._log_contract_error("at stock %s: %s" % (row["股票代號"], error))
                        continue
                    contracts[contract.symbol] = contract
        self._contracts = contracts
        return contracts

    def _log_contract_error(self, detail):
        self._log_message(LoggingType.ERROR, "StatusCode: "
                          + str(QuotationCode.QUOTE_STATICDATA_PRODUCT_FILE_PARSE_ERROR.value)
                          + ", Detail: get_contracts exception " + detail)


_TW_STOCK_CONTRACT_COLUMNS = ("股票代號", "股票名稱", "日期", "交易所", "粗產業", "次日漲停價", "次日跌停價",
                              "次日開盤參考價", "融資餘額(千元)", "融券餘額(張)", "當日禁止當沖標的",
                              "可先買後賣當沖標的", "可先賣後買當沖標的")


def _price_or_zero(value):
    return float(value) if value else 0.0


def _day_trade(banned, buy_first, sell_first):
    """"No" when banned today, else which order of day trading the stock allows."""
    if banned == "Y":
        return "No"
    if buy_first == "Y":
        return "Yes" if sell_first == "Y" else "OnlyBuy"
    return "OnlySell" if sell_first == "Y" else "No"


def _tw_stock_contract(row):
    """One row of the Taiwan stock contract table as a `TWStockContract`."""
    contract = QuoteData.TWStockContract(row["股票代號"])
    contract.name = row["股票名稱"]
    contract.update_date = row["日期"]
    contract.exchange = convert_tw_stock_exchange_from_code(row["交易所"])
    contract.category = row["粗產業"]
    contract.limit_up = _price_or_zero(row["次日漲停價"])
    contract.limit_down = _price_or_zero(row["次日跌停價"])
    contract.reference = _price_or_zero(row["次日開盤參考價"])
    contract.margin_trading_balance = _price_or_zero(row["融資餘額(千元)"])
    contract.short_selling_balance = _price_or_zero(row["融券餘額(張)"])
    contract.day_trade = _day_trade(row["當日禁止當沖標的"], row["可先買後賣當沖標的"], row["可先賣後買當沖標的"])
    return contract


def _kept_record(client, records, record_class, sub_quote, sub_exchange, sub_symbol):
    """The symbol's record in `records`, shared by the three markets' handlers: a new
    one on first sight, stored before the subscription's confirming event."""
    record = records.get(sub_symbol)
    if record is None:
        record = record_class()
        records[sub_symbol] = record
        client._BasicQuote._trigger_subscribed_event_cb(sub_quote, sub_exchange, sub_symbol)
    return record


class TWStockMarketDataClient(MarketDataClient):  # noqa: F405
    """Websocket side of Taiwan stocks: ticks, bid/ask, full quotes (odd lots too) and indices."""

    STOCK_ENDPOINTS = {
        QuoteData.QuoteType.qtTick: "/topic/stock0.symbol",
        QuoteData.QuoteType.qtBidAsk: "/topic/stock1.symbol",
        QuoteData.QuoteType.qtAll: "/topic/quote.symbol",
        QuoteData.QuoteType.qtIndex: "/topic/securitiesIndex0.symbol",
    }
    ODD_STOCK_ENDPOINTS = {
        QuoteData.QuoteType.qtTick: "/topic/stock0.symbol.Odd",
        QuoteData.QuoteType.qtBidAsk: "/topic/stock1.symbol.Odd",
        QuoteData.QuoteType.qtAll: "/topic/quote.symbol.Odd",
    }
    _WICK5_SUBSCRIPTION_HANDLERS = {
        "qtTickv0": "_on_wick5_trade_stock_v0",
        "qtTickv1": "_on_wick5_trade_stock_v1",
        "qtBidAskv0": "_on_wick5_orderbook_stock_v0",
        "qtBidAskv1": "_on_wick5_orderbook_stock_v1",
        "qtAllv0": "_on_wick5_quote_stock_v0",
        "qtAllv1": "_on_wick5_quote_stock_v1",
        "qtIndexv0": "_on_wick5_index_stock_v0",
        # The static-data client's k-bar handler: no subscription of this client uses the row.
        "qtKBar": "_on_wick5_kbar_stock_v0",
    }

    def __init__(self, QuoteCallback: BasicQuote, url: str, auth, api_id: str, use_async_handler: bool = True,
                 max_queue_size: int = DEFAULT_QUEUE_SIZE, auto_reconnect_when_disconnected: bool = True,  # noqa: F405
                 show_api_id_in_log: bool = False):
        _check_market_data_args(url, api_id, max_queue_size)
        super().__init__(name="TWStcok", url=url, auth=auth, api_id=api_id, use_async_handler=use_async_handler,
                         max_queue_size=max_queue_size,
                         auto_reconnect_when_disconnected=auto_reconnect_when_disconnected,
                         show_api_id_in_log=show_api_id_in_log)
        self._BasicQuote = QuoteCallback
        self.set_subscription_handlers(self._WICK5_SUBSCRIPTION_HANDLERS)

    @validate_websocket_subscription_params
    def _subscribe(self, quote_type: QuoteData.QuoteType, symbol: str, is_odd: int, version: QuoteData.QuoteVersion):
        _check_subscription_args(symbol, "is_odd", is_odd)
        if not _symbol_permitted(self, QuoteData.MarketType.TWStock, symbol):
            return None
        self._log_message(LoggingType.INFO, "Try to subscribe stock[" + symbol + "] quoteType[" + quote_type.value
                          + "] is_odd[" + str(is_odd) + "] version[" + version.value + "]")
        with self._subscription_lock:
            current = self.get_subscriptions_count()
            template, sub_id = self._topic_template_and_id(quote_type, symbol, is_odd, version)
            if current + 1 > SUBSCRIPTION_TOPIC_MAX_COUNT:
                self._BasicQuote._log_and_trigger_event_with_locate(
                    LoggingType.WARNING, QuoteEventCode.SUBSCRIBE_FAIL,
                    QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED,
                    {"market": self._BasicQuote._market.value, "sub_id": sub_id},
                    current=current, max=SUBSCRIPTION_TOPIC_MAX_COUNT, quote_type=quote_type.value, symbol=symbol,
                    sub_id=sub_id)
                return None
            if template is None:
                return None
            self._subscribe_websocket(template.replace("symbol", symbol.upper()), sub_id)
        return None

    @validate_websocket_subscription_params
    def _unsubscribe(self, quote_type: QuoteData.QuoteType, symbol: str, is_odd: int,
                     version: QuoteData.QuoteVersion):
        _check_subscription_args(symbol, "is_odd", is_odd)
        try:
            self._unsubscribe_by_id(self._topic_template_and_id(quote_type, symbol, is_odd, version)[1])
        except QuotationError:
            pass
        return None

    def _topic_template_and_id(self, quote_type, symbol, is_odd, version):
        """(topic template or None, subscription id): indices always whole-unit, odd lots when `is_odd` is 1."""
        key = quote_type.value + version.value + "."
        if quote_type == QuoteData.QuoteType.qtIndex or is_odd != 1:
            return (self.STOCK_ENDPOINTS.get(quote_type),
                    key + QuoteData.MarketType.TWStock.value + "." + symbol)
        return (self.ODD_STOCK_ENDPOINTS.get(quote_type),
                key + QuoteData.MarketType.TWStockOdd.value + "." + symbol + ".Odd")

    def _on_wick5_trade_stock_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        record = _kept_record(self, self._BasicQuote.tick_v0_records, QuoteData.Tick_Stock_v0,
                              sub_quote, sub_exchange, sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_trade_stock_v0(record, sub_exchange, sub_symbol, data)
        FBase.facade_callback(QuoteDataFacade, "Tick_Stock_v0", record, self._BasicQuote._on_cb_Tick_v0)
        return None

    def _on_wick5_trade_stock_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        record = _kept_record(self, self._BasicQuote.tick_v1_records, QuoteData.Tick_Stock_v1,
                              sub_quote, sub_exchange, sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_trade_stock_v1(record, sub_exchange, sub_symbol, data)
        record._caculate()
        FBase.facade_callback(QuoteDataFacade, "Tick_Stock_v1", record, self._BasicQuote._on_cb_Tick_v1)
        return None

    def _on_wick5_orderbook_stock_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        record = _kept_record(self, self._BasicQuote.bidask_v0_records, QuoteData.BidAsk_Stock_v0,
                              sub_quote, sub_exchange, sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_orderbook_stock_v0(record, sub_exchange, sub_symbol, data)
        FBase.facade_callback(QuoteDataFacade, "BidAsk_Stock_v0", record, self._BasicQuote._on_cb_BidAsk_v0)
        return None

    def _on_wick5_orderbook_stock_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        record = _kept_record(self, self._BasicQuote.bidask_v1_records, QuoteData.BidAsk_Stock_v1,
                              sub_quote, sub_exchange, sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_orderbook_stock_v0(record, sub_exchange, sub_symbol, data)
        record._caculate()
        FBase.facade_callback(QuoteDataFacade, "BidAsk_Stock_v1", record, self._BasicQuote._on_cb_BidAsk_v1)
        return None

    def _on_wick5_quote_stock_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        record = _kept_record(self, self._BasicQuote.all_v0_records, QuoteData.All_Stock_v0,
                              sub_quote, sub_exchange, sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        for element in data:
            self._process_wick5_quote_stock_v0(record, sub_exchange, sub_symbol, element)
        FBase.facade_callback(QuoteDataFacade, "All_Stock_v0", record, self._BasicQuote._on_cb_All_v0)
        return None

    def _on_wick5_quote_stock_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        record = _kept_record(self, self._BasicQuote.all_v1_records, QuoteData.All_Stock_v1,
                              sub_quote, sub_exchange, sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        for element in data:
            self._process_wick5_quote_stock_v1(record, sub_exchange, sub_symbol, element)
        record._caculate_BidAsk()
        FBase.facade_callback(QuoteDataFacade, "All_Stock_v1", record, self._BasicQuote._on_cb_All_v1)
        return None

    def _on_wick5_index_stock_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        record = QuoteData.Index_Stock_v0()
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_index_stock_v0(record, sub_exchange, sub_symbol, data)
        FBase.facade_callback(QuoteDataFacade, "Index_Stock_v0", record, self._BasicQuote._on_cb_Index_v0)
        return None

    def _process_wick5_orderbook_stock_v0(self, bid_ask_data: QuoteData.BidAsk_Stock_v0, sub_exchange,
                                          sub_symbol, data):
        _set_identity(bid_ask_data, sub_exchange, sub_symbol, data)
        if "time" in data:
            bid_ask_data.datetime = data.get("time")[:-3]
        bid_ask_data.simtrade = data.get("tradingSession") == "-1"
        _set_depth(bid_ask_data, data)
        _set_remarks(bid_ask_data, data)

    def _process_wick5_trade_stock_v0(self, tick_data: QuoteData.Tick_Stock_v0, sub_exchange, sub_symbol, data):
        _set_identity(tick_data, sub_exchange, sub_symbol, data)
        if "match" in data:
            fields = data.get("match").split(",")
            tick_data.close = float(fields[0])
            tick_data.volume = int(fields[1])
            tick_data.total_volume = float(fields[2])
            tick_data.open = float(fields[3])
            tick_data.datetime = fields[4]
        _set_high_low(tick_data, data)
        _set_remarks(tick_data, data)

    def _process_wick5_trade_stock_v1(self, tick_data: QuoteData.Tick_Stock_v1, sub_exchange, sub_symbol, data):
        self._process_wick5_trade_stock_v0(tick_data, sub_exchange, sub_symbol, data)
        if "bullBearRefPx" in data:
            fields = data.get("bullBearRefPx").split(",")
            bull = tick_data._bull_price = float(fields[0])
            bear = tick_data._bear_price = float(fields[1])
            ref = tick_data._ref_price = float(fields[2])
        else:
            # Without this message's limit prices the last ones received decide (0.0 before any arrived).
            bull, bear, ref = tick_data._bull_price, tick_data._bear_price, tick_data._ref_price
            bull = 0.0 if bull is None else bull
            bear = 0.0 if bear is None else bear
            ref = 0.0 if ref is None else ref
        _set_change_type(tick_data, data, tick_data.close, bull, bear, ref)

    def _process_wick5_quote_stock_v0(self, all_data: QuoteData.All_Stock_v0, sub_exchange, sub_symbol, data):
        _set_identity(all_data, sub_exchange, sub_symbol, data)
        if "time" in data:
            all_data.datetime = data.get("time")[:-3]
        if "tradingSession" in data:
            all_data.simtrade = data.get("tradingSession") == "-1"
        _set_depth(all_data, data)
        if "match" in data:
            fields = data.get("match").split(",")
            all_data.close = float(fields[0])
            all_data.volume = int(fields[1])
            all_data.total_volume = float(fields[2])
            all_data.open = float(fields[3])
        _set_high_low(all_data, data)
        _set_remarks(all_data, data)

    def _process_wick5_quote_stock_v1(self, all_data: QuoteData.All_Stock_v1, sub_exchange, sub_symbol, data):
        self._process_wick5_quote_stock_v0(all_data, sub_exchange, sub_symbol, data)
        bull, bear, ref = all_data.bull_price, all_data.bear_price, all_data.ref_price
        if "bullBearRefPx" in data:
            fields = data.get("bullBearRefPx").split(",")
            bull = all_data.bull_price = float(fields[0])
            bear = all_data.bear_price = float(fields[1])
            ref = all_data.ref_price = float(fields[2])
        if "match" not in data:
            return
        _set_change_type(all_data, data, all_data.close, bull, bear, ref)
        all_data._caculate_Tick()

    def _process_wick5_index_stock_v0(self, index_data: QuoteData.Index_Stock_v0, sub_exchange, sub_symbol,
                                      data):
        if index_data.symbol is None:
            code = data.get("index")
            index_data.symbol = sub_symbol if code is None else code
        fields = data.get("data").split(",")
        index_data.index_value = float(fields[0])
        index_data.total_qty = int(fields[1])
        index_data.total_count = int(fields[2])
        index_data.total_amount = int(fields[3])
        index_data.datetime = fields[4]


# Pieces of the Taiwan stock payload parsers

def _set_identity(record, sub_exchange, sub_symbol, data):
    """Exchange and symbol of a record that has none yet: the message's, else the subscription's."""
    if record.exchange is None:
        record.exchange = data.get("exchange") if "exchange" in data else sub_exchange
    if record.symbol is None:
        record.symbol = data.get("symbol") if "symbol" in data else sub_symbol
        record.odd_lot = "Odd" in record.symbol


def _set_depth(record, data):
    """The five bid and ask levels, each packed as "price,volume" pairs level by level."""
    if "depthBuy" in data:
        fields = data.get("depthBuy").split(",")
        record.bid_prices = [float(fields[0]), float(fields[2]), float(fields[4]), float(fields[6]),
                             float(fields[8])]
        record.bid_volumes = [int(fields[1]), int(fields[3]), int(fields[5]), int(fields[7]), int(fields[9])]
    if "depthSell" in data:
        fields = data.get("depthSell").split(",")
        record.ask_prices = [float(fields[0]), float(fields[2]), float(fields[4]), float(fields[6]),
                             float(fields[8])]
        record.ask_volumes = [int(fields[1]), int(fields[3]), int(fields[5]), int(fields[7]), int(fields[9])]


def _set_high_low(record, data):
    if "dayHighLow" in data:
        fields = data.get("dayHighLow").split(",")
        record.high = float(fields[0])
        record.low = float(fields[1])


def _set_remarks(record, data):
    """`suspend` from bits 1 and 0 of "raiseFallRemarks", `simtrade` from bit 7 of "statusRemarks"."""
    if "raiseFallRemarks" in data:
        remarks = int(data.get("raiseFallRemarks"))
        record.suspend = (1 if remarks & 3 else 0) if remarks >= 0 else 0
    if "statusRemarks" in data:
        status = int(data.get("statusRemarks"))
        record.simtrade = (status >> 7) & 1 if status >= 0 else 0


def _set_change_type(record, data, match, bull, bear, ref):
    """`chg_type` 1 to 5 from bits 7 and 6 of "raiseFallRemarks", or from the prices when they say nothing."""
    if "raiseFallRemarks" in data:
        remarks = int(data.get("raiseFallRemarks"))
        if remarks >= 0:
            code = (remarks >> 6) & 3
            if code == 0:
                record.chg_type = 2 if match > ref else 4 if match < ref else 3
            elif code == 1:
                record.chg_type = 5
            elif code == 2:
                record.chg_type = 1
            return
    if match > ref:
        record.chg_type = 1 if match == bull else 2
    elif match < ref:
        record.chg_type = 5 if match == bear else 4
    else:
        record.chg_type = 3


class TWStockQuote(BasicQuote):  # noqa: F405
    """Live quotes of Taiwan stocks, odd lots and indices, and the stock contract table."""

    __Contracts = dict[str, QuoteData.TWStockContract]

    def __init__(self, auth, api_id: str, use_ssl_verify: bool = True, use_async_handler: bool = True,
                 max_queue_size: int = DEFAULT_QUEUE_SIZE, auto_reconnect_when_disconnected: bool = True,  # noqa: F405
                 show_api_id_in_log: bool = False, locale: str = "en"):
        _check_quote_args(api_id, max_queue_size, locale, use_ssl_verify)
        super().__init__(api_id=api_id, show_api_id_in_log=show_api_id_in_log, locale=locale)
        self._market = QuoteData.MarketType.TWStock
        _make_clients(self, TWStockMarketDataClient, TWStockStaticDataClient,
                      WICK_URL.TW_STOCK_WS, WICK_URL.TW_STOCK_REST,
                      "/api/stock/mk/", "/api/v2/stock/matchDetails/", auth, api_id, use_ssl_verify, use_async_handler,
                      max_queue_size, auto_reconnect_when_disconnected, show_api_id_in_log)
        self.__contract_table = _ContractTable(self._static_data_client)
        self.__Contracts = self.__contract_table.get()
        versions = QuoteData.QuoteVersion
        self._BasicQuote__cb_tick_version_map = {
            versions.v0: (QuoteData.Tick_Stock_v0, "_on_cb_Tick_v0"),
            versions.v1: (QuoteData.Tick_Stock_v1, "_on_cb_Tick_v1")}
        self._BasicQuote__cb_bidask_version_map = {
            versions.v0: (QuoteData.BidAsk_Stock_v0, "_on_cb_BidAsk_v0"),
            versions.v1: (QuoteData.BidAsk_Stock_v1, "_on_cb_BidAsk_v1")}
        self._BasicQuote__cb_all_version_map = {
            versions.v0: (QuoteData.All_Stock_v0, "_on_cb_All_v0"),
            versions.v1: (QuoteData.All_Stock_v1, "_on_cb_All_v1")}
        self._BasicQuote__cb_index_version_map = {versions.v0: (QuoteData.Index_Stock_v0, "_on_cb_Index_v0")}
        self._BasicQuote__cb_kbar_version_map = {versions.v0: (QuoteData.KBar_Stock_v0, "_on_cb_KBar_v0")}

    @property
    def Contracts(self):
        self.__Contracts = self.__contract_table.get()
        return ContractDictProxy("TWStockContract", self.__Contracts)

    Contracts.__doc__ = _contracts_doc("TWStockContract", '"0050"')

    @_subscription_doc("subscribe", "tick", "tw")
    def subscribe_tick(self, symbol: str, is_odd: int = 0, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "is_odd", is_odd)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtTick, symbol, is_odd, version)

    @_subscription_doc("subscribe", "bidask", "tw")
    def subscribe_bidask(self, symbol: str, is_odd: int = 0,
                         version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "is_odd", is_odd)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtBidAsk, symbol, is_odd, version)

    @_subscription_doc("subscribe", "all", "tw")
    def subscribe_all(self, symbol: str, is_odd: int = 0, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "is_odd", is_odd)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtAll, symbol, is_odd, version)

    @_subscription_doc("subscribe", "index", "tw")
    def subscribe_index(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtIndex, symbol, 0, version)

    @_subscription_doc("subscribe", "kbar", "tw")
    def subscribe_kbar(self, symbol: str, minute: int, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "minute", minute)
        self._static_data_client._subscribe_kbar(QuoteData.MarketType.TWStock, symbol, minute)

    @_subscription_doc("unsubscribe", "tick", "tw")
    def unsubscribe_tick(self, symbol: str, is_odd: int = 0,
                         version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "is_odd", is_odd)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtTick, symbol, is_odd, version)

    @_subscription_doc("unsubscribe", "bidask", "tw")
    def unsubscribe_bidask(self, symbol: str, is_odd: int = 0,
                           version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "is_odd", is_odd)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtBidAsk, symbol, is_odd, version)

    @_subscription_doc("unsubscribe", "all", "tw")
    def unsubscribe_all(self, symbol: str, is_odd: int = 0,
                        version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "is_odd", is_odd)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtAll, symbol, is_odd, version)

    @_subscription_doc("unsubscribe", "index", "tw")
    def unsubscribe_index(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtIndex, symbol, 0, version)

    @_subscription_doc("unsubscribe", "kbar", "tw")
    def unsubscribe_kbar(self, symbol: str, minute: int,
                         version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "minute", minute)
        self._static_data_client._unsubscribe_kbar(QuoteData.MarketType.TWStock, symbol, minute)

    def unsubscribeAll(self):
        """Ends every subscription of this quote object: ticks, bid/ask, full quotes and indices
        (the websocket ones, first), then the k-bars. The connection stays open for new
        subscriptions and the callbacks stay set. Returns None.

        Example::

            quotes.Quote.unsubscribeAll()
        """
        self._marketdata_client._unsubscribeAll()
        self._static_data_client._unsubscribeAll()

    def recover_tick(self, symbol: str, start_time: str = "", end_time: str = ""):
        """The day's ticks of `symbol` so far whose time lies within the bounds (both inclusive).

        Args:
            symbol: a Taiwan stock or ETF code, e.g. "0050".
            start_time, end_time: "HH:MM" text, e.g. "09:00" and "10:30"; "" (the default) for
                no bound.

        Returns:
            A list of texts, one per trade, oldest first, each "price,volume,total volume,open,time":
            the trade's price, its volume (lots), the day's volume so far, the day's open, and the
            time "YYYYMMDDHHMMSSffffff" (characters 8 to 11 are the hour and minute). [] when
            there are none, when the end lies before the start (after a message), and after a
            failed request (after its WARNING line in the quote log).

        Raises:
            TypeError: an argument is not text.

        Example::

            for row in quotes.Quote.recover_tick("0050", "09:00", "09:30"):
                price, volume, total_volume, open_price, stamp = row.split(",")
        """
        _require_exact("symbol", symbol, str)
        _require_exact("start_time", start_time, str)
        _require_exact("end_time", end_time, str)

        def time_to_int(text):
            return int(text.replace(":", ""))

        start_int = time_to_int(start_time) if start_time else None
        end_int = time_to_int(end_time) if end_time else None
        if start_int and end_int and end_int < start_int:
            display("Invalid time range: end_time must be later than start_time.")
            return []
        raw_data = self._static_data_client.get_day_tick_list(symbol)
        if not raw_data:
            return []
        records = []
        for row in raw_data:
            fields = row.split(",")
            if len(fields) < 5:
                continue
            try:
                records.append((row, int(fields[4][8:12])))
            except Exception:  # an unreadable time costs only its row
                continue
        frame = pd.DataFrame(records, columns=["raw", "time"])
        if start_int is not None:
            frame = frame[frame["time"] >= start_int]
        if end_int is not None:
            frame = frame[frame["time"] <= end_int]
        return frame["raw"].tolist()

    def recover_kbar(self, symbol: str, minute, start_time: str, end_time: str):
        """The day's k-bars of `symbol` in `minute`-minute bars, or None when there are none.

        The bounds are checked for type only: the whole day's list comes back.
        """
        _require_exact("symbol", symbol, str)
        _require_exact("start_time", start_time, str)
        _require_exact("end_time", end_time, str)
        bars = self._static_data_client.get_day_kbar_list(symbol, minute)
        return bars if bars else None


# US stocks

def _time_text(value):
    """A service time text without its last three characters."""
    return value[:-3]


def _cell_number(cell, convert, empty):
    """A numeric cell of a contract table: `empty` when it is None, "" or "NA", else `convert(cell)`."""
    if cell is None or cell == "" or cell == "NA":
        return empty
    return convert(cell)


# Contract table columns of "US-10015b" after the code column: (column, record attribute, conversion).
_US_CONTRACT_COLUMNS = (
    ("股票名稱", "name", None),
    ("股票名稱(中文)", "name_tw", None),
    ("公司中文名(簡中)/英文名", "name_cn", None),
    ("粗產業名稱", "category", None),
    ("粗產業名稱(中文)", "category_tw", None),
    ("粗產業中文名(簡中)", "category_cn", None),
    ("細產業名稱", "sub_category", None),
    ("細產業名稱(中文)", "sub_category_tw", None),
    ("細產業中文名(簡中)", "sub_category_cn", None),
    ("是否為ETF", "is_etf", None),
    ("市值(美元)", "market_cap", (float, 0.0)),
    ("流通股數", "outstanding_shares", (float, 0.0)),
    ("員工人數", "employees", (int, 0)),
    ("股東人數", "shareholders", (int, 0)),
    ("經營概述(英文)", "business_overview", None),
    ("經營概述", "business_overview_tw", None),
    ("經營概述(簡中)", "business_overview_cn", None),
    ("產業地位(英文)", "industry_position", None),
    ("產業地位", "industry_position_tw", None),
    ("產業地位(簡中)", "industry_position_cn", None),
)
_US_CONTRACT_TABLE = "US-10015b"


def _us_contract(row):
    contract = QuoteData.USStockContract(row["股票代號"])
    for column, attribute, number in _US_CONTRACT_COLUMNS:
        cell = row[column]
        setattr(contract, attribute, cell if number is None else _cell_number(cell, *number))
    return contract


def _unchanged(value):
    return value


# Full-quote items are partial: (payload key, record attribute, conversion), applied in this order
# for the keys an item carries.
_US_QUOTE_FIELDS = (
    ("symbol", "symbol", _unchanged), ("bidPrice", "best_bid_price", float), ("bidSize", "best_bid_volume", int),
    ("askPrice", "best_ask_price", float), ("askSize", "best_ask_volume", int), ("timestamp", "datetime", _time_text),
    ("open", "open", float), ("high", "high", float), ("low", "low", float), ("close", "close", float),
    ("size", "volume", int), ("volume", "total_volume", int),
)
_US_CHANGE_FIELDS = (("netChange", "price_chg", float), ("percentChange", "pct_chg", float))


def _apply_present(record, data, fields):
    for key, attribute, convert in fields:
        if key in data:
            setattr(record, attribute, convert(data[key]))


class USStockStaticDataClient(StaticDataClient):  # noqa: F405
    """REST side of US stocks: the contract table "US-10015b" and 1-minute k-bars."""

    _WICK5_KBAR_SUBSCRIPTION_HANDLERS = {QuoteData.QuoteType.qtKBar.value: "_on_wick5_kbar_USStk_v0"}
    _WICK5_KBAR_SUPPORTED_MINUTES_LIST = [1]

    def __init__(self, market_type: QuoteData.MarketType, QuoteCallback: BasicQuote, auth, base_url: str,
                 kbar_topic: str, tick_topic: str, interval=5, use_ssl_verify: bool = True):
        _check_static_data_args(base_url, kbar_topic, tick_topic)
        super().__init__(market_type, auth, base_url, kbar_topic, tick_topic, interval, use_ssl_verify)
        self._BasicQuote = QuoteCallback
        self._set_kbar_minute_list(self._WICK5_KBAR_SUPPORTED_MINUTES_LIST)
        self._set_kbar_handlers(self._WICK5_KBAR_SUBSCRIPTION_HANDLERS)

    def _on_wick5_kbar_USStk_v0(self, symbol, minute, data):
        kbar = QuoteData.KBar_USStock_v0()
        kbar.timeframe = minute
        kbar.symbol = data.get("symbol", symbol)
        kbar.open = float(data.get("open", 0.0))
        kbar.high = float(data.get("high", 0.0))
        kbar.low = float(data.get("low", 0.0))
        kbar.close = float(data.get("close", 0.0))
        kbar.volume = int(data.get("volume", 0))
        kbar.average = float(data.get("avgPrice", 0.0))
        kbar.datetime = data["date"] + data["hhmm"]
        FBase.facade_callback(QuoteDataFacade, "KBar_USStock_v0", kbar, self._BasicQuote._on_cb_KBar_v0)

    def get_contracts(self) -> dict:
        """Symbol -> `USStockContract` of the table "US-10015b".

        A row that cannot be read ends the walk with one ERROR line; the rows
        read before it are kept.
        """
        reply = self._get_table_list(_US_CONTRACT_TABLE, self._base_url + "/api/data/" + _US_CONTRACT_TABLE)
        self._contracts_unread = reply is None
        contracts = {}
        if reply is None:
            return contracts
        row = None
        try:
            # Cells stay as the service sent them: a column of numbers with one None
            # would otherwise turn it into NaN, which no integer field can take.
            table = pd.DataFrame(data=reply["Data"], columns=reply["Title"], dtype=object)
            for _, row in table.iterrows():
                contract = _us_contract(row)
                contracts[contract.symbol] = contract
        except Exception as error:  # a bad table or row costs the rest of the table, not the script
            self._log_message(LoggingType.ERROR, status_line(
                QuotationCode.QUOTE_STATICDATA_PRODUCT_FILE_PARSE_ERROR,
                "table %s, row %s: %s: %s" % (_US_CONTRACT_TABLE, None if row is None else dict(row),
                                              type(error).__name__, error)))
        return contracts


class USStockMarketDataClient(MarketDataClient):  # noqa: F405
    """Websocket side of US stocks: snapshots (ticks), regular-hours quotes (bid/ask) and full quotes."""

    _WICK5_SUBSCRIPTION_HANDLERS = {
        "qtTickv0": "_on_wick5_trade_USStk_v0",
        "qtTickv1": "_on_wick5_trade_USStk_v1",
        "qtBidAskv0": "_on_wick5_orderbook_USStk_v0",
        "qtAllv0": "_on_wick5_quote_USStk_v0",
        "qtAllv1": "_on_wick5_quote_USStk_v1",
    }
    US_STOCK_ENDPOINTS = {
        QuoteData.QuoteType.qtTick: "/topic/snapshot.symbol",
        QuoteData.QuoteType.qtBidAsk: "/topic/rthQuote.symbol",
        QuoteData.QuoteType.qtAll: "/topic/quote.symbol",
    }

    def __init__(self, QuoteCallback: BasicQuote, url: str, auth, api_id: str, use_async_handler: bool = True,
                 max_queue_size: int = DEFAULT_QUEUE_SIZE, auto_reconnect_when_disconnected: bool = True,  # noqa: F405
                 show_api_id_in_log: bool = False):
        _check_market_data_args(url, api_id, max_queue_size)
        super().__init__(name="USStcok", url=url, auth=auth, api_id=api_id, use_async_handler=use_async_handler,
                         max_queue_size=max_queue_size,
                         auto_reconnect_when_disconnected=auto_reconnect_when_disconnected,
                         show_api_id_in_log=show_api_id_in_log)
        self._BasicQuote = QuoteCallback
        self.set_subscription_handlers(self._WICK5_SUBSCRIPTION_HANDLERS)

    @staticmethod
    def _subscription_id(quote_type, symbol, version):
        return quote_type.value + version.value + "." + QuoteData.MarketType.USStock.value + "." + symbol

    @validate_websocket_subscription_params
    def _subscribe(self, quote_type: QuoteData.QuoteType, symbol: str, session: int,
                   version: QuoteData.QuoteVersion):
        _check_subscription_args(symbol, "session", session)
        market = QuoteData.MarketType.USStock
        if not _symbol_permitted(self, market, symbol):
            return None
        self._log_message(LoggingType.INFO, "Try to subscribe usstock[" + symbol + "] quoteType["
                          + str(quote_type.value) + "] version[" + str(version.value) + "]")
        with self._subscription_lock:
            count = self.get_subscriptions_count()
            sub_id = self._subscription_id(quote_type, symbol, version)
            destination = self.US_STOCK_ENDPOINTS.get(quote_type)
            limit = SUBSCRIPTION_TOPIC_MAX_COUNT
            if count + 1 > limit:
                # The base delivers the event once this thread releases the lock, so a
                # callback that subscribes again does not wait on it.
                self._BasicQuote._log_and_trigger_event_with_locate(
                    LoggingType.WARNING, QuoteEventCode.SUBSCRIBE_FAIL,
                    QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED,
                    {"market": self._BasicQuote._market.value, "sub_id": sub_id},
                    current=count, max=limit, quote_type=quote_type.value, symbol=symbol)
                return None
            if destination is not None:
                destination = destination.replace("symbol", symbol.upper())
            self._subscribe_websocket(destination, sub_id)
        return None

    @validate_websocket_subscription_params
    def _unsubscribe(self, quote_type: QuoteData.QuoteType, symbol: str, session: int,
                     version: QuoteData.QuoteVersion):
        _check_subscription_args(symbol, "session", session)
        try:
            self._unsubscribe_by_id(self._subscription_id(quote_type, symbol, version))
        except QuotationError:
            pass
        return None

    # Message handlers: one kept record per symbol, filled in place and delivered

    def _on_wick5_trade_USStk_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _kept_record(self, owner.tick_v0_records, QuoteData.Tick_USStock_v0, sub_quote, sub_exchange,
                              sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_trade_USStk_v0(record, sub_exchange, sub_symbol, data)
        FBase.facade_callback(QuoteDataFacade, "Tick_USStock_v0", record, owner._on_cb_Tick_v0)

    def _on_wick5_trade_USStk_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _kept_record(self, owner.tick_v1_records, QuoteData.Tick_USStock_v1, sub_quote, sub_exchange,
                              sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_trade_USStk_v1(record, sub_exchange, sub_symbol, data)
        record._caculate()
        FBase.facade_callback(QuoteDataFacade, "Tick_USStock_v1", record, owner._on_cb_Tick_v1)

    def _on_wick5_orderbook_USStk_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _kept_record(self, owner.bidask_v0_records, QuoteData.BidAsk_USStock_v0, sub_quote, sub_exchange,
                              sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        self._process_wick5_orderbook_USStk_v0(record, sub_exchange, sub_symbol, data)
        FBase.facade_callback(QuoteDataFacade, "BidAsk_USStock_v0", record, owner._on_cb_BidAsk_v0)

    def _on_wick5_quote_USStk_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _kept_record(self, owner.all_v0_records, QuoteData.All_USStock_v0, sub_quote, sub_exchange,
                              sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        for item in data:
            self._process_wick5_quote_USStk_v0(record, sub_exchange, sub_symbol, item)
        FBase.facade_callback(QuoteDataFacade, "All_USStock_v0", record, owner._on_cb_All_v0)

    def _on_wick5_quote_USStk_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _kept_record(self, owner.all_v1_records, QuoteData.All_USStock_v1, sub_quote, sub_exchange,
                              sub_symbol)
        record.delay_time = time.perf_counter() - timestamp  # noqa: F405
        for item in data:
            self._process_wick5_quote_USStk_v1(record, sub_exchange, sub_symbol, item)
        FBase.facade_callback(QuoteDataFacade, "All_USStock_v1", record, owner._on_cb_All_v1)

    # Payload parsers: trade and bid/ask messages are whole, full-quote items partial

    def _process_wick5_orderbook_USStk_v0(self, bid_ask_data: QuoteData.BidAsk_USStock_v0, sub_exchange,
                                          sub_symbol, data):
        get = data.get
        bid_ask_data.symbol = get("symbol")
        bid_ask_data.best_bid_price = float(get("bidPrice", 0))
        bid_ask_data.best_bid_volume = int(get("bidSize", 0))
        bid_ask_data.best_ask_price = float(get("askPrice", 0))
        bid_ask_data.best_ask_volume = int(get("askSize", 0))
        bid_ask_data.datetime = _time_text(get("timestamp"))

    def _process_wick5_trade_USStk_v0(self, tick_data: QuoteData.Tick_USStock_v0, sub_exchange, sub_symbol, data):
        get = data.get
        tick_data.symbol = get("symbol")
        tick_data.open = float(get("open", 0))
        tick_data.high = float(get("high", 0))
        tick_data.low = float(get("low", 0))
        tick_data.close = float(get("close", 0))
        tick_data.volume = int(get("size", 0))
        tick_data.total_volume = int(get("volume", 0))
        tick_data.datetime = _time_text(get("timestamp"))

    def _process_wick5_trade_USStk_v1(self, tick_data: QuoteData.Tick_USStock_v1, sub_exchange, sub_symbol, data):
        self._process_wick5_trade_USStk_v0(tick_data, sub_exchange, sub_symbol, data)
        tick_data.price_chg = float(data.get("netChange", 0))
        tick_data.pct_chg = float(data.get("percentChange", 0))

    def _process_wick5_quote_USStk_v0(self, all_data: QuoteData.All_USStock_v0, sub_exchange, sub_symbol, data):
        _apply_present(all_data, data, _US_QUOTE_FIELDS)

    def _process_wick5_quote_USStk_v1(self, tick_data: QuoteData.All_USStock_v1, sub_exchange, sub_symbol, data):
        self._process_wick5_quote_USStk_v0(tick_data, sub_exchange, sub_symbol, data)
        _apply_present(tick_data, data, _US_CHANGE_FIELDS)


class USStockQuote(BasicQuote):  # noqa: F405
    """Live quotes of US stocks and the US contract table (loaded at its first use)."""

    __Contracts = dict[str, QuoteData.USStockContract]

    def __init__(self, auth, api_id: str, use_ssl_verify: bool = True, use_async_handler: bool = True,
                 max_queue_size: int = DEFAULT_QUEUE_SIZE, auto_reconnect_when_disconnected: bool = True,  # noqa: F405
                 show_api_id_in_log: bool = False, locale: str = "en"):
        _check_quote_args(api_id, max_queue_size, locale, use_ssl_verify)
        super().__init__(api_id=api_id, show_api_id_in_log=show_api_id_in_log, locale=locale)
        self._market = QuoteData.MarketType.USStock
        _make_clients(self, USStockMarketDataClient, USStockStaticDataClient,
                      WICK_URL.US_STOCK_WS, WICK_URL.US_STOCK_REST,
                      _LAST_TRADE_OHLC, _LAST_SALE_DETAILS, auth, api_id, use_ssl_verify, use_async_handler,
                      max_queue_size, auto_reconnect_when_disconnected, show_api_id_in_log)
        self.__contract_table = _ContractTable(self._static_data_client)
        self.__Contracts = None
        versions = QuoteData.QuoteVersion
        self._BasicQuote__cb_tick_version_map = {
            versions.v0: (QuoteData.Tick_USStock_v0, "_on_cb_Tick_v0"),
            versions.v1: (QuoteData.Tick_USStock_v1, "_on_cb_Tick_v1")}
        self._BasicQuote__cb_bidask_version_map = {versions.v0: (QuoteData.BidAsk_USStock_v0, "_on_cb_BidAsk_v0")}
        self._BasicQuote__cb_all_version_map = {
            versions.v0: (QuoteData.All_USStock_v0, "_on_cb_All_v0"),
            versions.v1: (QuoteData.All_USStock_v1, "_on_cb_All_v1")}
        self._BasicQuote__cb_kbar_version_map = {versions.v0: (QuoteData.KBar_USStock_v0, "_on_cb_KBar_v0")}

    @property
    def Contracts(self):
        self.__Contracts = self.__contract_table.get()
        return ContractDictProxy("USStockContract", self.__Contracts)

    Contracts.__doc__ = _contracts_doc("USStockContract", '"AAPL"')

    @_subscription_doc("subscribe", "tick", "us")
    def subscribe_tick(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtTick, symbol, 0, version)

    @_subscription_doc("subscribe", "bidask", "us")
    def subscribe_bidask(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtBidAsk, symbol, 0, version)

    @_subscription_doc("subscribe", "all", "us")
    def subscribe_all(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtAll, symbol, 0, version)

    @_subscription_doc("subscribe", "kbar", "us")
    def subscribe_kbar(self, symbol: str, minute: int, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "minute", minute)
        self._static_data_client._subscribe_kbar(QuoteData.MarketType.USStock, symbol, minute)

    @_subscription_doc("unsubscribe", "tick", "us")
    def unsubscribe_tick(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtTick, symbol, 0, version)

    @_subscription_doc("unsubscribe", "bidask", "us")
    def unsubscribe_bidask(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtBidAsk, symbol, 0, version)

    @_subscription_doc("unsubscribe", "all", "us")
    def unsubscribe_all(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtAll, symbol, 0, version)

    @_subscription_doc("unsubscribe", "kbar", "us")
    def unsubscribe_kbar(self, symbol: str, minute: int,
                         version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "minute", minute)
        self._static_data_client._unsubscribe_kbar(QuoteData.MarketType.USStock, symbol, minute)

    def unsubscribeAll(self):
        """Ends every subscription of this quote object: ticks, bid/ask and full quotes (the
        websocket ones, first), then the k-bars. The connection stays open for new subscriptions
        and the callbacks stay set. Returns None.

        Example::

            quotes.USQuote.unsubscribeAll()
        """
        self._marketdata_client._unsubscribeAll()
        self._static_data_client._unsubscribeAll()

    def recover_tick(self, symbol: str, start_time: str, end_time: str):
        """The day's ticks of `symbol` so far, or None when there are none or the request failed.

        `start_time` and `end_time` must be text and do not narrow the list: it is the whole day's.
        """
        _require_exact("symbol", symbol, str)
        _require_exact("start_time", start_time, str)
        _require_exact("end_time", end_time, str)
        ticks = self._static_data_client.get_day_tick_list(symbol)
        return ticks if ticks else None

    def recover_kbar(self, symbol: str, minute, start_time: str, end_time: str):
        """The day's k-bars of `symbol`, or None when there are none; the two times do not narrow the list."""
        _require_exact("symbol", symbol, str)
        _require_exact("start_time", start_time, str)
        _require_exact("end_time", end_time, str)
        kbars = self._static_data_client.get_day_kbar_list(symbol, minute)
        return kbars if kbars else None


# Taiwan futures

class TWFutureStaticDataClient(StaticDataClient):  # noqa: F405
    """REST side of Taiwan futures: the contract table "E4-13028b" and 1-minute k-bars."""

    _WICK5_KBAR_SUBSCRIPTION_HANDLERS = {QuoteData.QuoteType.qtKBar.value: "_on_wick5_kbar_future_v0"}
    _WICK5_KBAR_SUPPORTED_MINUTES_LIST = [1]
    _CONTRACT_TABLE = "E4-13028b"

    def __init__(self, market_type: QuoteData.MarketType, QuoteCallback: BasicQuote, auth, base_url: str,
                 kbar_topic: str, tick_topic: str, interval=5, use_ssl_verify: bool = True):
        _check_static_data_args(base_url, kbar_topic, tick_topic)
        super().__init__(market_type, auth, base_url, kbar_topic, tick_topic, interval, use_ssl_verify)
        self._BasicQuote = QuoteCallback
        self._set_kbar_minute_list(self._WICK5_KBAR_SUPPORTED_MINUTES_LIST)
        self._set_kbar_handlers(self._WICK5_KBAR_SUBSCRIPTION_HANDLERS)

    def _on_wick5_kbar_future_v0(self, symbol, minute, data):
        bar = QuoteData.KBar_Future_v0()
        bar.timeframe = minute
        bar.symbol = data.get("symbol", symbol)
        bar.open = float(data.get("open", 0))
        bar.high = float(data.get("high", 0))
        bar.low = float(data.get("low", 0))
        bar.close = float(data.get("close", 0))
        bar.volume = int(data.get("volume", 0))
        bar.average = float(data.get("avgPrice", 0))
        bar.datetime = data["date"] + data["hhmm"]
        FBase.facade_callback(QuoteDataFacade, "KBar_Future_v0", bar, self._BasicQuote._on_cb_KBar_v0)

    def get_contracts(self) -> dict:
        """Contract code -> `TWFutureContract`, in the table's order.

        A row that cannot be read ends the walk: the failure is shown and the
        rows read before it are kept.
        """
        table_id = self._CONTRACT_TABLE
        reply = self._get_table_list(table_id, self._base_url + "/api/data/" + table_id)
        self._contracts_unread = reply is None
        contracts = {}
        if reply is None:
            return contracts
        try:
            # Object cells: a None margin among numbers stays None (read as 0.0) instead of becoming NaN.
            frame = pd.DataFrame(data=reply["Data"], columns=reply["Title"], dtype=object)
            for _, row in frame.iterrows():
                contract = QuoteData.TWFutureContract(row["商品編碼"])
                contract.underlying_symbol = row["標的代號"]
                contract.underlying_name = row["交易標的"]
                contract.name = row["期貨商品名稱"]
                contract.settlement_margin = _margin(row["結算保證金"])
                contract.maintenance_margin = _margin(row["維持保證金"])
                contract.initial_margin = _margin(row["原始保證金"])
                contracts[contract.symbol] = contract
        except Exception as error:  # shown to the script; the rows read so far stay usable
            display(error)
        return contracts


def _margin(cell):
    """A margin cell as float; an empty cell (None, "", 0) is 0.0, NaN stays NaN."""
    return float(cell or 0)


# Futures payload layout: comma-packed texts, fields counted from 0.

_PRICE_FIELDS = (0, 2, 4, 6, 8)
_VOLUME_FIELDS = (1, 3, 5, 7, 9)


def _future_identity(record, sub_exchange, data):
    exchange = data.get("exchange")
    if exchange is not None:
        record.exchange = exchange
    if record.exchange is None:
        record.exchange = sub_exchange
    record.symbol = data.get("symbol")


def _future_depth(record, data):
    """Five levels a side from "depthBuy"/"depthSell" (price, volume, price, ...); both split before any store."""
    buy = data.get("depthBuy").split(",")
    sell = data.get("depthSell").split(",")
    record.bid_prices = [float(buy[i]) for i in _PRICE_FIELDS]
    record.bid_volumes = [int(buy[i]) for i in _VOLUME_FIELDS]
    record.ask_prices = [float(sell[i]) for i in _PRICE_FIELDS]
    record.ask_volumes = [int(sell[i]) for i in _VOLUME_FIELDS]


def _future_match(record, data, with_time):
    """"match": close, volume, total volume, open and (trades only) the time text."""
    if "match" not in data:
        return
    fields = data.get("match").split(",")
    record.close = float(fields[0])
    record.volume = int(fields[1])
    record.total_volume = int(fields[2])
    record.open = float(fields[3])
    if with_time:
        record.datetime = fields[4]


def _future_high_low(record, data):
    if "dayHighLow" not in data:
        return
    fields = data.get("dayHighLow").split(",")
    record.high = float(fields[0])
    record.low = float(fields[1])


def _future_limits(record, data):
    """Limit-up, limit-down and reference price; all three converted before any is stored."""
    if "bullBearRefPx" not in data:
        return
    fields = data.get("bullBearRefPx").split(",")
    bull, bear, reference = float(fields[0]), float(fields[1]), float(fields[2])
    record._bull_price = bull
    record._bear_price = bear
    record._ref_price = reference


def _on_future_message(client, records, record_class, sub_quote, sub_exchange, sub_symbol, timestamp):
    """The kept record of `sub_symbol`, with the message's delay since receipt."""
    record = _kept_record(client, records, record_class, sub_quote, sub_exchange, sub_symbol)
    record.delay_time = time.perf_counter() - timestamp
    return record


class TWFutureMarketDataClient(MarketDataClient):  # noqa: F405
    """Websocket side of Taiwan futures: ticks, best five levels and full quotes.

    A three-letter code names the current month's contract: its topic symbol
    is "current." and the code in upper case. Subscription ids keep the code
    as the caller wrote it, so "txf" and "TXF" are two subscriptions of one topic.
    """

    _WICK5_SUBSCRIPTION_HANDLERS = {
        "qtTickv0": "_on_wick5_trade_future_v0",
        "qtTickv1": "_on_wick5_trade_future_v1",
        "qtBidAskv0": "_on_wick5_orderbook_future_v0",
        "qtBidAskv1": "_on_wick5_orderbook_future_v1",
        "qtAllv0": "_on_wick5_quote_future_v0",
        "qtAllv1": "_on_wick5_quote_future_v1",
    }
    FUTURE_ENDPOINTS = {
        QuoteData.QuoteType.qtTick: "/topic/futures.symbol",
        QuoteData.QuoteType.qtBidAsk: "/topic/best5.symbol",
        QuoteData.QuoteType.qtAll: "/topic/quote.symbol",
    }

    def __init__(self, QuoteCallback: BasicQuote, url: str, auth, api_id: str, use_async_handler: bool = True,
                 max_queue_size: int = DEFAULT_QUEUE_SIZE, auto_reconnect_when_disconnected: bool = True,  # noqa: F405
                 show_api_id_in_log: bool = False):
        _check_market_data_args(url, api_id, max_queue_size)
        super().__init__(name="TWFuture", url=url, auth=auth, api_id=api_id, use_async_handler=use_async_handler,
                         max_queue_size=max_queue_size,
                         auto_reconnect_when_disconnected=auto_reconnect_when_disconnected,
                         show_api_id_in_log=show_api_id_in_log)
        self._BasicQuote = QuoteCallback
        self.set_subscription_handlers(self._WICK5_SUBSCRIPTION_HANDLERS)

    @staticmethod
    def _sub_id(quote_type, symbol, version):
        return quote_type.value + version.value + "." + QuoteData.MarketType.TWFuture.value + "." + symbol

    @staticmethod
    def _subscribed_symbol(symbol):
        code = symbol.upper()
        return "current." + code if len(symbol) == 3 else code

    @validate_websocket_subscription_params
    def _subscribe(self, quote_type: QuoteData.QuoteType, symbol: str, session: int,
                   version: QuoteData.QuoteVersion):
        _check_subscription_args(symbol, "session", session)
        market = QuoteData.MarketType.TWFuture
        if not _symbol_permitted(self, market, symbol):
            return None
        self._log_message(LoggingType.INFO, "Try to subscribe future[" + symbol + "] quoteType["
                          + str(quote_type.value) + "] version[" + str(version.value) + "]")
        subscribed_symbol = self._subscribed_symbol(symbol)
        with self._subscription_lock:
            count = self.get_subscriptions_count()
            sub_id = self._sub_id(quote_type, symbol, version)
            destination = self.FUTURE_ENDPOINTS.get(quote_type)
            if count + 1 > SUBSCRIPTION_TOPIC_MAX_COUNT:
                # Raised under the lock; the script's event callback runs once the lock is released.
                self._BasicQuote._log_and_trigger_event_with_locate(
                    LoggingType.WARNING, QuoteEventCode.SUBSCRIBE_FAIL,
                    QuotationCode.QUOTE_WS_SUBSCRIPTION_LIMIT_EXCEEDED,
                    {"market": self._BasicQuote._market.value, "sub_id": sub_id},
                    current=count, max=SUBSCRIPTION_TOPIC_MAX_COUNT, quote_type=quote_type.value,
                    symbol=symbol, sub_id=sub_id)
                return None
            if destination is not None:
                destination = destination.replace("symbol", subscribed_symbol)
            self._subscribe_websocket(destination, sub_id)
        return None

    @validate_websocket_subscription_params
    def _unsubscribe(self, quote_type: QuoteData.QuoteType, symbol: str, session: int,
                     version: QuoteData.QuoteVersion):
        _check_subscription_args(symbol, "session", session)
        try:
            with self._subscription_lock:
                self._unsubscribe_by_id(self._sub_id(quote_type, symbol, version))
        except QuotationError:
            pass
        return None

    # Message handlers: one kept record per symbol, kind and version.

    def _on_wick5_trade_future_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _on_future_message(self, owner.tick_v0_records, QuoteData.Tick_Future_v0,
                                    sub_quote, sub_exchange, sub_symbol, timestamp)
        self._process_wick5_trade_future_v0(record, sub_exchange, sub_symbol, data)
        FBase.facade_callback(QuoteDataFacade, "Tick_Future_v0", record, owner._on_cb_Tick_v0)

    def _on_wick5_trade_future_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _on_future_message(self, owner.tick_v1_records, QuoteData.Tick_Future_v1,
                                    sub_quote, sub_exchange, sub_symbol, timestamp)
        self._process_wick5_trade_future_v1(record, sub_exchange, sub_symbol, data)
        record._caculate()  # the change against the reference price, as a stock's tick has it
        FBase.facade_callback(QuoteDataFacade, "Tick_Future_v1", record, owner._on_cb_Tick_v1)

    def _on_wick5_orderbook_future_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _on_future_message(self, owner.bidask_v0_records, QuoteData.BidAsk_Future_v0,
                                    sub_quote, sub_exchange, sub_symbol, timestamp)
        self._process_wick5_orderbook_future_v0(record, sub_exchange, sub_symbol, data)
        FBase.facade_callback(QuoteDataFacade, "BidAsk_Future_v0", record, owner._on_cb_BidAsk_v0)

    def _on_wick5_orderbook_future_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _on_future_message(self, owner.bidask_v1_records, QuoteData.BidAsk_Future_v1,
                                    sub_quote, sub_exchange, sub_symbol, timestamp)
        self._process_wick5_orderbook_future_v1(record, sub_exchange, sub_symbol, data)
        record._caculate()  # best levels and totals of each side
        FBase.facade_callback(QuoteDataFacade, "BidAsk_Future_v1", record, owner._on_cb_BidAsk_v1)

    def _on_wick5_quote_future_v0(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _on_future_message(self, owner.all_v0_records, QuoteData.All_Future_v0,
                                    sub_quote, sub_exchange, sub_symbol, timestamp)
        for item in data:
            self._process_wick5_quote_future_v0(record, sub_exchange, sub_symbol, item)
        FBase.facade_callback(QuoteDataFacade, "All_Future_v0", record, owner._on_cb_All_v0)

    def _on_wick5_quote_future_v1(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
        owner = self._BasicQuote
        record = _on_future_message(self, owner.all_v1_records, QuoteData.All_Future_v1,
                                    sub_quote, sub_exchange, sub_symbol, timestamp)
        for item in data:
            self._process_wick5_quote_future_v1(record, sub_exchange, sub_symbol, item)
        record._caculate()
        FBase.facade_callback(QuoteDataFacade, "All_Future_v1", record, owner._on_cb_All_v1)

    # Payload parsers: each fills its record in place; a failure leaves what was already set.

    def _process_wick5_orderbook_future_v0(self, bid_ask_data: QuoteData.BidAsk_Future_v0, sub_exchange,
                                           sub_symbol, data):
        _future_identity(bid_ask_data, sub_exchange, data)
        bid_ask_data.datetime = data.get("time")[:-3]
        _future_depth(bid_ask_data, data)

    def _process_wick5_orderbook_future_v1(self, bid_ask_data: QuoteData.BidAsk_Future_v1, sub_exchange,
                                           sub_symbol, data):
        self._process_wick5_orderbook_future_v0(bid_ask_data, sub_exchange, sub_symbol, data)

    def _process_wick5_trade_future_v0(self, tick_data: QuoteData.Tick_Future_v0, sub_exchange, sub_symbol, data):
        _future_identity(tick_data, sub_exchange, data)
        _future_match(tick_data, data, with_time=True)
        _future_high_low(tick_data, data)

    def _process_wick5_trade_future_v1(self, tick_data: QuoteData.Tick_Future_v1, sub_exchange, sub_symbol, data):
        self._process_wick5_trade_future_v0(tick_data, sub_exchange, sub_symbol, data)
        _future_limits(tick_data, data)

    def _process_wick5_quote_future_v0(self, all_data: QuoteData.All_Future_v0, sub_exchange, sub_symbol, data):
        _future_identity(all_data, sub_exchange, data)
        all_data.datetime = data.get("time")[:-3]
        _future_depth(all_data, data)
        _future_match(all_data, data, with_time=False)
        _future_high_low(all_data, data)

    def _process_wick5_quote_future_v1(self, all_data: QuoteData.All_Future_v1, sub_exchange, sub_symbol, data):
        self._process_wick5_quote_future_v0(all_data, sub_exchange, sub_symbol, data)
        _future_limits(all_data, data)


class TWFutureQuote(BasicQuote):  # noqa: F405
    """Live quotes of Taiwan futures and the futures contract table (loaded at its first use)."""

    __Contracts = dict[str, QuoteData.TWFutureContract]

    def __init__(self, auth, api_id: str, use_ssl_verify: bool = True, use_async_handler: bool = True,
                 max_queue_size: int = DEFAULT_QUEUE_SIZE, auto_reconnect_when_disconnected: bool = True,  # noqa: F405
                 show_api_id_in_log: bool = False, locale: str = "en"):
        _check_quote_args(api_id, max_queue_size, locale, use_ssl_verify)
        super().__init__(api_id=api_id, show_api_id_in_log=show_api_id_in_log, locale=locale)
        self._market = QuoteData.MarketType.TWFuture
        _make_clients(self, TWFutureMarketDataClient, TWFutureStaticDataClient,
                      WICK_URL.TW_FUTURE_WS, WICK_URL.TW_FUTURE_REST,
                      _LAST_TRADE_OHLC, _LAST_SALE_DETAILS, auth, api_id, use_ssl_verify, use_async_handler,
                      max_queue_size, auto_reconnect_when_disconnected, show_api_id_in_log)
        self.__contract_table = _ContractTable(self._static_data_client)
        self.__Contracts = None
        versions = QuoteData.QuoteVersion
        self._BasicQuote__cb_tick_version_map = {
            versions.v0: (QuoteData.Tick_Future_v0, "_on_cb_Tick_v0"),
            versions.v1: (QuoteData.Tick_Future_v1, "_on_cb_Tick_v1")}
        self._BasicQuote__cb_bidask_version_map = {
            versions.v0: (QuoteData.BidAsk_Future_v0, "_on_cb_BidAsk_v0"),
            versions.v1: (QuoteData.BidAsk_Future_v1, "_on_cb_BidAsk_v1")}
        self._BasicQuote__cb_all_version_map = {
            versions.v0: (QuoteData.All_Future_v0, "_on_cb_All_v0"),
            versions.v1: (QuoteData.All_Future_v1, "_on_cb_All_v1")}
        self._BasicQuote__cb_kbar_version_map = {versions.v0: (QuoteData.KBar_Future_v0, "_on_cb_KBar_v0")}

    @property
    def Contracts(self):
        self.__Contracts = self.__contract_table.get()
        return ContractDictProxy("TWFutureContract", self.__Contracts)

    Contracts.__doc__ = _contracts_doc("TWFutureContract", '"TXF"')

    @_subscription_doc("subscribe", "tick", "fut")
    def subscribe_tick(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtTick, symbol, 0, version)

    @_subscription_doc("subscribe", "bidask", "fut")
    def subscribe_bidask(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtBidAsk, symbol, 0, version)

    @_subscription_doc("subscribe", "all", "fut")
    def subscribe_all(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._subscribe(QuoteData.QuoteType.qtAll, symbol, 0, version)

    @_subscription_doc("subscribe", "kbar", "fut")
    def subscribe_kbar(self, symbol: str, minute: int, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "minute", minute)
        self._static_data_client._subscribe_kbar(QuoteData.MarketType.TWFuture, symbol, minute)

    @_subscription_doc("unsubscribe", "tick", "fut")
    def unsubscribe_tick(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtTick, symbol, 0, version)

    @_subscription_doc("unsubscribe", "bidask", "fut")
    def unsubscribe_bidask(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtBidAsk, symbol, 0, version)

    @_subscription_doc("unsubscribe", "all", "fut")
    def unsubscribe_all(self, symbol: str, version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _require_exact("symbol", symbol, str)
        self._marketdata_client._unsubscribe(QuoteData.QuoteType.qtAll, symbol, 0, version)

    @_subscription_doc("unsubscribe", "kbar", "fut")
    def unsubscribe_kbar(self, symbol: str, minute: int,
                         version: QuoteData.QuoteVersion = QuoteData.QuoteVersion.v0):
        _check_subscription_args(symbol, "minute", minute)
        self._static_data_client._unsubscribe_kbar(QuoteData.MarketType.TWFuture, symbol, minute)

    def unsubscribeAll(self):
        """Ends every subscription of this quote object: ticks, bid/ask and full quotes (the
        websocket ones, first), then the k-bars. The connection stays open for new subscriptions
        and the callbacks stay set. Returns None.

        Example::

            quotes.FutQuote.unsubscribeAll()
        """
        self._marketdata_client._unsubscribeAll()
        self._static_data_client._unsubscribeAll()
