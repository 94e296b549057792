"""Fields computed from prices by their usual formulas, on wide frames (rows: days or periods, columns: codes).

- MACD: DIF = EMA(12) - EMA(26) of the close, MACD = EMA(9) of DIF, and their difference; an EMA(n)
  (alpha = 2 / (n + 1)) starts from the simple mean of its first n values.
- RSI(n): Wilder's: averages of the rises and of the falls, each the simple mean of the first n
  changes and then smoothed with alpha = 1/n; 100 x rises / (rises + falls).
- K(9), D(9): RSV = (close - lowest low of 9) / (highest high of 9 - lowest low of 9) x 100; K is its
  exponential average with alpha = 1/3, D that of K, both starting from 50 the day before the first RSV.
- Bollinger bands (20, 2): the 20-day mean of the close plus and minus two standard deviations
  (of the 20 closes themselves, ddof 0).
- +DI(14), -DI(14), ADX(14): Wilder's directional movement over the true range, each smoothed
  average the simple mean of its first 14 values and then alpha = 1/14; ADX the same average of DX.
Every value is NaN until its window has the data it needs: a stock's series starts on its own first
day, whenever it listed.
"""
import numpy as np
import pandas as pd

# The value K and D start from the day before the first RSV.
KD_START = 50.0


def _percent(frame):
    """A 0-100 figure kept inside its range (averaging can leave it a rounding error outside)."""
    return frame.clip(lower=0.0, upper=100.0)


def _average_from(frame, alpha, start, start_value):
    """Each column's exponential average (`alpha`) from its `start` row on, where it takes the value
    `start_value` (a per-column Series); NaN before that row and wherever `frame` has no value."""
    begun = start.cumsum() > 0
    seeded = np.where(start, start_value.to_numpy()[None, :], frame.where(begun).to_numpy())
    average = pd.DataFrame(seeded, index=frame.index, columns=frame.columns).ewm(
        alpha=alpha, adjust=False, ignore_na=True).mean()
    return average.where(begun & (frame.notna() | start))


def seeded_average(frame, n, alpha):
    """The exponential average of each column, seeded with the simple mean of its first n values: NaN
    until a column has n values, that mean on the n-th, then smoothed with `alpha` (missing values
    are skipped)."""
    valid = frame.notna()
    count = valid.cumsum()
    start = valid & (count == n)
    first_mean = frame.where(count <= n).sum(min_count=n) / n
    return _average_from(frame, alpha, start, first_mean)


def ema(frame, span):
    return seeded_average(frame, span, 2.0 / (span + 1))


def wilder(frame, n):
    return seeded_average(frame, n, 1.0 / n)


def macd(close):
    """(DIF, MACD, DIF - MACD) of the closes."""
    dif = ema(close, 12) - ema(close, 26)
    signal = ema(dif, 9)
    return dif, signal, dif - signal


def rsi(close, n):
    change = close.diff()
    rises = wilder(change.clip(lower=0), n)
    falls = wilder(-change.clip(upper=0), n)
    total = rises + falls
    return _percent(100.0 * rises / total.where(total > 0))


def kd(high, low, close, n=9):
    """(K, D) of the 9-day stochastic."""
    lowest = low.rolling(n, min_periods=n).min()
    highest = high.rolling(n, min_periods=n).max()
    span = highest - lowest
    rsv = (100.0 * (close - lowest) / span.where(span > 0)).where(span > 0, 50.0).where(lowest.notna())
    k = _percent(_stochastic_average(rsv))
    d = _percent(_stochastic_average(k))
    return k, d


def _stochastic_average(values):
    """The 1/3 average of K and D: from KD_START on the row before each column's first value."""
    valid = values.notna()
    first = valid & (valid.cumsum() == 1)
    before_first = first.shift(-1, fill_value=False) & ~valid
    start = pd.Series(KD_START, index=values.columns)
    average = _average_from(values, 1.0 / 3, before_first, start)
    return average.where(valid)


