"""Base classes of the quote objects and their REST clients, and the subscription permission test.

`BasicQuote` holds what a quote object shares with its clients: the per-symbol
record caches, the script's callback slots `_on_cb_*`, the version maps that
say which slots a market offers, and the events. `StaticDataClient` reads a
market's REST service: contract tables, the day's ticks and k-bars, and the
k-bar subscriptions, which one daemon thread per client polls.

The websocket client `MarketDataClient` lives in its own module of this package
and is exported from here. Events raised while the raising thread holds a
client's subscription lock reach the script once that lock is released.
"""
import threading
import time
import uuid
import weakref

import requests

from .. import _neterror, settings
from .._bearer import bearer_request
from .._faultlog import FaultLog, is_encodable
from .._rest import path_segment
from ..md_logger import LoggingType, write_log
from .marketdata_client import DEFAULT_QUEUE_SIZE, MarketDataClient, run_after_subscription_locks, status_line
from .quote_status import QuotationCode, QuoteEventCode
from .quotedata import QuoteData

__all__ = [
    "BasicQuote", "MarketDataClient", "StaticDataClient", "is_symbol_allowed", "generate_unique_id", "DEFAULT_QUEUE_SIZE",
    "PERMISSION_EXACT_PATHS", "PERMISSION_WILDCARDS", "request_failure", "bearer_request", "time",
]

# Topic paths the account may subscribe to. `fetch_permissions` of the quote
# module empties and refills both in place, possibly on another thread.
PERMISSION_EXACT_PATHS = set()
PERMISSION_WILDCARDS = []  # (prefix, suffix, permission record)

_TOPIC_FAMILIES = {
    QuoteData.MarketType.TWStock: ("/topic/stock0.", "/topic/stock1.", "/topic/quote.",
                                   "/topic/securitiesIndex0."),
    QuoteData.MarketType.USStock: ("/topic/snapshot.", "/topic/rthQuote.", "/topic/quote."),
    QuoteData.MarketType.TWFuture: ("/topic/futures.", "/topic/best5.", "/topic/quote."),
}
_ODD_SUFFIX = ".Odd"


def _candidate_topics(market, symbol):
    code = symbol.upper()
    if market is QuoteData.MarketType.TWStockOdd:
        return [family + code + _ODD_SUFFIX for family in _TOPIC_FAMILIES[QuoteData.MarketType.TWStock][:3]]
    if market is QuoteData.MarketType.TWFuture and len(code) == 3:
        code = "current." + code
    topics = [family + code for family in _TOPIC_FAMILIES.get(market, ())]
    if market is QuoteData.MarketType.TWStock:
        topics += [topic + _ODD_SUFFIX for topic in topics[:3]]
    return topics


def _as_market(market_type):
    if isinstance(market_type, QuoteData.MarketType):
        return market_type
    try:
        return QuoteData.MarketType(market_type)
    except ValueError:
        return None


def is_symbol_allowed(market_type, symbol):
    """Whether the account may subscribe `symbol` in the market `market_type`.

    The rule: the symbol is allowed when at least one topic of the market that
    carries it (its tick, bid/ask, full-quote or index topic, odd lots
    included, with the code in upper case and "current." before a three-letter
    futures code) is one of the permitted exact paths, or fits a wildcard rule:
    it begins with the rule's prefix, ends with its suffix and has at least one
    character in between. Empty permission lists allow nothing, and so does an
    unknown market or a symbol that is not text.

    The lists are copied before they are read: another thread may be refilling them.
    """
    market = _as_market(market_type)
    if market is None or not isinstance(symbol, str) or not symbol.strip():
        return False
    exact = PERMISSION_EXACT_PATHS.copy()
    wildcards = PERMISSION_WILDCARDS.copy()
    for topic in _candidate_topics(market, symbol):
        if topic in exact:
            return True
        for prefix, suffix, _ in wildcards:
            if (len(topic) > len(prefix) + len(suffix) and topic.startswith(prefix)
                    and topic.endswith(suffix)):
                return True
    return False


