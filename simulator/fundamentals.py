"""Company books behind the fundamental tables, so the served tables agree with each other.

Each company gets deterministic quarterly books (revenue, margins, net income,
equity, assets, liabilities, shares, dividends) from its own random stream. The
quarterly statements, the monthly revenue, the dividend table and the daily
valuation columns are all read from these books and from the company's daily
closes, so the identities a strategy relies on hold in the served files:

- market value = close x shares (always positive);
- PE = close / trailing four-quarter EPS (negative only where that EPS is, and
  changing only with the price between two reports); PB = close / book value
  per share; yield = last paid cash dividend / close;
- assets = liabilities + equity; EPS = net income / shares; a quarter's revenue
  is the sum of its three months;
- a cash dividend is a share of the previous year's EPS, paid once a year (a Taiwan one at most 8 %
  of the close before it, and the company's revenue follows the close after each dividend).

A period's figures become known on its announcement day (`announcement_days`):
a Taiwan month's revenue by the 10th of the next month, a Taiwan quarter's
statements by their legal deadlines (Q1 by May 15, Q2 by August 14, Q3 by
November 14, Q4 by March 31 of the next year), a US quarter after its filing
lag (45 days, 90 for the fourth quarter). The books start
four quarters before the market's first day so trailing figures exist from the
start. Money is in thousands, shares in thousands, per-share figures in units.
"""
from dataclasses import dataclass
from functools import lru_cache

import numpy as np
import pandas as pd

from .market import ETF_RULES, ETF_UNITS

# Taiwan: (month, day) by which a quarter's statements are out, the fourth quarter's in the next year.
TW_STATEMENT_DEADLINES = {1: (5, 15), 2: (8, 14), 3: (11, 14), 4: (3, 31)}
TW_REVENUE_DAY = 10  # a month's revenue is out by this day of the next month
US_FILING_LAG_DAYS = {1: 45, 2: 45, 3: 45, 4: 90}
PAR_VALUE = 10.0  # a Taiwan share's face value: capital = shares x 10
DIVIDEND_QUARTER = 3  # Taiwan companies pay their cash dividend in the third quarter
MAX_CASH_YIELD = 0.08  # a Taiwan cash dividend is at most this share of the close before it goes ex
STOCK_DIVIDEND_CHANCE = 0.05  # a Taiwan company's chance of paying a stock dividend in a year
TAX_RATE = 0.2
PARENT_SHARE = 0.97


@dataclass
class Books:
    """One company's quarterly books (rows: quarter-end dates) and its constant share count."""
    quarters: pd.DataFrame
    shares: float  # thousands of shares
    market: object
    code: str

    @property
    def closes(self):
        """Daily closes, with the dividends taken off on their ex-dividend days."""
        return self.market.daily_bars(self.code)["Close"]


class _Quarters:
    """The quarters the books cover, shared by every company of a market: their end dates, years,
    publication days, where each year starts, and the quarter of each trading day."""

    def __init__(self, market, days, us):
        self.ends = pd.period_range(market.start - pd.DateOffset(years=1), market.end,
                                    freq="Q").to_timestamp(how="end").normalize()
        self.count = len(self.ends)
        self.years = self.ends.year.to_numpy()
        self.year_index = self.years - self.years[0]
        self.published = announcement_days(self.ends, "us-quarter" if us else "tw-quarter").to_numpy()
        first_of_year = np.r_[True, self.years[1:] != self.years[:-1]]
        self.year_start = np.maximum.accumulate(np.where(first_of_year, np.arange(self.count), 0))
        self.third_quarter = self.ends.quarter.to_numpy() == DIVIDEND_QUARTER
        days = days.to_numpy().astype("datetime64[D]")
        self.day_quarter = np.searchsorted(self.ends.to_numpy().astype("datetime64[D]"), days, side="left")


@lru_cache(maxsize=None)
def _quarters(market, us=False):
    return _Quarters(market, market.us_trading_days if us else market.trading_days, us)


