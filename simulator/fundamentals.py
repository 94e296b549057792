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
- a cash dividend is a share of the previous year's EPS, paid once a year.

A quarter's figures become known on its publication day: 45 days after the
quarter for the first three quarters, 90 days for the fourth. The books start
four quarters before the market's first day so trailing figures exist from the
start. Money is in thousands, shares in thousands, per-share figures in units.
"""
from dataclasses import dataclass
from functools import lru_cache

import numpy as np
import pandas as pd

PUBLICATION_LAG_DAYS = {1: 45, 2: 45, 3: 45, 4: 90}
PAR_VALUE = 10.0  # a Taiwan share's face value: capital = shares x 10
DIVIDEND_QUARTER = 3  # Taiwan companies pay their cash dividend in the third quarter
TAX_RATE = 0.2
PARENT_SHARE = 0.97


@dataclass
class Books:
    """One company's quarterly books (rows: quarter-end dates) and its constant share count."""
    quarters: pd.DataFrame
    shares: float  # thousands of shares
    closes: pd.Series  # daily closes


def _quarter_ends(start, end):
    return pd.period_range(start, end, freq="Q").to_timestamp(how="end").normalize()


def _publication_days(quarter_ends):
    lags = np.array([PUBLICATION_LAG_DAYS[q] for q in quarter_ends.quarter], dtype="timedelta64[D]")
    return quarter_ends.to_numpy().astype("datetime64[D]") + lags


@lru_cache(maxsize=None)
def books(market, code):
    """The books of `code` in `market`; US companies (letter symbols) pay dividends every quarter."""
    quarterly_dividends = not code[:1].isdigit()
    rng = market._rng("books", code)
    closes = market.daily_bars(code)["Close"]
    first_price = float(closes.iloc[0])
    ends = _quarter_ends(market.start - pd.DateOffset(years=1), market.end)
    count = len(ends)

    shares = float(round(rng.uniform(50_000, 3_000_000)))
    market_value = first_price * shares
    # Revenue follows the business, and the price follows it loosely: each quarter's revenue moves
    # with that quarter's mean close (so valuations stay in a plausible band), plus noise and a season.
    quarter_price = closes.groupby(closes.index.to_period("Q")).mean()
    price_level = quarter_price.reindex(ends.to_period("Q")).bfill().to_numpy() / first_price
    # Margins first; revenue is then sized so the first year's earnings give a plausible PE.
    operating_margin = rng.uniform(-0.02, 0.25)
    expense_level = rng.uniform(0.05, 0.3)
    target_pe = rng.uniform(8.0, 30.0)
    yearly_revenue = market_value / (target_pe * max(operating_margin * (1.0 - TAX_RATE), 0.02))
    revenue = (yearly_revenue / 4.0 * price_level ** 0.9
               * np.exp(rng.normal(0.0, 0.05, count))
               * (1.0 + 0.06 * np.sin(np.arange(count) * np.pi / 2)))
    gross_margin = np.clip(operating_margin + expense_level + rng.normal(0, 0.02, count), 0.05, 0.85)
    expense_ratio = np.clip(expense_level + rng.normal(0, 0.015, count), 0.02, 0.6)
    gross = revenue * gross_margin
    operating = gross - revenue * expense_ratio
    pretax = operating + revenue * rng.normal(0.0, 0.01, count)
    net = pretax - TAX_RATE * np.maximum(pretax, 0.0)
    eps = net / shares

    payout = rng.uniform(0.4, 0.9)
    dividend = _dividends(ends, eps, payout, quarterly_dividends)
    equity = market_value / rng.uniform(1.0, 4.0) + np.cumsum(net - dividend * shares)
    debt_ratio = rng.uniform(0.25, 0.65)
    assets = equity / (1.0 - debt_ratio)
    liabilities = assets - equity
    current_assets = assets * rng.uniform(0.35, 0.6)
    current_liabilities = liabilities * rng.uniform(0.5, 0.8)

    quarters = pd.DataFrame({
        "revenue": revenue, "cost": revenue - gross, "gross": gross, "operating": operating,
        "pretax": pretax, "net": net, "parent_net": net * PARENT_SHARE, "eps": eps,
        "cumulative_eps": pd.Series(eps).groupby(ends.year).cumsum().to_numpy(),
        "dividend": dividend, "equity": equity, "parent_equity": equity * PARENT_SHARE,
        "assets": assets, "liabilities": liabilities,
        "current_assets": current_assets, "noncurrent_assets": assets - current_assets,
        "cash": current_assets * 0.3, "inventory": current_assets * 0.25,
        "receivables": current_assets * 0.2, "fixed_assets": (assets - current_assets) * 0.6,
        "current_liabilities": current_liabilities, "noncurrent_liabilities": liabilities - current_liabilities,
        "capital": np.full(count, shares * PAR_VALUE),
        "book_per_share": equity / shares,
        "published": _publication_days(ends),
    }, index=ends)
    quarters["ttm_net"] = quarters["net"].rolling(4).sum()
    quarters["ttm_eps"] = quarters["ttm_net"] / shares
    quarters["ttm_revenue"] = quarters["revenue"].rolling(4).sum()
    quarters["cumulative_revenue"] = quarters["revenue"].groupby(ends.year).cumsum()
    return Books(quarters, shares, closes)


