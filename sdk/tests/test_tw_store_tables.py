"""The Taiwan store's table mechanism and its table classes: prices, margin, dividends, revenue,
institutional investors, chips, valuation, statements, ratios, betas, market totals, index series
and indicators.

The fields fetch through a recording stand-in for `getdata`, which serves small
frames and logs every (table, column, url, server_site) it is asked for.
"""
import importlib.machinery
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

URL = "https://files.example/kvtbTW/_data/"
NAN = np.nan


@pytest.fixture
def data(tw_core):
    """The store module, compiled unless the suite runs on the sources."""
    from tvkmaxpy.kvtb import data
    if os.environ.get("TVK_TEST_SOURCES") != "1":
        assert isinstance(data.__spec__.loader, importlib.machinery.ExtensionFileLoader), data.__file__
    return data


class Recorder:
    """Stands in for getdata: serves the frame set for a (table, column), logs each call."""

    def __init__(self, kesto):
        self.kesto = kesto
        self.calls = []
        self.frames = {}
        self.failing = set()

    def serve(self, table, column, frame):
        self.frames[(table, column)] = frame

    def __call__(self, table, columns, url="", server_site=False):
        self.calls.append((table, columns, url, server_site))
        if (table, columns) in self.failing:
            raise OSError("download failed: " + columns)
        frame = self.frames.get((table, columns))
        if frame is None:
            frame = pd.DataFrame({"2330": [1.0]}, index=pd.DatetimeIndex(["2024-01-02"]))
        return self.kesto(frame.copy())

    def pairs(self):
        return [(table, column) for table, column, _, _ in self.calls]


@pytest.fixture
def getdata(data, monkeypatch):
    recorder = Recorder(data._kesto_df)
    monkeypatch.setattr(data, "getdata", recorder)
    return recorder


def _public(obj):
    return [name for name in obj.__dir__() if not name.startswith("_")]


def _dates(*texts):
    return pd.DatetimeIndex(list(texts))


class TestFieldMechanism:
    @pytest.mark.parametrize("cls, field, pair", [
        ("_日K", "Open", ("BU1-10001a", "開盤價")),
        ("_日K", "adj_Open", ("BU1-10021a", "開盤價")),
        ("_日K", "當沖量", ("BU1-10001a", "現股當沖量(千股)")),
        ("_日K", "adj_Volume", ("BU1-10021a", "成交量")),
        ("_周K", "Close", ("BU1-12181a", "收盤價")),
        ("_周K", "adj_Close", ("BU1-10023a", "收盤價")),
        ("_月K", "成交額_百萬", ("BU1-10024a", "成交金額(百萬)")),
        ("_月K", "High", ("BU1-12179a", "最高價")),
        ("_融資券", "融資買進_張", ("BU25-15030a", "融資買進(張)")),
        ("_融資券", "融資成本", ("BU1-10001a", "融資成本(推估)")),
        ("_融資券", "券資比", ("BU25-14671a", "券資比")),
        ("_融資券", "資券互抵_當沖比重", ("BU1-10002a", "當沖比重(資券互抵)")),
        ("_ind_d", "rsi_5", ("BU1-10001a", "RSI(5)")),
        ("_ind_d", "bulin_upper", ("BU1-10001a", "保力加通道\u2013頂部(20)")),
        ("_ind_w", "rsi_12", ("BU1-12181a", "週RSI(12)")),
        ("_ind_w", "macd_hist", ("BU1-12181a", "週DIF-週MACD")),
        ("_ind_m", "bulin_upper", ("BU1-12179a", "保力加通道\u2013頂部(20)")),
        ("_ind_m", "minus_di", ("BU1-12179a", "月-DI(14)")),
    ])
    def test_each_field_fetches_its_own_pair_with_the_bound_url_and_flag(self, data, getdata, cls,
                                                                         field, pair):
        table = getattr(data, cls)(URL, True)
        got = getattr(table, field)
        assert getdata.calls == [pair + (URL, True)]
        assert type(got).__name__ == "KestoDataFrame"

    def test_every_read_fetches_again_and_objects_keep_their_own_binding(self, data, getdata):
        first, second = data._日K(URL, False), data._日K("", True)
        first.Close
        first.Close
        second.Close
        assert getdata.calls == [("BU1-10001a", "收盤價", URL, False)] * 2 + [
            ("BU1-10001a", "收盤價", "", True)]
        assert first._get.keywords == {"url": URL, "server_site": False}
        assert first._get.func is getdata

    def test_getters_carry_their_pair_as_defaults_and_fetch_another_on_request(self, data, getdata):
        assert data._日K.Open.fget.__defaults__ == ("BU1-10001a", "開盤價")
        assert data._ind_w.macd_dif.fget.__defaults__ == ("BU1-12181a", "週DIF")
        assert data._ind_d.rsi_10.fget.__defaults__ == ("RSI(10)",)
        assert not data._日K.Open.fget.__kwdefaults__
        table = data._日K(URL, False)
        data._日K.Open.fget(table, "BU9-1a", "x")
        data._ind_d.K.fget(data._ind_d(URL, False), c="y")
        assert getdata.pairs() == [("BU9-1a", "x"), ("BU1-10001a", "y")]

    def test_column_getter_reads_the_table_from_the_instance(self, data, getdata):
        table = data._ind_d(URL, False)
        table._TABLE = "BU7-00000a"
        table.ADX
        assert getdata.pairs() == [("BU7-00000a", "ADX(14)")]

    def test_fields_are_read_only(self, data, getdata):
        table = data._日K(URL, False)
        for action in (lambda: setattr(table, "Open", 1), lambda: delattr(table, "Open"),
                       lambda: setattr(table, "處置股", 1)):
            with pytest.raises(AttributeError):
                action()
        prop = data._融資券.融資限額
        assert isinstance(prop, property) and prop.fset is None and prop.fdel is None
        assert prop.__doc__ is None

    def test_constructors_take_exactly_url_and_server_site(self, data, getdata):
        assert "__init__" not in vars(data._ind_d) and "__init__" in vars(data._ind_w)
        for cls in (data._日K, data._周K, data._融資券, data._股利資訊, data._ind_d, data._ind_m):
            assert cls(url=URL, server_site=True)._get.keywords["server_site"] is True
            with pytest.raises(TypeError):
                cls(URL)
            with pytest.raises(TypeError):
                cls(URL, False, 1)
        assert getdata.calls == []

    def test_a_fetch_error_reaches_the_reader(self, data, getdata):
        getdata.failing.add(("BU1-10002a", "融資限額"))
        with pytest.raises(OSError, match="融資限額"):
            data._融資券(URL, False).融資限額


