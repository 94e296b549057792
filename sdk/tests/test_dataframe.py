"""The extended table frame: alignment of frames of different tables, period labels, calendar."""
import json
import os

import numpy as np
import pandas as pd
import pytest

from tvkmaxpy.kvtb import dataframe
from tvkmaxpy.kvtb.dataframe import KestoDataFrame, _kesto_df, _year_cumsum
from tvkmaxpy.uskvtb import dataframe as us_dataframe

# A calendar of weekdays without 2023-05-15 (a holiday) and without 2023-01-02.
DAYS = [d for d in pd.bdate_range("2023-01-02", "2024-06-28")
        if d not in (pd.Timestamp("2023-05-15"), pd.Timestamp("2023-01-02"))]


@pytest.fixture
def calendar(kvtb_dir):
    data_dir = os.path.join(kvtb_dir, "_data")
    os.makedirs(data_dir)
    with open(os.path.join(data_dir, "date_index.json"), "w", encoding="utf-8") as out:
        json.dump([d.strftime("%Y-%m-%d") for d in DAYS], out)
    with open(os.path.join(data_dir, "info.json"), "w", encoding="utf-8") as out:
        json.dump({"0050": {"名稱": "台0050"}, "2330": {"名稱": "台積電"}}, out, ensure_ascii=False)
    dataframe._LAZY.clear()
    yield
    dataframe._LAZY.clear()


def test_calendar_and_info_are_read_on_first_use(calendar):
    assert list(dataframe.INDEX) == DAYS
    assert dataframe.INDEX is dataframe.INDEX
    assert us_dataframe.INDEX is dataframe.INDEX
    assert dataframe._info.loc["0050", "名稱"] == "台0050"
    months = dataframe.INDEX.strftime("%Y-M%m").drop_duplicates()
    assert months[0] == "2023-M01" and len(months) == 18
    assert dataframe.INDEX[0].quarter == 1


@pytest.mark.parametrize("label, trading_day", [
    ("2023-M03", "2023-04-10"),   # revenue of March: due on 10 April
    ("2023-M12", "2024-01-10"),
    ("2023-M05", "2023-06-12"),   # 10 June is a Saturday: next trading day
    ("2023-Q1", "2023-05-16"),    # 15 May is a holiday in this calendar
    ("2023-Q2", "2023-08-14"),
    ("2023-Q3", "2023-11-14"),
    ("2023-Q4", "2024-04-01"),    # 31 March 2024 is a Sunday
    ("2023-Y", "2024-04-01"),
    ("2024-Q1", "2024-05-15"),
    ("2024-Q2", "2024-08-14"),    # after the calendar: the weekday itself
    ("2022-M12", "2023-01-10"),
    ("2022-M11", "2022-12-12"),   # before the calendar: next weekday of 10 Dec 2022
])
def test_period_labels_land_on_trading_days(calendar, label, trading_day):
    frame = KestoDataFrame({"2330": [1.0]}, index=[label])
    assert frame.index_str_to_date().index[0] == pd.Timestamp(trading_day)


def test_store_indexes_from_the_calendar(calendar):
    months = dataframe.INDEX.strftime("%Y-M%m").drop_duplicates()
    dated = KestoDataFrame(index=months).index_str_to_date().index
    assert len(dated) == len(months) and dated.is_monotonic_increasing
    quarters = sorted({"%d-Q%d" % (d.year, d.quarter) for d in dataframe.INDEX})
    assert list(KestoDataFrame(index=quarters).index_str_to_date().index.strftime("%m-%d")) == [
        "05-16", "08-14", "11-14", "04-01", "05-15", "08-14"]


def test_period_frames_work_without_a_calendar(kvtb_dir):
    dataframe._LAZY.clear()
    frame = KestoDataFrame({"2330": [1.0]}, index=["2023-Q1"])
    assert frame.index_str_to_date().index[0] == pd.Timestamp("2023-05-15")
    with pytest.raises(FileNotFoundError):
        dataframe.INDEX