def announcement_days(period_ends, kind):
    """The day by which each period's figures are out: `kind` "tw-month" (revenue), "tw-quarter"
    (statements) or "us-quarter" (filings); `period_ends` are the periods' last days."""
    ends = pd.DatetimeIndex(period_ends)
    if kind == "tw-month":
        return (ends.to_period("M") + 1).to_timestamp() + pd.Timedelta(days=TW_REVENUE_DAY - 1)
    if kind == "us-quarter":
        return ends + pd.to_timedelta([US_FILING_LAG_DAYS[q] for q in ends.quarter], unit="D")
    return pd.DatetimeIndex([pd.Timestamp(end.year + (q == 4), *TW_STATEMENT_DEADLINES[q])
                             for end, q in zip(ends, ends.quarter)])


def announced(period_ends, kind, last_day):
    """The periods of `period_ends` whose figures are out on `last_day` (the ended ones only)."""
    ends = pd.DatetimeIndex(period_ends)
    return ends[announcement_days(ends, kind) <= pd.Timestamp(last_day)]


def _year_cumsum(values, quarters):
    """Running sums that start again with each year."""
    running = np.cumsum(values)
    return running - running[quarters.year_start] + values[quarters.year_start]


def _trailing_sum(values, window=4):
    """Sums of the last `window` values (NaN until there are that many)."""
    running = np.r_[0.0, np.cumsum(values)]
    sums = running[window:] - running[:-window]
    return np.r_[np.full(window - 1, np.nan), sums]


def _quarter_mean_prices(closes, quarters):
    """Each quarter's mean close; quarters before the first trading day take the first quarter's."""
    counts = np.bincount(quarters.day_quarter, minlength=quarters.count)
    sums = np.bincount(quarters.day_quarter, weights=closes, minlength=quarters.count)
    means = np.divide(sums, counts, out=np.full(quarters.count, np.nan), where=counts > 0)
    first = np.flatnonzero(counts > 0)[0]
    means[:first] = means[first]
    return means


@lru_cache(maxsize=None)
def books(market, code):
    """The books of `code` in `market`; US companies (letter symbols) pay dividends every quarter."""
    quarterly_dividends = market.is_us(code)
    q = _quarters(market, quarterly_dividends)
    rng = market._rng("books", code)
    # A company's constants come first and each quarterly series from a stream of its own, so a longer
    # market only adds quarters: the earlier ones keep their figures.
    operating_margin, expense_level, target_pe = rng.uniform(-0.02, 0.25), rng.uniform(0.05, 0.3), rng.uniform(8.0, 30.0)
    payout, equity_ratio, debt_ratio = rng.uniform(0.4, 0.9), rng.uniform(1.0, 4.0), rng.uniform(0.25, 0.65)
    current_share, current_debt_share = rng.uniform(0.35, 0.6), rng.uniform(0.5, 0.8)

    def series(label, spread):
        return market._rng("books", code, label).normal(0.0, spread, count)

    # The books follow the business, whose value is the price before dividends are taken off.
    values = market.value_path(code).reindex(market.days_of(code)).bfill()
    first_price = float(values.iloc[0])
    count = q.count

    shares = market.shares(code)
    market_value = first_price * shares
    # Revenue follows the business, and the price follows it loosely: each quarter's revenue moves
    # with that quarter's mean close (so valuations stay in a plausible band), plus noise and a season.
    price_level = _quarter_mean_prices(values.to_numpy(), q) / first_price
    # Margins first; revenue is then sized so the first year's earnings give a plausible PE.
    yearly_revenue = market_value / (target_pe * max(operating_margin * (1.0 - TAX_RATE), 0.02))
    revenue = (yearly_revenue / 4.0 * price_level ** 0.9
               * np.exp(series("revenue", 0.05))
               * (1.0 + 0.06 * np.sin(np.arange(count) * np.pi / 2)))
    gross_margin = np.clip(operating_margin + expense_level + series("gross-margin", 0.02), 0.05, 0.85)
    expense_ratio = np.clip(expense_level + series("expenses", 0.015), 0.02, 0.6)
    pretax_margin = gross_margin - expense_ratio + series("non-operating", 0.01)
    if quarterly_dividends:
        dividend = _dividends(q, revenue * _net_margin(pretax_margin) / shares, payout, True)
    else:
        # A Taiwan close drops by each dividend while the value path keeps it: the business, and so its
        # revenue, follows the close (the value path times the drops so far), or the yield on the close
        # would feed on itself year after year.
        revenue, dividend = _with_dividend_drops(market, code, q, values, revenue, pretax_margin, shares, payout)
    gross = revenue * gross_margin
    operating = gross - revenue * expense_ratio
    pretax = revenue * pretax_margin
    net = revenue * _net_margin(pretax_margin)
    eps = net / shares
    equity = market_value / equity_ratio + np.cumsum(net - dividend * shares)
    assets = equity / (1.0 - debt_ratio)
    liabilities = assets - equity
    current_assets = assets * current_share
    current_liabilities = liabilities * current_debt_share
    ttm_net = _trailing_sum(net)

    quarters = pd.DataFrame({
        "revenue": revenue, "cost": revenue - gross, "gross": gross, "operating": operating,
        "pretax": pretax, "net": net, "parent_net": net * PARENT_SHARE, "eps": eps,
        "cumulative_eps": _year_cumsum(eps, q),
        "dividend": dividend, "equity": equity, "parent_equity": equity * PARENT_SHARE,
        "assets": assets, "liabilities": liabilities,
        "current_assets": current_assets, "noncurrent_assets": assets - current_assets,
        "cash": current_assets * 0.3, "inventory": current_assets * 0.25,
        "receivables": current_assets * 0.2, "fixed_assets": (assets - current_assets) * 0.6,
        "current_liabilities": current_liabilities, "noncurrent_liabilities": liabilities - current_liabilities,
        "capital": np.full(count, shares * PAR_VALUE),
        "book_per_share": equity / shares,
        "published": q.published,
        "ttm_net": ttm_net, "ttm_eps": ttm_net / shares, "ttm_revenue": _trailing_sum(revenue),
        "cumulative_revenue": _year_cumsum(revenue, q),
    }, index=q.ends)
    return Books(quarters, shares, market, code)