class TestMapsAndOrder:
    def test_public_names_list_class_body_members_then_map_fields(self, data):
        daily = _public(data._日K(URL, False))
        assert daily[:7] == ["處置股", "Open", "High", "Low", "Close", "Volume", "當沖量"]
        assert daily[-1] == "漲跌幅" and len(daily) == 15
        assert _public(data._周K(URL, False))[:4] == ["Volume", "adj_Volume", "Open", "High"]
        margin = _public(data._融資券(URL, False))
        assert margin[:2] == ["融券使用率", "融券買進_張"] and len(margin) == 24
        assert margin.count("融券使用率") == 1
        assert _public(data._ind_d(URL, False))[:4] == ["bulin_sma", "bulin_std", "macd_dif", "macd_dea"]
        series = _public(data._dapan_ohlc())
        assert series[:3] == ["bulin_sma", "bulin_std", "Close"] and series[-1] == "ADX" and len(series) == 24

    def test_dividend_fields_in_class_order(self, data):
        assert _public(data._股利資訊(URL, False)) == [
            "填權息天數", "填權息天數_季", "現金股利", "現金股利_季", "股票股利", "股票股利_季", "股利合計",
            "股利合計_季", "年殖利率", "季殖利率", "除息參考價_季", "除息日_季"]

    def test_map_sizes_and_tables(self, data):
        sizes = {"_日K": 14, "_周K": 11, "_月K": 11, "_融資券": 23, "_ind_w": 14, "_ind_m": 14}
        for name, size in sizes.items():
            assert len(getattr(data, name)._FIELDS) == size, name
        assert len(data._ind_d._COLUMN_MAP) == 13 and len(data._dapan_ohlc._COLUMNS) == 22
        assert {t for t, _ in data._周K._FIELDS.values()} == {"BU1-12181a", "BU1-10023a"}
        assert {t for t, _ in data._ind_m._FIELDS.values()} == {"BU1-12179a"}
        for name in ("Volume", "adj_Volume", "當沖量"):
            assert name not in data._周K._FIELDS and name not in data._月K._FIELDS

    def test_daily_and_weekly_indicator_orders_differ(self, data):
        assert list(data._ind_d._COLUMN_MAP)[3:8] == ["rsi_5", "rsi_6", "rsi_10", "K", "D"]
        assert list(data._ind_w._FIELDS)[3:9] == ["K", "D", "rsi_5", "rsi_6", "rsi_10", "rsi_12"]
        assert list(data._ind_w._FIELDS) == list(data._ind_m._FIELDS)

    def test_band_columns_hold_an_en_dash(self, data):
        bands = [data._ind_d._COLUMN_MAP["bulin_lower"], data._ind_w._FIELDS["bulin_upper"][1],
                 data._ind_m._FIELDS["bulin_lower"][1], data._dapan_ohlc._COLUMNS["bulin_upper"]]
        assert bands == ["保力加通道\u2013底部(20)", "保力加通道\u2013頂部(20)", "保力加通道\u2013底部(20)",
                         "保力加通道\u2013頂部(20)"]
        assert all(column.encode("utf-8").count(b"\xe2\x80\x93") == 1 for column in bands)

    def test_daily_indicators_have_no_rsi_12(self, data, getdata):
        for table in (data._ind_d(URL, False), data._dapan_ohlc()):
            with pytest.raises(AttributeError):
                table.rsi_12
        assert getdata.calls == []


def test_importing_the_store_silences_future_warnings_for_the_process(tw_core):
    # The table reader installs the same filter: clear it first, so only the store's own counts.
    script = ("import warnings\n"
              "import tvkmaxpy.kvtb.Haskin\n"
              "warnings.resetwarnings()\n"
              "import tvkmaxpy.kvtb.data\n"
              "warnings.warn('shown?', FutureWarning)\n"
              "warnings.warn('shown!', UserWarning)\n")
    source = os.environ["TVK_TEST_PACKAGE_ROOT"]
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=source), timeout=60)
    assert result.returncode == 0, result.stderr
    assert "shown!" in result.stderr and "shown?" not in result.stderr


class TestPriceAndMargin:
    def test_disposition_flag_reads_zero_false_and_anything_else_true(self, data, getdata):
        flags = pd.DataFrame({"2330": [1.0, 0.0, NAN], "1101": [0.0, 0.0, 1.0]},
                             index=_dates("2024-01-02", "2024-01-03", "2024-01-04"))
        getdata.serve("BU1-10001a", "處置股", flags)
        got = data._日K(URL, False).處置股
        assert got["2330"].tolist() == [True, False, True]  # NaN reads true
        assert got["1101"].tolist() == [False, False, True]
        assert (got.dtypes == bool).all() and got.index.equals(flags.index)

    # Two weeks (Wednesday 3 Jan to Tuesday 9 Jan 2024) and a second month.
    WEEK_ROWS = _dates("2024-01-03", "2024-01-04", "2024-01-05", "2024-01-08", "2024-01-09")

    @pytest.mark.parametrize("values, expected", [
        ([100, NAN, NAN, NAN, NAN], [100, 0]),   # a week's last value; nothing carried into the next week
        ([NAN, 5, NAN, 7, NAN], [5, 7]),
        ([1, 2, 3, 4, 5], [3, 5]),
        ([NAN] * 5, [0, 0]),
    ])
    def test_weekly_volume_keeps_each_weeks_last_value(self, data, getdata, values, expected):
        getdata.serve("BU1-12181a", "成交量", pd.DataFrame({"2330": values}, index=self.WEEK_ROWS,
                                                           dtype=float))
        got = data._周K(URL, False).Volume
        assert list(got.index) == list(_dates("2024-01-05", "2024-01-09"))
        assert got["2330"].tolist() == expected

    def test_monthly_volume_gives_zero_for_an_empty_month_and_reads_its_tables(self, data, getdata):
        rows = _dates("2024-01-30", "2024-01-31", "2024-02-01", "2024-02-29")
        volume = pd.DataFrame({"2330": [10, NAN, NAN, NAN], "1101": [NAN, NAN, 3, NAN]}, index=rows)
        getdata.serve("BU1-12179a", "成交量", volume)
        getdata.serve("BU1-10024a", "成交量", volume * 2)
        table = data._月K(URL, False)
        got, adjusted = table.Volume, table.adj_Volume
        assert list(got.index) == list(_dates("2024-01-31", "2024-02-29"))
        assert got.to_dict("list") == {"2330": [10.0, 0.0], "1101": [0.0, 3.0]}
        assert adjusted["1101"].tolist() == [0.0, 6.0]
        assert getdata.pairs() == [("BU1-12179a", "成交量"), ("BU1-10024a", "成交量")]

    def test_weekly_adjusted_volume_reads_the_value_table(self, data, getdata):
        data._周K(URL, False).adj_Volume
        assert getdata.pairs() == [("BU1-10023a", "成交量")]

    def test_short_usage_is_a_percentage_of_the_margin_limit(self, data, getdata):
        days = _dates("2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05")
        getdata.serve("BU1-10002a", "融券餘額(張)", pd.DataFrame({"2330": [300, 300, 0, NAN]}, index=days))
        getdata.serve("BU1-10002a", "融資限額", pd.DataFrame({"2330": [6000, 0, 6000, 100]}, index=days))
        got = data._融資券(URL, False).融券使用率
        assert got["2330"].tolist()[0] == 5.0 and got["2330"].tolist()[2] == 0.0
        assert np.isnan(got["2330"].tolist()[1]) and np.isnan(got["2330"].tolist()[3])
        assert not np.isinf(got.to_numpy()).any()
        assert getdata.pairs() == [("BU1-10002a", "融券餘額(張)"), ("BU1-10002a", "融資限額")]

    def test_short_usage_stops_at_a_failed_balance(self, data, getdata):
        getdata.failing.add(("BU1-10002a", "融券餘額(張)"))
        with pytest.raises(OSError):
            data._融資券(URL, False).融券使用率
        assert getdata.pairs() == [("BU1-10002a", "融券餘額(張)")]


