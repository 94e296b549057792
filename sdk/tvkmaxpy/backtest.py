"""Vectorised backtest of a position table on daily closing prices, and its report object.

A position table has dates as rows and stock codes as columns; its cells are
weights (fractions of the portfolio, the rest held as cash) or booleans (the
chosen stocks, equal weights). A row holds what is decided on that day's
close; it trades at the next trading day's close, so no decision sees the
prices it trades on. The portfolio is rebalanced to the table's weights only
on the days a changed row trades; between them each holding drifts with its
price. Costs are charged on every trade: a fee on both sides and a tax on
sells. Taiwan by default: 0.1425 % fee; tax 0.3 % on stocks, 0.1 % on ETFs
(codes starting "00", or the store's ETF list) and none on bond ETFs (ETF
codes ending "B") while their exemption runs (sells from 2017-01-01 to
2026-12-31; outside it they pay the ETF rate): the tax follows each trade's
date. The US has none of either.

Prices are the store's daily closes. A day a code has no price (a holiday of
its market, a suspension, after delisting) is not given a made-up price: the
holding keeps its last close, and the move shows on the next day with a close.
A zero or negative close counts as none. A code cannot be bought before its
first close. A code with no price at all is named in one warning and left out
(its weight stays cash).
"""
import math
import warnings
from collections.abc import Mapping

import numpy as np
import pandas as pd

from ._stores import parse_day

TW_FEE = 0.001425
TW_TAX = 0.003
TW_ETF_TAX = 0.001
TW_BOND_ETF_TAX = 0.0
# Taiwan's securities transaction tax exemption of bond ETFs, sells on these days included.
BOND_ETF_EXEMPTION = (pd.Timestamp("2017-01-01"), pd.Timestamp("2026-12-31"))
BOND_ETF_NOTE = "債券 ETF 賣出的證券交易稅於 2017-01-01 至 2026-12-31 免徵，期間外按 ETF 稅率 0.1% 計（依成交日期）"
# The largest fee or tax rate taken (5 % of the traded value): larger numbers are percentages.
MAX_COST_RATE = 0.05
US_FEE = 0.0
US_TAX = 0.0
TRADING_DAYS_A_YEAR = 252
DAYS_A_YEAR = 365.25
TW_BENCHMARK = "Y9999"
TW_BENCHMARK_NAME = "加權指數 (TAIEX)"
# What `benchmark` may call the TAIEX: its index code and its name.
TW_BENCHMARK_NAMES = (TW_BENCHMARK, "TAIEX")
US_MARKET_NAME = "美股等權指數"
TEST_DASHBOARD_DAYS = 365
MARKETS = ("tw", "us")

_TYPE_ERROR = "型別錯誤："
_VALUE_ERROR = "內容錯誤："


class BacktestWarning(UserWarning):
    """A part of the input the backtest had to leave out."""


# ---------------------------------------------------------------------------
# Input checks and alignment.

DUPLICATE_DATES_SHOWN = 3


def _numbered(index):
    """Whether the row labels are numbers (0, 1, 2, ... or years), which are no dates: read as
    dates they would be nanoseconds after 1970-01-01."""
    if pd.api.types.is_numeric_dtype(index.dtype) or pd.api.types.is_bool_dtype(index.dtype):
        return True
    return index.dtype == object and any(isinstance(label, (int, float, np.number)) for label in index)


def _refuse_empty(frame, what):
    """A table without rows or without columns cannot be backtested: says so, with its shape."""
    if frame.empty:
        raise ValueError(_VALUE_ERROR + what + "是空的（%d 列日期 × %d 欄股票代號）；請給至少一個日期與一個股票代號"
                         % frame.shape)


def _dated(frame, what):
    """`frame` with a sorted, duplicate-free DatetimeIndex and text column labels. Rows given twice keep
    the last one, with one warning."""
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(_TYPE_ERROR + what + "必須是 DataFrame（日期 × 股票代號），收到 " + type(frame).__name__)
    _refuse_empty(frame, what)
    if not isinstance(frame.index, pd.DatetimeIndex):
        if _numbered(frame.index):
            raise ValueError(_VALUE_ERROR + what + "的索引必須是日期，收到 " + str(frame.index.dtype)
                             + " 的索引（例如 " + ", ".join(str(label) for label in frame.index[:3])
                             + "）；請以日期為索引，例如 api.KVTB.日_K.adj_Close 的索引")
        frame = _with_date_index(frame, what)
    frame = frame.set_axis([str(code) for code in frame.columns], axis=1)
    if frame.columns.has_duplicates:
        raise ValueError(_VALUE_ERROR + what + "有重複的股票代號")
    frame = frame[frame.index.notna()]
    _refuse_empty(frame, what)
    if frame.index.tz is not None:
        frame = frame.tz_localize(None)
    repeated = frame.index.duplicated(keep="last")
    if repeated.any():
        days = frame.index[repeated].unique()
        shown = ", ".join(day.strftime("%Y-%m-%d") for day in days[:DUPLICATE_DATES_SHOWN])
        more = " 等 %d 個日期" % len(days) if len(days) > DUPLICATE_DATES_SHOWN else ""
        warnings.warn(BacktestWarning(what + "有重複的日期，每個日期只用最後一列：" + shown + more), stacklevel=3)
        frame = frame[~repeated]
    return frame.sort_index()


def _not_dates(frame, what):
    """The refusal of an index whose labels do not read as dates, naming a few of them."""
    shown = ", ".join(str(label) for label in frame.index[:DUPLICATE_DATES_SHOWN])
    return ValueError(_VALUE_ERROR + what + "的索引必須是日期，收到無法讀成日期的標籤（例如 " + shown
                      + "）；請以日期為索引，例如 api.KVTB.日_K.adj_Close 的索引")