def _net_margin(pretax_margin):
    """Net income over revenue: the pretax margin less the tax on a profit."""
    return pretax_margin - TAX_RATE * np.maximum(pretax_margin, 0.0)


def _with_dividend_drops(market, code, q, values, revenue, pretax_margin, shares, payout):
    """(revenue, dividend per share by quarter) of a Taiwan company whose revenue follows its close.

    Quarter by quarter: a year's dividend is a share of the previous year's EPS; on its ex-dividend
    day the close falls by the cash and by the share of a stock dividend, and the revenue of the
    quarters after it falls with the close (to the 0.9th power, as it follows the price)."""
    revenue = revenue.copy()
    dividend = np.zeros(q.count)
    net_margin = _net_margin(pretax_margin)
    drop = 1.0  # the close over the value path
    yearly_eps = {}
    for k in range(q.count):
        revenue[k] *= drop ** 0.9
        year = int(q.years[k])
        yearly_eps[year] = yearly_eps.get(year, 0.0) + revenue[k] * net_margin[k] / shares
        if not q.third_quarter[k] or yearly_eps.get(year - 1, 0.0) <= 0:
            continue
        ex_day, stock = ex_dividend_day(market, code, q.ends[k])
        before = float(values.asof(ex_day)) * drop if ex_day >= values.index[0] else np.nan
        dividend[k] = round(payout * yearly_eps[year - 1], 2)
        if before > 0:
            # Boards keep the dividend in step with the price: after a year of high earnings and a
            # falling price, a share of the earnings stays in the company.
            dividend[k] = min(dividend[k], np.floor(before * MAX_CASH_YIELD * 100.0) / 100.0)
            drop *= (1.0 - dividend[k] / before) / (1.0 + stock / PAR_VALUE)
    return revenue, dividend


def _dividends(q, eps, payout, quarterly):
    """Cash dividend per share paid in each quarter: a share of the previous year's EPS, once a year
    in the third quarter (Taiwan) or a quarter of it every quarter (US); nothing after a loss."""
    yearly_eps = np.bincount(q.year_index, weights=eps)
    previous = np.r_[np.nan, yearly_eps[:-1]][q.year_index]
    paid = np.where(np.isnan(previous) | (previous <= 0), 0.0, np.round(payout * np.nan_to_num(previous), 2))
    if quarterly:
        return np.round(paid / 4.0, 4)
    return np.where(q.third_quarter, paid, 0.0)