class TestDividends:
    TABLE = "BU1-10011a"

    @pytest.fixture
    def dividends(self, data, getdata):
        return data._股利資訊(URL, False)

    def _serve(self, getdata, item, per_quarter):
        """per_quarter: {n: {code: [values by year]}} on rows "2022-Y", "2023-Y"."""
        for n in (1, 2, 3, 4):
            columns = per_quarter.get(n, {})
            years = per_quarter.get("years", ["2022-Y", "2023-Y"])
            frame = pd.DataFrame(columns, index=pd.Index(years, dtype=object), dtype=float) \
                if columns else pd.DataFrame(index=pd.Index(years, dtype=object))
            getdata.serve(self.TABLE, "Q%d_%s" % (n, item), frame)

    def test_annual_fields_pass_the_joined_key_whole(self, dividends, getdata):
        dividends.現金股利, dividends.股票股利, dividends.填權息天數
        assert getdata.pairs() == [(self.TABLE, "Q1_現金股利,Q2_現金股利,Q3_現金股利,Q4_現金股利"),
                                   (self.TABLE, "Q1_股票股利,Q2_股票股利,Q3_股票股利,Q4_股票股利"),
                                   (self.TABLE, "Q1_填權息天數,Q2_填權息天數,Q3_填權息天數,Q4_填權息天數")]

    def test_quarterly_keeps_gaps_and_yield_fills_them_with_zero(self, dividends, getdata):
        for item in ("現金股利", "殖利率"):
            self._serve(getdata, item, {1: {"2330": [1.0, 2.0]}, 2: {"2330": [1.5, 2.5]},
                                        3: {"2330": [NAN, 3.0], "1101": [4.0, NAN]}})
        cash = dividends.現金股利_季
        assert list(cash.index) == ["2022-Q1", "2022-Q2", "2022-Q3", "2022-Q4",
                                    "2023-Q1", "2023-Q2", "2023-Q3", "2023-Q4"]
        assert cash.index.name == "Q"
        assert cash.loc["2023-Q3", "2330"] == 3.0 and np.isnan(cash.loc["2023-Q4", "2330"])
        assert np.isnan(cash.loc["2023-Q1", "1101"])
        yields = dividends.季殖利率
        assert list(yields.columns) == ["1101", "2330"] and yields.index.name is None
        assert yields.loc["2023-Q4", "2330"] == 0.0 and yields.loc["2023-Q1", "1101"] == 0.0
        assert not yields.isna().any().any()
        assert getdata.pairs()[:4] == [(self.TABLE, "Q%d_現金股利" % n) for n in (1, 2, 3, 4)]

    def test_annual_yield_sums_quarters_on_the_first_quarters_years(self, dividends, getdata):
        self._serve(getdata, "殖利率", {1: {"2330": [1.0, 2.0]}, 3: {"2330": [0.5, NAN], "1101": [NAN, NAN]}})
        getdata.serve(self.TABLE, "Q2_殖利率", pd.DataFrame({"2330": [9.0, 1.0]},
                                                            index=pd.Index(["2023-Y", "2024-Y"])))
        got = dividends.年殖利率
        assert list(got.index) == ["2022-Y", "2023-Y"]       # 2024 exists in Q2 only: dropped
        assert got["2330"].tolist() == [1.5, 11.0]
        assert got["1101"].tolist() == [0.0, 0.0]            # no yield at all: 0, not NaN

    @pytest.mark.parametrize("cash, stock, total", [
        (NAN, 1.0, 1.0), (3.0, NAN, 3.0), (NAN, NAN, NAN), (2.5, 0.5, 3.0)])
    def test_dividend_total_counts_one_missing_part_as_zero(self, dividends, getdata, cash, stock, total):
        years = pd.Index(["2023-Y"])
        getdata.serve(self.TABLE, "Q1_現金股利,Q2_現金股利,Q3_現金股利,Q4_現金股利",
                      pd.DataFrame({"2330": [cash]}, index=years))
        getdata.serve(self.TABLE, "Q1_股票股利,Q2_股票股利,Q3_股票股利,Q4_股票股利",
                      pd.DataFrame({"2330": [stock]}, index=years))
        got = dividends.股利合計.loc["2023-Y", "2330"]
        assert (np.isnan(got) and np.isnan(total)) or got == total
        assert len(getdata.calls) == 4

    def test_quarterly_total_reads_each_quarterly_field_twice(self, dividends, getdata):
        self._serve(getdata, "現金股利", {1: {"2330": [1.0, NAN]}})
        self._serve(getdata, "股票股利", {1: {"2330": [NAN, NAN]}, 2: {"2330": [0.5, NAN]}})
        got = dividends.股利合計_季
        assert got.loc["2022-Q1", "2330"] == 1.0 and got.loc["2022-Q2", "2330"] == 0.5
        assert np.isnan(got.loc["2023-Q1", "2330"])
        assert len(getdata.calls) == 16

    def test_ex_dividend_dates(self, dividends, getdata):
        cells = [20230615.0, NAN, "NaN ", 20231315.0, "20230615", "2023/06/15", " nat", "", None]
        for n in (1, 2, 3, 4):
            frame = pd.DataFrame({"2330": cells if n == 2 else [NAN] * len(cells)},
                                 index=pd.Index(["%d-Y" % (2000 + i) for i in range(len(cells))]),
                                 dtype=object)
            getdata.serve(self.TABLE, "Q%d_除息日" % n, frame)
        got = dividends.除息日_季
        second = got.loc[[label for label in got.index if label.endswith("-Q2")], "2330"].tolist()
        day = pd.Timestamp("2023-06-15")
        assert second[0] == day and second[4] == day
        assert all(pd.isna(value) for i, value in enumerate(second) if i not in (0, 4))
        assert got["2330"].dtype.kind == "M" and got.index.name == "Q"

    def test_quarterly_needs_a_text_item(self, dividends):
        with pytest.raises(TypeError):
            dividends._quarterly(5)


