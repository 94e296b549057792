"""The market-data record the client hands to scripts."""
import enum
import math


class DVDataType(enum.IntEnum):
    """What a record carries: a trade, the best bid and ask, or both (a quote)."""
    TRADE = 1
    BIDASK = 2
    QUOTE = 3

    @classmethod
    def from_text(cls, text):
        try:
            return cls[text]
        except (KeyError, TypeError):
            return cls.QUOTE


class DVMarketData:
    """One update of one symbol, as a channel sent it.

    `time` is the channel's local time "HH:MM:SS.ffffff" and `date` "YYYYMMDD";
    prices are floats, sizes and volumes ints; `seq` counts the symbol's updates.
    """

    __slots__ = ("exchange", "symbol", "data_type", "date", "time", "price", "volume",
                 "total_volume", "bid", "ask", "bid_size", "ask_size", "seq")

    def __init__(self, exchange, symbol, data_type=DVDataType.QUOTE, date="", time="", price=0.0,
                 volume=0, total_volume=0, bid=0.0, ask=0.0, bid_size=0, ask_size=0, seq=0):
        self.exchange = exchange
        self.symbol = symbol
        self.data_type = data_type
        self.date = date
        self.time = time
        self.price = price
        self.volume = volume
        self.total_volume = total_volume
        self.bid = bid
        self.ask = ask
        self.bid_size = bid_size
        self.ask_size = ask_size
        self.seq = seq

    @classmethod
    def from_frame(cls, frame):
        """The record of a channel's "quote" frame (a dict); missing numbers read as 0."""
        get = frame.get
        return cls(str(get("exchange", "")), str(get("symbol", "")),
                   DVDataType.from_text(get("data_type", "QUOTE")), str(get("date", "")),
                   str(get("time", "")), _price(get("price")), int(get("volume") or 0),
                   int(get("total_volume") or 0), _price(get("bid")), _price(get("ask")),
                   int(get("bid_size") or 0), int(get("ask_size") or 0), int(get("seq") or 0))

    @property
    def key(self):
        """The subscription key, exchange + "." + symbol."""
        return self.exchange + "." + self.symbol

    def to_dict(self):
        return {name: getattr(self, name) for name in self.__slots__}

    def __eq__(self, other):
        if not isinstance(other, DVMarketData):
            return NotImplemented
        return self.to_dict() == other.to_dict()

    __hash__ = None

    def __repr__(self):
        return ("DVMarketData(%s %s %s %s price=%s volume=%s bid=%s ask=%s seq=%s)"
                % (self.key, self.data_type.name, self.date, self.time, self.price, self.volume,
                   self.bid, self.ask, self.seq))


def _price(value):
    """A price as a finite float (missing reads as 0.0); ValueError for infinity or NaN."""
    price = float(value or 0)
    if not math.isfinite(price):
        raise ValueError("price is not a finite number")
    return price
