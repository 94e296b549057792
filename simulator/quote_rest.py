"""The quote services' REST side, one mount per market: "/quote/tw", "/quote/us", "/quote/fut".

Each mount answers its market's contract table under "/api/data/{id}" (bearer
token checked, as the data services do). The Taiwan stock mount also serves
the day's trading of a stock, its day path (`intraday`) on the market's last
trading day, the same trades the websocket feed and the vendor feed replay:
- GET "/api/v2/stock/matchDetails/{symbol}": a JSON array of the day's ticks,
  each the text "price,volume,totalVolume,open,YYYYMMDDHHMMSSffffff";
- GET "/api/stock/mk/{symbol}?minute=N": a JSON array of N-minute bars
  {"date", "hhmm", "open", "high", "low", "close", "volume", "avgPrice",
  "daySum"}, "hhmm" the minute the bar ends, "avgPrice" and "daySum" the
  day's volume-weighted price and traded amount up to the bar's end.
It also answers the account's websocket permissions:
- POST "/api/permission/list?appId=...&type=...": a JSON array of records
  {"path", "market", "type"}; for the type "Websocket" one wildcard path per
  topic family of the three markets ("/topic/stock0.{symbol}", ...), for any
  other type none. `QuoteRest.set_permissions(value)` replaces the reply with
  any JSON value (a given list, an object, records without "path"); statuses,
  bodies and delays come from the server's scenarios.
The US stock mount serves a US stock's day the same way, over its regular
session: GET "/api/stock/lastSaleDetails/{symbol}" (the day's ticks) and
GET "/api/stock/lastTradeOhlc/F/{symbol}?minute=N" (N-minute bars). The futures
mount answers the same two paths for a futures contract code, or a product
code ("TXF") for its nearest month, over the day session, prices in whole points.
A settable clock (`QuoteRest.set_clock("HH:MM[:SS]")`) decides what exists:
only ticks up to the clock's time, and the bar in progress built from them.
Without it, while the quote feed streams (`follow`), an instrument's day goes as
far as the stream has got (`QuoteStream.clock_of`), so the day's ticks and the
k-bars polled from them keep in step with the streamed trades; otherwise the
whole session exists.
"""
import datetime
import threading
from functools import lru_cache

from . import intraday
from .contract_tables import TW_FUTURE_TABLE, TW_STOCK_TABLE, US_STOCK_TABLE, ContractTables
from .data_service import DataService, Route, json_response, query_value

TW_MOUNT = "/quote/tw"
US_MOUNT = "/quote/us"
FUT_MOUNT = "/quote/fut"
WS_PATHS = {"tw_stock_ws": "/ws/tw", "us_stock_ws": "/ws/us", "tw_future_ws": "/ws/fut"}
REST_MOUNTS = {"tw_stock_rest": TW_MOUNT, "us_stock_rest": US_MOUNT, "tw_future_rest": FUT_MOUNT}

PERMISSION_TYPE = "Websocket"
# Websocket topic families per market, "{symbol}" standing for the code.
WS_TOPIC_FAMILIES = {
    "TWStock": ("/topic/stock0.{symbol}", "/topic/stock1.{symbol}", "/topic/quote.{symbol}",
                "/topic/securitiesIndex0.{symbol}", "/topic/stock0.{symbol}.Odd", "/topic/stock1.{symbol}.Odd",
                "/topic/quote.{symbol}.Odd"),
    "USStock": ("/topic/snapshot.{symbol}", "/topic/rthQuote.{symbol}", "/topic/quote.{symbol}"),
    "TWFuture": ("/topic/futures.{symbol}", "/topic/best5.{symbol}", "/topic/quote.{symbol}"),
}

TW_SESSION, US_SESSION, FUT_SESSION = intraday.TW_SESSION, intraday.US_SESSION, intraday.FUT_SESSION


def parse_clock(text):
    """A time of day from "HH:MM" or "HH:MM:SS"; None stays None (the whole session)."""
    if text is None or isinstance(text, datetime.time):
        return text
    parts = [int(part) for part in str(text).split(":")]
    return datetime.time(*parts)


class DaySession:
    """One instrument's trading day over REST: the trades of its day path (`intraday`)."""

    def __init__(self, path):
        self.day = path.day
        self.ticks = [(trade.moment, trade.price, trade.volume, trade.total) for trade in path.trades]

    def ticks_until(self, clock):
        if clock is None:
            return self.ticks
        return [tick for tick in self.ticks if tick[0].time() <= clock]

    @staticmethod
    def tick_text(tick, open_price):
        moment, price, volume, total = tick
        return "%s,%d,%d,%s,%s" % (_price(price), volume, total, _price(open_price),
                                   moment.strftime("%Y%m%d%H%M%S%f"))

    def tick_rows(self, clock=None):
        ticks = self.ticks_until(clock)
        return [self.tick_text(tick, ticks[0][1]) for tick in ticks]

    def bars(self, minutes, clock=None):
        """Bars of `minutes` minutes, each labelled with the minute it ends."""
        bars, amount, volume_sum = [], 0.0, 0
        for moment, price, volume, _ in self.ticks_until(clock):
            label = _bar_end(moment, minutes)
            amount += price * volume
            volume_sum += volume
            if not bars or bars[-1]["hhmm"] != label:
                bars.append({"date": self.day, "hhmm": label, "open": price, "high": price, "low": price,
                             "close": price, "volume": 0})
            bar = bars[-1]
            bar["high"], bar["low"] = max(bar["high"], price), min(bar["low"], price)
            bar["close"] = price
            bar["volume"] += volume
            bar["avgPrice"] = round(amount / volume_sum, 2)
            bar["daySum"] = round(amount, 2)
        return bars