class TestIndexSeries:
    @pytest.fixture
    def series_frame(self):
        return pd.DataFrame({"收盤價": [100.0, 101.0], "保力加通道\u2013頂部(20)": [110.0, NAN],
                             "保力加通道\u2013底部(20)": [90.0, 95.0]},
                            index=_dates("2024-01-02", "2024-01-03"))

    @pytest.fixture
    def getdapan(self, data, monkeypatch, series_frame):
        calls = []

        def fake(*args, **kwargs):
            calls.append((args, kwargs))
            if calls[0][0][0] == "BROKEN" and len(calls) == 1:
                raise OSError("series missing")
            return series_frame
        monkeypatch.setattr(data, "getdapan", fake)
        return calls

    @pytest.mark.parametrize("symbol, label", [("Y9999", "TSE"), ("OTC99", "OTC"), ("X", "X")])
    def test_columns_are_one_column_frames_named_after_the_market(self, data, getdapan, symbol, label):
        series = data._dapan_ohlc(symbol, "W", URL, True)
        assert getdapan == []
        close = series.Close
        assert type(close).__name__ == "KestoDataFrame"
        assert list(close.columns) == [label] and close.index.name == "date"
        assert close[label].tolist() == [100.0, 101.0]
        series.bulin_upper
        assert getdapan == [((symbol, "W", URL, True), {})]  # loaded once, positionally

    def test_defaults_and_the_private_frame(self, data, getdapan, series_frame):
        series = data._dapan_ohlc()
        assert (series._symbol, series._freq, series._url, series._server_site) == ("Y9999", "D", "", False)
        assert series._dapan_ohlc__df is None
        assert series._df is series_frame and series._dapan_ohlc__df is series_frame

    def test_results_are_copies_of_the_shared_frame(self, data, getdapan, series_frame):
        before = series_frame.copy()
        close = data._dapan_ohlc().Close
        close.iloc[0, 0] = -1.0
        close.index.name = "changed"
        close.columns = ["changed"]
        assert series_frame.equals(before) and series_frame.index.name is None
        assert data._dapan_ohlc().Close["TSE"].tolist() == [100.0, 101.0]

    def test_failed_load_stays_unloaded_and_retries(self, data, getdapan):
        series = data._dapan_ohlc("BROKEN")
        with pytest.raises(OSError):
            series.Close
        assert series._dapan_ohlc__df is None
        assert series.Close["BROKEN"].tolist() == [100.0, 101.0]
        assert len(getdapan) == 2

    def test_missing_column_raises_key_error_and_keeps_the_series(self, data, getdapan):
        series = data._dapan_ohlc()
        with pytest.raises(KeyError):
            series.ADX
        assert series._dapan_ohlc__df is not None and len(getdapan) == 1

    def test_bollinger_middle_and_half_width(self, data, getdapan):
        series = data._dapan_ohlc("OTC99")
        middle, half = series.bulin_sma, series.bulin_std
        assert list(middle.columns) == ["OTC"]
        assert middle["OTC"].tolist()[0] == 100.0 and half["OTC"].tolist()[0] == 10.0
        assert np.isnan(middle["OTC"].tolist()[1]) and np.isnan(half["OTC"].tolist()[1])

    @pytest.mark.parametrize("cls, upper, lower", [
        ("_ind_d", ("BU1-10001a", "保力加通道\u2013頂部(20)"), ("BU1-10001a", "保力加通道\u2013底部(20)")),
        ("_ind_w", ("BU1-12181a", "保力加通道\u2013頂部(20)"), ("BU1-12181a", "保力加通道\u2013底部(20)")),
        ("_ind_m", ("BU1-12179a", "保力加通道\u2013頂部(20)"), ("BU1-12179a", "保力加通道\u2013底部(20)")),
    ])
    def test_indicator_bands(self, data, getdata, cls, upper, lower):
        days = _dates("2024-01-02", "2024-01-03")
        getdata.serve(*upper, pd.DataFrame({"2330": [110.0, NAN], "1101": [12.0, 11.0]}, index=days))
        getdata.serve(*lower, pd.DataFrame({"2330": [90.0, 95.0], "1101": [8.0, 10.0]}, index=days))
        table = getattr(data, cls)(URL, False)
        middle, half = table.bulin_sma, table.bulin_std
        assert middle["2330"].tolist()[0] == 100.0 and half["2330"].tolist()[0] == 10.0
        assert middle["1101"].tolist() == [10.0, 10.5] and half["1101"].tolist() == [2.0, 0.5]
        assert np.isnan(middle["2330"].tolist()[1])
        assert getdata.pairs() == [upper, lower, upper, lower]


def _frame(rows, **columns):
    """A small wide frame: `rows` as the index, one keyword per stock code (a leading "s" dropped)."""
    return pd.DataFrame({code.lstrip("s"): values for code, values in columns.items()},
                        index=pd.Index(rows), dtype=float)


def _same(got, expected):
    """Cell-wise equality where NaN equals NaN and infinities keep their sign."""
    got, expected = np.asarray(got, dtype=float), np.asarray(expected, dtype=float)
    return got.shape == expected.shape and np.array_equal(got, expected, equal_nan=True)


class TestMonthlyRevenue:
    TABLE, RECORDS = "BU1-12182a", "BU1-12191a"
    MONTHS = ["%d-M%02d" % (year, month) for year in (2022, 2023) for month in range(1, 13)] + ["2024-M01"]

    def test_cumulative_yoy_compares_year_to_date_sums_twelve_rows_apart(self, data, getdata):
        def month_values(first, later):
            # January of 2022 and of 2023 (rows 0 and 12) carry the figure; every other month 0.
            values = [0.0] * len(self.MONTHS)
            values[0], values[12] = first, later
            return values
        getdata.serve(self.TABLE, "單月合併營收(千)", _frame(
            self.MONTHS, s2330=month_values(1000, 1200), s1101=month_values(0, 5),
            s2002=month_values(0, 0), s1216=month_values(NAN, 50)))
        revenue = data._月營收(URL, False)
        growth = revenue.累積YoY
        assert growth.iloc[:12].isna().all().all()
        first = growth.loc["2023-M01"]
        assert first["2330"] == pytest.approx(20.0)     # percent, not 0.2
        assert first["1101"] == np.inf and np.isnan(first["2002"]) and np.isnan(first["1216"])
        assert growth.loc["2023-M12", "2330"] == pytest.approx(20.0)
        assert growth.loc["2024-M01", "2330"] == -100.0  # 2024 starts again from zero
        cumulative = revenue.累積金額_千
        assert cumulative.loc["2022-M12", "2330"] == 1000.0 and cumulative.loc["2024-M01", "2330"] == 0.0
        assert getdata.pairs() == [(self.TABLE, "單月合併營收(千)")] * 2

    def test_served_columns_pass_unchanged(self, data, getdata):
        revenue = data._月營收(URL, True)
        revenue.金額_千, revenue.MoM, revenue.YoY
        assert getdata.calls == [(self.TABLE, column, URL, True) for column in
                                 ("單月合併營收(千)", "單月合併營收月變動(%)", "單月合併營收年成長(%)")]

    def test_record_flags_read_one_column_of_the_record_table(self, data, getdata):
        getdata.serve(self.RECORDS, "單月合併營收創歷史新高",
                      _frame(["2024-M01", "2024-M02", "2024-M03", "2024-M04"], s2330=[1, -1, 0, NAN]))
        revenue = data._月營收(URL, False)
        assert revenue.營收創歷史新高["2330"].tolist() == [True, False, False, False]
        assert revenue.營收創歷史新低["2330"].tolist() == [False, True, False, False]
        assert getdata.pairs() == [(self.RECORDS, "單月合併營收創歷史新高")] * 2
        assert "_RECORD_TABLE" not in vars(data._月營收)


