"""The served market behaves like a market: stocks move together, indices come from their members, the
derived fields follow their formulas, each market trades on its own calendar, dividends lower the close,
and the gateway's contract file agrees with the contract table and the quote feed."""
import csv
import math
import statistics

import numpy as np
import pandas as pd
import pytest

from simulator import intraday, tables
from simulator.contract_tables import ContractTables
from simulator.gateway import write_contract_file
from simulator.market import ETF_RULES, Market
from simulator.quote_stream import QuoteStream

END = "2024-12-31"


@pytest.fixture(scope="module")
def market():
    return Market(end=END)


@pytest.fixture(scope="module")
def tw(market):
    source = tables.TableSource(market, tables.TW_TABLES)
    return lambda table, column: source.frame(table, column)[0]


@pytest.fixture(scope="module")
def us(market):
    source = tables.TableSource(market, tables.US_TABLES)
    return lambda table, column: source.frame(table, column)[0]


def index_series(market, symbol, freq="D"):
    return tables.market_index_frame(market, symbol, freq)[0]


def companies(frame):
    return [code for code in frame.columns if code not in ETF_RULES]


# ---------------------------------------------------------------------------
# Common movement

def mean_pairwise(returns):
    matrix = returns.corr().to_numpy()
    return float(np.nanmean(matrix[np.triu_indices_from(matrix, 1)]))


@pytest.fixture(scope="module")
def figures(market, tw, us):
    adjusted = tw("BU1-10021a", "收盤價")
    returns = adjusted[companies(adjusted)].pct_change(fill_method=None)
    taiex = index_series(market, "Y9999")["收盤價"].pct_change()
    members = market.index_members("Y9999")
    basket = market.etf_basket("0050")
    value = tw("BU1-10001a", "市值(百萬元)")[basket].shift(1)
    basket_return = (returns[basket] * value).sum(axis=1) / value.where(returns[basket].notna()).sum(axis=1)
    us_returns = us("US-10011a", "收盤價").pct_change(fill_method=None)
    yearly = returns.std() * math.sqrt(252)
    both = pd.concat([taiex.rename("tw"), us_returns.mean(axis=1).rename("us")], axis=1).dropna()
    return {
        "share of stocks at 20-50 % a year": float(yearly.between(0.20, 0.50).mean()),
        "median stock volatility": float(yearly.median()),
        "mean pairwise correlation": mean_pairwise(returns),
        "members with the TAIEX": float(returns[members].corrwith(taiex).mean()),
        "TAIEX volatility": float(taiex.std() * math.sqrt(252)),
        "0050 with its basket": float(adjusted["0050"].pct_change().corr(basket_return)),
        "0050 with the TAIEX": float(adjusted["0050"].pct_change().corr(taiex)),
        "US mean pairwise correlation": mean_pairwise(us_returns),
        "US with Taiwan": float(both["tw"].corr(both["us"])),
    }


@pytest.mark.parametrize("figure, low, high", [
    ("share of stocks at 20-50 % a year", 0.95, 1.0),
    ("median stock volatility", 0.25, 0.40),
    ("mean pairwise correlation", 0.15, 0.50),
    ("members with the TAIEX", 0.40, 0.80),
    ("TAIEX volatility", 0.12, 0.30),
    ("0050 with its basket", 0.97, 1.0),
    ("0050 with the TAIEX", 0.93, 1.0),
    ("US mean pairwise correlation", 0.15, 0.50),
    ("US with Taiwan", -0.15, 0.15),  # each market has a factor of its own
])
def test_stocks_move_together_as_a_market(figures, figure, low, high):
    assert low <= figures[figure] <= high, figures


@pytest.mark.parametrize("symbol, board, first", [("Y9999", "上市", 9700.0), ("OTC99", "上櫃", 105.0)])
def test_an_index_is_chained_from_its_members_market_values(market, tw, symbol, board, first):
    value = tw("BU1-10001a", "市值(百萬元)")
    members = [s.code for s in market.tw_stocks if s.board == board]
    now, before = value[members], value[members].shift(1)
    both = now.notna() & before.notna()
    change = (now.where(both).sum(axis=1) / before.where(both).sum(axis=1)).fillna(1.0)
    change.iloc[0] = 1.0
    served = index_series(market, symbol)["收盤價"]
    assert served.iloc[0] == first
    # Each day's level is rounded to 0.01 as served (the chain itself runs unrounded).
    np.testing.assert_allclose(served.to_numpy(), first * change.cumprod().to_numpy(), rtol=0, atol=0.0051)
    assert 9000 < index_series(market, "Y9999")["收盤價"].iloc[-1] < 40000  # today's order of magnitude