def request_failure(error):
    """What a failed quote REST request says, on one line: the reply's status, or the address that
    could not be reached and the error at the root (not urllib3's chain of pool and object names)."""
    reply = getattr(error, "response", None)
    if reply is not None and isinstance(error, requests.HTTPError):
        return "%s %s" % (reply.status_code, reply.reason)
    if reply is not None:   # a reply not taken (past TVK_MAX_REPLY_MB, in an encoding not read): its cause
        return str(error)
    cause = _neterror.one_line(error)
    if not isinstance(error, (requests.ConnectionError, requests.Timeout)):
        return cause
    where = _neterror.address(error)
    place = "%s:%s" % where if where else "the service"
    if _neterror.is_certificate_error(error):
        return "the certificate of %s is not trusted (%s)" % (place, cause)
    return "%s not reached (%s)" % (place, cause)


def generate_unique_id():
    """A new unique id as 32 hexadecimal digits."""
    return uuid.uuid4().hex


def _version(value):
    return value if isinstance(value, QuoteData.QuoteVersion) else QuoteData.QuoteVersion(value)


# Per quote type: the version map that names its callback slots, and the call that sets them.
_LISTENERS = {
    QuoteData.QuoteType.qtTick.value: ("tick", "set_on_tick_callback"),
    QuoteData.QuoteType.qtBidAsk.value: ("bidask", "set_on_bidask_callback"),
    QuoteData.QuoteType.qtAll.value: ("all", "set_on_all_callback"),
    QuoteData.QuoteType.qtIndex.value: ("index", "set_on_index_callback"),
    QuoteData.QuoteType.qtKBar.value: ("kbar", "set_on_kbar_callback"),
}
# The name a script reaches each market's quote object by, on `KestoQuoteAPI`.
_SCRIPT_NAMES = {QuoteData.MarketType.TWStock: "Quote", QuoteData.MarketType.TWFuture: "FutQuote",
                 QuoteData.MarketType.USStock: "USQuote"}