class TestInstitutional:
    MAIN, HOLD = "BU1-10002a", "BU25-15030a"
    DAYS = _dates("2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05")

    def _serve(self, getdata, dealers, foreign, trusts, held_dealers, held_foreign, held_trusts):
        for table, column, values in (
                (self.MAIN, "自營持股成本", dealers), (self.MAIN, "外資持股成本", foreign),
                (self.MAIN, "投信持股成本", trusts), (self.HOLD, "自營商持股張數", held_dealers),
                (self.HOLD, "外資持股張數", held_foreign), (self.HOLD, "投信持股張數", held_trusts)):
            getdata.serve(table, column, pd.DataFrame({"2330": values}, index=self.DAYS, dtype=float))

    def test_holding_cost_weighs_each_cost_by_its_own_holdings(self, data, getdata):
        self._serve(getdata, dealers=[50, 50, NAN, 0], foreign=[60, 60, 80, 0], trusts=[70, NAN, NAN, 0],
                    held_dealers=[10, 10, NAN, 0], held_foreign=[30, 30, 5, NAN],
                    held_trusts=[0, 20, NAN, 0])
        cost = data._三大法人(URL, False).三大法人持股成本["2330"].tolist()
        assert cost[0] == 57.5                      # (500 + 1800 + 0) / 40
        assert cost[1] == pytest.approx(38.333333)  # a missing trust cost counts as 0
        assert cost[2] == 80.0                      # only foreign investors hold
        assert np.isnan(cost[3])                    # no holdings at all: 0 / 0
        assert getdata.pairs() == [(self.MAIN, "自營持股成本"), (self.MAIN, "外資持股成本"),
                                   (self.MAIN, "投信持股成本"), (self.HOLD, "自營商持股張數"),
                                   (self.HOLD, "外資持股張數"), (self.HOLD, "投信持股張數")]

    def test_net_buying_counts_a_missing_amount_as_zero(self, data, getdata):
        days = self.DAYS[:2]
        getdata.serve(self.MAIN, "自營商買賣超金額(千)", pd.DataFrame({"2330": [NAN, NAN]}, index=days))
        getdata.serve(self.MAIN, "投信買賣超金額(千)", pd.DataFrame({"2330": [100, NAN]}, index=days))
        getdata.serve(self.MAIN, "外資買賣超金額(千)", pd.DataFrame({"2330": [-40, NAN]}, index=days))
        assert data._三大法人(URL, False).三大法人買賣超金額_千["2330"].tolist() == [60.0, 0.0]
        assert [column for _, column in getdata.pairs()] == [
            "自營商買賣超金額(千)", "投信買賣超金額(千)", "外資買賣超金額(千)"]

    @pytest.mark.parametrize("field, pair", [
        ("外資買賣超張數", (MAIN, "外資買賣超(千股)")),
        ("自營買進張數", (MAIN, "自營商買進張數")),
        ("自營買賣超張數", (MAIN, "自營買賣超(千股)")),
        ("三大法人買賣超_張數", (MAIN, "三大法人買賣超合計(千股)")),
        ("主力成本_季均", (MAIN, "主力成本線(季均)")),
        ("持股張數_董監", (HOLD, "董監持股張數")),
        ("發行總張數", (HOLD, "發行總張數")),
        ("八大行庫_買賣超張數", ("BU1-10019a", "今日買賣超張數")),
        ("八大行庫_近一年買賣超占比", ("BU1-10019a", "近一年買賣超占比")),
    ])
    def test_fields(self, data, getdata, field, pair):
        getattr(data._三大法人(URL, True), field)
        assert getdata.calls == [pair + (URL, True)]


class TestValuation:
    TABLE = "BU1-10017a"
    DAYS = _dates("2023-11-20", "2023-11-21")

    def _serve_daily(self, getdata, value, income, worth=None):
        getdata.serve(self.TABLE, "市值(個股/大盤/ETF)", pd.DataFrame(value, index=self.DAYS, dtype=float))
        getdata.serve(self.TABLE, "淨利(個股/大盤/ETF)", pd.DataFrame(income, index=self.DAYS, dtype=float))
        if worth is not None:
            getdata.serve(self.TABLE, "淨值(個股/大盤/ETF)", pd.DataFrame(worth, index=self.DAYS, dtype=float))

    def test_ratios_turn_a_zero_divisor_into_nan(self, data, getdata):
        self._serve_daily(getdata, {"2330": [2000, 2000], "1101": [500, 500]},
                          {"2330": [100, 0], "1101": [-50, NAN]}, {"2330": [0, 400], "1101": [250, 250]})
        table = data._日指標(URL, False)
        pe, pb = table.本益比, table.股價淨值比
        assert _same(pe.to_numpy(), [[20, -10], [NAN, NAN]])
        assert _same(pb.to_numpy(), [[NAN, 2], [5, 2]])
        assert getdata.pairs() == [(self.TABLE, "市值(個股/大盤/ETF)"), (self.TABLE, "淨利(個股/大盤/ETF)"),
                                   (self.TABLE, "市值(個股/大盤/ETF)"), (self.TABLE, "淨值(個股/大盤/ETF)")]

    def test_share_capital_reads_the_daily_price_table(self, data, getdata):
        data._日指標(URL, False).股本_百萬
        assert getdata.pairs() == [("BU1-10001a", "股本(百萬)")]

    def test_peg_divides_pe_by_the_quarterly_growth_as_a_fraction(self, data, getdata):
        # Q3 2023 is published on 14 November, so it holds on the two November days.
        self._serve_daily(getdata, {code: [2000, 2000] for code in ("2330", "1101", "2002", "1216")},
                          {code: [100, 100] for code in ("2330", "1101", "2002", "1216")})
        quarters = ["2022-Q3", "2022-Q4", "2023-Q1", "2023-Q2", "2023-Q3"]
        getdata.serve("BU25-15026a", "營業淨利(千)", _frame(
            quarters, s2330=[100, 1, 1, 1, 125], s1101=[100, 1, 1, 1, 100], s2002=[100, 1, 1, 1, 75],
            s1216=[0, 1, 1, 1, 50]))
        peg = data._日指標(URL, True).peg
        assert list(peg.index) == list(self.DAYS)
        assert peg.loc[self.DAYS[0], "2330"] == pytest.approx(80.0)   # 20 / 0.25
        assert np.isnan(peg.loc[self.DAYS[0], "1101"])                # zero growth
        assert peg.loc[self.DAYS[1], "2002"] == pytest.approx(-80.0)
        assert np.isnan(peg.loc[self.DAYS[1], "1216"])                # zero base quarter
        # The fresh ratio object fetches with the same URL and flag.
        assert getdata.calls[-1] == ("BU25-15026a", "營業淨利(千)", URL, True)


class TestChipAndHoldingMaps:
    def test_chip_map(self, data):
        chip = data._籌碼集中._COLUMN_MAP
        names = list(chip)
        assert len(chip) == 37 and data._籌碼集中._TABLE == "BU1-12189a"
        assert names[0] == "籌碼集中度_1日" and chip["籌碼集中度_240日"] == "240日籌碼集中度%"
        assert names[12:14] == ["家數差_1日", "家數差_2日"] and names[24] == "家數和"
        assert chip["家數差_1日"] == "家數差" and chip["家數差_60日"] == "60日家數差"
        assert names[25] == "主力買賣超張數_1日" and chip["主力買賣超張數_1日"] == "主力買賣超(張數)"
        assert chip["主力買賣超張數_5日"] == "5日籌碼集中(張數)" and names[-1] == "主力買賣超張數_240日"

    def test_holding_brackets_keep_their_blanks(self, data):
        holding = data._大小股東持股._COLUMN_MAP
        assert len(holding) == 47 and data._大小股東持股._TABLE == "BU1-10013a"
        assert list(holding)[:4] == ["張數小於1_人數", "張數小於1_張", "張數小於1_比例", "張數1到5_人數"]
        assert list(holding)[-2:] == ["集保總人數", "集保總張數"]
        assert holding["張數1到5_人數"] == "1 -5  張(人數)"
        assert holding["張數5到10_張"] == "5 -10 張(千股)"
        assert holding["張數800到1000_比例"] == "800-1000張(比率)"
        assert holding["張數1000張以上_人數"] == "1000張以上  (人數)"
        assert holding["集保總張數"] == "集保總張數(千股)"

    def test_docstrings(self, data):
        assert data._籌碼集中.__doc__ == "\n    籌碼集中度與家數差指標，屬性通過 COLUMN_MAP 動態映射至同一 TABLE。\n    "
        assert data._大小股東持股.__doc__ == "\n    大小股東持股資料，屬性透過 COLUMN_MAP 對應至 TABLE。\n    "
        assert data._資產負債表_千.__doc__ == "\n    資產負債表(千元)，單欄位抓取 + 計算欄位。\n    "
        assert data._損益表_千.__doc__ is None and data._財務指標.__doc__ is None

    @pytest.mark.parametrize("cls, field, follows_instance", [
        ("_籌碼集中", "家數和", False),
        ("_大小股東持股", "集保總人數", False),
        ("_資產負債表_千", "資產", False),
        ("_損益表_千", "營業收入", True),
        ("_現金流表_千", "資本支出", True),
        ("_財務指標", "每股淨值", True),
        ("_大盤", "買入金額_百萬", True),
    ])
    def test_an_instance_table_is_honoured_only_where_the_class_reads_the_instance(
            self, data, getdata, cls, field, follows_instance):
        table = getattr(data, cls)(URL, False)
        table._TABLE = "BU9-99999a"
        getattr(table, field)
        expected = "BU9-99999a" if follows_instance else getattr(data, cls)._TABLE
        assert getdata.pairs()[0][0] == expected

    def test_capm_reads_its_daily_table_from_the_instance(self, data, getdata):
        table = data._CAPM(URL, False)
        table.Beta五年
        table._DAILY_TABLE = "BU9-99999a"
        table.Beta一月
        assert getdata.pairs() == [("BU1-10007a", "CAPM_Beta 五年"), ("BU9-99999a", "CAPM_Beta 一月")]
        assert not hasattr(data._CAPM, "_TABLE")
        assert list(data._CAPM._COLUMN_MAP.values())[5] == "CAPM_Beta 一年"


