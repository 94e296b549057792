"""Quote records and contract records of the three markets, and the enumerations that key them.

Every field of a record is None until something sets it: the payload parsers
test `exchange` and `symbol` for None to tell a new record from a kept one.
The defaults live on the classes, so a new record costs one empty object and
its attributes stay freely assignable. The `_caculate*` methods derive the
summary fields from whatever market fields are set and leave the rest None.
"""
from enum import Enum

__all__ = ["QuoteData", "convert_tw_stock_exchange_from_code"]

_EXCHANGE_NAMES = {"TSE": "TWSE", "OTC": "TPEx"}


def convert_tw_stock_exchange_from_code(code):
    """The exchange name of a Taiwan stock exchange code: "TSE" is "TWSE", "OTC" is "TPEx"."""
    return _EXCHANGE_NAMES.get(code, code)


class _Record:
    """Base of every record: the public fields in `_FIELDS`, all None when new."""

    _FIELDS = ()
    # The read-only wrapper that delivered this record last, and its class name (kept by the facade).
    _facade_wrapper = None
    _facade_name = None

    def to_dict(self):
        return {name: getattr(self, name) for name in self._FIELDS}

    def __repr__(self):
        shown = ", ".join("%s=%r" % item for item in self.to_dict().items() if item[1] is not None)
        return "%s(%s)" % (type(self).__name__, shown)


def _record_class(name, fields, base=_Record, namespace=None):
    body = {name_: None for name_ in fields if not hasattr(base, name_)}
    body["_FIELDS"] = tuple(dict.fromkeys(base._FIELDS + tuple(fields)))
    body.update(namespace or {})
    body["__qualname__"] = "QuoteData." + name
    return type(name, (base,), body)


def _level_summary(record):
    """Best bid and ask and the volume on each side, from the five-level lists that are set."""
    bids, asks = record.bid_prices, record.ask_prices
    bid_volumes, ask_volumes = record.bid_volumes, record.ask_volumes
    if bids:
        record.best_bid_price = bids[0]
    if asks:
        record.best_ask_price = asks[0]
    if bid_volumes:
        record.best_bid_volume = bid_volumes[0]
        record.bid_total_volume = sum(bid_volumes)
    if ask_volumes:
        record.best_ask_volume = ask_volumes[0]
        record.ask_total_volume = sum(ask_volumes)


# Prices carry at most four decimals; a difference of two is rounded to this many, which drops the
# binary fraction's remainder (128.98000000000002 is 128.98) and keeps every decimal a price has.
_PRICE_DECIMALS = 6


def _price_difference(first, second):
    return round(first - second, _PRICE_DECIMALS)


def _price_change(record, reference):
    """Change and percent change of `close` against `reference`, when both are set."""
    close = record.close
    if close is None or reference is None:
        return
    record.price_chg = _price_difference(close, reference)
    if reference:
        record.pct_chg = (close - reference) / reference * 100.0


def _underscored_price(name):
    """A public name for a price that the parsers store under a leading underscore."""
    hidden = "_" + name
    return property(lambda self: getattr(self, hidden), lambda self, value: setattr(self, hidden, value))


_LIMIT_PRICES = {name: _underscored_price(name) for name in ("bull_price", "bear_price", "ref_price")}
_HIDDEN_LIMIT_PRICES = ("_bull_price", "_bear_price", "_ref_price")

_IDENTITY = ("exchange", "symbol", "datetime", "delay_time")
_TW_FLAGS = ("odd_lot", "suspend", "simtrade")
_TRADE = ("open", "high", "low", "close", "volume", "total_volume")
_DEPTH = ("bid_prices", "bid_volumes", "ask_prices", "ask_volumes")
_DEPTH_SUMMARY = ("best_bid_price", "best_bid_volume", "best_ask_price", "best_ask_volume",
                  "bid_total_volume", "ask_total_volume")
_BEST = ("best_bid_price", "best_bid_volume", "best_ask_price", "best_ask_volume")
_CHANGE = ("price_chg", "pct_chg")
_LIMITS = ("bull_price", "bear_price", "ref_price")


def _caculate_depth(self):
    _level_summary(self)


def _caculate_tick_on_hidden_reference(self):
    _price_change(self, self._ref_price)


def _caculate_tick_on_reference(self):
    _price_change(self, self.ref_price)


def _caculate_all_on_reference(self):
    _level_summary(self)
    _price_change(self, self.ref_price)


def _caculate_all_on_hidden_reference(self):
    _level_summary(self)
    _price_change(self, self._ref_price)


def _caculate_us_reference(self):
    """US records carry the change; the reference is the close less the change."""
    if self.close is not None and self.price_chg is not None:
        self.ref_price = _price_difference(self.close, self.price_chg)


def _contract_class(name, fields):
    def __init__(self, symbol):
        self.symbol = symbol
    return _record_class(name, ("symbol",) + tuple(fields), namespace={"__init__": __init__})


