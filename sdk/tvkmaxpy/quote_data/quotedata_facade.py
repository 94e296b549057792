"""`QuoteDataFacade`: what scripts see of `QuoteData`.

It carries the same enumeration objects as `QuoteData`, so
`api.QuoteData.QuoteVersion.v1` is the member that keys the quote objects'
version maps, and it names each record class's read-only wrapper:
`QuoteDataFacade.Tick_Stock_v1` is the class the script's callback receives.
"""
from .facadebase import FacadeBase
from .quotedata import RECORD_CLASSES, QuoteData

__all__ = ["QuoteDataFacade"]


class _FacadeNamespace(type):
    def __getattr__(cls, name):
        if name in RECORD_CLASSES:
            return FacadeBase.facade_class(cls, name)
        raise AttributeError("%s has no attribute %r" % (cls.__name__, name))


class QuoteDataFacade(metaclass=_FacadeNamespace):
    """The quote enumerations and record classes a script uses (`KestoQuoteAPI.QuoteData`).

    Enumerations:
        QuoteVersion: `v0` and `v1`, the record version a subscription and a callback take
            (v1 records add figures such as the limit and reference prices and the change).
        QuoteType: `qtTick`, `qtBidAsk`, `qtAll`, `qtIndex`, `qtKBar`.
        MarketType: `TWStock`, `TWStockOdd`, `TWFuture`, `USStock`.

    Record classes, by name (the read-only records a callback receives): `Tick_Stock_v0`,
    `Tick_Stock_v1`, `BidAsk_Stock_v0`, `All_Stock_v1`, `Index_Stock_v0`, `KBar_Stock_v0`,
    `Tick_USStock_v1`, `Tick_Future_v1`, ... Each has `to_dict()`, which gives a copy to keep.

    Example::

        V = KestoQuoteAPI.QuoteData.QuoteVersion
        quotes.Quote.set_on_tick_callback(lambda tick: print(tick.price_chg), V.v1)
        quotes.Quote.subscribe_tick("0050", 0, V.v1)
    """

    MarketType = QuoteData.MarketType
    QuoteType = QuoteData.QuoteType
    QuoteVersion = QuoteData.QuoteVersion

    @staticmethod
    def record_class(class_name):
        """The record class named `class_name`; AttributeError for a name that is none."""
        try:
            return RECORD_CLASSES[class_name]
        except (KeyError, TypeError):
            raise AttributeError("no quote record class named %r" % (class_name,)) from None