class TestStatements:
    TABLE = "BU25-15026a"
    QUARTERS = ["2023-Q1", "2023-Q2"]

    def test_balance_sheet_differences(self, data, getdata):
        getdata.serve(self.TABLE, "資產(千)", _frame(self.QUARTERS, s2330=[1000, 1200]))
        getdata.serve(self.TABLE, "流動資產(千)", _frame(self.QUARTERS, s2330=[400, 500]))
        getdata.serve(self.TABLE, "無形資產合計", _frame(self.QUARTERS, s2330=[NAN, 50]))
        sheet = data._資產負債表_千(URL, False)
        assert sheet.資產_非流動["2330"].tolist() == [600.0, 700.0]
        tangible = sheet.資產_有形["2330"].tolist()
        assert np.isnan(tangible[0]) and tangible[1] == 1150.0
        assert [column for _, column in getdata.pairs()] == ["資產(千)", "流動資產(千)", "資產(千)", "無形資產合計"]

    def test_income_statement_derived_lines(self, data, getdata):
        for column, values in (("營業毛利(千)", [300, 300]), ("營業淨利(千)", [200, 120]),
                               ("稅前純益(千)", [180, 150]), ("稅後純益(千)", [150, 100]),
                               ("折舊費用", [20, 25]), ("EBIT(稅前息前淨利)", [210, 160])):
            getdata.serve(self.TABLE, column, _frame(self.QUARTERS, s2330=values))
        income = data._損益表_千(URL, False)
        assert income.營業費用["2330"].tolist() == [100.0, 180.0]
        assert income.營業外收入及支出["2330"].tolist() == [-20.0, 30.0]
        assert income.所得稅費用["2330"].tolist() == [30.0, 50.0]
        getdata.calls.clear()
        assert income.稅前息前折舊前淨利["2330"].tolist() == [230.0, 185.0]
        assert [column for _, column in getdata.pairs()] == ["折舊費用", "EBIT(稅前息前淨利)"]

    def test_free_cash_flow_adds_capital_expenditure_with_its_sign(self, data, getdata):
        getdata.serve(self.TABLE, "營業活動現金流量(千)", _frame(self.QUARTERS, s2330=[100, NAN]))
        getdata.serve(self.TABLE, "資本支出", _frame(self.QUARTERS, s2330=[-30, -30]))
        free = data._現金流表_千(URL, False).自由現金流["2330"].tolist()
        assert free[0] == 70.0 and np.isnan(free[1])

    def test_maps(self, data):
        sheet, income, cash = (data._資產負債表_千._COLUMN_MAP, data._損益表_千._COLUMN_MAP,
                               data._現金流表_千._COLUMN_MAP)
        assert (len(sheet), len(income), len(cash)) == (20, 24, 28)
        current = sheet["金融資產_流動"]
        assert current.count("\u2013") == 4 and current.endswith(",其他金融資產-流動")
        assert current.count(",") == 4
        assert sheet["金融資產_非流動"].count("\u2013") == 2 and sheet["股本"] == "普通股股本(千)"
        assert sheet["總應付帳款"].startswith("應付帳款,其他應付款合計:含應付薪資及獎金、")
        assert income["稅前息前淨利"] == "EBIT(稅前息前淨利)"
        assert income["預期信用減損_損失_利益_營業費用"] == "預期信用減損\uff08損失\uff09利益\uff0d營業費用"
        assert cash["出售投資_CFI"] == "出售投資 - CFI"
        assert cash["新增投資_CFI"] == "新增投資\uff0dCFI"
        assert cash["購置不動產廠房設備_含預付_CFI"] == "購置不動產廠房設備(含預付)-CFI"
        assert cash["處分不動產廠房設備_含預付_CFI"] == "處分不動產廠房設備\uff08含預付\uff09\uff0dCFI"
        assert list(cash)[-1] == "買_賣透過損益按公允價值衡量之金融資產_CFI"

    @pytest.mark.parametrize("cls, field, column", [
        ("_資產負債表_千", "所得稅負債", "本期應付所得稅負債,遞延所得稅負債"),
        ("_損益表_千", "銷管費用", "推銷費用,管理費用"),
        ("_現金流表_千", "折舊及攤提費用", "折舊費用,攤銷費用"),
    ])
    def test_comma_joined_texts_are_one_column(self, data, getdata, cls, field, column):
        getattr(getattr(data, cls)(URL, False), field)
        assert getdata.pairs() == [(self.TABLE, column)]