def test_the_index_futures_follow_the_taiex_and_roll_on_settlement_days(market):
    futures = market.txf_bars()
    taiex = index_series(market, "Y9999")["收盤價"]
    basis = futures["Close"] / taiex - 1
    assert basis.abs().max() < 0.02
    settlements = [day for day in market.settlement_days() if day in futures.index]
    assert len(settlements) >= 60
    for day in settlements:
        # On its last day a month settles on the index; the next day trades the following month.
        assert abs(futures.loc[day, "Close"] - taiex[day]) <= 1.0
        later = futures.index[futures.index > day]
        if len(later):
            assert futures.loc[later[0], "contract"] > futures.loc[day, "contract"]


# ---------------------------------------------------------------------------
# Derived fields: hand-computed on a few rows, and their ranges over every served value

def padded(values, series):
    """`series` computed from the values after the leading Nones of `values`, with those Nones before it."""
    lead = next(i for i, value in enumerate(values) if value is not None)
    return [None] * lead + series(values[lead:])


def ema_by_hand(values, span):
    """The textbook EMA: the mean of the first `span` values, then alpha = 2 / (span + 1)."""
    def series(values):
        alpha, out = 2.0 / (span + 1), [None] * (span - 1) + [sum(values[:span]) / span]
        for value in values[span:]:
            out.append(alpha * value + (1 - alpha) * out[-1])
        return out
    return padded(values, series)


def wilder_by_hand(values, n):
    """Wilder's smoothing seeded with the mean of the first n values (the textbook start)."""
    def series(values):
        out = [None] * (n - 1) + [sum(values[:n]) / n]
        for value in values[n:]:
            out.append(out[-1] + (value - out[-1]) / n)
        return out
    return padded(values, series)


def indicators_by_hand(high, low, close):
    """RSI(5), K(9), D(9), DIF, MACD, Bollinger bands and +DI/-DI/ADX(14) of every row by the
    textbook, None on the rows before each has the data it needs."""
    count = len(close)
    changes = [None] + [b - a for a, b in zip(close, close[1:])]
    gains = wilder_by_hand([None if c is None else max(c, 0.0) for c in changes], 5)
    losses = wilder_by_hand([None if c is None else max(-c, 0.0) for c in changes], 5)
    rsi = [None if g is None else 100 * g / (g + l) for g, l in zip(gains, losses)]
    k, d = [None] * 8, [None] * 8
    for t in range(8, count):
        lowest, highest = min(low[t - 8:t + 1]), max(high[t - 8:t + 1])
        rsv = 100 * (close[t] - lowest) / (highest - lowest)
        k.append((k[-1] if k[-1] is not None else 50.0) * 2 / 3 + rsv / 3)
        d.append((d[-1] if d[-1] is not None else 50.0) * 2 / 3 + k[-1] / 3)
    dif = [None if a is None or b is None else a - b for a, b in zip(ema_by_hand(close, 12), ema_by_hand(close, 26))]
    signal = ema_by_hand(dif, 9)
    upper, lower = [None] * 19, [None] * 19
    for t in range(19, count):
        window = close[t - 19:t + 1]
        mean, spread = statistics.fmean(window), statistics.pstdev(window)
        upper.append(mean + 2 * spread)
        lower.append(mean - 2 * spread)
    plus_moves, minus_moves, ranges = [None], [None], [None]
    for t in range(1, count):
        up, down = high[t] - high[t - 1], low[t - 1] - low[t]
        plus_moves.append(up if up > down and up > 0 else 0.0)
        minus_moves.append(down if down > up and down > 0 else 0.0)
        ranges.append(max(high[t] - low[t], abs(high[t] - close[t - 1]), abs(low[t] - close[t - 1])))
    plus_sum, minus_sum, range_sum = (wilder_by_hand(v, 14) for v in (plus_moves, minus_moves, ranges))
    plus = [None if r is None else 100 * p / r for p, r in zip(plus_sum, range_sum)]
    minus = [None if r is None else 100 * m / r for m, r in zip(minus_sum, range_sum)]
    dx = [None if p is None else 100 * abs(p - m) / (p + m) for p, m in zip(plus, minus)]
    histogram = [None if s is None else a - s for a, s in zip(dif, signal)]
    return {"RSI(5)": rsi, "K(9)": k, "D(9)": d, "DIF": dif, "MACD": signal, "DIF-MACD": histogram,
            "保力加通道–頂部(20)": upper, "保力加通道–底部(20)": lower, "+DI(14)": plus, "-DI(14)": minus,
            "ADX(14)": wilder_by_hand(dx, 14)}


