"""One trading day of an instrument, trade by trade: the path every intraday service replays.

`day_path(market, code)` gives the trades of an instrument's day, the market's last day (the day the
quote services stamp): they open at the daily table's open, reach its high and its low, and end at
its close, on the instrument's price steps, at sorted moments of its session, and their volumes add
up to the day's volume. The same market and code always give the same trades, so the websocket
feed, the day's ticks and minute bars over REST and the vendor feed all show one day.

- Taiwan stocks and ETFs trade 09:00-13:30 on the exchange's price steps, inside the limits of the
  day before's close; US stocks 09:30-16:00 in cents.
- The indices IX0001 and IX0043 (the TAIEX and the OTC index) move the same way over 09:00-13:30.
- Futures trade 08:45-13:45 and follow their index: each trade is the index level at its moment
  times the contract's basis of the day, plus a point or two of noise. The index level stays at
  its open until 09:00 and at its close after 13:30, so the contract opens at its open and ends at
  its close of the daily table.
"""
import datetime
from dataclasses import dataclass
from functools import lru_cache

import numpy as np
import pandas as pd

from . import market_rows as rows
from .market import ETF_RULES, FUTURE_INDEX, limit_prices, on_tick, tw_tick_size

TW_SESSION = (datetime.time(9, 0), datetime.time(13, 30))
US_SESSION = (datetime.time(9, 30), datetime.time(16, 0))
FUT_SESSION = (datetime.time(8, 45), datetime.time(13, 45))
TRADES_A_DAY = 1000
# Index symbols of the daily tables behind the streamed index codes.
INDEX_CODES = {"IX0001": "Y9999", "IX0043": "OTC99"}
# How far (a share of the day's range, over the whole day) the price wanders between two of its anchors.
_WANDER = 0.35
# The noise of a futures trade around its index level, in price steps.
_FUTURE_NOISE_STEPS = 1.5


@dataclass(frozen=True)
class Trade:
    moment: datetime.datetime
    price: float
    volume: int
    total: int


@dataclass(frozen=True)
class DayPath:
    """The trades of one instrument's day, with the reference price and limits they stay inside."""
    code: str
    day: str  # YYYYMMDD
    reference: float
    down: float
    up: float
    step: object  # price -> its price step
    decimals: int
    start: datetime.datetime  # the session's first moment
    trades: tuple


def _day(market):
    return rows.last_day(market)


def _moments(generator, day, session, count):
    """`count` sorted, distinct moments of the session (microseconds), the first in its first second
    and the last in its last."""
    start = datetime.datetime.combine(datetime.datetime.strptime(day, rows.DATE_FORMAT).date(), session[0])
    length = (datetime.datetime.combine(start.date(), session[1]) - start).total_seconds()
    offsets = np.sort(generator.uniform(1.0, length - 1.0, size=count))
    offsets[0], offsets[-1] = generator.uniform(0.0, 1.0), generator.uniform(length - 1.0, length - 1e-6)
    micros = np.round(offsets * 1e6).astype(np.int64)
    steps = np.arange(count)
    micros = np.maximum.accumulate(micros - steps) + steps  # strictly increasing
    return start, [start + datetime.timedelta(microseconds=int(m)) for m in micros]


def _anchors(generator, count, bar):
    """(position, price) of the open, the high, the low and the close along `count` trades."""
    open_, high, low, close = bar
    last = count - 1
    free = generator.permutation(np.arange(1, last))[:2]
    at_high = 0 if high == open_ else last if high == close else int(free[0])
    at_low = 0 if low == open_ else last if low == close else int(free[1])
    points = {0: open_, last: close}
    points.setdefault(at_high, high)
    points.setdefault(at_low, low)
    return sorted(points.items())


def _price_path(generator, count, bar, rounded):
    """`count` prices that open at the bar's open, touch its high and low and end at its close,
    rounded by `rounded` and never outside the bar."""
    open_, high, low, close = bar
    if count < 4 or high <= low:
        return np.full(count, close)
    prices = np.empty(count)
    wander = (high - low) * _WANDER / np.sqrt(count)
    anchors = _anchors(generator, count, bar)
    for (first, start), (last, end) in zip(anchors, anchors[1:]):
        length = last - first
        walk = np.r_[0.0, np.cumsum(generator.normal(0.0, wander, size=length))]
        share = np.arange(length + 1) / length
        prices[first:last + 1] = start + (end - start) * share + walk - share * walk[-1]
    prices = np.clip(rounded(np.clip(prices, low, high)), low, high)
    for position, price in anchors:
        prices[position] = price
    return prices


def _volumes(generator, count, total):
    """`count` trade sizes of at least 1 that add up to `total` (or 1 each when it is smaller)."""
    total = int(total)
    if total < count:
        return np.ones(count, dtype=np.int64)
    weights = generator.exponential(size=count)
    return generator.multinomial(total - count, weights / weights.sum()) + 1


def _path(code, day, reference, limits, step, decimals, session, bar, volume, generator, rounded):
    count = max(4, min(TRADES_A_DAY, int(volume)))
    start, moments = _moments(generator, day, session, count)
    prices = _price_path(generator, count, bar, rounded)
    trades = _trades(moments, prices, _volumes(generator, count, volume), decimals)
    return DayPath(code, day, float(reference), float(limits[0]), float(limits[1]), step, decimals, start, trades)


