"""The vectorised backtest against hand-computed equity: costs, rebalancing, gaps, look-ahead, figures."""
import datetime
import importlib.machinery
import os
import re
import warnings
from types import SimpleNamespace

import numpy as np
import pandas as pd
import pytest

from tvkmaxpy import backtest as bt

DAYS = pd.bdate_range("2024-01-02", periods=5)  # Jan 2, 3, 4, 5, 8


def frame(columns):
    """A table over DAYS, one column per code."""
    return pd.DataFrame(columns, index=DAYS)


def test_the_module_is_compiled():
    if os.environ.get("TVK_TEST_SOURCES") != "1":
        assert isinstance(bt.__spec__.loader, importlib.machinery.ExtensionFileLoader)


def test_costs_and_rebalancing_follow_the_hand_computed_curve():
    close = frame({"1101": [10, 10, 12, 12, 6], "2330": [20, 20, 20, 25, 25]})
    position = pd.DataFrame({"1101": [1.0, 0.5], "2330": [0.0, 0.5]}, index=DAYS[[0, 2]])
    report = bt.run(position, close, fee=0.001, tax=0.003)
    # Jan 2's row trades on Jan 3 (fee on the whole buy); Jan 4's row on Jan 5: half of 1101 is
    # sold for 2330 (fee on both sides, tax on the sell), after which 1101 halves in price.
    after_first = 1 - 0.001
    on_jan4 = after_first * 12 / 10
    after_second = on_jan4 * (1 - (0.001 * 1.0 + 0.003 * 0.5))
    expected = [after_first, on_jan4, after_second, after_second * (0.5 * 6 / 12 + 0.5 * 25 / 25)]
    assert report.equity.index.equals(DAYS[1:])
    np.testing.assert_allclose(report.equity.to_numpy(), expected, rtol=1e-12)
    np.testing.assert_allclose(report.costs, [0.001, 0.0025])
    np.testing.assert_allclose(report.bought, [1.0, 0.5])
    np.testing.assert_allclose(report.sold, [0.0, 0.5])


def test_taiwan_costs_are_the_default_and_us_has_none():
    close = frame({"1101": [10, 11, 12, 13, 14]})
    position = frame({"1101": [True] * 5})
    tw = bt.run(position, close)
    us = bt.run(position.set_axis(["AAPL"], axis=1), close.set_axis(["AAPL"], axis=1), market="us")
    assert (tw.fee, tw.tax) == (0.001425, 0.003) and (us.fee, us.tax) == (0.0, 0.0)
    assert tw.equity.iloc[-1] == pytest.approx((1 - 0.001425) * 14 / 11)
    assert us.equity.iloc[-1] == pytest.approx(14 / 11)


def test_holdings_drift_between_the_days_the_table_changes():
    # An unchanged row is no rebalance: the 50/50 split drifts to 2:1 and is not reset.
    close = frame({"1101": [10, 10, 20, 20, 20], "2330": [10, 10, 10, 10, 5]})
    position = frame({"1101": [True] * 5, "2330": [True] * 5})
    report = bt.run(position, close, fee=0, tax=0)
    assert len(report.rebalance_rows) == 1
    np.testing.assert_allclose(report.equity.to_numpy(), [1.0, 1.5, 1.5, 1.25])


@pytest.mark.parametrize("decided_on, value_after_jump", [
    (0, 2.0),  # decided on Jan 2, bought at Jan 3's close of 10: the jump to 20 on Jan 4 counts
    (1, 1.0),  # decided on Jan 3's close, bought on Jan 4 at 20: the jump is not caught
])
def test_a_decision_trades_on_the_next_days_close(decided_on, value_after_jump):
    close = frame({"1101": [10, 10, 20, 20, 20]})
    position = pd.DataFrame({"1101": [1.0]}, index=DAYS[[decided_on]])
    report = bt.run(position, close, fee=0, tax=0)
    assert report.equity.index[0] == DAYS[decided_on + 1]
    assert report.equity.iloc[-1] == value_after_jump


def test_gaps_keep_the_last_close_and_book_the_move_when_prices_return():
    # 1101 is suspended on Jan 3 and 4; a made-up price (interpolated or carried back) would
    # move the curve on those days.
    before = pd.Timestamp("2023-12-29")
    close = pd.DataFrame({"1101": [10, 10, np.nan, np.nan, 12, 13]}, index=DAYS.insert(0, before))
    position = pd.DataFrame({"1101": [1.0]}, index=[before])
    report = bt.run(position, close, fee=0, tax=0)
    np.testing.assert_allclose(report.equity.to_numpy(), [1.0, 1.0, 1.0, 1.2, 1.3])