def _with_date_index(frame, what):
    """`frame` with its text labels read as dates. pandas' parser warns (a UserWarning on "could
    not infer format") before it fails; the refusal below says what is wrong, so the warning is
    not passed on."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        try:
            if hasattr(frame, "index_str_to_date"):
                dated = frame.index_str_to_date()
            else:
                dated = frame.copy()
                dated.index = pd.to_datetime(dated.index)
        except (ValueError, TypeError, OverflowError):
            raise _not_dates(frame, what) from None
    if not isinstance(dated.index, pd.DatetimeIndex):
        raise _not_dates(frame, what)
    return dated


def _is_boolean(values):
    if values.dtype == bool:
        return True
    if values.dtype != object:
        return False
    # Element-wise, without a Python loop; 0 and 1 count as booleans too, which chooses the same
    # weights as reading them as numbers (a row of ones is scaled to equal weights).
    return bool((pd.isna(values) | (values == True) | (values == False)).all())  # noqa: E712


def _position_values(position):
    """(matrix, boolean?, missing) of the table's cells: booleans with NaN as False, or weights with
    NaN as 0; `missing` marks the weights that were NaN (None for booleans). Nullable columns
    ("boolean", "Int64", "Float64") read their NA as NaN: not held."""
    if any(isinstance(dtype, pd.api.extensions.ExtensionDtype) for dtype in position.dtypes):
        values = position.to_numpy(dtype=object, na_value=np.nan)
    else:
        values = position.to_numpy()
    if _is_boolean(values):
        return np.asarray(values == True, dtype=bool), True, None  # noqa: E712  (NaN and None are not chosen)
    try:
        weights = np.asarray(values, dtype=float)
    except (ValueError, TypeError):
        raise TypeError(_TYPE_ERROR + "部位表的內容必須是權重（數字）或布林值") from None
    missing = np.isnan(weights)
    weights = np.where(missing, 0.0, weights)
    if not np.isfinite(weights).all() or (weights < 0).any():
        raise ValueError(_VALUE_ERROR + "部位權重必須是不小於 0 的有限數字（不支援放空）")
    return weights, False, missing


def _warn_of_missing_weights_that_sell(weights, missing, dates, codes):
    """A NaN weight counts as 0. Where it follows a held weight of the same code it sells the
    holding, which a table of weights rarely means (a signal missing for a day): one warning
    counts those cells and names the first."""
    if missing is None or len(weights) < 2:
        return
    selling = missing[1:] & (weights[:-1] > 0)
    if not selling.any():
        return
    row, column = np.argwhere(selling)[0]
    warnings.warn(BacktestWarning(
        "部位表有 %d 格權重是 NaN，接在持有之後，視為 0 而賣出（第一格：%s 於 %s）；要續抱請填入權重"
        "（例如 position.ffill()），要賣出請填 0" % (int(selling.sum()), codes[column], _day_text(dates[row + 1]))),
        stacklevel=3)


def _warn_of_percentage_weights(weights, boolean, dates, codes):
    """A weight above 1 is no fraction of the portfolio: most likely a percentage (10 meant as 10 %).
    Its row is scaled down to fully invested as every row above 1 is, which changes what a row of
    percentages that sums below 100 meant (10 and 20 become a third and two thirds, not 30 %
    invested): one warning says so, with the count and the first such cell, as a fee of 0.1425 is
    refused as a likely percentage."""
    if boolean or not (weights > 1.0).any():
        return
    above = weights > 1.0
    row, column = np.argwhere(above)[0]
    warnings.warn(BacktestWarning(
        "部位表有 %d 格權重大於 1（第一格：%s 於 %s 為 %g），看來是百分比（10 代表 10 %%）：權重是投資組合的比例"
        "（0.1 即 10 %%），加總大於 1 的列已等比例縮放為滿倉；若填的是百分比，請先除以 100"
        % (int(above.sum()), codes[column], _day_text(dates[row]), weights[row, column])), stacklevel=3)


def _valid_closes(closes):
    """The closes with zero or negative ones (a data error, no price) as missing; a new array, so the
    caller's frame (perhaps the store's cached one) stays as it is."""
    return np.where(closes > 0, closes, np.nan)


def _forward_filled(prices):
    """Each cell's last known close (NaN before a code's first close)."""
    return pd.DataFrame(prices).ffill().to_numpy()


def _target_weights(raw, boolean, tradable):
    """Target weights per row: the chosen tradable codes at equal weights, or the given weights of the
    tradable codes, a row above 1 scaled down to 1 (no borrowing)."""
    if boolean:
        chosen = raw & tradable
        counts = chosen.sum(axis=1, keepdims=True)
        return np.divide(chosen, counts, out=np.zeros(chosen.shape), where=counts > 0)
    weights = np.where(tradable, raw, 0.0)
    totals = weights.sum(axis=1, keepdims=True)
    return np.divide(weights, totals, out=weights, where=totals > 1.0)


def _day_text(day):
    return day.strftime("%Y-%m-%d")


def _check_dates_overlap(position_dates, calendar):
    """Refuses a position table whose dates all lie outside the price data's, naming both ranges;
    warns once, with their count, of rows dated after the last price day (they cannot trade)."""
    table_range = "%s 至 %s" % (_day_text(position_dates[0]), _day_text(position_dates[-1]))
    price_range = "%s 至 %s" % (_day_text(calendar[0]), _day_text(calendar[-1]))
    if position_dates[-1] < calendar[0] or position_dates[0] > calendar[-1]:
        raise ValueError(_VALUE_ERROR + "部位表的日期（" + table_range + "）與價格表的日期（" + price_range
                         + "）沒有重疊；請以價格資料期間內的日期為部位表的索引")
    after = int((position_dates > calendar[-1]).sum())
    if after:
        warnings.warn(BacktestWarning("部位表有 %d 列的日期在價格資料的最後一天（%s）之後，無法交易，已略過"
                                      % (after, _day_text(calendar[-1]))), stacklevel=3)


def _last_day_reason(position_dates, calendar):
    """Why a table dated on the last price day (or later) has nothing to trade: a row decided on a
    close trades on the next day's, which the prices do not have yet."""
    if position_dates[0] < calendar[-1]:
        return ""
    return ("：它的日期都在價格資料的最後一天（%s）或之後，而一列在當天收盤決定、下一個交易日收盤才成交"
            % _day_text(calendar[-1]))


