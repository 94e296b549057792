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