def test_a_table_dated_wholly_before_the_prices_is_refused_naming_both_ranges():
    # A decision on Dec 29 with prices from Jan 2 would trade at the first close, but a table that ends
    # before the prices begin is far more often a wrong index than a plan: it is refused, not run.
    position = pd.DataFrame({"1101": [1.0]}, index=[pd.Timestamp("2023-12-29")])
    with pytest.raises(ValueError, match=re.escape(
            "部位表的日期（2023-12-29 至 2023-12-29）與價格表的日期（2024-01-02 至 2024-01-08）沒有重疊")):
        bt.run(position, frame({"1101": [10, 10, 11, 12, 13]}), fee=0, tax=0)


def test_a_zero_close_is_no_price_and_the_callers_frame_stays_as_it_is():
    close = frame({"1101": [10, 0, 11, 12, 12], "2330": [0, 0, 0, 0, 0]})
    before = close.copy()
    position = frame({"1101": [True] * 5, "2330": [True] * 5})
    with pytest.warns(bt.BacktestWarning, match="2330"):
        report = bt.run(position, close, pd.Series([100, 0, 100, 110, 110], index=DAYS), fee=0, tax=0)
    np.testing.assert_allclose(report.equity.to_numpy(), [1.0, 1.1, 1.2, 1.2])
    np.testing.assert_allclose(report.benchmark.to_numpy(), [1.0, 1.0, 1.1, 1.1])
    assert close.equals(before)


def test_a_row_on_a_holiday_trades_on_the_next_trading_day():
    close = frame({"1101": [10, 10, 10, 10, 20]})
    position = pd.DataFrame({"1101": [1.0]}, index=[pd.Timestamp("2024-01-06")])  # a Saturday
    report = bt.run(position, close, fee=0, tax=0)
    assert list(report.equity.index) == [DAYS[4]] and report.equity.iloc[0] == 1.0


def test_a_code_is_bought_only_from_its_first_close():
    close = frame({"1101": [10, 10, 10, 10, 10], "6669": [np.nan, np.nan, 50, 50, 100]})
    position = frame({"1101": [True] * 5, "6669": [True] * 5})
    report = bt.run(position, close, fee=0, tax=0)
    weights = report.weights
    assert weights.index.tolist() == [DAYS[1], DAYS[2]]
    np.testing.assert_allclose(weights.to_numpy(), [[1.0, 0.0], [0.5, 0.5]])
    np.testing.assert_allclose(report.equity.to_numpy(), [1.0, 1.0, 1.0, 1.5])


def test_a_delisted_holding_keeps_its_last_close_until_the_table_sells_it():
    close = frame({"1101": [10, 10, 8, np.nan, np.nan], "2330": [10, 10, 10, 10, 15]})
    # Decided on Jan 4, the switch trades on Jan 5, when 1101 has no close: it is sold at its last, 8.
    position = frame({"1101": [1.0, 1.0, 0.0, 0.0, 0.0], "2330": [0.0, 0.0, 1.0, 1.0, 1.0]})
    report = bt.run(position, close, fee=0, tax=0)
    np.testing.assert_allclose(report.equity.to_numpy(), [1.0, 0.8, 0.8, 1.2])
    trades = report.trades
    assert trades[["code", "entry_price", "exit_price"]].values.tolist() == [["1101", 10.0, 8.0],
                                                                              ["2330", 10.0, 15.0]]


def test_codes_without_any_price_are_named_in_one_warning_and_left_out():
    close = frame({"1101": [10, 11, 12, 13, 14], "9999": [np.nan] * 5})
    position = frame({"1101": [0.5] * 5, "9999": [0.5] * 5, "8888": [0.25] * 5})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = bt.run(position, close, fee=0, tax=0)
    messages = [str(w.message) for w in caught if issubclass(w.category, bt.BacktestWarning)]
    assert len(messages) == 1 and "9999" in messages[0] and "8888" in messages[0]
    assert report.codes == ["1101"] and report.missing == ["9999", "8888"]
    # Their weights stay cash: half the portfolio follows 1101.
    assert report.equity.iloc[-1] == pytest.approx(0.5 + 0.5 * 14 / 11)


def backtest_warnings(position, close):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        report = bt.run(position, close, fee=0, tax=0)
    return report, [str(w.message) for w in caught if issubclass(w.category, bt.BacktestWarning)]


# Weights in a row above 1: percentages are named in one warning; fractions summing past 1 and a row of ones
# (equal weights) are scaled as documented without one.
ROWS_ABOVE_ONE = {
    "percentages": ({"1101": [10.0] * 5, "2330": [20.0] * 5}, "部位表有 10 格權重大於 1（第一格：1101 於 2024-01-02 為 10）"),
    "fractions past 1": ({"1101": [0.6] * 5, "2330": [0.6] * 5}, None),
    "ones": ({"1101": [1] * 5, "2330": [1] * 5}, None),
}