def known_rows(book, days):
    """Index into `book.quarters` of the newest quarter published on or before each of `days` (-1: none)."""
    published = book.quarters["published"].to_numpy().astype("datetime64[D]")
    return np.searchsorted(published, days.to_numpy().astype("datetime64[D]"), side="right") - 1


def _as_of(book, days, column):
    rows = known_rows(book, days)
    values = book.quarters[column].to_numpy()
    return np.where(rows >= 0, values[np.maximum(rows, 0)], np.nan)


def last_paid_dividend(book, days):
    """The annual cash dividend per share paid in the year before each day (0 when none)."""
    quarters = book.quarters
    yearly = quarters["dividend"].groupby(quarters.index.year).sum()
    paid_through = np.array([day.year - 1 for day in days])
    return yearly.reindex(paid_through).fillna(0.0).to_numpy()


def daily_valuation(book, days, column):
    """One daily valuation column of a company over `days` (values in millions where money)."""
    close = book.closes.reindex(days).to_numpy()
    if column == "market_value":
        return close * book.shares / 1000.0
    if column == "capital":
        return np.full(len(days), book.shares * PAR_VALUE / 1000.0)
    if column == "ttm_net":
        return _as_of(book, days, "ttm_net") / 1000.0
    if column == "equity":
        return _as_of(book, days, "equity") / 1000.0
    if column == "pe":
        eps = _as_of(book, days, "ttm_eps")
        return np.divide(close, eps, out=np.full(len(days), np.nan), where=eps != 0)
    if column == "pb":
        return close / _as_of(book, days, "book_per_share")
    if column == "yield":
        return last_paid_dividend(book, days) / close * 100.0
    raise KeyError(column)


def quarter_close(book, quarter_ends):
    """Each date's last close on or before it (NaN before the first)."""
    days = book.closes.index.to_numpy()
    rows = np.searchsorted(days, pd.DatetimeIndex(quarter_ends).to_numpy(), side="right") - 1
    return np.where(rows >= 0, book.closes.to_numpy()[np.maximum(rows, 0)], np.nan)


# Ratios in percent: (numerator, denominator) columns of the books.
_RATIOS = {
    "gross_margin": ("gross", "revenue"), "operating_margin": ("operating", "revenue"),
    "pretax_margin": ("pretax", "revenue"), "net_margin": ("net", "revenue"),
    "roe": ("net", "equity"), "roa": ("net", "assets"), "debt_ratio": ("liabilities", "assets"),
    "current_ratio": ("current_assets", "current_liabilities"),
    "quick_ratio": ("quick_assets", "current_liabilities"),
}


def quarterly_figure(book, quarter_ends, column):
    """One quarterly statement column over `quarter_ends` (ratios in percent)."""
    rows = book.quarters.index.get_indexer(quarter_ends)

    def figure(name):
        if name == "quick_assets":
            return figure("current_assets") - figure("inventory")
        values = book.quarters[name].to_numpy(dtype=float)
        return np.where(rows >= 0, values[rows], np.nan)

    if column in _RATIOS:
        numerator, denominator = _RATIOS[column]
        return figure(numerator) / figure(denominator) * 100.0
    close = quarter_close(book, quarter_ends)
    if column == "pe":
        eps = figure("ttm_eps")
        return np.divide(close, eps, out=np.full(len(eps), np.nan), where=eps != 0)
    if column == "pb":
        return close / figure("book_per_share")
    if column == "price":
        return close
    if column == "market_value":
        return close * book.shares
    if column == "shares":
        return np.full(len(quarter_ends), book.shares)
    if column == "price_to_sales":
        return close * book.shares / figure("ttm_revenue")
    if column == "payout":
        eps = figure("eps")
        return np.where(eps > 0, figure("dividend") / np.where(eps > 0, eps, 1.0) * 100.0, np.nan)
    return figure(column)


