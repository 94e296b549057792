"""The Taiwan store's table mechanism, price, margin, dividend, index-series and indicator tables.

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

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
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
    source = os.path.join(ROOT, "sdk") if os.environ.get("TVK_TEST_SOURCES") == "1" else \
        os.path.join(ROOT, "build", "KestoLocal")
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