def _warn_of_a_change_on_the_last_day(raw, kept, position_dates, calendar):
    """A row dated on the last price day cannot trade (its trading day has no price yet). When it
    changes the holdings, one warning says that change was left out."""
    last_day = calendar[-1]
    on_last_day = np.flatnonzero((position_dates >= last_day) & (position_dates < last_day + pd.Timedelta(days=1)))
    if not len(on_last_day):
        return
    before = raw[kept[-1]] if len(kept) else np.zeros(raw.shape[1], dtype=raw.dtype)
    if np.array_equal(raw[on_last_day[-1]], before):
        return
    warnings.warn(BacktestWarning(
        "部位表在價格資料最後一天（%s）的變動已略過：一列在當天收盤決定、下一個交易日收盤才成交，"
        "而價格資料還沒有那一天" % _day_text(calendar[-1])), stacklevel=3)


def _suffix_hint(codes):
    """A hint for codes written with a market suffix ("2330.TW"), which the tables do not use."""
    suffixed = [code for code in codes if "." in code and code.split(".", 1)[0][:1].isdigit()]
    if not suffixed:
        return ""
    return "；台股代號不加市場後綴，例如寫 '%s' 而不是 '%s'" % (suffixed[0].split(".", 1)[0], suffixed[0])


def _trade_rows(position_dates, calendar, first, last):
    """(calendar row each position row trades on, the kept position rows): the first trading day after
    the row's date, not before `first` (a decision before the start trades at the start); of rows that
    trade on one day the last holds; rows trading after `last` are left out."""
    rows = np.searchsorted(calendar.to_numpy(), position_dates.to_numpy(), side="right")
    rows = np.maximum(rows, first)
    kept = np.flatnonzero(rows <= last)
    rows = rows[kept]
    last_of_day = np.r_[rows[1:] != rows[:-1], True] if len(rows) else np.zeros(0, dtype=bool)
    return rows[last_of_day], kept[last_of_day]


# ---------------------------------------------------------------------------
# The simulation.

def simulate(closes, trade_rows, targets, fee, tax):
    """The equity curve of rebalancing to `targets` (rebalances x codes) at the closes of `trade_rows`.

    `closes` is the days x codes matrix of last known closes (NaN before a code's first close); `tax`
    is one rate for every code, a rate per code (column) or a rate per rebalance and code (rebalances x
    codes). The equity is 1 before the first trade; each day's value is after that day's trades and costs.
    Returns (equity over the days from the first trade, costs per rebalance, bought and sold fractions
    per rebalance).
    """
    start = trade_rows[0]
    prices = np.where(np.isnan(closes), 1.0, closes)
    equity = np.empty(len(closes) - start)
    count = len(trade_rows)
    costs, bought, sold = np.zeros(count), np.zeros(count), np.zeros(count)
    held = np.zeros(closes.shape[1])
    taxes = np.broadcast_to(np.asarray(tax, dtype=float), (count,) + held.shape)
    value = 1.0
    bounds = np.r_[trade_rows, len(closes)]
    for k in range(count):
        row = bounds[k]
        change = targets[k] - held
        sells = np.maximum(-change, 0.0)
        bought[k] = change[change > 0].sum()
        sold[k] = sells.sum()
        costs[k] = fee * (bought[k] + sold[k]) + sells @ taxes[k]
        value *= 1.0 - costs[k]
        equity[row - start] = value
        weights = targets[k]
        units = weights / prices[row]
        cash = 1.0 - weights.sum()
        growth = cash + prices[row + 1:bounds[k + 1] + 1] @ units
        end = bounds[k + 1]
        equity[row + 1 - start:end - start] = value * growth[:end - row - 1]
        if k + 1 < count:
            value *= growth[-1]
            held = units * prices[end] / growth[-1]
    return equity, costs, bought, sold


def run(position, close, benchmark=None, *, market="tw", fee=None, tax=None, name="策略",
        benchmark_name=None, names=None, start=None, end=None, etfs=None, benchmark_note=None,
        note=None):
    """Backtests `position` on the daily closes `close` (dates x codes); returns the `Report`.

    `benchmark` is a Series of index levels (or None); `market` "tw" or "us" sets the default fee
    and tax; `fee` and `tax` rates are fractions of the traded value from 0 to 0.05 (0.001425 is
    0.1425 %); `names` maps codes to stock names for the report; `start` and `end` limit the days.
    `tax` is one rate for every code, a mapping of code to rate (codes it lacks keep their default)
    or a callable taking a code and returning its rate; by default each Taiwan code pays its own
    rate (stocks 0.3 %, ETFs 0.1 %, bond ETFs none from 2017-01-01 to 2026-12-31 and 0.1 % on other
    days, by the trade's date). `etfs` lists the Taiwan ETF codes (by default
    the codes starting "00"). `benchmark_note` is a line the report shows about the benchmark;
    `note` is a warning the report shows under its title (how the backtest differs from the strategy
    it stands for, say).
    """
    if market not in MARKETS:
        raise ValueError(_VALUE_ERROR + "market 必須是 'tw' 或 'us'，收到 " + repr(market))
    inputs = dict(position=position, close=close, benchmark=benchmark, market=market, fee=fee, tax=tax,
                  name=name, benchmark_name=benchmark_name, names=names, etfs=etfs,
                  benchmark_note=benchmark_note, note=note)
    fee = _cost_rate(fee, TW_FEE if market == "tw" else US_FEE, "fee")
    start, end = _date_option(start, "start"), _date_option(end, "end")
    table = _dated(position, "部位表")
    prices = _dated(close, "價格表")
    raw, boolean, nan_weights = _position_values(table)
    if not raw.any():
        warnings.warn(BacktestWarning("部位表沒有持有任何股票（全部為 False 或 0）：整段回測都是現金"),
                      stacklevel=2)
    codes, unknown, unpriced = _priced_codes(table.columns, prices)
    if not codes:
        # Nothing is left to backtest: the refusal names the codes, with no warning saying it first.
        if unknown and not unpriced:
            raise ValueError(_VALUE_ERROR + "部位表的股票代號都不在價格表中（未知的代號：" + ", ".join(unknown) + "）"
                             + _suffix_hint(unknown))
        raise ValueError(_VALUE_ERROR + "部位表的股票代號都沒有價格資料")
    if unknown or unpriced:
        parts = (["未知的股票代號（價格表沒有）：" + ", ".join(unknown) + _suffix_hint(unknown)] if unknown else []) + (
            ["沒有任何價格資料：" + ", ".join(unpriced)] if unpriced else [])
        warnings.warn(BacktestWarning("已排除" + "；".join(parts)), stacklevel=2)
    left_out = set(unknown) | set(unpriced)
    missing = [code for code in table.columns if code in left_out]
    tax_rates, dated = _tax_rates(tax, codes, market, etfs)
    columns = table.columns.get_indexer(codes)
    raw = raw[:, columns]
    _warn_of_missing_weights_that_sell(raw, None if nan_weights is None else nan_weights[:, columns],
                                       table.index, codes)
    _warn_of_percentage_weights(raw, boolean, table.index, codes)
    calendar = prices.index
    first, last = _day_range(calendar, start, end)
    _check_dates_overlap(table.index, calendar)
    rows, kept = _trade_rows(table.index, calendar, first, last)
    if not len(rows):
        raise ValueError(_VALUE_ERROR + "部位表在價格資料的期間內沒有任何可交易的日期" + _last_day_reason(table.index, calendar))
    if last == len(calendar) - 1:
        _warn_of_a_change_on_the_last_day(raw, kept, table.index, calendar)
    closes = _forward_filled(_valid_closes(prices[codes].to_numpy(dtype=float)))[:last + 1]
    targets = _target_weights(raw[kept], boolean, ~np.isnan(closes[rows]))
    changed = np.r_[True, np.any(targets[1:] != targets[:-1], axis=1)]
    rows, targets = rows[changed], targets[changed]
    taxes = _dated_taxes(tax_rates, dated, calendar[rows], market, etfs)
    equity, costs, bought, sold = simulate(closes, rows, targets, fee, taxes)
    days = calendar[rows[0]:last + 1]
    return Report(
        name=name, market=market, fee=fee, tax_rates=tax_rates, codes=codes, days=days,
        tax_note=BOND_ETF_NOTE if dated else None,
        equity=pd.Series(equity, index=days, name="equity"),
        rebalance_rows=rows - rows[0], targets=targets, closes=closes[rows[0]:],
        costs=costs, bought=bought, sold=sold,
        benchmark=_benchmark_curve(benchmark, days), benchmark_name=benchmark_name,
        benchmark_note=benchmark_note, note=note, names=names, missing=missing, inputs=inputs)