def growth(values, lag):
    """Percent change against `lag` rows before (NaN where the earlier value is missing or zero)."""
    earlier = np.r_[np.full(lag, np.nan), values[:-lag]] if lag < len(values) else np.full(len(values), np.nan)
    return np.divide(values - earlier, np.abs(earlier), out=np.full(len(values), np.nan),
                     where=np.isfinite(earlier) & (earlier != 0)) * 100.0


def monthly_revenue(market, book, code, month_ends):
    """Each month's revenue: its quarter's revenue split over its three months (the split sums to 1)."""
    return _monthly_revenue(market, code).reindex(month_ends.to_period("M"))


@lru_cache(maxsize=None)
def _monthly_revenue(market, code):
    quarters = books(market, code).quarters
    weights = market._rng("months", code).uniform(0.28, 0.38, size=(len(quarters), 3))
    weights /= weights.sum(axis=1, keepdims=True)
    first_months = quarters.index.to_period("Q").asfreq("M", how="start")
    periods = pd.PeriodIndex([month + offset for month in first_months for offset in range(3)], freq="M")
    full = (quarters["revenue"].to_numpy()[:, None] * weights).ravel()
    return pd.DataFrame({"revenue": full, "yoy": growth(full, 12), "mom": growth(full, 1)}, index=periods)


# (table, column) -> (how the column is read, which figure). Daily valuations: "daily"; quarterly
# statements: "quarterly"; monthly revenue: "monthly"; US revenue growth: "us-growth"; yearly
# dividends: "yearly".
TW_VALUATION = "BU1-10017a"
COLUMNS = {
    (TW_VALUATION, "本益比"): ("daily", "pe"),
    (TW_VALUATION, "股價淨值比"): ("daily", "pb"),
    (TW_VALUATION, "殖利率(%)"): ("daily", "yield"),
    (TW_VALUATION, "市值(個股/大盤/ETF)"): ("daily", "market_value"),
    (TW_VALUATION, "淨利(個股/大盤/ETF)"): ("daily", "ttm_net"),
    (TW_VALUATION, "淨值(個股/大盤/ETF)"): ("daily", "equity"),
    ("BU1-10001a", "市值(百萬元)"): ("daily", "market_value"),
    ("BU1-10001a", "股本(百萬)"): ("daily", "capital"),
    ("BU1-10021a", "市值(百萬元)"): ("daily", "market_value"),
    ("BU1-12182a", "單月合併營收(千)"): ("monthly", "revenue"),
    ("BU1-12182a", "單月合併營收年成長(%)"): ("monthly", "yoy"),
    ("BU1-12182a", "單月合併營收月變動(%)"): ("monthly", "mom"),
    ("US-10006a", "每股稅後盈餘(元)"): ("quarterly", "eps"),
}
_TW_STATEMENTS = {
    "資產總額": "assets", "營業收入淨額": "revenue", "稅後淨利": "net", "每股盈餘": "eps",
    "資產(千)": "assets", "流動資產(千)": "current_assets", "現金及約當現金(千)": "cash", "存貨(千)": "inventory",
    "不動產、廠房及設備(千)": "fixed_assets", "負債(千)": "liabilities", "流動負債(千)": "current_liabilities",
    "非流動負債(千)": "noncurrent_liabilities", "股東權益(千)": "equity", "母公司股東權益(千)": "parent_equity",
    "應收帳款淨額(千)": "receivables", "普通股股本(千)": "capital", "營業收入(千)": "revenue", "營業成本": "cost",
    "營業毛利(千)": "gross", "營業淨利(千)": "operating", "稅前純益(千)": "pretax", "稅後純益(千)": "net",
    "控制稅後淨利(千)": "parent_net", "公告EPS(元)": "eps", "公告累計EPS(元)": "cumulative_eps", "本益比": "pe",
    "每股淨值(元)": "book_per_share", "毛利率(%)": "gross_margin", "營業利益率(%)": "operating_margin",
    "稅前純益率(%)": "pretax_margin", "稅後純益率(%)": "net_margin", "稅後權益報酬率(%)": "roe",
    "稅後資產報酬率(%)": "roa", "負債比率(%)": "debt_ratio", "流動比率(%)": "current_ratio",
    "速動比率(%)": "quick_ratio",
}
_US_STATEMENTS = {
    "資產(千)": "assets", "公告EPS": "eps", "流動資產(千)": "current_assets", "非流動資產(千)": "noncurrent_assets",
    "現金及約當現金(千)": "cash", "總應收帳款(千)": "receivables", "存貨(千)": "inventory",
    "固定資產(千)": "fixed_assets", "負債(千)": "liabilities", "流動負債(千)": "current_liabilities",
    "非流動負債(千)": "noncurrent_liabilities", "股東權益(千)": "equity", "母公司股東權益(千)": "parent_equity",
    "稅後純益(千)": "net", "營業成本(千)": "cost", "營業毛利(千)": "gross", "營業淨利(千)": "operating",
    "稅前純益(千)": "pretax", "控制稅後淨利(千)": "parent_net", "營業收入(千)": "revenue", "本益比": "pe",
    "營業利益率(%)": "operating_margin", "稅前純益率(%)": "pretax_margin", "稅後資產報酬率(%)": "roa",
    "毛利率(%)": "gross_margin", "稅後純益率(%)": "net_margin", "稅後權益報酬率(%)": "roe",
    "股價營收比": "price_to_sales", "股價淨值比": "pb", "每股淨值(元)": "book_per_share",
    "速動比率(%)": "quick_ratio", "流動比率(%)": "current_ratio", "負債比率(%)": "debt_ratio",
    "公告EPS(元)": "eps", "公告累計EPS(元)": "cumulative_eps", "股價": "price", "市值": "market_value",
    "股數（千）": "shares", "美股股息": "dividend", "股利發放比率": "payout",
}
_US_REVENUE = {"單季合併營收(千)": ("quarterly", "revenue"), "累計合併營收(千)": ("quarterly", "cumulative_revenue"),
               "累計合併營收成長(%)": ("us-growth", ("cumulative_revenue", 4)), "單季合併營收季變動(%)": ("us-growth", ("revenue", 1)),
               "單季合併營收年成長(%)": ("us-growth", ("revenue", 4)),
               "營業毛利成長率(%)": ("us-growth", ("gross", 4)), "營業利益成長率(%)": ("us-growth", ("operating", 4)),
               "稅前淨利成長率(%)": ("us-growth", ("pretax", 4)), "稅後淨利成長率(%)": ("us-growth", ("net", 4)),
               "總資產成長率(%)": ("us-growth", ("assets", 4)), "淨值成長率(%)": ("us-growth", ("equity", 4))}