def test_date_index_is_left_alone_and_mixed_labels_are_refused(calendar):
    daily = KestoDataFrame({"2330": [1.0, 2.0]}, index=pd.to_datetime(["2023-03-01", "2023-03-02"]))
    assert daily.index_str_to_date().index.equals(daily.index)
    texts = KestoDataFrame({"2330": [1.0]}, index=["2023-03-01"])
    assert texts.index_str_to_date().index[0] == pd.Timestamp("2023-03-01")
    with pytest.raises(ValueError):
        KestoDataFrame({"2330": [1.0, 2.0]}, index=["2023-Q1", "x"]).index_str_to_date()


class TestOperators:
    def daily(self):
        index = pd.to_datetime(["2023-04-06", "2023-04-07", "2023-04-10", "2023-04-11", "2023-05-16",
                                "2023-05-17"])
        return KestoDataFrame({"2330": [90.0, 110, 120, 130, 140, 150], "0050": [1.0, 2, 3, 4, 5, 6],
                               "1101": 1.0}, index=index)

    def monthly(self):
        return KestoDataFrame({"0050": [5.0, -1.0], "2330": [20.0, 30.0], "9999": [1.0, 1.0]},
                              index=["2023-M03", "2023-M04"])

    def test_daily_and_monthly_align_on_common_codes_from_the_later_start(self, calendar):
        result = (self.daily() > 100) & (self.monthly() > 10)
        assert isinstance(result, KestoDataFrame)
        assert list(result.columns) == ["2330", "0050"]
        # March revenue lands on 10 April, April revenue on 10 May.
        assert list(result.index) == list(pd.to_datetime(
            ["2023-04-10", "2023-04-11", "2023-05-10", "2023-05-16", "2023-05-17"]))
        assert result["2330"].tolist() == [True, True, True, True, True]
        assert result["0050"].tolist() == [False] * 5

    def test_values_are_carried_forward(self, calendar):
        summed = self.daily() + self.monthly()
        # 10 May has no daily row: the close of 11 April is carried forward.
        assert summed.loc["2023-05-10", "2330"] == 130.0 + 30.0
        assert summed.loc["2023-04-11", "0050"] == 4.0 + 5.0

    def test_frames_of_one_table_combine_element_by_element(self):
        left = self.daily()
        assert (left * 2).equals(left + left)
        ratio = left / left.shift(1)
        assert np.isnan(ratio.iloc[0, 0]) and ratio.iloc[1, 0] == 110 / 90

    def test_a_plain_frame_on_either_side_is_aligned(self, calendar):
        plain = pd.DataFrame(self.monthly())
        assert isinstance(plain, pd.DataFrame) and not isinstance(plain, KestoDataFrame)
        for result in (plain + self.daily(), self.daily() + plain):
            assert isinstance(result, KestoDataFrame)
            assert list(result.columns) == ["2330", "0050"]
            assert result.index[0] == pd.Timestamp("2023-04-10")

    def test_reshape_returns_both_frames_aligned(self, calendar):
        left, right = KestoDataFrame.reshape(self.daily(), self.monthly())
        assert left.index.equals(right.index) and left.columns.equals(right.columns)

    @pytest.mark.parametrize("left_rows, right_rows", [
        (["2023-Q1", "2023-Q2"], ["2023-Q2", "2023-Q3"]),
        (["2023-Y", "2024-Y"], ["2024-Y"]),
        (["2023-M01", "2023-M02"], ["2023-M02"]),
        (pd.to_datetime(["2024-01-02", "2024-01-03"]), pd.to_datetime(["2024-01-03", "2024-01-04"])),
        (["2024-01-02", "2024-01-03"], pd.to_datetime(["2024-01-03"])),
    ], ids=["quarters", "years", "months", "dates", "date texts and dates"])
    def test_frames_of_one_row_kind_align_by_label(self, calendar, left_rows, right_rows):
        left = KestoDataFrame({"2330": 1.0, "0050": 2.0}, index=left_rows)
        right = KestoDataFrame({"1101": 10.0, "2330": 20.0}, index=right_rows)
        total = left + right
        expected = pd.DataFrame(left) + pd.DataFrame(right)
        if not isinstance(left.index, pd.DatetimeIndex) and isinstance(right.index, pd.DatetimeIndex):
            expected = pd.DataFrame(left.index_str_to_date()) + pd.DataFrame(right)
        assert isinstance(total, KestoDataFrame)
        pd.testing.assert_frame_equal(pd.DataFrame(total), expected)
        assert sorted(total.columns) == ["0050", "1101", "2330"]
        assert total["2330"].notna().sum() == len(set(left.index_str_to_date().index)
                                                  & set(right.index_str_to_date().index))
        # Comparisons and logical operators take the same union instead of refusing the labels.
        both = (left > 0) & (right > 0)
        assert both.shape == total.shape and both["2330"].sum() == total["2330"].notna().sum()

    def test_periods_of_different_frequencies_meet_on_trading_dates(self, calendar):
        quarterly = KestoDataFrame({"2330": [1.0, 2.0]}, index=["2023-Q1", "2023-Q2"])
        result = quarterly + self.monthly()
        assert isinstance(result.index, pd.DatetimeIndex) and list(result.columns) == ["2330"]

    def test_methods_keep_the_extended_class(self):
        frame = self.daily()
        for result in (frame.astype(float), frame.shift(1), frame.abs(), frame.fillna(0), frame.copy(),
                       frame.replace(1.0, 2.0), frame.rename(columns=str)):
            assert isinstance(result, KestoDataFrame)


