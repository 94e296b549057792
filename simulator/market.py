"""A deterministic synthetic market: Taiwan and US stocks that move together, their indices and futures.

The same seed always gives the same stocks and prices, so files written from
it are identical from run to run; a later end date only adds days (every
random draw is made day by day on the weekday grid from the first day, so the
history does not change when the market grows).

Returns follow a factor model: each market has a market factor (fat-tailed,
with calm and stormy spells, and in some years a crash or a rally over a few
weeks) and industry factors; each stock has its betas to both and noise of its
own, for a yearly volatility of 20-50 %. Taiwan prices sit on the exchange's
price steps and move at most 10 % a day. Dividends come from each company's
books (`fundamentals`): on the ex-dividend day the close drops by the cash
dividend (and by the share of a stock dividend), and the adjusted prices are
the closes back-adjusted for every later dividend. The ETFs 0050, 0056 and
00878 follow their baskets (the fifty largest listed stocks by value, and the
thirty highest-yielding ones) and pay distributions. The TAIEX ("Y9999"), the
OTC index ("OTC99") and the electronics ("TE") and finance ("TF") indices are
capitalisation-weighted over their members; the index futures follow their
index within a small basis and roll to the next month on each third Wednesday.

Each market keeps its own calendar (`calendars`); by default the market ends on
the day before today, so its last day is the last trading day before today.
"""
import zlib
from dataclasses import dataclass
from functools import cached_property, lru_cache

import numpy as np
import pandas as pd

from . import calendars

TW_INDUSTRIES = ("水泥工業", "食品工業", "塑膠工業", "紡織纖維", "電機機械", "化學工業", "生技醫療",
                 "鋼鐵工業", "汽車工業", "半導體業", "電腦及週邊設備業", "光電業", "通信網路業",
                 "電子零組件業", "金融保險業", "航運業")
ELECTRONICS = ("半導體業", "電腦及週邊設備業", "光電業", "通信網路業", "電子零組件業")
FINANCE = ("金融保險業",)
US_SECTORS = ("Technology", "Healthcare", "Financials", "Energy", "Industrials", "Consumer")
TW_ETFS = ("0050", "0056", "00878")

TRADING_DAYS_A_YEAR = 252
ETF_UNITS = 2_000_000.0  # units of an ETF, in thousands
LIMIT_RATE = 0.10  # a Taiwan stock moves at most 10 % from its reference price in a day
# The largest daily move the model draws, inside the limit after rounding to the price step.
_MOVE_CAP = np.log(1.094)


@dataclass(frozen=True)
class Stock:
    code: str
    name: str
    board: str
    industry: str


@dataclass(frozen=True)
class EtfRule:
    start_price: float
    basket: str  # "top-value": the largest listed stocks by value; "high-yield": the highest-yielding
    size: int
    listed: str  # first trading day, or "" when listed before the market starts
    months: tuple  # months of the ex-dividend days
    yearly_yield: float  # distributions a year as a share of the price


ETF_RULES = {
    "0050": EtfRule(75.0, "top-value", 50, "", (1, 7), 0.03),
    "0056": EtfRule(26.0, "high-yield", 30, "", (1, 4, 7, 10), 0.065),
    "00878": EtfRule(15.0, "high-yield", 30, "2020-07-20", (2, 5, 8, 11), 0.06),
}

# Capitalisation-weighted indices: symbol -> (level on the first day, which stocks count).
INDEX_BASES = {"Y9999": 9700.0, "OTC99": 105.0, "TE": 450.0, "TF": 1300.0}
# Futures products on the indices: product -> (index, price step).
FUTURE_INDEX = {"TXF": ("Y9999", 1.0), "MXF": ("Y9999", 1.0), "TEF": ("TE", 0.05), "TFF": ("TF", 0.2)}

# Factor model, yearly figures.
_MARKET_DRIFT = {"tw": 0.12, "us": 0.10}
_MARKET_VOL = {"tw": 0.17, "us": 0.16}
_INDUSTRY_VOL = 0.11
_T_DEGREES = 4  # fat tails: Student's t with 4 degrees of freedom, scaled to unit variance