@pytest.mark.parametrize("shape", sorted(ROWS_ABOVE_ONE))
def test_weights_written_as_percentages_are_scaled_with_one_warning(shape):
    weights, expected = ROWS_ABOVE_ONE[shape]
    close = frame({"1101": [10, 11, 12, 13, 14], "2330": [10, 10, 10, 10, 10]})
    report, messages = backtest_warnings(frame(weights), close)
    if expected is None:
        assert messages == []
    else:
        assert len(messages) == 1 and messages[0].startswith(expected) and "請先除以 100" in messages[0], messages
    assert report.targets[0].sum() == pytest.approx(1.0)   # scaled to fully invested either way


@pytest.mark.parametrize("position, expected", [
    (frame({"1101": [False] * 5, "2330": [False] * 5}), "沒有持有任何股票"),
    (frame({"1101": [0.0] * 5, "2330": [0.0] * 5}), "沒有持有任何股票"),
    (pd.DataFrame({"1101": [1.0, 0.0, 0.5], "2330": [0.0] * 3}, index=DAYS[[0, 0, 1]]),
     "有重複的日期，每個日期只用最後一列：2024-01-02"),
])
def test_a_table_holding_nothing_or_repeating_a_date_gives_one_warning(position, expected):
    report, messages = backtest_warnings(position, frame({"1101": [10] * 5, "2330": [20] * 5}))
    assert len(messages) == 1 and expected in messages[0]
    assert report.equity.notna().all()


@pytest.mark.parametrize("held, rebalances", [([0.0] * 5, 0), ([0.0, 0.0, 1.0, 1.0, 1.0], 1),
                                               ([0.0, 1.0, 1.0, 0.0, 0.0], 2), ([1.0, 1.0, 0.0, 0.0, 0.0], 2)])
def test_rebalances_count_the_days_that_traded(held, rebalances):
    position = frame({"1101": held, "2330": [0.0] * 5})
    report, _ = backtest_warnings(position, frame({"1101": [10] * 5, "2330": [20] * 5}))
    assert report.figures["rebalances"] == rebalances


def test_a_repeated_date_keeps_its_last_row():
    position = pd.DataFrame({"1101": [1.0, 0.0], "2330": [0.0, 1.0]}, index=DAYS[[0, 0]])
    report, _ = backtest_warnings(position, frame({"1101": [10] * 5, "2330": [20] * 5}))
    np.testing.assert_allclose(report.weights.to_numpy()[0], [0.0, 1.0])


class Stores:
    """A session's stores, with the codes each one knows."""

    def __init__(self, taiwan, us):
        self.KVTB = SimpleNamespace(日_K=SimpleNamespace(adj_Close=pd.DataFrame(columns=taiwan)))
        self.USKVTB = SimpleNamespace(日_K=SimpleNamespace(Close=pd.DataFrame(columns=us)))


@pytest.mark.parametrize("codes, outcome", [
    (["ABCD", "9999"], "都找不到（未知的代號：ABCD, 9999）"),
    (["2330", "AAPL"], "混合了台股與美股代號，請分開回測（台股：2330；美股：AAPL）"),
    (["2330", "ABCD"], "tw"),   # ABCD is unknown: the backtest names it and leaves it out
    (["AAPL", "9999"], "us"),
    (["2330", "1101"], "tw"),
])
def test_the_market_of_a_table_mixing_code_forms_follows_what_the_stores_know(codes, outcome):
    stores = Stores(["2330", "1101"], ["AAPL", "MSFT"])
    if outcome in ("tw", "us"):
        assert bt._market_of_known_codes(stores, codes) == outcome
    else:
        with pytest.raises(ValueError, match=re.escape(outcome)):
            bt._market_of_known_codes(stores, codes)


@pytest.mark.parametrize("weights, expected", [
    ([0.5, 0.25], [0.5, 0.25]),  # the rest is cash
    ([1.5, 0.5], [0.75, 0.25]),  # a row above 1 is scaled down to 1
    ([np.nan, 1.0], [0.0, 1.0]),  # NaN is no holding
])
def test_weights_as_given_with_cash_and_no_borrowing(weights, expected):
    close = frame({"1101": [10] * 5, "2330": [20] * 5})
    position = pd.DataFrame([weights], columns=["1101", "2330"], index=DAYS[:1])
    report = bt.run(position, close, fee=0, tax=0)
    np.testing.assert_allclose(report.weights.to_numpy()[0], expected)


