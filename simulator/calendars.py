"""Trading calendars of the two markets: the Taiwan Stock Exchange and the New York Stock Exchange.

The sessions come from `exchange_calendars` ("XTAI" and "XNYS"): Taiwan's
Lunar New Year closures, 228, Qingming, Labour Day, Dragon Boat, Mid-Autumn,
National Day and the typhoon days the exchange closed; New York's New Year,
Martin Luther King, Presidents, Good Friday, Memorial, Juneteenth,
Independence, Labor, Thanksgiving and Christmas holidays and its special
closures. Both are read once per date range and kept.
"""
import datetime
from functools import lru_cache
from zoneinfo import ZoneInfo

import pandas as pd

TAIWAN = "XTAI"
NEW_YORK = "XNYS"
TAIPEI = ZoneInfo("Asia/Taipei")


@lru_cache(maxsize=None)
def sessions(exchange, start, end):
    """The trading days of `exchange` from `start` to `end` (dates, both included), as a DatetimeIndex."""
    import exchange_calendars  # a second to import: only when a market first needs its days

    start, end = pd.Timestamp(start), pd.Timestamp(end)
    if end < start:
        return pd.DatetimeIndex([], name="date")
    calendar = exchange_calendars.get_calendar(exchange, start=start - pd.Timedelta(days=7),
                                               end=end + pd.Timedelta(days=7))
    days = calendar.sessions_in_range(start, end)
    # No frequency: a calendar's business-day rule would follow the index into every frame and file.
    return pd.DatetimeIndex(days.tz_localize(None) if days.tz is not None else days, name="date", freq=None)


def yesterday(now=None):
    """The day before today on the Taipei clock: the last day whose close is known."""
    now = now or datetime.datetime.now(TAIPEI)
    return pd.Timestamp((now.astimezone(TAIPEI) - datetime.timedelta(days=1)).date())