def tw_tick_size(price, etf=False):
    """The Taiwan price step at `price` (arrays too): stocks by six bands, ETFs by two."""
    price = np.asarray(price, dtype=float)
    if etf:
        return np.where(price < 50, 0.01, 0.05)
    return np.select([price < 10, price < 50, price < 100, price < 500, price < 1000],
                     [0.01, 0.05, 0.1, 0.5, 1.0], 5.0)


def on_tick(price, etf=False):
    """`price` rounded to the nearest Taiwan price step."""
    price = np.asarray(price, dtype=float)
    step = tw_tick_size(price, etf)
    return np.round(np.round(price / step) * step, 2)


def limit_prices(reference, etf=False, step=None):
    """(limit-down, limit-up) of a Taiwan reference price: 10 % either way, inside the price steps (the
    stock or ETF steps, or one fixed `step` for futures)."""
    reference = np.asarray(reference, dtype=float)
    up, down = reference * (1 + LIMIT_RATE), reference * (1 - LIMIT_RATE)
    up_step = tw_tick_size(up, etf) if step is None else step
    down_step = tw_tick_size(down, etf) if step is None else step
    return (np.round(np.ceil(np.round(down / down_step, 6)) * down_step, 2),
            np.round(np.floor(np.round(up / up_step, 6)) * up_step, 2))


def third_wednesdays(first, last):
    """The third Wednesday of every month from `first` to `last` (the futures' settlement days)."""
    months = pd.period_range(pd.Timestamp(first).to_period("M"), pd.Timestamp(last).to_period("M") + 2, freq="M")
    days = []
    for month in months:
        start = month.to_timestamp()
        days.append(start + pd.Timedelta(days=(2 - start.weekday()) % 7 + 14))
    return pd.DatetimeIndex(days)