COLUMNS.update({("BU25-15026a", column): ("quarterly", key) for column, key in _TW_STATEMENTS.items()})
COLUMNS.update({("US-10010a", column): ("quarterly", key) for column, key in _US_STATEMENTS.items()})
COLUMNS.update({("US-10005a", column): how for column, how in _US_REVENUE.items()})
COLUMNS.update({("US-10004a", "股利合計(元)"): ("yearly", "dividend"),
                ("US-10004a", "現金股利(元)"): ("yearly", "dividend"),
                ("US-10004a", "殖利率"): ("yearly", "yield")})


def serves(table, column):
    return (table, column) in COLUMNS


def column_values(market, table, column, periods, code):
    """The values of one served column of one company over the table's row dates `periods`."""
    how, key = COLUMNS[(table, column)]
    if code in ETF_RULES:
        return _etf_values(market, code, how, key, periods)
    book = books(market, code)
    if how == "daily":
        return daily_valuation(book, periods, key)
    if how == "monthly":
        return monthly_revenue(market, book, code, periods)[key].to_numpy()
    if how == "quarterly":
        return quarterly_figure(book, periods, key)
    if how == "us-growth":
        figure, lag = key
        every = book.quarters[figure]
        return pd.Series(growth(every.to_numpy(), lag), index=every.index).reindex(periods).to_numpy()
    # Yearly dividends: the year's sum, and its yield on the year's last close.
    yearly = book.quarters["dividend"].groupby(book.quarters.index.year).sum()
    paid = yearly.reindex(periods.year).to_numpy()
    if key == "dividend":
        return paid
    return paid / quarter_close(book, periods) * 100.0