class BasicQuote:
    """Base of the quote objects of the three markets.

    The quote objects set the version maps after construction: each maps a
    `QuoteData.QuoteVersion` member to (record class, callback slot name).
    A slot holds the script's function or None; the message handlers read it
    at every message, so a callback set between two messages takes effect at
    the next one.
    """

    _on_cb_Tick_v0 = None
    _on_cb_Tick_v1 = None
    _on_cb_BidAsk_v0 = None
    _on_cb_BidAsk_v1 = None
    _on_cb_All_v0 = None
    _on_cb_All_v1 = None
    _on_cb_Index_v0 = None
    _on_cb_KBar_v0 = None

    def __init__(self, api_id="", show_api_id_in_log=False, locale="en"):
        self._api_id = api_id
        self._show_api_id_in_log = show_api_id_in_log
        self._locale = locale
        self.tick_v0_records = {}
        self.tick_v1_records = {}
        self.bidask_v0_records = {}
        self.bidask_v1_records = {}
        self.all_v0_records = {}
        self.all_v1_records = {}
        self.__cb_tick_version_map = {}
        self.__cb_bidask_version_map = {}
        self.__cb_all_version_map = {}
        self.__cb_index_version_map = {}
        self.__cb_kbar_version_map = {}
        self._on_event = None
        # Subscription key ("qtTickv1") -> (callback slot, version, call that sets it), or None.
        self._listener_slots = {}

    # The script's callbacks

    # A record handed to a tick, bid/ask or full-quote callback is the symbol's one record of that kind
    # and version, updated in place by each message and delivered again: what the texts below say.

    def set_on_tick_callback(self, callback, version=QuoteData.QuoteVersion.v0):
        """Calls `callback(tick)` on the quote object's delivery thread for every trade of a subscription.

        `tick` is a read-only view of the symbol's record of `version`: the same record for every
        message of that symbol, updated in place. A tick kept past the callback shows the values of
        later trades, so keep `tick.to_dict()` (a plain dict) instead. Fields (docs/sdk.md lists each
        market's): exchange, symbol, datetime ("YYYYMMDDHHMMSS" and the fraction of the second),
        delay_time, open, high, low, close (the trade's price), volume (the trade's),
        total_volume (the day's); Taiwan stocks also odd_lot, suspend and simtrade; version v1
        adds the reference and limit prices and the change.

        Args:
            callback: a callable taking one argument, or None to remove the callback.
            version: `QuoteData.QuoteVersion.v0` (default) or `.v1`: the callback hears the
                subscriptions made in that version only. Callbacks are kept per version; records
                of a subscription whose version has no callback are reported once, in a WARNING
                line naming the symbol, the version and this call.

        Raises TypeError for a callback that cannot be called, ValueError for a version the market
        does not offer.

        Example::

            ticks = queue.Queue()
            quotes.Quote.set_on_tick_callback(lambda tick: ticks.put(tick.to_dict()))
        """
        self._set_slot(self.__cb_tick_version_map, "tick", callback, version)

    def set_on_bidask_callback(self, callback, version=QuoteData.QuoteVersion.v0):
        """Calls `callback(bidask)` for every order-book update of a subscription.

        `bidask` is the symbol's one record of `version`, updated in place by each message (keep
        `bidask.to_dict()`, not the record). Taiwan records carry the five levels: bid_prices,
        bid_volumes, ask_prices, ask_volumes (best first); v1 adds best_bid_price, best_bid_volume,
        best_ask_price, best_ask_volume, bid_total_volume and ask_total_volume. US records carry the
        best level only. None removes the callback; errors as `set_on_tick_callback`.
        """
        self._set_slot(self.__cb_bidask_version_map, "bid/ask", callback, version)

    def set_on_all_callback(self, callback, version=QuoteData.QuoteVersion.v0):
        """Calls `callback(quote)` for every full-quote message (the trade and the order book together).

        `quote` is the symbol's one record of `version`, updated in place (keep `quote.to_dict()`),
        with the fields of a tick and of a bid/ask record. None removes the callback; errors as
        `set_on_tick_callback`.
        """
        self._set_slot(self.__cb_all_version_map, "full-quote", callback, version)

    def set_on_index_callback(self, callback, version=QuoteData.QuoteVersion.v0):
        """Calls `callback(index)` for every value of a subscribed index (Taiwan stocks only).

        Each message gives a new record, which may be kept: exchange, symbol, datetime,
        delay_time, index_value, total_qty, total_count, total_amount. None removes the callback.
        """
        self._set_slot(self.__cb_index_version_map, "index", callback, version)

    def set_on_kbar_callback(self, callback, version=QuoteData.QuoteVersion.v0):
        """Calls `callback(kbar)` for every new or changed bar of a `subscribe_kbar` subscription.

        Each bar is a new record, which may be kept: exchange, timeframe (minutes), symbol, open,
        high, low, close, volume, datetime ("YYYYMMDD" and the bar's end "HHMM"), and avg_price and
        total_amount (Taiwan) or average (US, futures). None removes the callback.
        """
        self._set_slot(self.__cb_kbar_version_map, "k-bar", callback, version)

    def set_on_event_callback(self, callback):
        """Calls `callback(event_code, info)` for connection and subscription events.

        `event_code` is a `QuoteEventCode`: CONNECTED, DISCONNECTED, RECONNECTING, RECONNECTED,
        ERROR, SUBSCRIBED (a subscription's first message), SUBSCRIBE_FAIL (the service refused
        the subscription, or the topic limit was reached; a quiet symbol is no failure, and a
        symbol outside the permission list gets a WARNING log line only). `info` is a dict with "status_code" (a `QuotationCode`), "message" and
        where it happened ("market", and for subscriptions "symbol" and "sub_id"). None removes
        the callback; TypeError for one that cannot be called.

        Example::

            quotes.Quote.set_on_event_callback(lambda code, info: print(code.name, info["message"]))
        """
        if callback is not None and not callable(callback):
            raise TypeError("callback must be callable or None")
        self._on_event = callback

    def _set_slot(self, version_map, kind, callback, version):
        if callback is not None and not callable(callback):
            raise TypeError("callback must be callable or None")
        entry = version_map.get(_version(version))
        if entry is None:
            raise ValueError("%s callbacks of version %s are not offered for this market"
                             % (kind, _version(version).value))
        slot = entry[1]
        if callback is None:
            self.__dict__.pop(slot, None)
        else:
            setattr(self, slot, callback)
        changed = getattr(getattr(self, "_marketdata_client", None), "_callbacks_changed", None)
        if changed is not None:
            changed()

    def _unheard(self, key, symbol):
        """Whether records of the subscription key `key` ("qtTickv1", "qtKBar") reach no callback
        because none is set for their version; says so in one WARNING line when they do not.

        Callbacks are kept per record version: a v1 subscription's records go to the callback set
        for v1 only. The caller asks once per subscription until the answer is True.
        """
        listener = self._listener_slots.get(key, False)
        if listener is False:
            listener = self._listener_slots[key] = self._listener_of(key)
        if listener is None or getattr(self, listener[0], None) is not None:
            return False
        slot, version, setter = listener
        owner = _SCRIPT_NAMES.get(getattr(self, "_market", None), type(self).__name__)
        self._log_message(LoggingType.WARNING, status_line(
            QuotationCode.QUOTE_WS_NO_CALLBACK,
            "records of %s (%s) arrive and no callback of version %s listens to them: %s.%s(callback, "
            "QuoteData.QuoteVersion.%s) does (callbacks are kept per version)"
            % (symbol, key, version.value, owner, setter, version.value)))
        return True

    def _listener_of(self, key):
        for quote_type, (kind, setter) in _LISTENERS.items():
            if key.startswith(quote_type):
                version_text = key[len(quote_type):] or QuoteData.QuoteVersion.v0.value
                try:
                    version = QuoteData.QuoteVersion(version_text)
                except ValueError:
                    return None
                entry = getattr(self, "_BasicQuote__cb_%s_version_map" % kind, {}).get(version)
                return None if entry is None else (entry[1], version, setter)
        return None

    # Events and log lines

    def _log_message(self, level, text, handled=False):
        if self._show_api_id_in_log == True:  # noqa: E712  (1 and 1.0 count, 2 does not)
            text = "[" + str(self._api_id) + "] " + text
        write_log(level, text, handled)

    def _deliver_event(self, event_code, info):
        callback = self._on_event
        if callback is not None:
            run_after_subscription_locks(callback, event_code, info)

    def _trigger_subscribed_event_cb(self, sub_quote, sub_exchange, sub_symbol):
        """Reports the first message of a subscription as its confirmation.

        The dispatcher hands over the parts of the subscription id: its quote key ("qtTickv0"),
        its market ("TWStock", "TWStockOdd") and its symbol. The event's info names the
        subscription as every other subscription event does: "market", "symbol" and "sub_id".
        """
        code = QuotationCode.QUOTE_WS_SUBSCRIBED
        self._log_message(LoggingType.INFO, "Subscribed quote[%s] exchange[%s] symbol[%s]"
                          % (sub_quote, sub_exchange, sub_symbol))
        self._deliver_event(QuoteEventCode.SUBSCRIBED, {
            "status_code": code, "message": code.message(self._locale), "market": sub_exchange,
            "symbol": sub_symbol, "sub_id": "%s.%s.%s" % (sub_quote, sub_exchange, sub_symbol)})

    def _log_and_trigger_event_with_locate(self, level, event_code, quotation_code, locate, **detail):
        """Logs a status line in the object's locale and raises `event_code` to the script.

        `locate` says where it happened (market, subscription id); the event's
        info holds it, the detail keywords, the status code and its message.
        """
        message = quotation_code.message(self._locale)
        where = ", ".join("%s=%s" % item for item in list(locate.items()) + list(detail.items()))
        # With an event callback the script hears of it there: the line goes to the log only.
        self._log_message(level, status_line(quotation_code, message + (" (" + where + ")" if where else "")),
                          self._on_event is not None)
        info = {"status_code": quotation_code, "message": message}
        info.update(locate)
        info.update(detail)
        self._deliver_event(event_code, info)

    # Life cycle

    def _clients(self):
        return [client for client in (getattr(self, "_marketdata_client", None),
                                      getattr(self, "_static_data_client", None)) if client is not None]

    def stop(self):
        """Stops the websocket client, then the k-bar polling."""
        for client in self._clients():
            client.stop()

    def get_subscriptions(self):
        """Subscription ids: the websocket ones, then the k-bar ones."""
        subscriptions = []
        for client in self._clients():
            subscriptions.extend(client.get_subscriptions())
        return subscriptions