def test_booleans_with_missing_cells_choose_only_true():
    close = frame({"1101": [10] * 5, "2330": [20] * 5, "2317": [30] * 5})
    position = pd.DataFrame([[True, None, np.nan]], columns=["1101", "2330", "2317"], index=DAYS[:1])
    report = bt.run(position, close, fee=0, tax=0)
    np.testing.assert_allclose(report.weights.to_numpy()[0], [1.0, 0.0, 0.0])


@pytest.mark.parametrize("position, error, text", [
    (pd.DataFrame({"1101": [-0.5]}, index=DAYS[:1]), ValueError, "不小於 0"),
    (pd.DataFrame({"1101": ["all in"]}, index=DAYS[:1]), TypeError, "權重"),
    (pd.DataFrame({"1101": [1.0]}, index=["not a date"]), ValueError, "索引必須是日期"),
    ([[1.0]], TypeError, "DataFrame"),
    (pd.DataFrame({"1101": [1.0]}, index=[pd.Timestamp("2030-01-02")]), ValueError,
     r"部位表的日期（2030-01-02 至 2030-01-02）與價格表的日期（2024-01-02 至 2024-01-08）沒有重疊"),
    (pd.DataFrame({"1101": [1.0] * 3}, index=pd.date_range("1990-01-01", periods=3)), ValueError,
     r"部位表的日期（1990-01-01 至 1990-01-03）與價格表的日期（2024-01-02 至 2024-01-08）沒有重疊"),
    (pd.DataFrame(), ValueError, r"部位表是空的（0 列日期 × 0 欄股票代號）"),
    (pd.DataFrame(index=DAYS), ValueError, r"部位表是空的（5 列日期 × 0 欄股票代號）"),
    (pd.DataFrame({"1101": []}), ValueError, r"部位表是空的（0 列日期 × 1 欄股票代號）"),
    (pd.DataFrame({"1101": [1.0]}, index=pd.DatetimeIndex([pd.NaT])), ValueError, r"部位表是空的"),
    (pd.DataFrame({"4444": [1.0]}, index=DAYS[:1]), ValueError, r"都不在價格表中（未知的代號：4444）"),
    (pd.DataFrame({"1101": [True, False]}), ValueError, r"索引必須是日期，收到 int64 的索引（例如 0, 1）"),
    (pd.DataFrame({"1101": [1.0]}, index=[2024]), ValueError, "索引必須是日期"),
    (pd.DataFrame({"1101": [1.0]}, index=pd.Index([20240102], dtype=object)), ValueError, "索引必須是日期"),
])
def test_bad_tables_are_refused_with_the_reason(position, error, text):
    close = frame({"1101": [10] * 5})
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", bt.BacktestWarning)
        with pytest.raises(error, match=text):
            bt.run(position, close)


def test_an_empty_table_is_refused_before_the_stores_are_read():
    with pytest.raises(ValueError, match=r"部位表是空的（0 列日期 × 0 欄股票代號）"):
        bt.run_on_stores(None, pd.DataFrame())  # no session needed to say so


@pytest.mark.parametrize("option, value, error", [
    ("fee", "0.1", TypeError), ("fee", 1.5, ValueError), ("tax", -0.1, ValueError),
    ("market", "jp", ValueError),
])
def test_bad_options_are_refused(option, value, error):
    with pytest.raises(error):
        bt.run(frame({"1101": [1.0] * 5}), frame({"1101": [10] * 5}), **{option: value})


@pytest.mark.parametrize("option, value, text", [
    ("start", "yesterday",
     r"start 必須是日期（'2024-01-31' 這樣的文字、datetime.date 或 pd.Timestamp），收到 'yesterday'（str）$"),
    ("end", "2024-13-45", r"end 必須是日期.*收到 '2024-13-45'"),
    ("start", "", r"start 必須是日期.*收到 ''"),
    ("end", [2024], r"end 必須是日期.*收到 \[2024\]（list）$"),
    # Numbers: pandas would read them as nanoseconds after 1970, before every price.
    ("start", 20260101, r"start 必須是日期（'2024-01-31' 這樣的文字.*收到 20260101（int）$"),
    ("end", 20260101, r"end 必須是日期.*收到 20260101（int）$"),
    ("start", 1.5, r"start 必須是日期.*收到 1.5（float）$"),
    ("end", np.int64(20260101), r"end 必須是日期.*收到 .*20260101.*（int64）$"),
    ("start", True, r"start 必須是日期.*收到 True（bool）$"),
    ("tax", -1, r"tax 是成交金額的比例，必須介於 0 與 0.05 之間（例如 0.003 即 0.3%），收到 -1$"),
    ("tax", {"1101": 2}, r"tax\[1101\] 是成交金額的比例，必須介於 0 與 0.05 之間（例如 0.003 即 0.3%），收到 2（即 200%"),
    ("fee", -1, r"fee 是成交金額的比例，必須介於 0 與 0.05 之間（例如 0.001425 即 0.1425%），收到 -1$"),
    # A percentage given as a number would charge half of every trade.
    ("fee", 0.5, r"fee .*收到 0.5（即 50%；百分比請除以 100）"),
    ("tax", 0.3, r"tax .*收到 0.3（即 30%；百分比請除以 100）"),
])
def test_bad_options_are_refused_by_name_with_an_example(option, value, text):
    with pytest.raises(ValueError, match=text):
        bt.run(frame({"1101": [1.0] * 5}), frame({"1101": [10] * 5}), **{option: value})