class Market:
    def __init__(self, seed=20240101, tw_count=300, us_count=40, start="2019-01-02", end=None):
        self.seed = seed
        self.tw_count = tw_count
        self.us_count = us_count
        self.start = pd.Timestamp(start)
        self.end = pd.Timestamp(end) if end is not None else calendars.yesterday()

    def __repr__(self):
        return "Market(seed=%d, %s to %s)" % (self.seed, self.start.date(), self.end.date())

    # Markets of the same seed, sizes and dates are the same market: they share what the caches
    # (keyed by the market) have built, so a process builds each market once.
    def _identity(self):
        return (self.seed, self.tw_count, self.us_count, self.start, self.end)

    def __eq__(self, other):
        return isinstance(other, Market) and self._identity() == other._identity()

    def __hash__(self):
        return hash(self._identity())

    def _rng(self, *labels):
        key = "|".join(str(label) for label in (self.seed,) + labels)
        return np.random.default_rng(zlib.crc32(key.encode("utf-8")))

    # Instruments and calendars

    @cached_property
    def tw_stocks(self):
        rng = self._rng("tw-codes")
        codes = sorted({int(c) for c in rng.integers(1101, 9960, size=self.tw_count * 3)})
        codes = [str(c) for c in rng.choice(codes, size=self.tw_count, replace=False)]
        stocks = [Stock(code, "台" + code, "ETF", "ETF") for code in TW_ETFS]
        for i, code in enumerate(sorted(codes)):
            board = "上市" if i % 3 else "上櫃"
            stocks.append(Stock(code, "測試" + code, board, TW_INDUSTRIES[i % len(TW_INDUSTRIES)]))
        return stocks

    @cached_property
    def us_stocks(self):
        rng = self._rng("us-symbols")
        letters = np.array(list("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        symbols = set()
        while len(symbols) < self.us_count:
            symbols.add("".join(rng.choice(letters, size=int(rng.integers(2, 5)))))
        return [Stock(s, s + " Corp", "NASDAQ" if i % 2 else "NYSE", US_SECTORS[i % len(US_SECTORS)])
                for i, s in enumerate(sorted(symbols))]

    @cached_property
    def _stock_by_code(self):
        return {stock.code: stock for stock in self.tw_stocks + self.us_stocks}

    def stock(self, code):
        return self._stock_by_code.get(code)

    @cached_property
    def trading_days(self):
        """The Taiwan Stock Exchange's trading days of the market."""
        return calendars.sessions(calendars.TAIWAN, self.start, self.end)

    @cached_property
    def us_trading_days(self):
        """The New York Stock Exchange's trading days of the market."""
        return calendars.sessions(calendars.NEW_YORK, self.start, self.end)

    def is_us(self, code):
        return not code[:1].isdigit()

    def days_of(self, code):
        return self.us_trading_days if self.is_us(code) else self.trading_days

    def next_trading_day(self, us=False):
        """The first trading day after the market's last one (the day the quote services serve)."""
        exchange = calendars.NEW_YORK if us else calendars.TAIWAN
        later = calendars.sessions(exchange, self.end + pd.Timedelta(days=1), self.end + pd.Timedelta(days=20))
        return later[0]

    @cached_property
    def _grid(self):
        """The weekdays from the first day on: every random draw is made on them, day by day."""
        return pd.bdate_range(self.start, self.end)

    def listing_day(self, code):
        """The first trading day of `code` (None: before the market starts)."""
        return self._listing_days.get(code)

    @cached_property
    def _listing_days(self):
        """Every tenth stock of each market and 00878 list after the market starts: a stock 60 to 700
        days after it (within the first third of a market shorter than four years, so it lists before the end)."""
        days = {code: pd.Timestamp(rule.listed) for code, rule in ETF_RULES.items() if rule.listed}
        span = (self.end - self.start).days
        low, high = (60, 700) if span >= 1400 else (max(span // 30, 1), max(span // 3, 2))
        for stocks in (self.us_stocks, self.tw_stocks[len(TW_ETFS):]):
            for position, stock in enumerate(stocks):
                if position % 10 == 9:
                    offset = int(self._rng("listing", stock.code).integers(low, high))
                    days[stock.code] = self.start + pd.Timedelta(days=offset)
        return days

    def shares(self, code):
        """Shares outstanding in thousands (a Taiwan lot is a thousand shares), skewed like real markets."""
        rng = self._rng("shares", code)
        return float(round(np.exp(rng.normal(np.log(400_000), 1.0)) + 20_000))

    # Factor model

    def _factor(self, market, n):
        """Daily market-factor log returns on the first `n` grid days, and the volatility level of each day."""
        daily_vol = _MARKET_VOL[market] / np.sqrt(TRADING_DAYS_A_YEAR)
        shocks = self._rng("factor", market).standard_t(_T_DEGREES, size=n) / np.sqrt(_T_DEGREES / (_T_DEGREES - 2))
        level_shocks = self._rng("vol-level", market).standard_normal(n)
        log_level = np.empty(n)
        previous = 0.0
        for i in range(n):  # calm and stormy spells: the log volatility level mean-reverts
            previous = 0.97 * previous + 0.07 * level_shocks[i]
            log_level[i] = previous
        level = np.exp(log_level - 0.5 * 0.07 ** 2 / (1 - 0.97 ** 2))
        episodes, boost = self._episodes(market, n)
        level = level * boost
        returns = _MARKET_DRIFT[market] / TRADING_DAYS_A_YEAR + daily_vol * level * shocks + episodes
        return returns, level

    def _episodes(self, market, n):
        """Crashes and rallies: in some years the market falls 10-25 % over a few weeks and wins back
        most of it over the next two months, or rallies 8-16 %."""
        grid = self._grid[:n]
        moves, boost = np.zeros(n), np.ones(n)
        for year in range(grid[0].year, grid[-1].year + 1):
            rng = self._rng("episode", market, year)
            happens, crash, day, length, size = rng.random(), rng.random(), rng.integers(0, 230), \
                int(rng.integers(6, 19)), rng.random()
            if happens > 0.45:
                continue
            first = int(np.searchsorted(grid, pd.Timestamp(year, 1, 1)) + day)
            last = min(first + length, n)
            if crash < 0.5:
                total = -(0.10 + 0.15 * size)
                moves[first:last] += total / length
                boost[first:last] *= 1.8
                moves[last:min(last + 40, n)] += -0.7 * total / 40
            else:
                moves[first:last] += (0.08 + 0.08 * size) / length
                boost[first:last] *= 1.3
        return moves, boost

    def _stock_params(self, code, market):
        rng = self._rng("params", code)
        beta = rng.uniform(0.7, 1.3)
        loading = rng.uniform(0.6, 1.2)
        total_vol = rng.uniform(0.20, 0.42)
        noise_vol = np.sqrt(max(total_vol ** 2 - (beta * _MARKET_VOL[market]) ** 2 - (loading * _INDUSTRY_VOL) ** 2,
                                0.08 ** 2))
        drift = rng.normal(0.0, 0.05)
        start_price = float(np.exp(rng.uniform(np.log(12), np.log(700))))
        return beta, loading, noise_vol, drift, start_price

    def _paths(self, market):
        """(trading days, {code: value path}): each stock's price before dividends are taken off, day by day."""
        stocks = [s for s in (self.us_stocks if market == "us" else self.tw_stocks) if s.code not in ETF_RULES]
        days = self.us_trading_days if market == "us" else self.trading_days
        n = len(self._grid)
        factor, level = self._factor(market, n)
        sectors = US_SECTORS if market == "us" else TW_INDUSTRIES
        industry = (self._rng("industry", market).standard_t(_T_DEGREES, size=(n, len(sectors)))
                    / np.sqrt(_T_DEGREES / (_T_DEGREES - 2)) * _INDUSTRY_VOL / np.sqrt(TRADING_DAYS_A_YEAR))
        noise = (self._rng("noise", market).standard_t(_T_DEGREES, size=(n, len(stocks)))
                 / np.sqrt(_T_DEGREES / (_T_DEGREES - 2)) / np.sqrt(TRADING_DAYS_A_YEAR))
        calm = np.sqrt(level)[:, None]
        grid_returns = np.empty((n, len(stocks)))
        starts = np.empty(len(stocks))
        for j, stock in enumerate(stocks):
            beta, loading, noise_vol, drift, starts[j] = self._stock_params(stock.code, market)
            grid_returns[:, j] = (beta * factor + loading * industry[:, sectors.index(stock.industry)] * calm[:, 0]
                                  + noise_vol * noise[:, j] * calm[:, 0] + drift / TRADING_DAYS_A_YEAR)
        # A holiday's news shows on the next trading day.
        cumulative = np.cumsum(grid_returns, axis=0)
        rows = np.searchsorted(self._grid, days)
        sampled = cumulative[rows]
        moves = np.diff(sampled, axis=0, prepend=sampled[:1])
        if market == "tw":
            moves = np.clip(moves, -_MOVE_CAP, _MOVE_CAP)
        values = starts * np.exp(np.cumsum(moves, axis=0))
        paths = {}
        for j, stock in enumerate(stocks):
            path = pd.Series(values[:, j], index=days, name=stock.code)
            listed = self.listing_day(stock.code)
            if listed is not None:
                path = path[path.index >= listed]
                path = path / path.iloc[0] * starts[j]
            paths[stock.code] = path
        return days, paths

    @cached_property
    def _tw_paths(self):
        return self._paths("tw")[1]

    @cached_property
    def _us_paths(self):
        return self._paths("us")[1]

    def value_path(self, code):
        """A stock's price path before dividends (its total-return path in price units)."""
        paths = self._us_paths if self.is_us(code) else self._tw_paths
        return paths[code]

    # Prices

    @lru_cache(maxsize=None)
    def dividend_events(self, code):
        """Ex-dividend days of `code`: cash (per share), stock (NT$ of shares per share at par 10), the
        close before, the reference price and the back-adjustment ratio (reference / close before)."""
        return self._priced(code)[1]

    def _events_planned(self, code, days):
        """(ex-day, cash, stock dividend, share of price) of each dividend the books or the ETF's rule pays
        on the trading days `days` of the code."""
        from . import fundamentals
        rule = ETF_RULES.get(code)
        planned = []
        if rule is not None:
            for year in range(days[0].year, days[-1].year + 1):
                for month in rule.months:
                    day = int(self._rng("etf-ex-day", code, year, month).integers(10, 22))
                    planned.append((pd.Timestamp(year, month, day), None, 0.0,
                                    rule.yearly_yield / len(rule.months)))
        else:
            for ex_day, cash, stock in fundamentals.dividend_plan(self, code):
                planned.append((ex_day, cash, stock, None))
        events = []
        for ex_day, cash, stock, share in planned:
            at = days.searchsorted(ex_day)
            # The first trading day from the planned day on, kept inside the planned month (a closed
            # stretch at a month's end moves it back to the month's last trading day).
            if at < len(days) and days[at].month != ex_day.month and at > 0 and days[at - 1] >= ex_day.replace(day=1):
                at -= 1
            if at < len(days) and days[at].month == ex_day.month:
                events.append((days[at], cash, stock, share))
        return events

    @lru_cache(maxsize=None)
    def _priced(self, code):
        """(daily bars with an "adj" back-adjustment factor, dividend events) of a stock or ETF."""
        us = self.is_us(code)
        etf = code in ETF_RULES
        values = self._etf_path(code) if etf else self.value_path(code)
        days = values.index
        value = values.to_numpy()
        factor = np.ones(len(days))
        records = []
        running = 1.0
        for ex_day, cash, stock, share in self._events_planned(code, days):
            at = days.get_loc(ex_day)
            if at == 0 or ex_day < days[0]:
                continue
            before = value[at - 1] * running
            before = float(on_tick(before, etf)) if not us else round(before, 2)
            if cash is None:
                cash = round(before * share, 2)
            if cash >= before * 0.5:
                continue
            reference = (before - cash) / (1 + stock / 10.0)
            reference = float(on_tick(reference, etf)) if not us else round(reference, 2)
            if not us:
                running *= reference / before
                factor[at:] = running
            records.append((ex_day, cash, stock, before, reference, reference / before))
        events = pd.DataFrame(records, columns=["date", "cash", "stock", "before", "reference", "ratio"])
        events = events.set_index(pd.DatetimeIndex(events.pop("date"), name="date"))
        close = value * factor
        bars = self._bars_around(code, days, close, etf, us)
        ratios = np.ones(len(days))
        if not us and len(events):
            ratios[days.get_indexer(events.index)] = events["ratio"].to_numpy()
        # Back-adjustment: a day's prices times every later ex-dividend ratio.
        bars["adj"] = np.r_[np.cumprod(ratios[::-1])[::-1][1:], 1.0]
        return bars, events

    def _bars_around(self, code, days, close, etf, us):
        """Open, High, Low, Close and Volume around a close path: on the price steps and inside the limits."""
        rng = self._rng("bars", code)
        n = len(days)
        grid_rows = np.searchsorted(self._grid, days)
        # Draw on the weekday grid and keep the trading days, so the history stays put.
        gap = rng.standard_normal((len(self._grid), 4))[grid_rows]
        close = np.round(close, 2) if us else on_tick(close, etf)  # US prices to the cent
        previous = np.r_[close[0], close[:-1]]
        move = np.log(close / previous)
        day_vol = 0.012 + 0.35 * np.abs(move)
        open_ = previous * np.exp(0.35 * move + 0.004 * gap[:, 0])
        high = np.maximum(open_, close) * np.exp(np.abs(gap[:, 1]) * day_vol * 0.5)
        low = np.minimum(open_, close) * np.exp(-np.abs(gap[:, 2]) * day_vol * 0.5)
        if us:
            open_, high, low = np.round(open_, 2), np.round(high, 2), np.round(low, 2)
        else:
            down, up = limit_prices(previous, etf)
            down[0], up[0] = -np.inf, np.inf
            open_ = np.clip(on_tick(open_, etf), down, up)
            high = np.clip(on_tick(high, etf), down, up)
            low = np.clip(on_tick(low, etf), down, up)
        high = np.maximum.reduce([high, open_, close])
        low = np.minimum.reduce([low, open_, close])
        lots = self.shares(code) if not etf else ETF_UNITS
        turnover = float(np.exp(self._rng("turnover", code).uniform(np.log(0.0015), np.log(0.012))))
        volume = np.maximum(np.round(lots * turnover * np.exp(0.35 * gap[:, 3]) * (1 + 20 * np.abs(move))), 1.0)
        frame = pd.DataFrame({"Open": open_, "High": high, "Low": low, "Close": close, "Volume": volume},
                             index=days)
        frame.index.name = "date"
        return frame

    @lru_cache(maxsize=None)
    def daily_bars(self, code):
        """Daily Open, High, Low, Close and Volume of one stock or ETF, indexed by its trading days
        (shared: do not modify)."""
        return self._priced(code)[0].drop(columns="adj")

    @lru_cache(maxsize=None)
    def adjusted_bars(self, code):
        """Daily bars back-adjusted for dividends: prices before each ex-dividend day scaled by its ratio."""
        bars = self._priced(code)[0]
        adjusted = bars[["Open", "High", "Low", "Close"]].mul(bars["adj"], axis=0)
        adjusted["Volume"] = bars["Volume"]
        return adjusted

    # ETFs

    @cached_property
    def _member_prices(self):
        """(closes, adjusted closes, values in thousands) of the Taiwan stocks, one column each."""
        codes = [s.code for s in self.tw_stocks if s.code not in ETF_RULES]
        closes = pd.DataFrame({code: self._priced(code)[0]["Close"] for code in codes}, index=self.trading_days)
        adjusted = pd.DataFrame({code: self._priced(code)[0]["Close"] * self._priced(code)[0]["adj"]
                                 for code in codes}, index=self.trading_days)
        values = closes * pd.Series({code: self.shares(code) for code in codes})
        return closes, adjusted, values

    def etf_basket(self, code):
        """The stocks an ETF holds: the fifty largest listed by value on the first day, or the thirty
        listed stocks with the highest dividend yield."""
        return list(self._etf_basket(code))

    @lru_cache(maxsize=None)
    def _etf_basket(self, code):
        # Built once per market: the ETF's path and the symbol lists of every file both ask for it.
        from . import fundamentals
        rule = ETF_RULES[code]
        closes, _, values = self._member_prices
        listed = [s.code for s in self.tw_stocks if s.board == "上市" and self.listing_day(s.code) is None]
        first = values[listed].iloc[0].sort_values(ascending=False)
        if rule.basket == "top-value":
            return tuple(first.index[:rule.size])
        pool = list(first.index[:100]) if code == "00878" else listed
        yields = {c: fundamentals.first_yield(self, c) for c in pool}
        return tuple(c for c, _ in sorted(yields.items(), key=lambda item: -item[1])[:rule.size])

    def _etf_path(self, code):
        """An ETF's value before distributions: its basket's total return, weighted by value (0050) or equally."""
        rule = ETF_RULES[code]
        _, adjusted, values = self._member_prices
        members = self.etf_basket(code)
        returns = adjusted[members].pct_change()
        if rule.basket == "top-value":
            weights = values[members].shift(1)
        else:
            weights = adjusted[members].shift(1).notna().astype(float)
        weights = weights.where(returns.notna())
        basket = (returns * weights).sum(axis=1) / weights.sum(axis=1)
        tracking = self._rng("tracking", code).standard_normal(len(self._grid))
        tracking = tracking[np.searchsorted(self._grid, self.trading_days)] * 0.0004
        path = pd.Series(rule.start_price * np.exp(np.cumsum(np.log1p(basket.fillna(0.0).to_numpy()) + tracking)),
                         index=self.trading_days)
        if rule.listed:
            path = path[path.index >= pd.Timestamp(rule.listed)]
            path = path / path.iloc[0] * rule.start_price
        return path

    # Indices and futures

    def index_members(self, symbol):
        board = "上櫃" if symbol == "OTC99" else "上市"
        industries = {"TE": ELECTRONICS, "TF": FINANCE}.get(symbol)
        return [s.code for s in self.tw_stocks
                if s.board == board and (industries is None or s.industry in industries)]

    @lru_cache(maxsize=None)
    def index_bars(self, symbol):
        """A capitalisation-weighted index: Open, High, Low, Close, Volume and "Total" (its total-return
        level, dividends put back), over its members' prices."""
        members = self.index_members(symbol)
        bars = {code: self._priced(code)[0] for code in members}
        frame = lambda column: pd.DataFrame({c: b[column] for c, b in bars.items()}, index=self.trading_days)
        close, open_, high, low = frame("Close"), frame("Open"), frame("High"), frame("Low")
        adjusted = close * frame("adj")
        previous = close.shift(1)
        weights = previous * pd.Series({c: self.shares(c) for c in members})
        weights = weights.where(close.notna())
        total = weights.sum(axis=1).replace(0.0, np.nan)

        def weighted(values):
            return ((values * weights).sum(axis=1) / total).fillna(0.0).to_numpy()

        price_return = weighted(close / previous - 1)
        total_return = weighted(adjusted / adjusted.shift(1) - 1)
        open_return = weighted(open_ / previous - 1)
        upper = weighted(high / np.maximum(open_, close) - 1)
        lower = weighted(low / np.minimum(open_, close) - 1)
        base = INDEX_BASES[symbol]
        level = base * np.cumprod(1 + price_return)
        before = np.r_[base, level[:-1]]
        opening = before * (1 + open_return)
        result = pd.DataFrame({
            "Open": opening.round(2),
            "High": (np.maximum(opening, level) * (1 + 0.6 * upper)).round(2),
            "Low": (np.minimum(opening, level) * (1 + 0.6 * lower)).round(2),
            "Close": level.round(2),
            "Volume": frame("Volume").sum(axis=1).to_numpy(),
            "Total": (base * np.cumprod(1 + total_return)).round(2),
        }, index=self.trading_days)
        result["High"] = result[["High", "Open", "Close"]].max(axis=1)
        result["Low"] = result[["Low", "Open", "Close"]].min(axis=1)
        result.index.name = "date"
        return result

    def settlement_days(self):
        """The futures' final settlement days: each month's third Wednesday, or the next trading day."""
        days = self.trading_days
        wednesdays = third_wednesdays(days[0], self.end + pd.Timedelta(days=60))
        calendar = calendars.sessions(calendars.TAIWAN, days[0], self.end + pd.Timedelta(days=120))
        return pd.DatetimeIndex(sorted({calendar[min(calendar.searchsorted(w), len(calendar) - 1)]
                                        for w in wednesdays}))

    def _carry(self):
        """The futures' yearly carry on each trading day (a discount in the dividend season)."""
        days = self.trading_days
        shocks = self._rng("carry").standard_normal(len(self._grid))[np.searchsorted(self._grid, days)]
        season = np.where(np.isin(days.month, (6, 7, 8)), -0.03, -0.004)
        carry, previous = np.empty(len(days)), 0.0
        for i in range(len(days)):
            previous = 0.95 * previous + 0.004 * shocks[i]
            carry[i] = season[i] + previous
        return carry

    def contract_month(self, day):
        """The settlement day of the nearest futures month traded on `day`."""
        settlements = self.settlement_days()
        return settlements[settlements.searchsorted(pd.Timestamp(day))]

    def future_price(self, product, settlement, day=None):
        """The fair price of a futures month on a day (the last by default): index x (1 + carry x time left)."""
        index_symbol, step = FUTURE_INDEX[product]
        close = self.index_bars(index_symbol)["Close"]
        day = pd.Timestamp(day) if day is not None else close.index[-1]
        at = close.index.searchsorted(day, side="right") - 1
        carry = self._carry()[at]
        price = close.iloc[at] * (1 + carry * (pd.Timestamp(settlement) - close.index[at]).days / 365.0)
        return round(round(price / step) * step, 2)

    @lru_cache(maxsize=None)
    def future_bars(self, product):
        """Daily bars of a futures product's nearest month, rolled on each settlement day, with the month
        traded ("contract", product + YYYYMM)."""
        index_symbol, step = FUTURE_INDEX[product]
        index = self.index_bars(index_symbol)
        days = index.index
        settlements = self.settlement_days()
        expiry = settlements[settlements.searchsorted(days)]
        left = np.asarray((expiry - days).days, dtype=float)
        noise = self._rng("basis", product).standard_normal(len(self._grid))[np.searchsorted(self._grid, days)]
        basis = 1 + self._carry() * left / 365.0 + 0.0004 * noise * (left > 0)

        def stepped(values):
            return np.round(np.round(values / step) * step, 2)

        frame = pd.DataFrame({column: stepped(index[column].to_numpy() * basis)
                              for column in ("Open", "High", "Low", "Close")}, index=days)
        frame["High"] = frame[["High", "Open", "Close"]].max(axis=1)
        frame["Low"] = frame[["Low", "Open", "Close"]].min(axis=1)
        volume = self._rng("future-volume", product).lognormal(np.log(90_000), 0.3, size=len(self._grid))
        frame["Volume"] = np.round(volume[np.searchsorted(self._grid, days)])
        frame["contract"] = [product + day.strftime("%Y%m") for day in expiry]
        frame.index.name = "date"
        return frame

    def txf_bars(self):
        """Daily bars of the Taiwan index futures' nearest month."""
        return self.future_bars("TXF")