class _KBarPoller:
    """The daemon thread that polls one client's k-bar subscriptions.

    It holds its client weakly: a client nobody else holds is collected, and
    the thread then ends at its next wake-up (the collection wakes it).
    """

    def __init__(self, client, name):
        self.wake = threading.Event()
        self.stopped = False
        self._client = weakref.ref(client, lambda _: self.stop_soon())
        self.thread = threading.Thread(target=self._run, name=name, daemon=True)

    def stop_soon(self):
        self.stopped = True
        self.wake.set()

    def _run(self):
        try:
            while not self.stopped:
                self.wake.clear()
                client = self._client()
                if client is None or not client._poll_kbars(self):
                    return
                interval = client._interval
                del client
                self.wake.wait(interval)
        finally:
            # However the thread ends, the client forgets it, so the next k-bar subscription starts another.
            client = self._client()
            if client is not None:
                client._poller_ended(self)


class StaticDataClient:
    """REST side of a market: tables, the day's lists, and k-bar subscriptions by polling.

    Requests carry the session's bearer token (read at every request), the
    settings' time-out and certificate checks: `use_ssl_verify` True checks
    against `settings.tls_verify()`, False turns checks off (with one warning
    per process), a path checks against that CA; another value is refused.
    A failed request gives None and one WARNING line; a request the service refused with 401 is
    sent once more with a fresh token from the session (`bearer_request`).
    """

    def __init__(self, market_type, auth, base_url, kbar_topic, tick_topic, interval=5, use_ssl_verify=True):
        settings.checked_verify_argument(use_ssl_verify)
        if isinstance(interval, bool) or not isinstance(interval, (int, float)):
            raise TypeError("interval must be a number of seconds, got %s" % type(interval).__name__)
        if not 0 < interval <= threading.TIMEOUT_MAX:
            raise ValueError("interval must be more than 0 seconds, got %r" % (interval,))
        self._market_type = market_type
        self._auth = auth
        self._base_url = base_url
        self._kbar_topic = kbar_topic
        self._tick_topic = tick_topic
        self._interval = interval
        self._use_ssl_verify = use_ssl_verify
        self._kbar_minute_list = []
        self._kbar_handlers = {}
        self._kbar_lock = threading.Lock()
        # (symbol, minute) -> {(date, hhmm): the bar as last delivered}
        self._kbar_subscriptions = {}
        self._poller = None
        self._faults = FaultLog()
        # K-bar subscriptions (symbol, minute) whose bars were found to reach no callback.
        self._unheard_told = set()

    def _set_kbar_minute_list(self, minutes):
        self._kbar_minute_list = list(minutes)

    def _set_kbar_handlers(self, handlers):
        self._kbar_handlers = dict(handlers)

    def _log_message(self, level, text):
        write_log(level, text)

    def _log_fault(self, kind, level, text):
        """Logs a fault of `kind` unless one of that kind was logged lately (see `FaultLog`)."""
        line = self._faults.line(kind, text)
        if line is not None:
            self._log_message(level, line)

    def _market_text(self):
        return getattr(self._market_type, "value", self._market_type)

    # REST requests

    def _verify(self):
        return settings.request_verify(self._use_ssl_verify)

    def _get_json(self, what, url, params=None):
        """The decoded JSON reply of a GET, or None after one WARNING line (a 401 is answered as
        `bearer_request` says)."""
        try:
            response = bearer_request(self._auth, "GET", url, params=params, verify=self._verify(),
                                      timeout=settings.network_timeout())
            response.raise_for_status()
        except requests.RequestException as error:
            detail = request_failure(error)
        else:
            try:
                return response.json()
            except Exception as error:  # a ValueError, or RecursionError for a deeply nested body
                detail = "invalid JSON: %s: %s" % (type(error).__name__, str(error)[:200])
        self._log_message(LoggingType.WARNING, status_line(
            QuotationCode.QUOTE_STATICDATA_REQUEST_FAILED, "%s request failed: %s" % (what, detail)))
        return None

    def _get_typed(self, what, url, kind, params=None):
        reply = self._get_json(what, url, params)
        if reply is None or isinstance(reply, kind):
            return reply
        self._log_message(LoggingType.WARNING, status_line(
            QuotationCode.QUOTE_STATICDATA_FETCH_PARSE_EXCEPTION,
            "%s reply is a %s, expected a %s" % (what, type(reply).__name__, kind.__name__)))
        return None

    def _get_table_list(self, table_id, url):
        """The table's {"Title", "Data"} reply as a dict, or None."""
        return self._get_typed("table " + str(table_id), url, dict)

    def get_day_tick_list(self, symbol):
        """The day's ticks of `symbol` as the service lists them, or None when the request fails."""
        url = self._base_url + self._tick_topic + path_segment(symbol)
        return self._get_typed("day ticks of " + str(symbol), url, list)

    def get_day_kbar_list(self, symbol, minute):
        """The day's k-bars of `symbol` in `minute`-minute bars (empty when none), or None."""
        if not self._minute_supported(minute):
            return None
        url = self._base_url + self._kbar_topic + path_segment(symbol)
        return self._get_typed("day k-bars of " + str(symbol), url, list, {"minute": minute})

    # K-bar subscriptions

    def _minute_supported(self, minute):
        if type(minute) is int and minute in self._kbar_minute_list:
            return True
        self._log_message(LoggingType.WARNING, status_line(
            QuotationCode.QUOTE_STATICDATA_KBAR_MINUTE_NOT_SUPPORTED,
            "k-bar minute %r is not offered for %s; offered: %s"
            % (minute, self._market_text(), self._kbar_minute_list)))
        return False

    @staticmethod
    def _kbar_id(market_type, symbol, minute):
        return "qtKBar.%s.%s.%d" % (getattr(market_type, "value", market_type), symbol, minute)

    def _subscribe_kbar(self, market_type, symbol, minute):
        """Subscribes the k-bars of `symbol`: polled at once, then every `interval` seconds."""
        if not isinstance(symbol, str):
            raise TypeError("symbol must be text, got %s" % type(symbol).__name__)
        if not symbol.strip():
            raise ValueError("symbol cannot be empty or whitespace")
        if not is_encodable(symbol):
            raise ValueError("symbol must be valid text (it holds a lone surrogate)")
        path_segment(symbol)
        if not self._minute_supported(minute):
            return None
        with self._kbar_lock:
            if (symbol, minute) in self._kbar_subscriptions:
                return None
            self._kbar_subscriptions[(symbol, minute)] = {}
            if self._poller is None:
                self._poller = _KBarPoller(self, "kbar-" + str(self._market_text()))
                self._poller.thread.start()
            self._poller.wake.set()
        self._log_message(LoggingType.INFO, "Subscribed k-bar %s" % self._kbar_id(market_type, symbol, minute))
        return None

    def _unsubscribe_kbar(self, market_type, symbol, minute):
        with self._kbar_lock:
            held = self._kbar_subscriptions.pop((symbol, minute), None) is not None
        if not held:
            self._log_message(LoggingType.INFO, "k-bar %s was not subscribed"
                              % self._kbar_id(market_type, symbol, minute))
        return None

    def _unsubscribeAll(self):
        with self._kbar_lock:
            self._kbar_subscriptions.clear()

    def get_subscriptions(self):
        with self._kbar_lock:
            return [self._kbar_id(self._market_type, symbol, minute)
                    for symbol, minute in self._kbar_subscriptions]

    def stop(self):
        """Ends the k-bar subscriptions and the polling thread; no k-bar is delivered afterwards."""
        with self._kbar_lock:
            self._kbar_subscriptions.clear()
            poller, self._poller = self._poller, None
        if poller is not None:
            poller.stop_soon()
            if poller.thread is not threading.current_thread():
                poller.thread.join(settings.network_timeout() + 5)

    def _poller_ended(self, poller):
        with self._kbar_lock:
            if self._poller is poller:
                self._poller = None

    def _poll_kbars(self, poller):
        """One round over the subscriptions; False when the poller should end."""
        with self._kbar_lock:
            if poller is not self._poller:
                return False
            if not self._kbar_subscriptions:
                self._poller = None
                return False
            wanted = list(self._kbar_subscriptions)
        for symbol, minute in wanted:
            if poller.stopped:
                return False
            try:
                bars = self.get_day_kbar_list(symbol, minute)
                if bars:
                    self._deliver_kbars(poller, symbol, minute, bars)
            except Exception as error:  # one symbol's bad reply neither ends the polling nor skips the others
                self._log_fault(("k-bar poll", type(error).__name__), LoggingType.ERROR, status_line(
                    QuotationCode.QUOTE_STATICDATA_FETCH_PARSE_EXCEPTION, "k-bar polling of %s: %s: %s"
                    % (self._kbar_id(self._market_type, symbol, minute), type(error).__name__,
                       str(error)[:200])))
        return True

    def _deliver_kbars(self, poller, symbol, minute, bars):
        """Hands each bar that is new or changed since the last round to the k-bar handler."""
        with self._kbar_lock:
            seen = self._kbar_subscriptions.get((symbol, minute))
        if seen is None:
            return
        for bar in bars:
            if not isinstance(bar, dict):
                continue
            key = (bar.get("date"), bar.get("hhmm"))
            if seen.get(key) == bar:
                continue
            if poller.stopped or self._kbar_subscriptions.get((symbol, minute)) is not seen:
                return
            seen[key] = bar
            self._run_kbar_handler(symbol, minute, bar)

    def _run_kbar_handler(self, symbol, minute, bar):
        key = QuoteData.QuoteType.qtKBar.value
        name = self._kbar_handlers.get(key)
        try:
            getattr(self, name)(symbol, minute, bar)
            unheard = getattr(getattr(self, "_BasicQuote", None), "_unheard", None)
            if unheard is not None and (symbol, minute) not in self._unheard_told and unheard(key, symbol):
                self._unheard_told.add((symbol, minute))
        except Exception as error:  # a script's callback or a bad bar must not end the polling
            self._log_message(LoggingType.ERROR, status_line(
                QuotationCode.QUOTE_STATICDATA_KBAR_HANDLER_ERROR,
                "k-bar %s: %s: %s" % (self._kbar_id(self._market_type, symbol, minute),
                                      type(error).__name__, error)))