class TestRatios:
    TABLE = "BU25-15026a"

    @pytest.fixture
    def ratios(self, data, getdata):
        return data._財務指標(URL, False)

    def test_annual_growth_takes_its_sign_from_the_change(self, ratios, getdata):
        quarters = ["2022-Q1", "2022-Q2", "2022-Q3", "2022-Q4", "2023-Q1", "2023-Q2"]
        getdata.serve(self.TABLE, "營業淨利(千)", _frame(
            quarters, s2330=[-100, -50, 100, 100, -50, -100], s1101=[0, 0, 1, 1, 5, 0]))
        growth = ratios.營業利益成長率
        assert growth.iloc[:4].isna().all().all()
        assert growth["2330"].tolist()[4:] == [50.0, -100.0]
        assert growth["1101"].isna().all()                      # zero base: NaN, not infinity
        getdata.serve(self.TABLE, "營業收入(千)", _frame(quarters, s2330=[100, 100, 0, 0, 125, 0]))
        assert ratios.營收成長率["2330"].tolist()[4:] == [25.0, -100.0]

    def test_lags_count_rows_not_quarters(self, ratios, getdata):
        # 2022-Q3 is missing: the quarter change of 2022-Q4 goes against 2022-Q2.
        getdata.serve(self.TABLE, "營業收入(千)", _frame(["2022-Q2", "2022-Q4", "2023-Q1"],
                                                       s2330=[100, 0, 50]))
        change = ratios.營收季變動率["2330"].tolist()
        assert np.isnan(change[0]) and change[1] == -100.0 and np.isnan(change[2])

    @pytest.mark.parametrize("field, column", [
        ("營收成長率", "營業收入(千)"), ("營業毛利成長率", "營業毛利(千)"), ("營業利益成長率", "營業淨利(千)"),
        ("稅前淨利成長率", "稅前純益(千)"), ("稅後淨利成長率", "稅後純益(千)"), ("總資產成長率", "資產(千)"),
        ("淨值成長率", "股東權益(千)"), ("eps成長率", "公告EPS(元)")])
    def test_each_growth_reads_its_column(self, ratios, getdata, field, column):
        getattr(ratios, field)
        assert getdata.pairs() == [(self.TABLE, column)]

    def test_per_share_and_percent_ratios(self, ratios, getdata):
        rows = ["2023-Q1", "2023-Q2"]
        for column, values in (("營業收入(千)", [500, 0]), ("普通股股本(千)", [1000, 1000]),
                               ("稅前純益(千)", [200, 0]), ("稅後純益(千)", [150, 10]),
                               ("負債(千)", [300, 300]), ("股東權益(千)", [600, 0]), ("資產(千)", [900, 0]),
                               ("營業毛利(千)", [250, 10]), ("營業淨利(千)", [100, 10]),
                               ("研究發展費用", [50, 5]), ("折舊費用,攤銷費用", [30, 0]),
                               ("EBIT(稅前息前淨利)", [70, 1])):
            getdata.serve(self.TABLE, column, _frame(rows, s2330=values))
        expected = {
            "每股營業額": [5, 0], "每股稅前淨利": [2, 0], "每股稅後淨利": [1.5, 0.1],
            "負債淨值比率": [50, np.inf], "淨值資產比率": [200 / 3, NAN], "EBITDA利潤率": [20, np.inf],
            "營業費用率": [30, NAN], "研究發展費率": [10, np.inf], "業外收支營收率": [20, -np.inf],
        }
        for field, values in expected.items():
            assert np.allclose(getattr(ratios, field)["2330"].to_numpy(), values, equal_nan=True), field

    def test_non_operating_ratio_reads_a_fresh_income_statement(self, data, getdata):
        data._財務指標(URL, True).業外收支營收率
        assert getdata.calls == [(self.TABLE, column, URL, True)
                                 for column in ("稅前純益(千)", "營業淨利(千)", "營業收入(千)")]

    def test_ebitda_reads_its_columns_in_formula_order(self, ratios, getdata):
        ratios.EBITDA利潤率
        ratios.營業費用率
        assert [column for _, column in getdata.pairs()] == [
            "折舊費用,攤銷費用", "EBIT(稅前息前淨利)", "營業收入(千)", "營業毛利(千)", "營業淨利(千)", "營業收入(千)"]


class TestMarketTotals:
    def test_columns_are_relabelled_in_place(self, data, getdata):
        getdata.serve("BU1-10003a", "近一週買賣超(百萬元)",
                      pd.DataFrame({"Y9999": [1.0], "AX999": [2.0], "QQ123": [3.0], "Y999F": [4.0]},
                                   index=_dates("2024-01-02")))
        got = data._大盤(URL, False).近一週買賣超金額_百萬
        assert list(got.columns) == ["TSE 外資", "全體投信", "QQ123", "TSE 外資非自"]
        assert got.iloc[0].tolist() == [1.0, 2.0, 3.0, 4.0]
        assert type(got).__name__ == "KestoDataFrame"

    def test_the_instance_dictionary_is_read_at_each_call(self, data, getdata):
        table = data._大盤(URL, False)
        table._DATA_DICT = {"2330": "renamed"}
        assert list(table.買入金額_百萬.columns) == ["renamed"]
        assert data._大盤._DATA_DICT["Y9999"] == "TSE 外資"

    def test_maps_and_construction(self, data, getdata):
        groups = data._大盤._DATA_DICT
        assert len(groups) == 29 and list(groups)[0] == "AX999" and list(groups)[-1] == "Z999P"
        assert groups["OY99F"] == "OTC 外資非自營" and groups["OX888"] == "OTC 投信(股票)"
        assert len(data._大盤._COLUMN_MAP) == 12
        assert data._大盤._COLUMN_MAP["近一月買賣超金額_百萬"] == "近一個月買賣超(百萬元)"
        assert "__init__" not in vars(data._大盤)
        assert data._大盤(URL, False)._get.keywords == {"url": URL, "server_site": False}
        with pytest.raises(TypeError):
            data._大盤(URL)


class TestFundamentalOrder:
    def test_public_names_list_computed_members_then_map_fields(self, data):
        assert _public(data._月營收(URL, False)) == [
            "金額_千", "MoM", "YoY", "累積金額_千", "累積YoY", "營收創歷史新高", "營收創歷史新低"]
        assert _public(data._日指標(URL, False)) == [
            "市值", "淨利", "淨值", "本益比", "股價淨值比", "股本_百萬", "peg"]
        institutional = _public(data._三大法人(URL, False))
        assert institutional[:3] == ["三大法人買賣超金額_千", "三大法人持股成本", "外資買進張數"]
        assert len(institutional) == 37 and institutional[-1] == "八大行庫_近一年買賣超張數"
        ratios = _public(data._財務指標(URL, False))
        assert len(ratios) == 31 and ratios[9:11] == ["業外收支營收率", "營收成長率"]
        assert ratios[17:19] == ["eps成長率", "ROA_稅後資產報酬率"] and "_pct_change_annually" not in ratios
        assert _public(data._資產負債表_千(URL, False))[:3] == ["資產_非流動", "資產_有形", "資產"]
        assert _public(data._損益表_千(URL, False))[3:5] == ["稅前息前折舊前淨利", "營業收入"]
        assert len(_public(data._現金流表_千(URL, False))) == 29
        assert len(_public(data._籌碼集中(URL, False))) == 37
        assert len(_public(data._大小股東持股(URL, False))) == 47
        assert _public(data._CAPM(URL, False))[0] == "Beta一月"

    def test_constructors_take_exactly_url_and_server_site(self, data, getdata):
        for name in ("_月營收", "_三大法人", "_籌碼集中", "_日指標", "_大小股東持股", "_資產負債表_千",
                     "_損益表_千", "_現金流表_千", "_財務指標", "_CAPM"):
            cls = getattr(data, name)
            assert "__init__" in vars(cls), name
            assert cls(url=URL, server_site=True)._get.keywords["server_site"] is True
            with pytest.raises(TypeError):
                cls(URL)
        assert getdata.calls == []


# Computed fields over frames that differ in their stocks, their column order or their rows,
# as served tables do. Every field combines by label: the union of rows and columns, NaN
# where an operand lacks a cell, the row labels of the operands kept as they are.
_BS, _IS, _DAILY, _INST, _HOLD = "BU25-15026a", "BU25-15026a", "BU1-10017a", "BU1-10002a", "BU25-15030a"
_QUARTERS = ["2023-Q1", "2023-Q2", "2023-Q3"]
_DAYS = ["2024-01-02", "2024-01-03", "2024-01-04"]
_CODES = ["1101", "2330", "2454"]


def _zero_nan(frame):
    return frame.replace(0, NAN)