@pytest.mark.parametrize("value", ["2024-01-04", "20240104", pd.Timestamp("2024-01-04"),
                                   datetime.date(2024, 1, 4), datetime.datetime(2024, 1, 4),
                                   np.datetime64("2024-01-04"), pd.Timestamp("2024-01-04", tz="Asia/Taipei")])
def test_every_date_form_taken_starts_and_ends_the_run_on_that_day(value):
    position = pd.DataFrame({"1101": [1.0] * 6}, index=pd.bdate_range("2024-01-01", periods=6))
    closes = pd.DataFrame({"1101": [10.0, 11, 12, 13, 14, 15]}, index=position.index)
    assert bt.run(position, closes, start=value).days[0] == pd.Timestamp("2024-01-04")
    assert bt.run(position, closes, end=value).days[-1] == pd.Timestamp("2024-01-04")


def test_the_largest_rate_taken_is_charged_as_given():
    report = bt.run(frame({"1101": [1.0] * 5}), frame({"1101": [10] * 5}), fee=0.05, tax=0)
    assert report.fee == 0.05 and report.costs[0] == pytest.approx(0.05)


@pytest.mark.parametrize("index", [["a", "b"], ["2024-01-02", "2024-13-45"], ["2024 Q1", "x"]])
def test_an_index_of_labels_that_are_no_dates_is_refused_with_only_the_sdks_message(index):
    position = pd.DataFrame({"1101": [1.0, 1.0]}, index=index)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError) as refused:
            bt.run(position, frame({"1101": [10] * 5}))
    assert "索引必須是日期，收到無法讀成日期的標籤（例如 %s, %s）" % tuple(index) in str(refused.value)
    assert [str(w.message) for w in caught] == []   # pandas' "Could not infer format" stays out


def test_a_nan_weight_after_a_holding_sells_it_with_one_warning():
    close = frame({"1101": [10, 10, 10, 20, 20], "2330": [10] * 5})
    # 1101 held, then NaN twice (a signal missing: read as 0, one sale), then held again; 2330 is NaN
    # until it is first chosen (which sells nothing), then held and NaN (a second sale).
    position = frame({"1101": [1.0, np.nan, np.nan, 1.0, 1.0], "2330": [np.nan, np.nan, 0.5, np.nan, 0.0]})
    report, messages = backtest_warnings(position, close)
    assert messages == ["部位表有 2 格權重是 NaN，接在持有之後，視為 0 而賣出（第一格：1101 於 2024-01-03）；"
                        "要續抱請填入權重（例如 position.ffill()），要賣出請填 0"]
    # Sold on Jan 4 (the NaN of Jan 3), so the doubling of Jan 5 is not caught.
    np.testing.assert_allclose(report.weights.to_numpy(), [[1.0, 0.0], [0.0, 0.0], [0.0, 0.5], [1.0, 0.0]])
    _, quiet = backtest_warnings(position.iloc[:4].ffill().fillna(0.0), close)
    assert quiet == []


def test_a_change_decided_on_the_last_price_day_is_left_out_with_one_warning():
    close = frame({"1101": [10, 11, 12, 13, 14], "2330": [20] * 5})
    switch = pd.DataFrame({"1101": [1.0, 0.0], "2330": [0.0, 1.0]}, index=DAYS[[0, 4]])
    report, messages = backtest_warnings(switch, close)
    assert messages == ["部位表在價格資料最後一天（2024-01-08）的變動已略過：一列在當天收盤決定、下一個交易日收盤才成交，"
                        "而價格資料還沒有那一天"]
    np.testing.assert_allclose(report.weights.to_numpy(), [[1.0, 0.0]])
    # A row on the last day that repeats the holdings changes nothing: no word.
    _, quiet = backtest_warnings(frame({"1101": [1.0] * 5, "2330": [0.0] * 5}), close)
    assert quiet == []
    only_last_day = pd.DataFrame({"1101": [1.0]}, index=DAYS[[4]])
    with pytest.raises(ValueError, match=re.escape("沒有任何可交易的日期：它的日期都在價格資料的最後一天（2024-01-08）或之後")):
        bt.run(only_last_day, close)


