"""Synthetic live quotes of the three markets in the websocket feed's payload forms.

`QuoteStream.payload(market, destination)` gives the next message for one
destination of "/ws/tw" ("tw"), "/ws/us" ("us") or "/ws/fut" ("fut"), or None
when the destination is no topic of that market or names no instrument of it.
Every instrument walks its own seeded random path from its last close, within
the contract table's limit prices, so the same requests give the same messages
from run to run. Times are "YYYYMMDDHHMMSSffffff" on the contract table's day.

While the feed streams (`follow_stream(True)`), `clock_of(market, code)` says how far the
day has got for an instrument, so the quote REST services show the same moment: the last
trade the stream sent of it, or, for one it has not sent, the market's stream clock, which
starts at the session's open and moves one step of a full day's trades (a `TRADES_A_DAY`th
of the session) a round. An instrument first streamed after the open joins its day at the
market's stream clock (its trades until then booked, not sent), so its clock never goes back.

Taiwan stocks (codes of the contract table, the indices of STREAMED_INDICES):
  "/topic/stock0.SYM"   trade: {"exchange", "symbol", "match": "close,volume,totalVolume,open,time",
                        "dayHighLow": "high,low", "bullBearRefPx": "up,down,ref", "raiseFallRemarks",
                        "statusRemarks"}
  "/topic/stock1.SYM"   order book: {"exchange", "symbol", "time", "tradingSession", "depthBuy",
                        "depthSell", "raiseFallRemarks", "statusRemarks"}; a depth text holds five
                        "price,volume" levels, best first ("0,0" for a level beyond the limit price)
  "/topic/quote.SYM"    full quote: a JSON array, the order-book element, then the trade element
  the same three with ".Odd" after the code: the odd-lot board ("symbol" "SYM.Odd", volumes in shares)
  "/topic/securitiesIndex0.IX"   index: {"index", "data": "value,totalQty,totalCount,totalAmount,time"}
  "raiseFallRemarks" carries the change code in bits 7 and 6 (2 at the limit-up price, 1 at the
  limit-down price, 0 otherwise); no stock is suspended and none in a trial match.
US stocks (codes of the US contract table):
  "/topic/snapshot.SYM" {"symbol", "open", "high", "low", "close", "size", "volume", "timestamp",
                        "netChange", "percentChange"}
  "/topic/rthQuote.SYM" {"symbol", "bidPrice", "bidSize", "askPrice", "askSize", "timestamp"}
  "/topic/quote.SYM"    a JSON array of the two as partial mappings: the quote's keys, then the trade's
Taiwan futures (the contract codes of the futures table; "current.XXX" for a product's nearest month):
  "/topic/futures.SYM"  {"exchange", "symbol", "match", "dayHighLow", "bullBearRefPx"}
  "/topic/best5.SYM"    {"exchange", "symbol", "time", "depthBuy", "depthSell"}
  "/topic/quote.SYM"    a JSON array of one mapping of all those keys
"""
import datetime
import re

from . import intraday
from . import market_rows as rows
from .contract_tables import BOARD_CODES
from .market import tw_tick_size as _tick_size

# Exchange names the feed writes, by the contract table's exchange code.
EXCHANGE_NAMES = {"TSE": "TWSE", "OTC": "TPEx"}
FUTURES_EXCHANGE = "TAIFEX"
# Market indices of the Taiwan feed: the TAIEX and the OTC index of the market, from their last close.
STREAMED_INDICES = intraday.INDEX_CODES
LEVELS = 5
TIME_FORMAT = "%Y%m%d%H%M%S%f"
SESSIONS = {"tw": intraday.TW_SESSION, "us": intraday.US_SESSION, "fut": intraday.FUT_SESSION}

_TW_TOPIC = re.compile(r"/topic/(stock0|stock1|quote)\.([^.]+)(\.Odd)?")
_TW_INDEX_TOPIC = re.compile(r"/topic/securitiesIndex0\.(.+)")
_US_TOPIC = re.compile(r"/topic/(snapshot|rthQuote|quote)\.(.+)")
_FUT_TOPIC = re.compile(r"/topic/(futures|best5|quote)\.(current\.)?(.+)")