def _date_option(value, what):
    """`start` or `end` as a Timestamp (None stays None); ValueError naming it and the accepted forms
    when it is no date. Numbers are refused: pandas reads 20260101 or 1.5 as nanoseconds after 1970,
    a day before every price, so the option would be silently ignored."""
    if value is None:
        return None
    day = parse_day(value)
    if pd.isna(day):
        raise ValueError(_VALUE_ERROR + what + " 必須是日期（'2024-01-31' 這樣的文字、datetime.date 或 pd.Timestamp），收到 "
                         + repr(value) + "（" + type(value).__name__ + "）")
    return day


def _cost_rate(value, default, what, kinds="數字", example="0.001425"):
    """A fee or tax rate: a fraction of the traded value from 0 to MAX_COST_RATE. A larger number is
    most likely a percentage (0.5 meant as 0.5 %), which would charge 50 % a trade."""
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(_TYPE_ERROR + what + " 必須是" + kinds + "，收到 " + type(value).__name__)
    if not 0 <= value <= MAX_COST_RATE:
        raise ValueError(_VALUE_ERROR + what + " 是成交金額的比例，必須介於 0 與 " + str(MAX_COST_RATE) + " 之間（例如 "
                         + example + " 即 " + _percent(float(example)) + "），收到 " + str(value)
                         + ("（即 " + _percent(value) + "；百分比請除以 100）" if value > MAX_COST_RATE else ""))
    return float(value)


def _percent(rate):
    return ("%.4f" % (rate * 100)).rstrip("0").rstrip(".") + "%"


def _is_bond_etf(code, etfs):
    code = str(code)
    is_etf = code in etfs if etfs is not None else code.startswith("00")
    return is_etf and code.upper().endswith("B")


def default_tax_rate(code, market="tw", etfs=None, date=None):
    """The sell-side tax of `code`: Taiwan stocks 0.3 %, ETFs 0.1 %, bond ETFs (an ETF code ending
    "B") none while their exemption runs (2017-01-01 to 2026-12-31; 0.1 % on a `date` outside it,
    none when no date is given); US none. `etfs` lists the ETF codes; without it a code starting
    "00" is an ETF."""
    if market != "tw":
        return US_TAX
    code = str(code)
    is_etf = code in etfs if etfs is not None else code.startswith("00")
    if not is_etf:
        return TW_TAX
    if not code.upper().endswith("B"):
        return TW_ETF_TAX
    if date is None or BOND_ETF_EXEMPTION[0] <= pd.Timestamp(date) <= BOND_ETF_EXEMPTION[1]:
        return TW_BOND_ETF_TAX
    return TW_ETF_TAX


def _tax_rates(tax, codes, market, etfs):
    """({code: sell-side tax rate} in the order of `codes`, the codes whose default rate follows the
    trade's date: the Taiwan bond ETFs that keep the default)."""
    etfs = None if etfs is None else {str(code) for code in etfs}
    defaulted = codes
    if isinstance(tax, Mapping) or callable(tax):
        rate_of = tax.get if isinstance(tax, Mapping) else tax
        rates, defaulted = {}, []
        for code in codes:
            value = rate_of(code)
            if value is None:
                defaulted.append(code)
            rates[code] = _cost_rate(value, default_tax_rate(code, market, etfs), "tax[" + code + "]",
                                     example=str(TW_TAX))
    elif tax is not None:
        rate = _cost_rate(tax, None, "tax", "數字、代號對稅率的 dict 或函式", example=str(TW_TAX))
        return {code: rate for code in codes}, []
    else:
        rates = {code: default_tax_rate(code, market, etfs) for code in codes}
    dated = [code for code in defaulted if market == "tw" and _is_bond_etf(code, etfs)]
    return rates, dated


def _dated_taxes(tax_rates, dated, trade_days, market, etfs):
    """The rates per code, or per rebalance and code when some code's rate follows the trade's date."""
    rates = np.array(list(tax_rates.values()), dtype=float)
    if not dated:
        return rates
    etfs = None if etfs is None else {str(code) for code in etfs}
    taxes = np.tile(rates, (len(trade_days), 1))
    columns = list(tax_rates)
    for code in dated:
        taxes[:, columns.index(code)] = [default_tax_rate(code, market, etfs, day) for day in trade_days]
    return taxes