def _trades(moments, prices, sizes, decimals):
    return tuple(Trade(moment, round(float(price), decimals), int(size), int(total))
                 for moment, price, size, total in zip(moments, prices, sizes, np.cumsum(sizes)))


def _bar_of(bars, day):
    """(open, high, low, close) of the day's row, the close before it (or the open) and the volume."""
    when = pd.Timestamp(day)
    row = bars.loc[when]
    earlier = bars.loc[:when]
    previous = float(earlier["Close"].iloc[-2]) if len(earlier) > 1 else float(row["Open"])
    bar = tuple(float(row[name]) for name in ("Open", "High", "Low", "Close"))
    return bar, previous, float(row["Volume"])


def _fixed_step(step, decimals):
    return lambda prices: np.round(np.round(np.asarray(prices, dtype=float) / step) * step, decimals)


@lru_cache(maxsize=4096)
def stock_path(market, code):
    """The day of a Taiwan stock or ETF, or of a US stock; None for a code the market does not trade
    on its last day."""
    stock = market.stock(code)
    if stock is None:
        return None
    day = _day(market) if not market.is_us(code) else market.us_trading_days[-1].strftime(rows.DATE_FORMAT)
    bars = market.daily_bars(code)
    if pd.Timestamp(day) not in bars.index:
        return None
    bar, previous, volume = _bar_of(bars, day)
    generator = rows.rng(market, "day-path", code, day)
    if market.is_us(code):
        return _path(code, day, previous, (0.01, float("inf")), lambda price: 0.01, 2, US_SESSION, bar, volume,
                     generator, _fixed_step(0.01, 2))
    etf = code in ETF_RULES
    limits = limit_prices(previous, etf)
    return _path(code, day, previous, limits, lambda price: float(tw_tick_size(price, etf)), 2, TW_SESSION, bar,
                 volume, generator, lambda prices: on_tick(prices, etf))


def index_path(market, index_code):
    """The day of a streamed index ("IX0001", "IX0043"); None for another code."""
    symbol = INDEX_CODES.get(index_code)
    return None if symbol is None else _index_day(market, symbol)


@lru_cache(maxsize=8)
def _index_day(market, symbol):
    """The day of an index of the daily tables ("Y9999", "OTC99", "TE", "TF")."""
    day = _day(market)
    bar, previous, volume = _bar_of(market.index_bars(symbol), day)
    return _path(symbol, day, previous, (0.0, float("inf")), lambda price: 0.01, 2, TW_SESSION, bar, volume,
                 rows.rng(market, "day-path", symbol, day), _fixed_step(0.01, 2))


def _index_level(market, index_symbol, moments):
    """The index level at each moment: its open before the first trade, its close after the last."""
    path = _index_day(market, index_symbol)
    times = np.array([(trade.moment - path.start).total_seconds() for trade in path.trades])
    levels = np.array([trade.price for trade in path.trades])
    asked = np.array([(moment - path.start).total_seconds() for moment in moments])
    return np.interp(asked, times, levels)


def _contract_close(market, product, settlement, when):
    """A contract's close on a day: the daily table's when it was the near month, else its fair price."""
    daily = market.future_bars(product)
    if daily.loc[when, "contract"] == product + pd.Timestamp(settlement).strftime("%Y%m"):
        return float(daily.loc[when, "Close"]), True
    return market.future_price(product, settlement, when), False


@lru_cache(maxsize=64)
def future_path(market, product, settlement, code):
    """The day of a futures contract (`code`, of `product`, settled on `settlement`): its index's day
    times the contract's basis, on the product's price step, inside the limits of the close before."""
    index_symbol, step = FUTURE_INDEX[product]
    decimals = 0 if step >= 1 else 2
    day = _day(market)
    when = pd.Timestamp(day)
    index_close = float(market.index_bars(index_symbol).loc[when, "Close"])
    daily = market.future_bars(product)
    close, near = _contract_close(market, product, settlement, when)
    before = daily.index[daily.index < when]
    reference = _contract_close(market, product, settlement, before[-1])[0] if len(before) else close
    basis = close / index_close
    volume = float(daily.loc[when, "Volume"]) * (1.0 if near else 0.1)
    generator = rows.rng(market, "day-path", code, day)
    count = max(4, min(TRADES_A_DAY, int(volume)))
    start, moments = _moments(generator, day, FUT_SESSION, count)
    rounded = _fixed_step(step, decimals)
    noise = generator.normal(0.0, _FUTURE_NOISE_STEPS * step, size=count)
    down, up = (float(limit) for limit in limit_prices(reference, step=step))
    low, high = (float(daily.loc[when, "Low"]), float(daily.loc[when, "High"])) if near else (down, up)
    prices = np.clip(rounded(_index_level(market, index_symbol, moments) * basis + noise), max(low, down),
                     min(high, up))
    prices[-1] = min(max(rounded(close), down), up)
    trades = _trades(moments, prices, _volumes(generator, count, volume), decimals)
    return DayPath(code, day, float(reference), down, up, lambda price: step, decimals, start, trades)