def tw_tick_size(price, etf=False):
    """The Taiwan price step at `price` (stocks, or ETFs with `etf`)."""
    return float(_tick_size(price, etf))


def _number(value, decimals=2):
    """`value` as the feed writes a price in packed text: no trailing zeros."""
    text = "%.*f" % (decimals, value)
    return text.rstrip("0").rstrip(".") if "." in text else text


class _Walk:
    """One instrument's day as the feed has shown it so far: the trades of its day path one by one
    (after the last, the closing trade again), and order books on a clock that runs between them."""

    def __init__(self, path, generator, lot=None):
        self.path = path
        self.random = generator
        self.reference, self.down, self.up = path.reference, path.down, path.up
        self.step, self.decimals = path.step, path.decimals
        self.lot = lot  # (low, high) trade sizes of a board of its own (odd lots); None: the path's sizes
        self.price = path.reference
        self.open = self.high = self.low = None
        self.volume = self.total = self.count = 0
        self.amount = 0.0
        self.moment = path.start
        self._next = 0

    def catch_up(self, clock):
        """Books every trade of the day up to the time of day `clock`: the next one sent is the first after it."""
        trades = self.path.trades
        while self._next < len(trades) and trades[self._next].moment.time() <= clock:
            self.trade()

    def trade(self):
        """Books the day's next trade (or the closing trade again once the day is over)."""
        if self._next >= len(self.path.trades):
            return
        trade = self.path.trades[self._next]
        self._next += 1
        self.moment, self.price = trade.moment, trade.price
        self.volume = trade.volume if self.lot is None else int(self.random.integers(*self.lot))
        if self.open is None:
            self.open = self.high = self.low = self.price
        self.high, self.low = max(self.high, self.price), min(self.low, self.price)
        self.total += self.volume
        self.count += 1
        self.amount += self.price * self.volume

    def _advance_clock(self):
        """A book's moment: a little later, and before the next trade."""
        step = datetime.timedelta(microseconds=int(self.random.integers(1_000, 200_000)))
        if self._next < len(self.path.trades):
            step = min(step, (self.path.trades[self._next].moment - self.moment) / 2)
        self.moment += max(step, datetime.timedelta(0))

    def quote_levels(self):
        """Moves the clock; five (price, volume) levels a side, best first, around the last price."""
        self._advance_clock()
        step = self.step(self.price)
        bids = [round(self.price - level * step, self.decimals) for level in range(LEVELS)]
        asks = [round(self.price + (level + 1) * step, self.decimals) for level in range(LEVELS)]
        sizes = self.lot or (1, 50)
        return ([self._level(price, self.down <= price, sizes) for price in bids],
                [self._level(price, price <= self.up, sizes) for price in asks])

    def _level(self, price, possible, sizes):
        return (price, int(self.random.integers(*sizes))) if possible else (0.0, 0)

    def stamp(self):
        return self.moment.strftime(TIME_FORMAT)

    def change_code(self):
        """Bits 7 and 6 of the remarks: 2 at the limit-up price, 1 at the limit-down price, else 0."""
        return 2 if self.price >= self.up else 1 if self.price <= self.down else 0


def _depth(levels, decimals):
    return ",".join("%s,%d" % (_number(price, decimals), volume) for price, volume in levels)