def _priced_codes(codes, prices):
    """(codes with at least one close, codes the prices lack, codes with no close) in the table's order."""
    priced = set(prices.columns[(prices > 0).any(axis=0).to_numpy()])
    known = set(prices.columns)
    return ([c for c in codes if c in priced], [c for c in codes if c not in known],
            [c for c in codes if c in known and c not in priced])


def _day_range(calendar, start, end):
    """First and last calendar rows of the backtest."""
    if not len(calendar):
        raise ValueError(_VALUE_ERROR + "價格表沒有任何日期")
    first = 0 if start is None else int(np.searchsorted(calendar, pd.Timestamp(start), side="left"))
    last = len(calendar) - 1 if end is None else int(np.searchsorted(calendar, pd.Timestamp(end), side="right")) - 1
    if first > last:
        raise ValueError(_VALUE_ERROR + "指定的期間內沒有交易日")
    return first, last


def _benchmark_curve(benchmark, days):
    """The benchmark's levels on the backtest's days (its last level on a day it lacks), starting at 1;
    NaN before its first level and after its last, so its figures cover only its own window."""
    if benchmark is None:
        return None
    if isinstance(benchmark, pd.DataFrame):
        if benchmark.shape[1] != 1:
            raise ValueError(_VALUE_ERROR + "benchmark 必須是單一序列")
        benchmark = benchmark.iloc[:, 0]
    if not isinstance(benchmark, pd.Series):
        raise TypeError(_TYPE_ERROR + "benchmark 必須是 Series，收到 " + type(benchmark).__name__)
    series = _dated(benchmark.astype(float).to_frame("benchmark"), "benchmark").iloc[:, 0]
    series = series[series > 0]
    levels = series.reindex(series.index.union(days)).ffill().reindex(days)
    if len(series):
        levels = levels.where(levels.index <= series.index[-1])
    base = levels.dropna()
    if base.empty or base.iloc[0] <= 0:
        return None
    return (levels / base.iloc[0]).rename("benchmark")


# ---------------------------------------------------------------------------
# Figures of a curve.

def curve_figures(equity):
    """Total return, CAGR, volatility, Sharpe ratio (no risk-free rate) and max drawdown of a curve
    that starts from 1 the day before its first value."""
    values = equity.dropna()
    if values.empty:
        return {key: float("nan") for key in ("total_return", "cagr", "volatility", "sharpe", "max_drawdown")}
    daily = np.diff(np.r_[1.0, values.to_numpy()]) / np.r_[1.0, values.to_numpy()[:-1]]
    years = max((values.index[-1] - values.index[0]).days, 1) / DAYS_A_YEAR
    total = values.iloc[-1] - 1.0
    deviation = daily.std(ddof=1) if len(daily) > 1 else float("nan")
    return {
        "total_return": total,
        "cagr": (values.iloc[-1]) ** (1.0 / years) - 1.0 if values.iloc[-1] > 0 else -1.0,
        "volatility": deviation * math.sqrt(TRADING_DAYS_A_YEAR),
        "sharpe": daily.mean() / deviation * math.sqrt(TRADING_DAYS_A_YEAR) if deviation > 0 else float("nan"),
        "max_drawdown": float(drawdown(values).min()),
    }


def drawdown(equity):
    """The fall below the curve's running peak (the start, 1, counts as a peak)."""
    peak = np.maximum.accumulate(np.r_[1.0, equity.to_numpy()])[1:]
    return pd.Series(equity.to_numpy() / peak - 1.0, index=equity.index, name="drawdown")


def period_returns(equity, freq):
    """Returns per calendar year ("Y") or month ("M"), the first against the start value 1."""
    ends = equity.groupby(equity.index.to_period(freq)).last()
    return ends / np.r_[1.0, ends.to_numpy()[:-1]] - 1.0


def _rank_in_group(groups):
    """0, 1, 2, ... within each run of equal values of the sorted `groups`."""
    positions = np.arange(len(groups))
    first = np.r_[True, groups[1:] != groups[:-1]] if len(groups) else np.zeros(0, dtype=bool)
    return positions - np.maximum.accumulate(np.where(first, positions, 0))


def _trade_list(report):
    """Round trips: a code is entered when its weight turns positive and left when it turns 0; a
    holding still open at the end is valued at the last close."""
    held = report.targets > 0
    before = np.vstack([np.zeros((1, held.shape[1]), dtype=bool), held[:-1]])
    # Code-major order: per code its entries and exits by rebalance, alternating; the n-th exit of
    # a code closes its n-th entry.
    entry_codes, entry_ks = np.nonzero((held & ~before).T)
    exit_codes, exit_ks = np.nonzero((~held & before).T)
    width = len(held) + 1
    exit_keys = exit_codes * width + _rank_in_group(exit_codes)
    entry_keys = entry_codes * width + _rank_in_group(entry_codes)
    match = np.minimum(np.searchsorted(exit_keys, entry_keys), max(len(exit_keys) - 1, 0))
    closed = (exit_keys[match] == entry_keys) if len(exit_keys) else np.zeros(len(entry_keys), dtype=bool)
    rows = report.rebalance_rows
    last_row = len(report.days) - 1
    entry_rows = rows[entry_ks]
    exit_rows = np.where(closed, rows[exit_ks[match]] if len(exit_ks) else last_row, last_row)
    entry_prices = report.closes[entry_rows, entry_codes]
    exit_prices = report.closes[exit_rows, entry_codes]
    exit_dates = pd.DatetimeIndex(report.days[exit_rows]).where(closed, pd.NaT)
    frame = pd.DataFrame({
        "code": np.asarray(report.codes, dtype=object)[entry_codes],
        "entry_date": report.days[entry_rows],
        "exit_date": exit_dates,
        "entry_price": entry_prices,
        "exit_price": exit_prices,
        "return": exit_prices / entry_prices - 1.0,
        "days_held": exit_rows - entry_rows,
    })
    return frame.sort_values(["entry_date", "code"], kind="stable").reset_index(drop=True)


def _kept(name, doc):
    """A documented attribute of the report, held as `_` + name (so help() describes it)."""
    key = "_" + name

    def read(self):
        return getattr(self, key)

    def write(self, value):
        setattr(self, key, value)
    return property(read, write, doc=doc)


