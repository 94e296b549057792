"""The extended table frame for the US data package: the Taiwan package's module, shared."""
from ..kvtb import dataframe as _shared
from ..kvtb.dataframe import KestoDataFrame, _kesto_df, _year_cumsum  # noqa: F401


def __getattr__(name):
    # INDEX and _info are read on first use by the shared module.
    return getattr(_shared, name)