@pytest.mark.parametrize("position, text", [
    (pd.DataFrame({"1151.TW": [1.0]}, index=DAYS[:1]),
     "都不在價格表中（未知的代號：1151.TW）；台股代號不加市場後綴，例如寫 '1151' 而不是 '1151.TW'"),
    (pd.DataFrame({"4444": [1.0]}, index=DAYS[:1]), "都不在價格表中（未知的代號：4444）"),
])
def test_a_table_of_unknown_codes_is_refused_once_without_a_warning_saying_the_same(position, text):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError) as refused:
            bt.run(position, frame({"1101": [10] * 5}))
    assert str(refused.value).endswith(text) and caught == []
    report, messages = backtest_warnings(pd.DataFrame({"1101": [0.5], "2330.TW": [0.5]}, index=DAYS[:1]),
                                         frame({"1101": [10] * 5, "2330": [20] * 5}))
    assert messages == ["已排除未知的股票代號（價格表沒有）：2330.TW；台股代號不加市場後綴，例如寫 '2330' 而不是 '2330.TW'"]
    assert report.missing == ["2330.TW"]


class TaiwanStores:
    """A session's Taiwan store: the adjusted closes, the TAIEX and the stock information."""

    def __init__(self, close, taiex):
        self.KVTB = SimpleNamespace(日_K=SimpleNamespace(adj_Close=close), TSE=SimpleNamespace(Close=taiex.to_frame()),
                                    INFO=pd.DataFrame({"名稱": ["台泥"]}, index=["1101"]),
                                    get=lambda table, name: ["0050"])


@pytest.mark.parametrize("benchmark, name, last_level", [
    (None, bt.TW_BENCHMARK_NAME, 1.5), ("TAIEX", bt.TW_BENCHMARK_NAME, 1.5), ("Y9999", bt.TW_BENCHMARK_NAME, 1.5),
    ("2330", "2330", 0.5), (pd.Series([1.0, 2.0, 2.0, 2.0, 4.0], index=DAYS, name="mine"), "mine", 2.0),
    (False, None, None),
])
def test_the_benchmark_on_the_stores_is_the_taiex_by_name_a_code_or_a_series(benchmark, name, last_level):
    close = frame({"1101": [10, 11, 12, 13, 14], "2330": [20, 20, 20, 10, 10]})
    stores = TaiwanStores(close, pd.Series([100.0, 100, 120, 140, 150], index=DAYS))
    report = bt.run_on_stores(stores, frame({"1101": [1.0] * 5}), benchmark=benchmark)
    assert report.benchmark_name == name
    assert (report.benchmark is None) if last_level is None else report.benchmark.iloc[-1] == last_level


@pytest.mark.parametrize("benchmark", ["TWII", "9999", ["0050"]])
def test_a_benchmark_the_store_lacks_is_refused_naming_what_is_accepted(benchmark):
    stores = TaiwanStores(frame({"1101": [10] * 5}), pd.Series([100.0] * 5, index=DAYS))
    with pytest.raises(ValueError, match=re.escape("找不到基準 %r；benchmark 可以是 None 或 'TAIEX'（加權指數，預設）、"
                                                   "部位表同市場的股票代號（例如 '0050'）" % (benchmark,))):
        bt.run_on_stores(stores, frame({"1101": [1.0] * 5}), benchmark=benchmark)


def test_rows_after_the_last_price_day_are_dropped_with_one_warning_that_counts_them():
    close = frame({"1101": [10, 10, 12, 12, 6]})
    position = pd.DataFrame({"1101": [1.0] * 8}, index=DAYS.append(pd.bdate_range("2024-01-09", periods=3)))
    with pytest.warns(bt.BacktestWarning) as caught:
        report = bt.run(position, close, fee=0, tax=0)
    assert [str(w.message) for w in caught] == ["部位表有 3 列的日期在價格資料的最後一天（2024-01-08）之後，無法交易，已略過"]
    np.testing.assert_allclose(report.equity.to_numpy(), [1.0, 1.2, 1.2, 0.6])
    with warnings.catch_warnings():
        warnings.simplefilter("error", bt.BacktestWarning)   # a table within the prices: no word
        bt.run(position.iloc[:5], close, fee=0, tax=0)