def served_series(market, tw, source, code):
    """(high, low, close, {indicator: served series}) of one stock's daily or weekly table, or an index."""
    if source == "index":
        frame = index_series(market, "Y9999")
        return frame["最高價"], frame["最低價"], frame["收盤價"], frame
    table, prefix = {"daily": ("BU1-10001a", ""), "weekly": ("BU1-12181a", "週")}[source]
    names = {name: name if name.startswith("保力加") else prefix + name.replace("DIF-MACD", "DIF-" + prefix + "MACD")
             for name in ("RSI(5)", "K(9)", "D(9)", "DIF", "MACD", "DIF-MACD", "保力加通道–頂部(20)",
                          "保力加通道–底部(20)", "+DI(14)", "-DI(14)", "ADX(14)")}
    served = {name: tw(table, column)[code] for name, column in names.items()}
    return tw(table, "最高價")[code], tw(table, "最低價")[code], tw(table, "收盤價")[code], served


@pytest.mark.parametrize("source, listed_late", [("daily", False), ("daily", True), ("weekly", False),
                                                  ("index", False)])
def test_indicators_follow_their_textbook_formulas_from_their_first_day(market, tw, source, listed_late):
    """Each indicator is NaN until it has its data, then the textbook value from its very first row
    (the seeding shows most on the early rows), for a stock of the first day and one listed later."""
    code = next(s.code for s in market.tw_stocks
                if s.board == "上市" and (market.listing_day(s.code) is not None) == listed_late)
    high, low, close, served = served_series(market, tw, source, code)
    first = close.first_valid_index()
    high, low, close = high[first:], low[first:], close[first:]
    by_hand = indicators_by_hand(high.tolist(), low.tolist(), close.tolist())
    for name, values in by_hand.items():
        got = served[name][first:]
        warm_up = values.index(next(v for v in values if v is not None))
        for row in list(range(warm_up + 31)) + [len(close) // 2, len(close) - 1]:
            if values[row] is None:
                assert math.isnan(got.iloc[row]), (source, name, row)
            else:
                assert got.iloc[row] == pytest.approx(values[row], rel=1e-6, abs=1e-3), (source, name, row)


@pytest.mark.parametrize("table, columns", [
    ("BU1-10001a", ("RSI(5)", "RSI(6)", "RSI(10)", "K(9)", "D(9)", "+DI(14)", "-DI(14)", "ADX(14)")),
    ("BU1-12181a", ("週RSI(5)", "週RSI(12)", "週K(9)", "週D(9)", "週+DI(14)", "週-DI(14)", "週ADX(14)")),
    ("BU1-12179a", ("月RSI(5)", "月K(9)", "月D(9)", "月ADX(14)")),
])
def test_oscillators_stay_between_0_and_100_and_the_bands_around_the_mean(tw, table, columns):
    for column in columns:
        values = tw(table, column).stack()
        assert len(values) > 1000 and values.between(0, 100).all(), column
    width = (tw(table, "保力加通道–頂部(20)") - tw(table, "保力加通道–底部(20)")).stack()
    assert len(width) > 1000 and (width >= 0).all()


def test_change_and_traded_amount_come_from_the_bars(market, tw):
    close, volume = tw("BU1-10001a", "收盤價"), tw("BU1-10001a", "成交量")
    amount, change = tw("BU1-10001a", "成交金額(百萬)"), tw("BU1-10021a", "漲幅(%)")
    # Traded amount in millions: close x lots (a thousand shares each) / 1000; never negative.
    close_enough = np.isclose(amount, close * volume / 1000.0, rtol=1e-9) | volume.isna()
    assert close_enough.all().all() and (amount.stack() >= 0).all()
    # The day's change is the close's, except on ex-dividend days, where it counts against the reference price
    # (the close before, when the dividend is less than half a price step).
    raw = close.pct_change(fill_method=None) * 100
    ex_days = pd.DataFrame(False, index=close.index, columns=close.columns)
    for code in close.columns:
        ex_days.loc[market.dividend_events(code).index, code] = True
    same = raw.notna() & ~ex_days
    np.testing.assert_allclose(change[same].stack().to_numpy(), raw[same].stack().to_numpy(), rtol=1e-9, atol=1e-9)
    assert (change[ex_days & raw.notna()].stack() >= raw[ex_days & raw.notna()].stack()).all()


# ---------------------------------------------------------------------------
# Calendars

@pytest.mark.parametrize("day, taiwan, new_york", [
    ("2024-01-01", False, False),  # New Year
    ("2024-01-15", True, False),   # Martin Luther King
    ("2024-02-08", False, True),   # Lunar New Year closure
    ("2024-02-14", False, True),
    ("2024-02-19", True, False),   # Presidents
    ("2024-02-28", False, True),   # Peace Memorial Day
    ("2024-03-29", True, False),   # Good Friday
    ("2024-04-04", False, True),   # Children's Day and Qingming
    ("2024-05-27", True, False),   # Memorial
    ("2024-06-10", False, True),   # Dragon Boat
    ("2024-06-19", True, False),   # Juneteenth
    ("2024-07-04", True, False),   # Independence
    ("2024-07-25", False, True),   # typhoon Gaemi
    ("2024-09-02", True, False),   # Labor
    ("2024-09-17", False, True),   # Mid-Autumn
    ("2024-10-10", False, True),   # National Day
    ("2024-11-28", True, False),   # Thanksgiving
    ("2024-12-25", True, False),   # Christmas
    ("2024-12-31", True, True),
])
def test_each_market_trades_on_its_own_calendar(market, tw, us, day, taiwan, new_york):
    tw_days = set(tables.TableSource(market, tables.TW_TABLES).frame("BU1-10001a", "收盤價")[1])
    us_days = set(tables.TableSource(market, tables.US_TABLES).frame("US-10011a", "收盤價")[1])
    assert (day in tw_days, day.replace("-", "") in us_days) == (taiwan, new_york)


def test_a_later_end_only_adds_days():
    shorter, longer = Market(end="2024-06-28"), Market(end=END)
    for code in ("0050", shorter.tw_stocks[10].code, shorter.tw_stocks[19].code, shorter.us_stocks[0].code):
        short = shorter.daily_bars(code)
        pd.testing.assert_frame_equal(short, longer.daily_bars(code).loc[:short.index[-1]])
    pd.testing.assert_series_equal(shorter.index_bars("Y9999")["Close"],
                                   longer.index_bars("Y9999")["Close"].loc[:"2024-06-28"])


def test_the_default_market_ends_on_the_last_trading_day_before_today():
    today = pd.Timestamp.now(tz="Asia/Taipei").tz_localize(None).normalize()
    last = Market().trading_days[-1]
    assert last < today and last.weekday() < 5
    assert (today - last).days <= 12  # the longest closure is the Lunar New Year's


# ---------------------------------------------------------------------------
# Dividends

def test_ex_dividend_days_lower_the_close_and_adjusted_prices_take_them_back(market, tw):
    close, adjusted = tw("BU1-10001a", "收盤價"), tw("BU1-10021a", "收盤價")
    raw_drops, adjusted_moves, yields = [], [], []
    for code in close.columns:
        events = market.dividend_events(code)
        ratio = adjusted[code] / close[code]
        assert ratio.iloc[-1] == pytest.approx(1.0)
        for day, event in events.iterrows():
            at = close.index.get_loc(day)
            # The back-adjustment steps by the reference over the close before at each ex-dividend day.
            assert ratio.iloc[at - 1] / ratio.iloc[at] == pytest.approx(event["ratio"], rel=1e-9)
            raw_drops.append(close[code].iloc[at] / close[code].iloc[at - 1] - 1)
            adjusted_moves.append(adjusted[code].iloc[at] / adjusted[code].iloc[at - 1] - 1)
            yields.append(1 - event["ratio"])
        lowered = events.index[events["ratio"] < 1]  # (a dividend under half a price step leaves the price)
        if len(lowered):
            assert (ratio.iloc[:close.index.get_loc(lowered[0])].dropna() < 1).all()  # adj_Close differs from Close
    assert len(yields) > 1000
    # On average the close falls by the dividend; the adjusted close moves as on any other day.
    assert np.mean(raw_drops) == pytest.approx(-np.mean(yields), abs=0.01)
    assert abs(np.mean(adjusted_moves)) < 0.005


def test_yields_pe_and_ex_dividend_drops_look_like_a_real_markets(market, tw):
    """Yield and PE screens on the latest day pick what a real market would offer, not artefacts:
    yields above 10 % and PEs below 5 are rare, and so are ex-dividend drops above 10 %."""
    yield_, pe = tw("BU1-10017a", "殖利率(%)"), tw("BU1-10017a", "本益比")
    stocks = companies(yield_)
    latest_yield, latest_pe = yield_[stocks].iloc[-1].dropna(), pe[stocks].iloc[-1].dropna()
    assert len(latest_yield) > 250 and len(latest_pe) > 250
    assert (latest_yield > 10).mean() <= 0.05 and latest_yield.max() < 15, latest_yield.nlargest(5)
    assert 1.5 < latest_yield.median() < 6   # dividends are still paid
    assert latest_pe.between(0, 5, inclusive="neither").mean() <= 0.02, latest_pe[latest_pe < 5]
    every_pe = pe[stocks].stack()
    assert every_pe.between(0, 5, inclusive="neither").mean() <= 0.01
    assert 10 < every_pe[every_pe > 0].median() < 30
    drops = pd.concat([1 - events["ratio"] for events in map(market.dividend_events, stocks) if len(events)])
    assert len(drops) > 1000
    assert (drops > 0.10).mean() <= 0.02 and drops.max() < 0.2, drops.nlargest(5)
    assert (drops[drops > 0.10].groupby(drops[drops > 0.10].index.year).size() <= 6).all()


@pytest.mark.parametrize("table, column", [
    ("BU1-12182a", "單月合併營收(千)"), ("BU1-10017a", "本益比"), ("BU25-15026a", "稅後淨利"),
    ("BU25-15026a", "公告EPS(元)"),
])
def test_etfs_have_no_revenue_earnings_or_pe(tw, table, column):
    frame = tw(table, column)
    assert frame[list(ETF_RULES)].isna().all().all() and frame[companies(frame)].notna().any().all()


def test_etfs_pay_distributions(tw):
    total, daily_yield = tw("BU1-10011a", "現金股利合計(元)"), tw("BU1-10017a", "殖利率(%)")
    for code in ETF_RULES:
        assert (total[code].dropna() > 0).all() and len(total[code].dropna()) >= 4
        assert daily_yield[code].iloc[-1] > 0


# ---------------------------------------------------------------------------
# The gateway's contract file agrees with the contract table and the quote feed

def test_the_gateway_contract_file_agrees_with_the_contract_table_and_the_feed(market, tmp_path):
    """The contract file and table give the next day's reference and limits: the close the feed's day
    (the market's last) ends at, for stocks; the feed shows that day's own reference and limits."""
    contracts = ContractTables(market)
    stream = QuoteStream(market, contracts)
    path = write_contract_file(market, str(tmp_path / "contracts.tsv"), contracts)
    with open(path, encoding="utf-8", newline="") as text:
        rows = {row["symbol"]: row for row in csv.DictReader(text, delimiter="\t")}
    table = contracts.table("BU1-10039b")
    for values in table["Data"]:
        listed = dict(zip(table["Title"], values))
        row = rows[listed["股票代號"]]
        expected = (listed["次日開盤參考價"], listed["次日漲停價"], listed["次日跌停價"])
        assert (float(row["ref"]), float(row["bull"]), float(row["bear"])) == expected
        assert row["exchange"] == {"TSE": "TWSE", "OTC": "TPEX"}[listed["交易所"]]
        day = intraday.stock_path(market, row["symbol"])
        up, down, reference = stream.payload("tw", "/topic/stock0." + row["symbol"])["bullBearRefPx"].split(",")
        assert (float(reference), float(up), float(down)) == (day.reference, day.up, day.down)
        assert day.trades[-1].price == listed["次日開盤參考價"]
    for product, month in contracts.future_codes():
        row = rows[product[0] + month]
        day = intraday.future_path(market, product[0], contracts.settlement_of(row["symbol"]), row["symbol"])
        up, down, reference = stream.payload("fut", "/topic/futures." + row["symbol"])["bullBearRefPx"].split(",")
        assert (float(reference), float(up), float(down)) == (day.reference, day.up, day.down)
        assert float(row["ref"]) == contracts.future_reference(row["symbol"]) and row["exchange"] == "TAIFEX"