class Report:
    """The result of a backtest: curves, tables, figures and the HTML dashboard.

    Attributes: `equity` (value after costs, 1 before the first trade), `benchmark` (its level,
    starting at 1, or None), `returns` (daily), `drawdown`, `yearly_returns`, `monthly_returns`
    (years x months), `figures` (CAGR, volatility, Sharpe, max drawdown, win rate, turnover, ...),
    `trades` (round trips), `weights` (target weights per rebalance day), `missing` (codes left out),
    `tax_rates` (each code's sell-side tax; a bond ETF's is its rate inside the exemption) and `tax`
    (their common rate, None when they differ), `tax_note` (how dated rates were applied, or None);
    the arrays behind them: `days`, `codes`, `rebalance_rows`, `targets`, `closes`, `costs`,
    `bought` and `sold`. help(type(rp).costs) describes each.
    """

    name = _kept("name", """The strategy's name as the report shows it (the backtest's `name`, "策略" by default).

        Example::

            print(rp.name)
        """)
    market = _kept("market", """"tw" (Taiwan) or "us": the market whose default fee and tax applied.

        Example::

            print(rp.market)
        """)
    fee = _kept("fee", """The fee charged on both sides of every trade, a fraction of the traded value
        (0.001425 is 0.1425 %).

        Example::

            print("fee %.4f%%" % (rp.fee * 100))
        """)
    tax_rates = _kept("tax_rates", """Each code's sell-side tax, a dict {code: rate}; a bond ETF's is its
        rate inside the exemption (see `tax_note`).

        Example::

            print({code: "%.2f%%" % (rate * 100) for code, rate in rp.tax_rates.items()})
        """)
    tax = _kept("tax", """The one sell-side tax every code paid, or None when the codes' rates differ
        (see `tax_rates`).

        Example::

            print(rp.tax)
        """)
    tax_note = _kept("tax_note", """How dated tax rates were applied (a bond ETF's exemption by the
        trade's date), or None.

        Example::

            print(rp.tax_note or "no dated rates")
        """)
    codes = _kept("codes", """The codes backtested, a list in the table's order: the columns of
        `targets`, `closes` and `weights` (codes left out are in `missing`).

        Example::

            print(len(rp.codes), rp.codes[:5])
        """)
    days = _kept("days", """The backtest's trading days, a DatetimeIndex from the first trade to the last
        day: the rows of `equity`, `benchmark` and `closes`.

        Example::

            print(rp.days[0].date(), "to", rp.days[-1].date())
        """)
    equity = _kept("equity", """The portfolio's value after costs on each of `days`, a Series that starts
        from 1 before the first trade (1.25 is a 25 % gain).

        Example::

            print("%.2f%%" % ((rp.equity.iloc[-1] - 1) * 100))
        """)
    benchmark = _kept("benchmark", """The benchmark's level on each of `days`, a Series starting at 1
        (NaN outside its own window), or None without a benchmark; `benchmark_name` names it.

        Example::

            print(rp.benchmark_name, None if rp.benchmark is None else rp.benchmark.iloc[-1])
        """)
    benchmark_name = _kept("benchmark_name", """What the report calls the benchmark ("加權指數 (TAIEX)", a
        code, ...), or None without one.

        Example::

            print(rp.benchmark_name)
        """)
    benchmark_note = _kept("benchmark_note", """A line the report shows about the benchmark (the TAIEX
        is a price index), or None.

        Example::

            print(rp.benchmark_note or "")
        """)
    note = _kept("note", """A warning the report shows under its title (the backtest's `note`: how the
        backtest differs from the strategy it stands for), or None.

        Example::

            print(rp.note or "")
        """)
    rebalance_rows = _kept("rebalance_rows", """The positions in `days` of the days the portfolio was
        rebalanced (a changed row traded), a numpy array of ints from 0 (the first trade).

        Example::

            print(rp.days[rp.rebalance_rows][:3])
        """)
    targets = _kept("targets", """The target weights set at each rebalance, a numpy array of rebalances x
        `codes` (1 less a row's sum is cash); `weights` is the same as a DataFrame.

        Example::

            print(rp.targets.shape, rp.targets[-1].sum())
        """)
    closes = _kept("closes", """The last known close of each code on each of `days`, the prices the
        backtest traded and valued at: a numpy array of days x `codes`, NaN before a code's first close.

        Example::

            print(dict(zip(rp.codes, rp.closes[-1])))
        """)
    costs = _kept("costs", """The costs paid at each rebalance, in the order of `rebalance_rows`: a numpy
        array of fractions of the portfolio's value then (the fee on both sides plus the tax on
        sells); `figures["total_costs"]` is their sum.

        Example::

            print("%.4f%% at the first trade" % (rp.costs[0] * 100))
        """)
    bought = _kept("bought", """The share of the portfolio bought at each rebalance, in the order of
        `rebalance_rows`: a numpy array (1 is the whole portfolio).

        Example::

            print(rp.bought[0])
        """)
    sold = _kept("sold", """The share of the portfolio sold at each rebalance, in the order of
        `rebalance_rows`: a numpy array (the first is 0: nothing is held before it).

        Example::

            print(rp.sold.sum())
        """)
    names = _kept("names", """Stock names by code as the report shows them (Taiwan: the store's stock
        information; US: the data service's stock list), a dict; `name_of(code)` reads one.

        Example::

            print(list(rp.names.items())[:3])
        """)
    missing = _kept("missing", """The codes of the table that were left out (unknown to the price
        table, or without any price), a list; a warning named them.

        Example::

            print(rp.missing)
        """)

    def __init__(self, *, name, market, fee, tax_rates, codes, days, equity, rebalance_rows, targets,
                 closes, costs, bought, sold, benchmark, benchmark_name, benchmark_note, names, missing,
                 inputs, tax_note=None, note=None):
        self.name = "策略" if name is None else str(name)
        self.market, self.fee, self.tax_rates = market, fee, dict(tax_rates)
        distinct = set(self.tax_rates.values())
        self.tax = distinct.pop() if len(distinct) == 1 else None
        self.tax_note = tax_note
        self.codes, self.days, self.equity = list(codes), days, equity
        self.rebalance_rows, self.targets, self.closes = rebalance_rows, targets, closes
        self.costs, self.bought, self.sold = costs, bought, sold
        self.benchmark = benchmark
        self.benchmark_name = benchmark_name or ("基準" if benchmark is not None else None)
        self.benchmark_note = benchmark_note if benchmark is not None else None
        self.note = None if note is None else str(note)
        self.names = dict(names) if names is not None else {}
        self.missing = list(missing)
        self._inputs = inputs
        self._cache = {}

    def _lazy(self, key, make):
        if key not in self._cache:
            self._cache[key] = make()
        return self._cache[key]

    @property
    def returns(self):
        """The daily returns of `equity` (a Series by day; the first day's is against the start, 1),
        costs included.

        Example::

            print(rp.returns.describe())
        """
        return self._lazy("returns", lambda: self.equity / np.r_[1.0, self.equity.to_numpy()[:-1]] - 1.0)

    @property
    def drawdown(self):
        """The fall of `equity` below its running peak, per day: a Series of values from 0 (at a
        peak) down to -1; its minimum is `figures["max_drawdown"]`.

        Example::

            print("worst day:", rp.drawdown.idxmin().date())
        """
        return self._lazy("drawdown", lambda: drawdown(self.equity))

    @property
    def yearly_returns(self):
        """The return of each calendar year, a Series indexed by the year (a pandas Period, e.g.
        2024); the first and last years count only their days in the backtest.

        Example::

            print(rp.yearly_returns.map("{:.1%}".format))
        """
        return self._lazy("yearly", lambda: period_returns(self.equity, "Y"))

    @property
    def monthly_returns(self):
        """The return of each month as a table: one row per year, columns 1 to 12 (NaN for a month
        outside the backtest).

        Example::

            print(rp.monthly_returns.round(3))
        """
        def table():
            monthly = period_returns(self.equity, "M")
            frame = pd.DataFrame({"year": monthly.index.year, "month": monthly.index.month,
                                  "return": monthly.to_numpy()})
            return frame.pivot(index="year", columns="month", values="return").reindex(columns=range(1, 13))
        return self._lazy("monthly", table)

    @property
    def trades(self):
        """The round trips, one row each, by entry date: "code", "entry_date", "exit_date",
        "entry_price", "exit_price", "return" and "days_held" (trading days). A code is entered
        when its weight turns positive and left when it turns 0; one still held at the end is
        valued at the last close, its "exit_date" NaT. An empty table when nothing was traded.

        Example::

            print(rp.trades.sort_values("return").tail())
        """
        return self._lazy("trades", lambda: _trade_list(self))

    @property
    def weights(self):
        """The target weights set at each rebalance: a DataFrame, one row per day a changed row
        traded, one column per code held in the backtest; 1 less a row's sum is cash.

        Example::

            print(rp.weights.iloc[-1].sort_values(ascending=False).head())
        """
        return self._lazy("weights", lambda: pd.DataFrame(
            self.targets, index=self.days[self.rebalance_rows], columns=self.codes))

    @property
    def benchmark_figures(self):
        """The benchmark's figures over the backtest's days, as `figures` has them ("total_return",
        "cagr", "volatility", "sharpe", "max_drawdown"); None without a benchmark.

        Example::

            print(rp.figures["cagr"] - rp.benchmark_figures["cagr"])
        """
        return self._lazy("benchmark_figures",
                          lambda: curve_figures(self.benchmark) if self.benchmark is not None else None)

    @property
    def figures(self):
        """The backtest's figures, a dict: "total_return", "cagr", "volatility" (yearly), "sharpe"
        (no risk-free rate), "max_drawdown" (negative), "win_rate" (share of `trades` with a gain),
        "trade_count", "turnover" (a year's traded share of the portfolio), "total_costs",
        "rebalances", "start" and "end" (the first and last day) and "years". Rates are fractions:
        0.12 is 12 %.

        Example::

            f = rp.figures
            print("CAGR %.2f%%, max drawdown %.2f%%" % (f["cagr"] * 100, f["max_drawdown"] * 100))
        """
        def make():
            figures = curve_figures(self.equity)
            trades = self.trades
            years = max((self.days[-1] - self.days[0]).days, 1) / DAYS_A_YEAR
            figures.update({
                "win_rate": float((trades["return"] > 0).mean()) if len(trades) else float("nan"),
                "trade_count": int(len(trades)),
                "turnover": float((self.bought + self.sold).sum() / 2.0 / years),
                "total_costs": float(self.costs.sum()),
                # Days that traded: a first row holding nothing (cash from the start) trades nothing.
                "rebalances": int(np.count_nonzero(self.bought + self.sold > 0)),
                "start": self.days[0], "end": self.days[-1],
                "years": years,
            })
            return figures
        return self._lazy("figures", make)

    @property
    def benchmark_window(self):
        """(first, last) day the benchmark has a level on, or None without a benchmark.

        Example::

            print(rp.benchmark_window)
        """
        if self.benchmark is None:
            return None
        known = self.benchmark.dropna().index
        return (known[0], known[-1]) if len(known) else None

    def name_of(self, code):
        """The stock name of `code` as the report shows it (from the store's stock information),
        or "" when none is known.

        Example::

            print(code, rp.name_of(code))
        """
        return self.names.get(code, "")

    def between(self, start=None, end=None):
        """The same backtest over the days from `start` to `end` (the holdings at `start` are bought then)."""
        inputs = dict(self._inputs)
        return run(inputs.pop("position"), inputs.pop("close"), inputs.pop("benchmark"),
                   start=start, end=end, **inputs)

    def dashboard(self, view=None):
        """Writes the HTML report under report/ in the working folder, prints "Dashboard saved to "
        and its absolute path, and returns the path. `view` True also opens it in the web browser."""
        from ._dashboard import save_dashboard
        return save_dashboard(self, view)

    def test_dashboard(self, start=None, end=None, view=None):
        """The report of a quick check over `start` to `end` (by default the last year), written and
        announced like `dashboard`."""
        if start is None and end is None:
            start = self.days[-1] - pd.Timedelta(days=TEST_DASHBOARD_DAYS)
        return self.between(start, end).dashboard(view)