def _price(value):
    return ("%.2f" % value).rstrip("0").rstrip(".")


def _bar_end(moment, minutes):
    since_midnight = moment.hour * 60 + moment.minute
    end = (since_midnight // minutes + 1) * minutes
    return "%02d%02d" % divmod(end, 60)


class QuoteRest:
    """The three quote REST services and the clock of the day they serve."""

    def __init__(self, market):
        self.market = market
        self.contracts = ContractTables(market)
        self.codes = {stock.code for stock in market.tw_stocks}
        self.us_codes = {stock.code for stock in market.us_stocks}
        self._lock = threading.Lock()
        self.clock = None
        self.permissions = None
        # The feed's quote source, whose stream the day follows while the feed streams (`follow`).
        self.stream = None
        self.tw = DataService(TW_MOUNT, self._table_routes(TW_STOCK_TABLE) + [
            Route("GET", "/api/v2/stock/matchDetails/{}", self.match_details),
            Route("GET", "/api/stock/mk/{}", self.minute_bars),
            Route("POST", "/api/permission/list", self.permission_list),
        ])
        self.us = DataService(US_MOUNT, self._table_routes(US_STOCK_TABLE) + [
            Route("GET", "/api/stock/lastSaleDetails/{}", self.us_sale_details),
            Route("GET", "/api/stock/lastTradeOhlc/F/{}", self.us_minute_bars),
        ])
        self.fut = DataService(FUT_MOUNT, self._table_routes(TW_FUTURE_TABLE) + [
            Route("GET", "/api/stock/lastSaleDetails/{}", self.fut_sale_details),
            Route("GET", "/api/stock/lastTradeOhlc/F/{}", self.fut_minute_bars),
        ])

    @property
    def services(self):
        return (self.tw, self.us, self.fut)

    def register(self, http):
        for service in self.services:
            service.register(http)

    def reset(self):
        self.set_clock(None)
        self.set_permissions(None)
        self.contracts.reset()
        for service in self.services:
            service.reset()

    def set_clock(self, text):
        """Only what traded up to this time of day ("HH:MM[:SS]") exists; None: the whole session
        (or, while the feed streams, as far as the stream has got)."""
        with self._lock:
            self.clock = parse_clock(text)

    def follow(self, stream):
        """Follows the quote feed's source `stream` (a `QuoteStream`) while the feed streams."""
        self.stream = stream

    def _clock_of(self, market, code):
        """The time of day an instrument's day goes up to: the set clock, else the stream's, else None."""
        if self.clock is not None or self.stream is None:
            return self.clock
        return self.stream.clock_of(market, code)

    # Websocket permissions

    def set_permissions(self, value):
        """The permission reply for every type from now on (any JSON value); None: the default lists."""
        with self._lock:
            self.permissions = value

    def permission_list(self, request):
        with self._lock:
            given = self.permissions
        if given is not None:
            return given
        if query_value(request, "type") != PERMISSION_TYPE:
            return []
        return [{"path": path, "market": market, "type": PERMISSION_TYPE}
                for market, paths in WS_TOPIC_FAMILIES.items() for path in paths]

    # Contract tables

    def _table_routes(self, table_id):
        return [Route("GET", "/api/data/(%s)" % table_id, lambda request, found: self.contracts.table(found))]

    def contract_route(self, table_id):
        """The route that answers `table_id` with its contract table, for other services too."""
        return self._table_routes(table_id)[0]

    # The day's trading of a Taiwan stock

    def day_session(self, code, session=None):
        """The day of a Taiwan or US stock (`session` is its market's; kept for callers)."""
        return DaySession(intraday.stock_path(self.market, code))

    def match_details(self, request, symbol):
        if symbol not in self.codes:
            return []
        return self.day_session(symbol).tick_rows(self._clock_of("tw", symbol))

    def minute_bars(self, request, symbol, codes=None, session=TW_SESSION, market="tw"):
        known = symbol in (self.codes if codes is None else codes)
        return self._bars_reply(request, self.day_session(symbol, session) if known else None,
                                self._clock_of(market, symbol))

    def _bars_reply(self, request, day, clock):
        """The bars of `day` (a DaySession, None for an unknown symbol) in the query's minutes, up to `clock`."""
        text = query_value(request, "minute") or "1"
        if not text.isdigit() or int(text) < 1:
            return json_response(400, {"message": "minute must be a whole number of minutes"})
        return [] if day is None else day.bars(int(text), clock)

    # The day's trading of a US stock

    def us_sale_details(self, request, symbol):
        if symbol not in self.us_codes:
            return []
        return self.day_session(symbol, US_SESSION).tick_rows(self._clock_of("us", symbol))

    def us_minute_bars(self, request, symbol):
        return self.minute_bars(request, symbol, self.us_codes, US_SESSION, "us")

    # The day's trading of a futures contract

    @lru_cache(maxsize=16)
    def future_session(self, code):
        """The day session of a contract code; a product code stands for its nearest month; None if unknown."""
        contract = self.contracts.future_contract(code)
        if contract is None:
            return None
        product, full_code = contract
        settlement = self.contracts.settlement_of(full_code)
        return DaySession(intraday.future_path(self.market, product[0], settlement, full_code))

    def _future_clock(self, symbol):
        contract = self.contracts.future_contract(symbol)
        return self._clock_of("fut", contract[1]) if contract is not None else self.clock

    def fut_sale_details(self, request, symbol):
        day = self.future_session(symbol)
        return [] if day is None else day.tick_rows(self._future_clock(symbol))

    def fut_minute_bars(self, request, symbol):
        return self._bars_reply(request, self.future_session(symbol), self._future_clock(symbol))
