"""Rows of the data services drawn from the synthetic market: daily and minute bars, trades."""
import zlib

import numpy as np
import pandas as pd

DATE_FORMAT = "%Y%m%d"


def rng(market, *labels):
    key = "|".join(str(label) for label in (market.seed,) + labels)
    return np.random.default_rng(zlib.crc32(key.encode("utf-8")))


def bars_of(market, code, codes):
    """Daily bars of `code` when it is one of `codes`, else None."""
    return market.daily_bars(code) if code in codes else None


def bar_rows(bars, count, newest_first=True):
    """The last `count` daily bars as dicts (date as YYYYMMDD)."""
    tail = bars.tail(count)
    rows = [{"date": day.strftime(DATE_FORMAT), "open": float(row.Open), "high": float(row.High),
             "low": float(row.Low), "close": float(row.Close), "volume": float(row.Volume)}
            for day, row in tail.iterrows()]
    return rows[::-1] if newest_first else rows


def resampled(bars, rule):
    """Weekly ("W-FRI") or monthly ("ME") bars from daily bars."""
    grouped = bars.resample(rule)
    frame = pd.DataFrame({"Open": grouped["Open"].first(), "High": grouped["High"].max(),
                          "Low": grouped["Low"].min(), "Close": grouped["Close"].last(),
                          "Volume": grouped["Volume"].sum()}).dropna()
    return frame


def close_on(bars, date_text):
    """Close of the last bar on or before the date (any pandas-readable text), or the last close."""
    try:
        day = pd.Timestamp(date_text)
        earlier = bars.loc[:day]
        if len(earlier):
            return float(earlier["Close"].iloc[-1])
    except (ValueError, TypeError):
        pass
    return float(bars["Close"].iloc[-1])


def minute_bars(market, code, base_price, day, minutes, count):
    """`count` bars of `minutes` minutes from 09:01 on `day`, around `base_price`."""
    minutes = max(int(minutes), 1)
    generator = rng(market, "mk", code, day, minutes)
    steps = generator.normal(0, 0.002, size=count)
    closes = base_price * np.exp(np.cumsum(steps))
    rows = []
    for i, close in enumerate(closes):
        start = 9 * 60 + 1 + i * minutes
        open_ = close * (1 + float(generator.normal(0, 0.001)))
        rows.append({"date": day, "hhmm": "%02d%02d" % divmod(start % (24 * 60), 60),
                     "open": round(float(open_), 2), "high": round(float(max(open_, close)) * 1.001, 2),
                     "low": round(float(min(open_, close)) * 0.999, 2), "close": round(float(close), 2),
                     "volume": int(generator.integers(1, 500))})
    return rows


def last_day(market):
    return market.trading_days[-1].strftime(DATE_FORMAT)