def test_figures_trades_and_period_returns():
    days = pd.bdate_range("2023-12-28", "2024-02-29")
    prices = np.linspace(100, 130, len(days))
    prices[len(days) // 2] = 90  # one dip for the drawdown
    close = pd.DataFrame({"1101": prices, "2330": prices[::-1].copy()}, index=days)
    position = pd.DataFrame(False, index=days, columns=["1101", "2330"])
    position.loc[:"2024-01-15", "1101"] = True
    position.loc["2024-01-16":, "2330"] = True
    report = bt.run(position, close, pd.Series(np.linspace(1000, 1100, len(days)), index=days),
                    fee=0, tax=0)
    equity = report.equity
    figures = report.figures
    assert figures["total_return"] == pytest.approx(equity.iloc[-1] - 1)
    assert figures["max_drawdown"] == pytest.approx((equity / equity.cummax()).min() - 1)
    daily = equity.pct_change().fillna(equity.iloc[0] - 1)
    assert figures["sharpe"] == pytest.approx(daily.mean() / daily.std() * np.sqrt(252))
    assert figures["volatility"] == pytest.approx(daily.std() * np.sqrt(252))
    years = (equity.index[-1] - equity.index[0]).days / 365.25
    assert figures["cagr"] == pytest.approx(equity.iloc[-1] ** (1 / years) - 1)
    # Two round trips: 1101 bought Dec 29, sold Jan 17; 2330 bought Jan 17 and still held.
    trades = report.trades
    assert trades["code"].tolist() == ["1101", "2330"]
    assert trades["exit_date"].isna().tolist() == [False, True]
    assert trades["exit_date"].iloc[0] == pd.Timestamp("2024-01-17")
    assert figures["win_rate"] == pytest.approx((trades["return"] > 0).mean())
    assert figures["trade_count"] == 2
    # Bought 1, then sold 1 and bought 1: one and a half portfolios traded over the period.
    assert figures["turnover"] == pytest.approx(1.5 / years)
    yearly = report.yearly_returns
    assert yearly.iloc[0] == pytest.approx(equity[equity.index.year == 2023].iloc[-1] - 1)
    assert yearly.iloc[1] == pytest.approx(equity.iloc[-1] / equity[equity.index.year == 2023].iloc[-1] - 1)
    monthly = report.monthly_returns
    assert monthly.shape == (2, 12) and np.isnan(monthly.loc[2024, 3])
    jan_end = equity[equity.index.month == 1].iloc[-1]
    assert monthly.loc[2024, 2] == pytest.approx(equity.iloc[-1] / jan_end - 1)
    assert report.benchmark.iloc[0] == 1.0 and report.benchmark.index.equals(equity.index)


def test_a_date_range_runs_the_same_backtest_from_the_holdings_at_its_start():
    close = frame({"1101": [10, 11, 12, 13, 14], "2330": [10, 10, 10, 20, 20]})
    position = frame({"1101": [1.0] * 5, "2330": [0.0] * 5})
    report = bt.run(position, close, fee=0.001, tax=0.003)
    part = report.between(DAYS[3], DAYS[4])
    # The holding decided before the range is bought at its first day.
    assert part.equity.index.tolist() == [DAYS[3], DAYS[4]]
    np.testing.assert_allclose(part.equity.to_numpy(), [0.999, 0.999 * 14 / 13])
    assert part.fee == 0.001 and part.tax == 0.003


def test_market_by_codes():
    assert bt.market_of(["2330", "0050", "00878"]) == "tw"
    assert bt.market_of(["AAPL", "BRK.B"]) == "us"
    with pytest.raises(ValueError, match="混合"):
        bt.market_of(["2330", "AAPL"])


# ---------------------------------------------------------------------------
# Sell-side tax per code.

ROTATION_CLOSE = {"A": [100, 100, 110, 110, 110], "B": [50, 50, 50, 50, 55]}


def rotation(first, second):
    """A table that holds `first` from Jan 3 and switches wholly to `second` on Jan 5."""
    close = frame({first: ROTATION_CLOSE["A"], second: ROTATION_CLOSE["B"]})
    position = pd.DataFrame({first: [1.0, 0.0], second: [0.0, 1.0]}, index=DAYS[[0, 2]])
    return position, close


@pytest.mark.parametrize("first, second, tax, etfs, rate", [
    ("0050", "0056", None, None, 0.001),            # ETF by its code: 0.1 %
    ("2330", "1101", None, None, 0.003),            # stocks: 0.3 %
    ("00679B", "0050", None, None, 0.0),            # bond ETF: exempt
    ("0050", "0056", None, ["0056"], 0.003),        # the store's ETF list decides, not the code
    ("6208", "0056", None, ["6208"], 0.001),
    ("0050", "0056", 0.003, None, 0.003),           # one number for every code
    ("0050", "0056", {"0050": 0.002}, None, 0.002),  # a mapping per code
    ("2330", "1101", {"1101": 0.0}, None, 0.003),   # codes the mapping lacks keep their default
    ("0050", "0056", lambda code: 0.0005, None, 0.0005),
])
def test_each_code_pays_its_own_sell_tax(first, second, tax, etfs, rate):
    position, close = rotation(first, second)
    report = bt.run(position, close, fee=0, tax=tax, etfs=etfs)
    # Jan 3 buys `first` (no tax on a buy); it gains 10 %; Jan 5 sells it all (tax on the sell) for
    # `second`, which then gains 10 %.
    after_switch = 1.1 * (1 - rate)
    np.testing.assert_allclose(report.equity.to_numpy(), [1.0, 1.1, after_switch, after_switch * 1.1],
                               rtol=1e-12)
    assert report.tax_rates[first] == pytest.approx(rate)


@pytest.mark.parametrize("sell_day, rate", [
    ("2016-12-30", 0.001),   # before the exemption: the ETF rate
    ("2017-01-02", 0.0),     # its first trading day
    ("2026-12-31", 0.0),     # its last day
    ("2027-01-04", 0.001),   # after it
])
def test_a_bond_etf_is_taxed_by_the_date_of_its_sell(sell_day, rate):
    sell = pd.Timestamp(sell_day)
    days = pd.DatetimeIndex([sell - pd.Timedelta(days=7), sell - pd.Timedelta(days=6), sell])
    close = pd.DataFrame({"00679B": [40.0, 40.0, 40.0], "0050": [100.0, 100.0, 100.0]}, index=days)
    # Bought on the second day, sold wholly for 0050 on `sell_day`: its decision is the day before.
    position = pd.DataFrame({"00679B": [1.0, 0.0], "0050": [0.0, 1.0]},
                            index=[days[0], sell - pd.Timedelta(days=1)])
    report = bt.run(position, close, fee=0)
    np.testing.assert_allclose(report.costs, [0.0, rate])
    assert report.tax_note and "2017-01-01" in report.tax_note and "2026-12-31" in report.tax_note
    assert bt.run(position, close, fee=0, tax={"00679B": 0.002}).tax_note is None  # a rate of the caller's


def test_a_table_mixing_stocks_and_etfs_is_charged_per_code():
    close = frame({"2330": [10, 10, 10, 10, 10], "0050": [10, 10, 10, 10, 10], "1101": [10] * 5})
    position = pd.DataFrame({"2330": [0.5, 0.0], "0050": [0.5, 0.0], "1101": [0.0, 1.0]}, index=DAYS[[0, 2]])
    report = bt.run(position, close, fee=0)
    assert report.tax is None and report.tax_rates == {"2330": 0.003, "0050": 0.001, "1101": 0.003}
    np.testing.assert_allclose(report.costs, [0.0, 0.5 * 0.003 + 0.5 * 0.001])
    assert bt.run(position, close, fee=0, tax=0.002).tax == 0.002  # one rate: stated as one


@pytest.mark.parametrize("tax, error", [("0.1", TypeError), ({"0050": 2.0}, ValueError),
                                        (lambda code: -0.1, ValueError)])
def test_bad_tax_values_are_refused(tax, error):
    position, close = rotation("0050", "0056")
    with pytest.raises(error):
        bt.run(position, close, tax=tax)


def test_a_nullable_boolean_table_reads_na_as_not_held():
    close = frame({"1101": [10, 11, 12, 13, 14], "2330": [10, 10, 10, 10, 20]})
    plain = frame({"1101": [True] * 5, "2330": [False] * 5})
    nullable = frame({"1101": [True] * 5, "2330": [pd.NA] * 5}).astype("boolean")
    expected = bt.run(plain, close, fee=0, tax=0).equity
    pd.testing.assert_series_equal(bt.run(nullable, close, fee=0, tax=0).equity, expected)
    weights = frame({"1101": [1, 1, 1, 1, 1], "2330": [pd.NA] * 5}).astype("Int64")
    pd.testing.assert_series_equal(bt.run(weights, close, fee=0, tax=0).equity, expected)


def test_the_us_market_benchmark_takes_a_zero_close_as_missing():
    close = frame({"AAPL": [10, 11, 0, 12.1, 12.1], "MSFT": [20, 20, 20, 20, 22]})

    class Robot:
        class USKVTB:
            class 日_K:
                Close = close

    _, series, title, _, _ = bt._us_inputs(Robot, None)
    # Jan 4 has no AAPL price: that day's market move is MSFT's alone (0); on Jan 5 AAPL's move is
    # measured from its last close, 11.
    np.testing.assert_allclose(series.to_numpy(), [1.0, 1.05, 1.05, 1.1025, 1.157625], rtol=1e-12)
    assert title == bt.US_MARKET_NAME