class QuoteStream:
    """The payload source of the feed's generated messages."""

    def __init__(self, market, contracts):
        self.market = market
        self.contracts = contracts
        self._walks = {}
        self._tw_stocks = None
        self._us_codes = None
        self.streaming = False
        self.rounds = 0

    def reset(self):
        """Every instrument starts its day again."""
        self._walks = {}
        self.rounds = 0

    # How far the day has got while the feed streams

    def follow_stream(self, streaming):
        """The feed starts (True) or stops (False) streaming; a start sets the market clocks to the open."""
        if streaming:
            self.rounds = 0
        self.streaming = streaming

    def count_round(self):
        self.rounds += 1

    def clock_of(self, market, code):
        """While the feed streams, the time of day the stream has reached for `code` of `market`
        ("tw", "us", "fut"; a futures contract's full code); None while it does not stream."""
        if not self.streaming:
            return None
        keys = {"tw": [("tw", code, False), ("tw", code, True)], "us": [("us", code)], "fut": [("fut", code)]}[market]
        walks = [self._walks.get(key) for key in keys]
        moments = [walk.moment for walk in walks if walk is not None]
        if moments:
            return max(moments).time()
        return self._market_clock(market)

    def _market_clock(self, market):
        """The market's stream clock: the open, one step of a full day's trades later a round."""
        opening, closing = (datetime.datetime.combine(datetime.date(2000, 1, 1), moment)
                            for moment in SESSIONS[market])
        step = (closing - opening) / intraday.TRADES_A_DAY
        return min(opening + step * self.rounds, closing).time()

    def names_no_instrument(self, market, destination):
        """True when `destination` is a topic of `market` that names an instrument it does not have
        (the feed refuses such a subscription); False for any other destination."""
        if self._topic_family(market, destination) is None:
            return False
        return self._instrument(market, destination) is None

    def _topic_family(self, market, destination):
        """The topic family of a destination of `market`, or None for no topic of it."""
        patterns = {"tw": (_TW_TOPIC, _TW_INDEX_TOPIC), "us": (_US_TOPIC,), "fut": (_FUT_TOPIC,)}.get(market, ())
        for pattern in patterns:
            found = pattern.fullmatch(destination)
            if found is not None:
                return found.group(1) if pattern is not _TW_INDEX_TOPIC else "securitiesIndex0"
        return None

    def _instrument(self, market, destination):
        if market == "tw":
            found = _TW_TOPIC.fullmatch(destination)
            if found is not None:
                return self._tw_stock(found.group(2))
            return STREAMED_INDICES.get(_TW_INDEX_TOPIC.fullmatch(destination).group(1))
        if market == "us":
            code = _US_TOPIC.fullmatch(destination).group(2)
            return code if code in self._us_symbols() else None
        family, current, symbol = _FUT_TOPIC.fullmatch(destination).groups()
        contract = self.contracts.future_contract(symbol)
        return contract if contract is not None and bool(current) == (len(symbol) == 3) else None

    def _us_symbols(self):
        if self._us_codes is None:
            self._us_codes = {stock.code for stock in self.market.us_stocks}
        return self._us_codes

    def payload(self, market, destination):
        builder = {"tw": self._tw_payload, "us": self._us_payload, "fut": self._future_payload}.get(market)
        return builder(destination) if builder else None

    def _walk(self, key, make):
        walk = self._walks.get(key)
        if walk is None:
            walk = self._walks[key] = make()
            if self.streaming:
                # An instrument first streamed after the open joins the day where the market's
                # stream clock stands (the moment its day ticks and k-bars showed until now), so
                # its clock never goes back to the open.
                walk.catch_up(self._market_clock("tw" if key[0] == "index" else key[0]))
        return walk

    # Taiwan stocks

    def _tw_stock(self, code):
        if self._tw_stocks is None:
            self._tw_stocks = {stock.code: stock for stock in self.market.tw_stocks}
        return self._tw_stocks.get(code)

    def _tw_walk(self, code, odd):
        def make():
            return _Walk(intraday.stock_path(self.market, code), rows.rng(self.market, "stream", code, odd),
                         (1, 1000) if odd else None)
        return self._walk(("tw", code, odd), make)

    def _tw_payload(self, destination):
        found = _TW_TOPIC.fullmatch(destination)
        if found is None:
            found = _TW_INDEX_TOPIC.fullmatch(destination)
            return self._index_payload(found.group(1)) if found else None
        family, code, odd = found.group(1), found.group(2), bool(found.group(3))
        stock = self._tw_stock(code)
        if stock is None:
            return None
        walk = self._tw_walk(code, odd)
        head = {"exchange": EXCHANGE_NAMES[BOARD_CODES.get(stock.board, "TSE")],
                "symbol": code + ".Odd" if odd else code}
        if family == "stock0":
            return self._tw_trade(walk, head)
        if family == "stock1":
            return self._tw_book(walk, head)
        return [self._tw_book(walk, head), self._tw_trade(walk, {})]

    @staticmethod
    def _tw_trade(walk, head):
        walk.trade()
        return dict(head, **{
            "match": "%s,%d,%d,%s,%s" % (_number(walk.price), walk.volume, walk.total, _number(walk.open),
                                         walk.stamp()),
            "dayHighLow": "%s,%s" % (_number(walk.high), _number(walk.low)),
            "bullBearRefPx": "%s,%s,%s" % (_number(walk.up), _number(walk.down), _number(walk.reference)),
            "raiseFallRemarks": walk.change_code() << 6, "statusRemarks": 0})

    @staticmethod
    def _tw_book(walk, head):
        bids, asks = walk.quote_levels()
        return dict(head, time=walk.stamp(), tradingSession="0", depthBuy=_depth(bids, 2),
                    depthSell=_depth(asks, 2), raiseFallRemarks=walk.change_code() << 6, statusRemarks=0)

    def _index_payload(self, code):
        symbol = STREAMED_INDICES.get(code)
        if symbol is None:
            return None

        def make():
            return _Walk(intraday.index_path(self.market, code), rows.rng(self.market, "stream-index", code))
        walk = self._walk(("index", code), make)
        walk.trade()
        return {"index": code, "data": "%.2f,%d,%d,%d,%s" % (walk.price, walk.total, walk.count, int(walk.amount),
                                                              walk.stamp())}

    # US stocks

    def _us_payload(self, destination):
        found = _US_TOPIC.fullmatch(destination)
        if found is None or found.group(2) not in self._us_symbols():
            return None
        family, code = found.groups()

        def make():
            return _Walk(intraday.stock_path(self.market, code), rows.rng(self.market, "stream-us", code))
        walk = self._walk(("us", code), make)
        if family == "snapshot":
            return self._us_trade(walk, code)
        if family == "rthQuote":
            return self._us_book(walk, code)
        book, trade = self._us_book(walk, code), self._us_trade(walk, code)
        del trade["symbol"], trade["timestamp"]
        return [book, trade]

    @staticmethod
    def _us_trade(walk, code):
        walk.trade()
        change = round(walk.price - walk.reference, 2)
        return {"symbol": code, "open": walk.open, "high": walk.high, "low": walk.low, "close": walk.price,
                "size": walk.volume, "volume": walk.total, "timestamp": walk.stamp(), "netChange": change,
                "percentChange": round(change / walk.reference * 100, 4)}

    @staticmethod
    def _us_book(walk, code):
        bids, asks = walk.quote_levels()
        return {"symbol": code, "bidPrice": bids[0][0], "bidSize": bids[0][1] * 100, "askPrice": asks[0][0],
                "askSize": asks[0][1] * 100, "timestamp": walk.stamp()}

    # Taiwan futures

    def _future_payload(self, destination):
        found = _FUT_TOPIC.fullmatch(destination)
        if found is None:
            return None
        family, current, symbol = found.groups()
        contract = self.contracts.future_contract(symbol)
        if contract is None or bool(current) != (len(symbol) == 3):
            return None
        product, code = contract

        def make():
            path = intraday.future_path(self.market, product[0], self.contracts.settlement_of(code), code)
            return _Walk(path, rows.rng(self.market, "stream-fut", code))
        walk = self._walk(("fut", code), make)
        head = {"exchange": FUTURES_EXCHANGE, "symbol": code}
        if family == "futures":
            return self._future_trade(walk, head)
        if family == "best5":
            return self._future_book(walk, head)
        return [dict(self._future_book(walk, head), **self._future_trade(walk, head))]

    @staticmethod
    def _future_trade(walk, head):
        walk.trade()
        return dict(head, **{
            "match": "%s,%d,%d,%s,%s" % (_number(walk.price, walk.decimals), walk.volume, walk.total, _number(walk.open, walk.decimals),
                                         walk.stamp()),
            "dayHighLow": "%s,%s" % (_number(walk.high, walk.decimals), _number(walk.low, walk.decimals)),
            "bullBearRefPx": "%s,%s,%s" % (_number(walk.up, walk.decimals), _number(walk.down, walk.decimals),
                                           _number(walk.reference, walk.decimals))})

    @staticmethod
    def _future_book(walk, head):
        bids, asks = walk.quote_levels()
        return dict(head, time=walk.stamp(), depthBuy=_depth(bids, walk.decimals), depthSell=_depth(asks, walk.decimals))