def test_standard_period_labels():
    quarters = KestoDataFrame({"A": [1.0, 2.0]}, index=["2023Q1", "2023Q4"])._to_std_str_quarter()
    assert list(quarters.index) == ["2023-Q1", "2023-Q4"]
    years = KestoDataFrame({"A": [1.0, 2.0]}, index=["2022", "2023"])._to_std_str_year()
    assert list(years.index) == ["2022-Y", "2023-Y"]
    assert isinstance(years, KestoDataFrame)


def test_year_cumsum_restarts_each_year():
    index = ["2022-M11", "2022-M12", "2023-M01", "2023-M02", "2023-M03"]
    frame = KestoDataFrame({"2330": [1.0, 2.0, 10.0, np.nan, 30.0], "0050": [1.0] * 5}, index=index)
    summed = _year_cumsum(frame)
    assert list(summed.index) == index and list(summed.columns) == ["2330", "0050"]
    assert summed["0050"].tolist() == [1.0, 2.0, 1.0, 2.0, 3.0]
    assert summed["2330"].tolist()[:3] == [1.0, 3.0, 10.0] and summed["2330"].iloc[4] == 40.0
    dated = _year_cumsum(KestoDataFrame({"A": [1.0, 2.0, 3.0]},
                                        index=pd.to_datetime(["2022-12-30", "2023-01-31", "2023-02-28"])))
    assert dated["A"].tolist() == [1.0, 2.0, 5.0]


def test_first_and_last_rows_of_weeks_and_months():
    index = pd.to_datetime(["2023-03-29", "2023-03-30", "2023-03-31", "2023-04-03", "2023-04-04"])
    frame = KestoDataFrame({"A": [1.0, 2.0, 3.0, 4.0, 5.0]}, index=index)
    assert frame.last_of_week()["A"].tolist() == [3.0, 5.0]
    assert frame.first_of_week()["A"].tolist() == [1.0, 4.0]
    assert frame.last_of_month()["A"].tolist() == [3.0, 5.0]
    assert frame.first_of_month()["A"].tolist() == [1.0, 4.0]


def test_kesto_df_wraps_once():
    plain = pd.DataFrame({"0050": [1.0]}, index=pd.Index(["2023-Q1"], name="period"))
    wrapped = _kesto_df(plain)
    assert isinstance(wrapped, KestoDataFrame) and wrapped.index.name == "period"
    assert _kesto_df(wrapped) is wrapped