def _etf_values(market, code, how, key, periods):
    """An ETF's figures: its market value and distribution yield; it has no revenue, earnings or books."""
    if how != "daily" or key not in ("market_value", "yield"):
        return np.full(len(periods), np.nan)
    close = market.daily_bars(code)["Close"].reindex(periods).to_numpy()
    if key == "market_value":
        return close * ETF_UNITS / 1000.0
    return trailing_distributions(market, code, periods) / close * 100.0


DIVIDEND_ITEMS = ("現金股利", "股票股利", "除息參考價", "殖利率", "除息日", "填權息天數")


def dividend_plan(market, code):
    """(planned ex-dividend day, cash per share, stock dividend) of every dividend in the books: a
    quarter's dividend goes ex on a day of the quarter's last month; in some years a Taiwan company
    also pays a stock dividend (NT$ of new shares at par 10 per share)."""
    plan = []
    for end, cash in books(market, code).quarters["dividend"].items():
        if cash <= 0:
            continue
        ex_day, stock = ex_dividend_day(market, code, end)
        plan.append((ex_day, float(cash), stock))
    return plan


def ex_dividend_day(market, code, quarter_end):
    """(planned ex-dividend day, stock dividend) of a dividend paid in the quarter ending `quarter_end`.

    Stock dividends are the exception, as in today's Taiwan market: about one company in twenty pays
    one in a year, of NT$0.1 to 0.6 of new shares (1 to 6 % more shares)."""
    rng = market._rng("ex-day", code, quarter_end.year, quarter_end.quarter)
    day, chance, size = int(rng.integers(1, 29)), rng.random(), rng.uniform(0.1, 0.6)
    stock = round(float(size), 1) if not market.is_us(code) and chance < STOCK_DIVIDEND_CHANCE else 0.0
    return pd.Timestamp(quarter_end.year, quarter_end.month, day), stock


def first_yield(market, code):
    """The first dividend the books pay, over the first price: how a high-yield basket ranks a stock."""
    paid = books(market, code).quarters["dividend"]
    paid = paid[paid > 0]
    return float(paid.iloc[0] / market.value_path(code).iloc[0]) if len(paid) else 0.0


def recovery_days(closes, ex_day, before):
    """Trading days from the ex-dividend day (day 1) to the first close at or above the close before it;
    NaN while the price has not come back."""
    after = closes[closes.index >= ex_day].to_numpy()
    back = np.flatnonzero(after >= before - 1e-9)
    return float(back[0] + 1) if len(back) else np.nan


def dividend_item(market, code, item, quarter, year_ends):
    """One dividend item of `quarter` per year, from the dividends that went ex in that quarter: the
    cash and stock dividends, the reference price, the ex-dividend day (YYYYMMDD as a number), the
    yield on the close before and the days the price took to come back; NaN in years without one."""
    rows = dividend_rows(market, code)
    rows = rows[rows["quarter"] == quarter]
    return rows[item].reindex(year_ends.year).to_numpy(dtype=float)


@lru_cache(maxsize=None)
def dividend_rows(market, code):
    """Every dividend item of each ex-dividend day of `code`, by year, with the day's quarter."""
    closes = market.daily_bars(code)["Close"]
    events = market.dividend_events(code)
    rows = pd.DataFrame({
        "quarter": events.index.quarter,
        "現金股利": events["cash"].to_numpy(),
        "股票股利": events["stock"].where(events["stock"] > 0).to_numpy(),
        "除息參考價": events["reference"].to_numpy(),
        "殖利率": (events["cash"] / events["before"] * 100.0).to_numpy(),
        "除息日": (events.index.year * 10_000 + events.index.month * 100 + events.index.day).astype(float),
        "填權息天數": [recovery_days(closes, day, before) for day, before in events["before"].items()],
    }, index=events.index.year)
    return rows


def trailing_distributions(market, code, days):
    """Cash paid per unit in the year up to each day (an ETF's distributions)."""
    events = market.dividend_events(code)["cash"]
    paid = events.reindex(events.index.union(days), fill_value=0.0).cumsum()
    year_ago = paid.reindex(days - pd.Timedelta(days=365), method="ffill").fillna(0.0).to_numpy()
    return paid.reindex(days).to_numpy() - year_ago