_COMPUTED = [
    ("_資產負債表_千", "資產_非流動", _QUARTERS, [(_BS, "資產(千)"), (_BS, "流動資產(千)")],
     lambda a, b: a - b),
    ("_資產負債表_千", "資產_有形", _QUARTERS, [(_BS, "資產(千)"), (_BS, "無形資產合計")], lambda a, b: a - b),
    ("_損益表_千", "營業費用", _QUARTERS, [(_IS, "營業毛利(千)"), (_IS, "營業淨利(千)")], lambda a, b: a - b),
    ("_損益表_千", "營業外收入及支出", _QUARTERS, [(_IS, "稅前純益(千)"), (_IS, "營業淨利(千)")],
     lambda a, b: a - b),
    ("_損益表_千", "所得稅費用", _QUARTERS, [(_IS, "稅前純益(千)"), (_IS, "稅後純益(千)")], lambda a, b: a - b),
    ("_損益表_千", "稅前息前折舊前淨利", _QUARTERS, [(_IS, "折舊費用"), (_IS, "EBIT(稅前息前淨利)")],
     lambda a, b: a + b),
    ("_現金流表_千", "自由現金流", _QUARTERS, [(_IS, "營業活動現金流量(千)"), (_IS, "資本支出")],
     lambda a, b: a + b),
    ("_財務指標", "EBITDA利潤率", _QUARTERS,
     [(_IS, "折舊費用,攤銷費用"), (_IS, "EBIT(稅前息前淨利)"), (_IS, "營業收入(千)")],
     lambda d, e, s: (d + e) / s * 100),
    ("_財務指標", "每股營業額", _QUARTERS, [(_IS, "營業收入(千)"), (_IS, "普通股股本(千)")],
     lambda a, b: a / b * 10),
    ("_財務指標", "負債淨值比率", _QUARTERS, [(_IS, "負債(千)"), (_IS, "股東權益(千)")], lambda a, b: a / b * 100),
    ("_財務指標", "營業費用率", _QUARTERS, [(_IS, "營業毛利(千)"), (_IS, "營業淨利(千)"), (_IS, "營業收入(千)")],
     lambda g, o, s: (g - o) / s * 100),
    ("_財務指標", "業外收支營收率", _QUARTERS, [(_IS, "稅前純益(千)"), (_IS, "營業淨利(千)"), (_IS, "營業收入(千)")],
     lambda p, o, s: (p - o) / s * 100),
    ("_日指標", "本益比", _DAYS, [(_DAILY, "市值(個股/大盤/ETF)"), (_DAILY, "淨利(個股/大盤/ETF)")],
     lambda v, n: v / _zero_nan(n)),
    ("_融資券", "融券使用率", _DAYS, [(_INST, "融券餘額(張)"), (_INST, "融資限額")],
     lambda b, m: b * 100 / _zero_nan(m)),
    ("_三大法人", "三大法人買賣超金額_千", _DAYS,
     [(_INST, "自營商買賣超金額(千)"), (_INST, "投信買賣超金額(千)"), (_INST, "外資買賣超金額(千)")],
     lambda a, b, c: a.fillna(0) + b.fillna(0) + c.fillna(0)),
    ("_三大法人", "三大法人持股成本", _DAYS,
     [(_INST, "自營持股成本"), (_HOLD, "自營商持股張數"), (_INST, "外資持股成本"), (_HOLD, "外資持股張數"),
      (_INST, "投信持股成本"), (_HOLD, "投信持股張數")],
     lambda c1, a, c2, b, c3, c: (c1.fillna(0) * a.fillna(0) + c2.fillna(0) * b.fillna(0)
                                  + c3.fillna(0) * c.fillna(0)) / (a.fillna(0) + b.fillna(0) + c.fillna(0))),
]


def _reshaped(frame, shape):
    """The frame as another table of the same kind may serve it."""
    if shape == "column order":
        return frame[frame.columns[::-1]]
    if shape == "stocks":
        return frame.drop(columns="2454").assign(**{"9999": 7.0})
    return frame.iloc[:-1]  # rows: the last period or day is missing


class TestComputedFieldsAlignByLabel:
    @pytest.mark.parametrize("shape", ["column order", "stocks", "rows"])
    @pytest.mark.parametrize("cls, field, rows, inputs, formula", _COMPUTED, ids=[c[1] for c in _COMPUTED])
    def test_operands_of_other_shapes(self, data, getdata, cls, field, rows, inputs, formula, shape):
        index = pd.DatetimeIndex(rows) if rows is _DAYS else pd.Index(rows, dtype=object)
        rng = np.random.default_rng(len(field))
        served = []
        for position, pair in enumerate(inputs):
            frame = pd.DataFrame(rng.integers(1, 50, (len(rows), len(_CODES))).astype(float),
                                 index=index, columns=_CODES)
            frame.iloc[0, 0] = NAN
            # Every second operand comes in another shape than the one it meets.
            served.append(_reshaped(frame, shape) if position % 2 else frame)
            getdata.serve(*pair, served[-1])
        got = getattr(getattr(data, cls)(URL, False), field)
        expected = formula(*served)
        pd.testing.assert_frame_equal(pd.DataFrame(got), expected, check_names=False)
        assert list(got.index) == list(index)  # periods stay period labels; nothing is carried
        if shape == "stocks":
            assert got["2454"].isna().all() and got["9999"].isna().all()
        if shape == "rows":
            assert got.iloc[-1].isna().all()

    def test_a_date_the_holdings_lack_is_nan_in_the_cost_and_a_number_in_the_net_buying(self, data,
                                                                                      getdata):
        days = _dates("2024-01-02", "2024-01-03")
        for column in ("自營商買賣超金額(千)", "投信買賣超金額(千)", "外資買賣超金額(千)"):
            getdata.serve(_INST, column, pd.DataFrame({"2330": [10.0, 20.0]}, index=days))
        for column in ("自營持股成本", "外資持股成本", "投信持股成本"):
            getdata.serve(_INST, column, pd.DataFrame({"2330": [60.0, 60.0]}, index=days))
        for column in ("自營商持股張數", "外資持股張數", "投信持股張數"):
            getdata.serve(_HOLD, column, pd.DataFrame({"2330": [5.0]}, index=days[:1]))
        table = data._三大法人(URL, False)
        assert table.三大法人持股成本["2330"].tolist()[0] == 60.0
        assert np.isnan(table.三大法人持股成本.loc[days[1], "2330"])
        assert table.三大法人買賣超金額_千.loc[days[1], "2330"] == 60.0

    def test_dividend_total_is_nan_where_only_one_part_has_the_row_or_stock(self, data, getdata):
        key = "Q1_{0},Q2_{0},Q3_{0},Q4_{0}"
        getdata.serve("BU1-10011a", key.format("現金股利"),
                      pd.DataFrame({"2330": [2.5, 3.0], "1101": [NAN, 1.0]}, index=["2022-Y", "2023-Y"]))
        getdata.serve("BU1-10011a", key.format("股票股利"),
                      pd.DataFrame({"1101": [NAN], "2330": [1.0]}, index=["2023-Y"]))
        total = data._股利資訊(URL, False).股利合計
        assert list(total.index) == ["2022-Y", "2023-Y"] and sorted(total.columns) == ["1101", "2330"]
        assert total.loc["2023-Y", "2330"] == 4.0 and total.loc["2023-Y", "1101"] == 1.0
        assert total.loc["2022-Y"].isna().all()   # the stock dividends lack 2022

    def test_quarterly_dividend_total_keeps_a_stock_only_the_cash_side_has(self, data, getdata):
        for n in (1, 2, 3, 4):
            getdata.serve("BU1-10011a", "Q%d_現金股利" % n,
                          pd.DataFrame({"2330": [1.0], "1101": [0.5]}, index=["2023-Y"]))
            getdata.serve("BU1-10011a", "Q%d_股票股利" % n, pd.DataFrame({"2330": [0.1]}, index=["2023-Y"]))
        total = data._股利資訊(URL, False).股利合計_季
        assert list(total.index) == ["2023-Q1", "2023-Q2", "2023-Q3", "2023-Q4"]
        assert total["2330"].tolist() == pytest.approx([1.1] * 4)
        assert total["1101"].isna().all()