class QuoteData:
    """The enumerations and the record classes of the quote layer.

    `QuoteVersion` (`v0`, `v1`), `QuoteType` (`qtTick`, `qtBidAsk`, `qtAll`, `qtIndex`,
    `qtKBar`) and `MarketType` (`TWStock`, `TWStockOdd`, `TWFuture`, `USStock`), then one record
    class per kind, market and version (`Tick_Stock_v0`, `BidAsk_Future_v1`, `All_USStock_v1`,
    ...) and the contract classes (`TWStockContract`, `USStockContract`, `TWFutureContract`).
    A record's `to_dict()` gives its fields in order. Scripts reach it as
    `KestoQuoteAPI.QuoteData`.
    """

    class MarketType(Enum):
        TWStock = "TWStock"
        TWStockOdd = "TWStockOdd"
        TWFuture = "TWFuture"
        USStock = "USStock"

    class QuoteType(Enum):
        qtTick = "qtTick"
        qtBidAsk = "qtBidAsk"
        qtAll = "qtAll"
        qtIndex = "qtIndex"
        qtKBar = "qtKBar"

    class QuoteVersion(Enum):
        v0 = "v0"
        v1 = "v1"

    # Taiwan stocks

    Tick_Stock_v0 = _record_class("Tick_Stock_v0", _IDENTITY + _TW_FLAGS + _TRADE)
    Tick_Stock_v1 = _record_class(
        "Tick_Stock_v1", _HIDDEN_LIMIT_PRICES + ("chg_type",) + _CHANGE, Tick_Stock_v0,
        dict(_LIMIT_PRICES, _FIELDS=Tick_Stock_v0._FIELDS + _LIMITS + ("chg_type",) + _CHANGE,
             _caculate=_caculate_tick_on_hidden_reference))
    BidAsk_Stock_v0 = _record_class("BidAsk_Stock_v0", _IDENTITY + _TW_FLAGS + _DEPTH)
    BidAsk_Stock_v1 = _record_class("BidAsk_Stock_v1", _DEPTH_SUMMARY, BidAsk_Stock_v0,
                                    {"_caculate": _caculate_depth})
    All_Stock_v0 = _record_class("All_Stock_v0", _IDENTITY + _TW_FLAGS + _TRADE + _DEPTH)
    All_Stock_v1 = _record_class(
        "All_Stock_v1", _LIMITS + ("chg_type",) + _CHANGE + _DEPTH_SUMMARY, All_Stock_v0,
        {"_caculate": _caculate_all_on_reference, "_caculate_BidAsk": _caculate_depth,
         "_caculate_Tick": _caculate_tick_on_reference})
    Index_Stock_v0 = _record_class("Index_Stock_v0", _IDENTITY + (
        "index_value", "total_qty", "total_count", "total_amount"))
    KBar_Stock_v0 = _record_class("KBar_Stock_v0", (
        "exchange", "timeframe", "symbol", "open", "high", "low", "close", "volume", "avg_price",
        "total_amount", "datetime"))
    TWStockContract = _contract_class("TWStockContract", (
        "name", "update_date", "exchange", "category", "limit_up", "limit_down", "reference",
        "margin_trading_balance", "short_selling_balance", "day_trade"))

    # US stocks

    Tick_USStock_v0 = _record_class("Tick_USStock_v0", _IDENTITY + _TRADE)
    Tick_USStock_v1 = _record_class("Tick_USStock_v1", _CHANGE + ("ref_price",), Tick_USStock_v0,
                                    {"_caculate": _caculate_us_reference})
    BidAsk_USStock_v0 = _record_class("BidAsk_USStock_v0", _IDENTITY + _BEST)
    All_USStock_v0 = _record_class("All_USStock_v0", _IDENTITY + _BEST + _TRADE)
    All_USStock_v1 = _record_class("All_USStock_v1", _CHANGE + ("ref_price",), All_USStock_v0,
                                   {"_caculate": _caculate_us_reference,
                                    "_caculate_Tick": _caculate_us_reference})
    KBar_USStock_v0 = _record_class("KBar_USStock_v0", (
        "exchange", "timeframe", "symbol", "open", "high", "low", "close", "volume", "average",
        "datetime"))
    USStockContract = _contract_class("USStockContract", (
        "name", "name_tw", "name_cn", "category", "category_tw", "category_cn", "sub_category",
        "sub_category_tw", "sub_category_cn", "is_etf", "market_cap", "outstanding_shares",
        "employees", "shareholders", "business_overview", "business_overview_tw",
        "business_overview_cn", "industry_position", "industry_position_tw", "industry_position_cn"))

    # Taiwan futures

    Tick_Future_v0 = _record_class("Tick_Future_v0", _IDENTITY + _TRADE)
    Tick_Future_v1 = _record_class(
        "Tick_Future_v1", _HIDDEN_LIMIT_PRICES + _CHANGE, Tick_Future_v0,
        dict(_LIMIT_PRICES, _FIELDS=Tick_Future_v0._FIELDS + _LIMITS + _CHANGE,
             _caculate=_caculate_tick_on_hidden_reference))
    BidAsk_Future_v0 = _record_class("BidAsk_Future_v0", _IDENTITY + _DEPTH)
    BidAsk_Future_v1 = _record_class("BidAsk_Future_v1", _DEPTH_SUMMARY, BidAsk_Future_v0,
                                     {"_caculate": _caculate_depth})
    All_Future_v0 = _record_class("All_Future_v0", _IDENTITY + _TRADE + _DEPTH)
    All_Future_v1 = _record_class(
        "All_Future_v1", _HIDDEN_LIMIT_PRICES + _CHANGE + _DEPTH_SUMMARY, All_Future_v0,
        dict(_LIMIT_PRICES, _FIELDS=All_Future_v0._FIELDS + _LIMITS + _CHANGE + _DEPTH_SUMMARY,
             _caculate=_caculate_all_on_hidden_reference,
             _caculate_BidAsk=_caculate_depth, _caculate_Tick=_caculate_tick_on_hidden_reference))
    KBar_Future_v0 = _record_class("KBar_Future_v0", (
        "exchange", "timeframe", "symbol", "open", "high", "low", "close", "volume", "average",
        "datetime"))
    TWFutureContract = _contract_class("TWFutureContract", (
        "underlying_symbol", "underlying_name", "name", "settlement_margin", "maintenance_margin",
        "initial_margin"))


# Names of the record and contract classes, for the facade.
RECORD_CLASSES = {name: value for name, value in vars(QuoteData).items()
                  if isinstance(value, type) and issubclass(value, _Record)}