def bollinger(close, n=20, width=2.0):
    """(upper, lower) bands."""
    mean = close.rolling(n, min_periods=n).mean()
    deviation = close.rolling(n, min_periods=n).std(ddof=0)
    return mean + width * deviation, mean - width * deviation


def dmi(high, low, close, n=14):
    """(+DI, -DI, ADX)."""
    up = high.diff()
    down = -low.diff()
    plus_move = up.where((up > down) & (up > 0), 0.0).where(up.notna())
    minus_move = down.where((down > up) & (down > 0), 0.0).where(down.notna())
    previous = close.shift(1)
    true_range = pd.concat([high - low, (high - previous).abs(), (low - previous).abs()]).groupby(level=0).max()
    true_range = true_range.reindex(close.index).where(previous.notna())
    smoothed_range = wilder(true_range, n)
    plus = 100.0 * wilder(plus_move, n) / smoothed_range.where(smoothed_range > 0)
    minus = 100.0 * wilder(minus_move, n) / smoothed_range.where(smoothed_range > 0)
    total = plus + minus
    dx = 100.0 * (plus - minus).abs() / total.where(total > 0)
    return _percent(plus), _percent(minus), _percent(wilder(dx, n))


def indicators(bars, prefix="", rsi_12=False):
    """Every indicator column of one frequency by its column text (`prefix` 週 or 月 for the weekly and
    monthly tables; the band columns carry none): `bars` maps Open/High/Low/Close to wide frames."""
    high, low, close = bars["High"], bars["Low"], bars["Close"]
    dif, signal, histogram = macd(close)
    upper, lower = bollinger(close)
    plus, minus, adx = dmi(high, low, close)
    k, d = kd(high, low, close)
    columns = {prefix + "DIF": dif, prefix + "MACD": signal, prefix + "DIF-" + prefix + "MACD": histogram,
               prefix + "RSI(5)": rsi(close, 5), prefix + "RSI(6)": rsi(close, 6), prefix + "RSI(10)": rsi(close, 10),
               prefix + "K(9)": k, prefix + "D(9)": d,
               "保力加通道–頂部(20)": upper, "保力加通道–底部(20)": lower,
               prefix + "+DI(14)": plus, prefix + "-DI(14)": minus, prefix + "ADX(14)": adx}
    if rsi_12:
        columns[prefix + "RSI(12)"] = rsi(close, 12)
    return columns


def period_bars(daily, kind_key):
    """Weekly ("W") or monthly ("M") bars from daily wide frames, each on its period's last trading day."""
    keys = daily["Close"].index.to_period(kind_key)
    grouped = {name: frame.groupby(keys) for name, frame in daily.items()}
    how = {"Open": "first", "High": "max", "Low": "min", "Close": "last", "Volume": "sum", "Amount": "sum",
           "Value": "last"}
    result = {name: group.agg(how[name.removeprefix("adj")]) for name, group in grouped.items()}
    ends = pd.Series(daily["Close"].index, index=daily["Close"].index).groupby(keys).last()
    for frame in result.values():
        frame.index = pd.DatetimeIndex(ends.to_numpy())
    # A period in which a code did not trade at all has no bar (sums would read 0).
    traded = daily["Close"].notna().groupby(keys).any().to_numpy()
    for name in ("Volume", "Amount"):
        if name in result:
            result[name] = result[name].where(traded)
    return result


def rolling_beta(returns, market, window):
    """Rolling beta of each column of `returns` to the `market` return series."""
    market = market.reindex(returns.index)
    both = returns.notna() & market.notna().to_numpy()[:, None]
    x = returns.where(both)
    m = pd.DataFrame(np.where(both, market.to_numpy()[:, None], np.nan), index=returns.index, columns=returns.columns)
    mean_x = x.rolling(window, min_periods=window).mean()
    mean_m = m.rolling(window, min_periods=window).mean()
    covariance = (x * m).rolling(window, min_periods=window).mean() - mean_x * mean_m
    variance = (m * m).rolling(window, min_periods=window).mean() - mean_m * mean_m
    return covariance / variance.where(variance > 0)