# ---------------------------------------------------------------------------
# Running on a session's stores.

def market_of(codes):
    """"tw" when every code is a Taiwan code (starting with a digit), "us" when none is."""
    taiwan = [str(code)[:1].isdigit() for code in codes]
    if all(taiwan):
        return "tw"
    if not any(taiwan):
        return "us"
    raise ValueError(_VALUE_ERROR + "部位表混合了台股與美股代號，請分開回測")


TW_INDEX_NOTE = "基準為價格指數（不含股息）；策略以還原收盤價計（含除權息），兩者口徑不同。"


def _store_codes(read):
    """The codes of a store's daily closes, or none when the store cannot be read."""
    try:
        return set(read().columns)
    except Exception:  # a store the session could not make: its codes are unknown, not a new error
        return set()


def _market_of_known_codes(robot, codes):
    """The market of the table's codes by their form; a table that mixes the two forms is named by
    what the stores know: codes neither store has are unknown, codes of both markets are refused."""
    try:
        return market_of(codes)
    except ValueError:
        pass
    codes = [str(code) for code in codes]
    taiwan = [code for code in codes if code[:1].isdigit()]
    us = [code for code in codes if not code[:1].isdigit()]
    known_tw = [code for code in taiwan if code in _store_codes(lambda: robot.KVTB.日_K.adj_Close)]
    known_us = [code for code in us if code in _store_codes(lambda: robot.USKVTB.日_K.Close)]
    if known_tw and known_us:
        raise ValueError(_VALUE_ERROR + "部位表混合了台股與美股代號，請分開回測（台股：" + ", ".join(known_tw[:3])
                         + "；美股：" + ", ".join(known_us[:3]) + "）")
    if known_tw or known_us:
        return "tw" if known_tw else "us"
    raise ValueError(_VALUE_ERROR + "部位表的股票代號在台股與美股資料中都找不到（未知的代號："
                     + ", ".join(codes) + "）")