def _dividends(ends, eps, payout, quarterly):
    """Cash dividend per share paid in each quarter: a share of the previous year's EPS, once a year
    in the third quarter (Taiwan) or a quarter of it every quarter (US); nothing after a loss."""
    yearly_eps = pd.Series(eps).groupby(ends.year).sum()
    previous = yearly_eps.shift(1).reindex(ends.year).to_numpy()
    paid = np.where(np.isnan(previous) | (previous <= 0), 0.0, np.round(payout * np.nan_to_num(previous), 2))
    if quarterly:
        return np.round(paid / 4.0, 4)
    return np.where(ends.quarter == DIVIDEND_QUARTER, paid, 0.0)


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
    """Each quarter's last close."""
    return book.closes.reindex(book.closes.index.union(quarter_ends)).ffill().reindex(quarter_ends).to_numpy()


def quarterly_figure(book, quarter_ends, column):
    """One quarterly statement column over `quarter_ends` (ratios in percent)."""
    q = book.quarters.reindex(quarter_ends)
    ratios = {
        "gross_margin": q["gross"] / q["revenue"], "operating_margin": q["operating"] / q["revenue"],
        "pretax_margin": q["pretax"] / q["revenue"], "net_margin": q["net"] / q["revenue"],
        "roe": q["net"] / q["equity"], "roa": q["net"] / q["assets"],
        "debt_ratio": q["liabilities"] / q["assets"],
        "current_ratio": q["current_assets"] / q["current_liabilities"],
        "quick_ratio": (q["current_assets"] - q["inventory"]) / q["current_liabilities"],
    }
    if column in ratios:
        return (ratios[column] * 100.0).to_numpy()
    close = quarter_close(book, quarter_ends)
    if column == "pe":
        eps = q["ttm_eps"].to_numpy()
        return np.divide(close, eps, out=np.full(len(eps), np.nan), where=eps != 0)
    if column == "pb":
        return close / q["book_per_share"].to_numpy()
    if column == "price":
        return close
    if column == "market_value":
        return close * book.shares
    if column == "shares":
        return np.full(len(quarter_ends), book.shares)
    if column == "price_to_sales":
        return close * book.shares / q["ttm_revenue"].to_numpy()
    if column == "payout":
        return np.where(q["eps"] > 0, q["dividend"] / q["eps"] * 100.0, np.nan)
    return q[column].to_numpy()


def growth(values, lag):
    """Percent change against `lag` rows before (NaN where the earlier value is missing or zero)."""
    earlier = np.r_[np.full(lag, np.nan), values[:-lag]] if lag < len(values) else np.full(len(values), np.nan)
    return np.divide(values - earlier, np.abs(earlier), out=np.full(len(values), np.nan),
                     where=np.isfinite(earlier) & (earlier != 0)) * 100.0


def monthly_revenue(market, book, code, month_ends):
    """Each month's revenue: its quarter's revenue split over its three months (the split sums to 1)."""
    rng = market._rng("months", code)
    quarters = book.quarters
    weights = rng.uniform(0.28, 0.38, size=(len(quarters), 3))
    weights /= weights.sum(axis=1, keepdims=True)
    months = {}
    for (end, revenue), split in zip(quarters["revenue"].items(), weights):
        for offset in range(3):
            month = (end - pd.DateOffset(months=2 - offset)).to_period("M")
            months[month] = revenue * split[offset]
    series = pd.Series(months).sort_index()
    full = series.to_numpy()
    periods = series.index
    frame = pd.DataFrame({"revenue": full, "yoy": growth(full, 12), "mom": growth(full, 1)}, index=periods)
    return frame.reindex(month_ends.to_period("M"))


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


# Dividend-table items read from the books; the others (recovery days, stock dividends) keep
# values of their own on the days a cash dividend was paid.
DIVIDEND_BOOK_ITEMS = ("現金股利", "除息參考價", "殖利率", "除息日")


def dividends_paid(market, code, quarter, year_ends):
    """Whether the company paid a cash dividend in `quarter` of each year."""
    return _quarter_dividend(market, code, quarter, year_ends) > 0


def _quarter_dividend(market, code, quarter, year_ends):
    dividend = books(market, code).quarters["dividend"]
    quarter_ends = pd.DatetimeIndex([pd.Timestamp(year=end.year, month=quarter * 3, day=1) + pd.offsets.MonthEnd(0)
                                     for end in year_ends])
    return dividend.reindex(quarter_ends).fillna(0.0).to_numpy()


def dividend_item(market, code, item, quarter, year_ends):
    """One dividend item of `quarter` per year: the cash dividend, its ex-dividend day (YYYYMMDD as a
    number, in the quarter's last month), the reference price after it and its yield on the last
    close before it; NaN in years without a dividend in that quarter."""
    paid = _quarter_dividend(market, code, quarter, year_ends)
    days = market._rng("ex-day", code, quarter).integers(1, 29, size=len(year_ends))
    ex_days = pd.DatetimeIndex([pd.Timestamp(year=end.year, month=quarter * 3, day=int(day))
                                for end, day in zip(year_ends, days)])
    closes = books(market, code).closes
    before = closes.reindex(closes.index.union(ex_days)).ffill().shift(1).reindex(ex_days).to_numpy()
    values = {
        "現金股利": paid,
        "除息日": np.array([float(d.year * 10_000 + d.month * 100 + d.day) for d in ex_days]),
        "除息參考價": np.round(before - paid, 2),
        "殖利率": paid / before * 100.0,
    }[item]
    return np.where(paid > 0, values, np.nan)