def _taiwan_inputs(robot, benchmark):
    store = robot.KVTB
    close = store.日_K.adj_Close
    note = None
    if benchmark is False:
        series, title = None, None
    elif benchmark is None or (isinstance(benchmark, str) and benchmark in TW_BENCHMARK_NAMES):
        series, title, note = store.TSE.Close.iloc[:, 0], TW_BENCHMARK_NAME, TW_INDEX_NOTE
    else:
        series, title = _benchmark_column(close, benchmark, "tw")
    try:
        names = store.INFO["名稱"].astype(str).to_dict()
    except Exception:
        names = {}
    try:
        etfs = list(store.get("list", "etf"))
    except Exception:
        etfs = None  # the code rule (ETF codes start "00") stands in
    return close, series, title, names, dict(etfs=etfs, benchmark_note=note)


def _us_names(robot):
    """Stock names by symbol from the US data service's stock list, or {} when it cannot be read
    (the report then shows the symbols alone)."""
    try:
        from . import Wendrel
        reply = Wendrel._get_basic(US_STOCK_LIST, robot.session.USbase_url,
                                   {"Authorization": "Bearer " + robot.token})
        title = list(reply["Title"])
        code, name = title.index("股票代號"), title.index("股票名稱")
        return {str(row[code]): str(row[name]) for row in reply["Data"] if row[name] not in (None, "")}
    except Exception:
        return {}


def _us_inputs(robot, benchmark):
    close = robot.USKVTB.日_K.Close
    names = _us_names(robot)
    if benchmark is False:
        return close, None, None, names, {}
    if benchmark is None:
        # The US store has no index series: the equal-weighted market of its stocks stands in. A
        # zero or negative close is no price, as on the strategy's side.
        priced = close.where(close > 0)
        daily = priced.ffill().pct_change(fill_method=None).where(priced.notna())
        return close, (1.0 + daily.mean(axis=1).fillna(0.0)).cumprod(), US_MARKET_NAME, names, {}
    series, title = _benchmark_column(close, benchmark, "us")
    return close, series, title, names, {}


# The US data service's stock list (symbol, name, industry), where the report takes its names.
US_STOCK_LIST = "US-10015b"

_ACCEPTED_BENCHMARKS = {
    "tw": "None 或 'TAIEX'（加權指數，預設）、部位表同市場的股票代號（例如 '0050'）、一個 Series（日期 × 指數值），"
          "或 False（不比較）",
    "us": "None（美股等權指數，預設）、部位表同市場的股票代號（例如 'AAPL'）、一個 Series（日期 × 指數值），"
          "或 False（不比較）",
}


def _benchmark_column(close, benchmark, market):
    """The benchmark a script named: a Series of its own, or a code of the same store's closes."""
    if isinstance(benchmark, (pd.Series, pd.DataFrame)):
        name = getattr(benchmark, "name", None)
        return benchmark, "基準" if name is None else str(name)
    code = str(benchmark)
    if not isinstance(benchmark, (str, int, np.integer)) or isinstance(benchmark, bool) \
            or code not in close.columns:
        raise ValueError(_VALUE_ERROR + "找不到基準 " + repr(benchmark) + "；benchmark 可以是 "
                         + _ACCEPTED_BENCHMARKS[market])
    return close[code], code


def run_on_stores(robot, position, market="auto", benchmark=None, **options):
    """`run` on the session's stores: the Taiwan adjusted or US closes of the table's codes, and the
    TAIEX (or for US codes the store's equal-weighted market) as the benchmark, unless `benchmark`
    names a code of the same table, is a Series of levels or is False ("TAIEX" and "Y9999" name the
    TAIEX)."""
    if not isinstance(position, pd.DataFrame):
        raise TypeError(_TYPE_ERROR + "部位表必須是 DataFrame（日期 × 股票代號），收到 " + type(position).__name__)
    _refuse_empty(position, "部位表")
    if market == "auto":
        market = _market_of_known_codes(robot, position.columns)
    if market not in MARKETS:
        raise ValueError(_VALUE_ERROR + "market 必須是 'auto'、'tw' 或 'us'，收到 " + repr(market))
    inputs = _taiwan_inputs if market == "tw" else _us_inputs
    close, series, title, names, defaults = inputs(robot, benchmark)
    options.setdefault("benchmark_name", title)
    options.setdefault("names", names)
    for key, value in defaults.items():
        options.setdefault(key, value)
    return run(position, close, series, market=market, **options)
