"""The Taiwan store `_KVTB`: its one instance, catalogue, lookup, date indexes, futures series,
bulk loading and the per-stock export `kvtb_to_dic`.

Most cases serve the fields from a recording stand-in for `getdata` (and one for
`getdapan`); the futures series runs against the local data service (the
end-to-end load is in test_tw_store_files.py).
"""
import datetime
import importlib.machinery
import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

from simulator.files import PREFIX, TW_DATA, TW_FUT

URL = "https://files.example/kvtbTW/_data/"
NAN = np.nan
FUT_FILE = "TXF.parquet"

TABLES = ["日_K", "日_指標", "日_融資券", "日_三大法人", "日_CAPM", "日_技術指標", "週_K", "週_大小股東持股",
          "週_技術指標", "月_K", "月_營收", "月_技術指標", "季股利資訊", "季財報_資產負債表_千", "季財報_損益表_千",
          "季財報_現金流表_千", "季財報_財務指標", "其他_籌碼集中", "其他_大盤", "TSE", "OTC", "TSE_週", "OTC_週",
          "TSE_月", "OTC_月"]
DAILY = ["處置股", "Open", "High", "Low", "Close", "Volume", "當沖量", "成交額_百萬", "市值_百萬", "adj_Open",
         "adj_High", "adj_Low", "adj_Close", "adj_Volume", "漲跌幅"]


@pytest.fixture
def data(tw_core, monkeypatch):
    """The store module with no store made yet, and none left behind."""
    from tvkmaxpy.kvtb import data
    from tvkmaxpy import _stores
    if os.environ.get("TVK_TEST_SOURCES") != "1":
        for module in (data, _stores):
            assert isinstance(module.__spec__.loader, importlib.machinery.ExtensionFileLoader), \
                module.__file__
    monkeypatch.setattr(data, "_client", None)
    data._Singleton._instances.clear()
    yield data
    data._Singleton._instances.clear()


class Served:
    """Stands in for getdata or getdapan: frames by their first two arguments, calls recorded."""

    def __init__(self, default, wrap=lambda frame: frame):
        self.default = default
        self.wrap = wrap
        self.frames = {}
        self.failing = {}
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append(args + tuple(sorted(kwargs.items())))
        key = args[:2]
        if key in self.failing:
            raise self.failing[key]
        frame = self.frames.get(key)
        return self.wrap(self.default(key) if frame is None else frame.copy())


def _quarter_or_day(key):
    """A small frame of the row kind the table's computed fields expect."""
    table, column = key
    if table in ("BU25-15026a", "BU1-10011a"):
        index = pd.Index(["2023-Q%d" % q for q in (1, 2, 3, 4)] + ["2024-Q1"], dtype=object)
    elif table == "BU1-12182a":
        index = pd.Index(["2023-M%02d" % m for m in range(1, 13)] + ["2024-M01"], dtype=object)
    else:
        index = pd.DatetimeIndex(pd.bdate_range("2024-01-02", periods=13))
    return pd.DataFrame({"2330": np.arange(1.0, len(index) + 1)}, index=index)


def _series_frame(key):
    columns = ["收盤價", "開盤價", "最高價", "最低價", "成交量", "adj收盤價", "adj開盤價", "adj最高價",
               "adj最低價", "DIF", "MACD", "DIF-MACD", "RSI(5)", "RSI(6)", "RSI(10)", "K(9)", "D(9)",
               "保力加通道\u2013頂部(20)", "保力加通道\u2013底部(20)", "+DI(14)", "-DI(14)", "ADX(14)"]
    index = pd.DatetimeIndex(pd.bdate_range("2024-01-02", periods=3))
    return pd.DataFrame(np.ones((3, len(columns))), index=index, columns=columns)


@pytest.fixture
def getdata(data, monkeypatch):
    served = Served(_quarter_or_day, data._kesto_df)
    monkeypatch.setattr(data, "getdata", served)
    return served


@pytest.fixture
def getdapan(data, monkeypatch):
    served = Served(_series_frame)
    monkeypatch.setattr(data, "getdapan", served)
    return served


@pytest.fixture
def store(data, getdata, getdapan):
    return data.get_kvtb_client(URL)


def _public(obj):
    return [name for name in obj.__dir__() if not name.startswith("_")]


# Module and creation -----------------------------------------------------------------------------

def test_import_needs_list_json(kvtb_dir):
    script = "import tvkmaxpy.kvtb.data\n"
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=os.environ["TVK_TEST_PACKAGE_ROOT"]), timeout=60)
    assert result.returncode != 0
    assert "FileNotFoundError" in result.stderr and "list.json" in result.stderr


def test_module_ends_with_the_store_and_makes_none(data):
    names = [name for name in vars(data) if not name.startswith("__")]
    tail = [name for name in names if name in ("_ind_m", "_Singleton", "EmptyResult", "_KVTB", "_client",
                                               "get_kvtb_client")]
    assert tail == ["_ind_m", "_Singleton", "EmptyResult", "_KVTB", "_client", "get_kvtb_client"]
    assert names[-1] == "get_kvtb_client"
    assert type(data._KVTB) is data._Singleton and data._KVTB.__bases__ == (object,)
    assert data._KVTB.__doc__ is None
    assert issubclass(data.EmptyResult, Exception)
    assert data.EmptyResult.__doc__ == "No valid result produced by kvtb_to_dic."
    assert str(data.EmptyResult("查無符合條件之股票（無共同股票代號）")) == "查無符合條件之股票（無共同股票代號）"
    for name in ("list", "INFO", "INDEX", "_fut_TXF"):
        assert isinstance(vars(data._KVTB)[name], property) and vars(data._KVTB)[name].fset is None
    for name, first_line in (("get_table", "列出 KVTB 內部所有可用的資料表與欄位。"),
                             ("get", "從 KVTB 中取得指定表格(table)與欄位(name)的資料。"),
                             ("kvtb_to_dic", "將多個股票 DataFrame 整合為以股票代碼為 key 的 dict（長表格式）。"),
                             ("DataFrame", "擴充版 pandas DataFrame")):
        assert getattr(data._KVTB, name).__doc__.strip().splitlines()[0] == first_line
    assert data._KVTB._loading.__doc__ is None


def test_first_address_wins_and_creation_fetches_nothing(data, getdata, getdapan):
    first = data.get_kvtb_client("A")
    assert data.get_kvtb_client("B", True) is first and data._client is first
    data_map = first._data_map
    assert data._KVTB() is first and data._KVTB("C", True) is first
    assert first._data_map is data_map  # no second __init__
    assert getdata.calls == [] and getdapan.calls == []
    assert first._KVTB__kvtb_url == "A" and first._KVTB__server_site is False
    first.日_K.Close
    first.TSE.Close
    first.TSE_週.Close
    assert getdata.calls == [("BU1-10001a", "收盤價", ("server_site", False), ("url", "A"))]
    assert getdapan.calls == [("Y9999", "D", "A", False), ("Y9999", "W", "A", False)]
    assert (first.OTC_月._symbol, first.OTC_月._freq) == ("OTC99", "M")


def test_a_store_made_directly_is_what_the_factory_returns(data, getdata):
    made = data._KVTB("C", True)
    assert data._client is None and data._Singleton._instances == {data._KVTB: made}
    assert data.get_kvtb_client("D") is made and data._client is made
    assert made._KVTB__kvtb_url == "C" and made.日_K._get.keywords == {"url": "C", "server_site": True}


def test_a_failed_first_creation_is_tried_again(data, getdata, monkeypatch):
    real = data._月營收

    def broken(url, server_site):
        raise RuntimeError("no revenue table")
    monkeypatch.setattr(data, "_月營收", broken)
    with pytest.raises(RuntimeError, match="no revenue table"):
        data.get_kvtb_client("A")
    assert data._client is None and data._Singleton._instances == {}
    monkeypatch.setattr(data, "_月營收", real)
    made = data.get_kvtb_client("B")
    assert made._KVTB__kvtb_url == "B" and data._client is made


def test_wrong_argument_counts_raise_type_error(store, data):
    with pytest.raises(TypeError):
        data.get_kvtb_client()
    with pytest.raises(TypeError):
        store.get("日_K")
    with pytest.raises(TypeError):
        store.kvtb_to_dic()
    with pytest.raises(TypeError):
        store.kvtb_to_dic(["x"], startdate="20200101")


# Catalogue --------------------------------------------------------------------------------------

def test_data_map_lists_the_public_names_of_the_25_attributes(store):
    assert list(store._data_map) == TABLES
    assert store._data_map["日_K"] == DAILY
    assert store._data_map["TSE"][:3] == ["bulin_sma", "bulin_std", "Close"]
    assert len(store._data_map["OTC_月"]) == 24 and store._data_map["OTC_月"][-1] == "ADX"
    assert store._data_map["季財報_財務指標"][-1] != "_pct_change_annually"
    for key, names in store._data_map.items():
        assert names == _public(getattr(store, key)), key
        assert not any(name.startswith("_") for name in names)
    assert "_pct_change_annually" in store.季財報_財務指標.__dir__()


def test_get_table_prints_26_entries_and_returns_none(store, data, capsys):
    assert store.get_table() is None
    lines = capsys.readouterr().out.split("\n")
    assert len(lines) == 26 * 2 + 1 and lines[-1] == ""
    assert lines[0] == "'日_K': " + str(DAILY) + " "
    assert all(line == "" for line in lines[1::2])
    assert [line.split(":")[0] for line in lines[0::2][:26]] == ["'" + key + "'" for key in TABLES + ["list"]]
    assert lines[50] == "'list': " + str(list(data._list)) + " "


# Lookup -----------------------------------------------------------------------------------------

def test_get_reads_the_same_field_as_the_attribute_path(store, getdata, getdapan):
    frame = pd.DataFrame({"2330": [1.0, 2.0]}, index=pd.DatetimeIndex(["2024-01-02", "2024-01-03"]))
    getdata.frames["BU1-10021a", "收盤價"] = frame
    pd.testing.assert_frame_equal(store.get("日_K", "adj_Close"), store.日_K.adj_Close)
    assert [call[:2] for call in getdata.calls] == [("BU1-10021a", "收盤價")] * 2
    tse = store.get("TSE", "Close")
    assert list(tse.columns) == ["TSE"] and tse.index.name == "date"
    assert store.get("月_營收", "_get").func is store.月_營收._get.func


def test_get_list_returns_the_symbol_list_itself(store, data):
    key = next(iter(data._list))
    assert store.list is data._list
    assert store.get("list", key) is store.list[key]
    with pytest.raises(ValueError) as caught:
        store.get("list", "ETF")
    assert str(caught.value).startswith("在 'list' 中找不到名為 'ETF' 的欄位。最接近的是 'etf'")


@pytest.mark.parametrize("table, name, message", [
    ("夜_K", "Close", "找不到名為 '夜_K' 的表格。"),
    ("日_K", "Nope", "在 '日_K' 中找不到名為 'Nope' 的欄位。"),
    ("TSE", "rsi_12", "在 'TSE' 中找不到名為 'rsi_12' 的欄位。"),
    # An AttributeError inside the fetch reads as a missing field.
    ("日_K", "Open", "在 '日_K' 中找不到名為 'Open' 的欄位。"),
])
def test_get_reports_an_unknown_table_or_field(store, getdata, table, name, message):
    getdata.failing["BU1-10001a", "開盤價"] = AttributeError("inner")
    with pytest.raises(ValueError) as caught:
        store.get(table, name)
    assert str(caught.value).startswith(message)
    assert str(caught.value).endswith("api.KVTB.get_table() 列出全部表格與欄位。")


@pytest.mark.parametrize("read, kind, nearest", [
    (lambda store: store.日_k, AttributeError, "api.KVTB 沒有名為 '日_k' 的表格。最接近的是 '日_K'"),
    (lambda store: store.月_營收.yoy, AttributeError, "api.KVTB.月_營收 沒有名為 'yoy' 的欄位。最接近的是 'YoY'"),
    (lambda store: store.TSE.close, AttributeError, "api.KVTB.TSE 沒有名為 'close' 的欄位。最接近的是 'Close'"),
    (lambda store: store.get("日_k", "Close"), ValueError, "找不到名為 '日_k' 的表格。最接近的是 '日_K'"),
    (lambda store: store.get("日_K", "adj_close"), ValueError,
     "在 '日_K' 中找不到名為 'adj_close' 的欄位。最接近的是 'adj_Close'"),
])
def test_a_misspelt_table_or_field_is_answered_with_the_nearest_names(store, read, kind, nearest):
    with pytest.raises(kind) as caught:
        read(store)
    assert str(caught.value).startswith(nearest)
    assert str(caught.value).endswith("；api.KVTB.get_table() 列出全部表格與欄位。")


def test_a_field_whose_reading_raises_attribute_error_shows_that_error(store, getdata):
    getdata.failing["BU1-10001a", "開盤價"] = AttributeError("inner")
    with pytest.raises(AttributeError, match="^inner$"):
        store.日_K.Open
    assert not hasattr(store, "__array__") and not hasattr(store.日_K, "_nope")


def test_get_passes_other_fetch_errors_on(store, getdata):
    getdata.failing["BU1-10001a", "開盤價"] = OSError("download failed")
    with pytest.raises(OSError, match="download failed"):
        store.get("日_K", "Open")


# Dates, information and the futures series ------------------------------------------------------

def test_index_is_rebuilt_on_every_read(store, data):
    first, second = store.INDEX, store.INDEX
    assert list(first) == ["D", "M", "Q"] and first is not second
    days = first["D"]
    assert days is data.INDEX and second["D"] is days
    assert store.INFO is data._info
    months = first["M"]
    assert len(months) == len(days.to_period("M").unique()) and months.is_monotonic_increasing
    # January of the first year is published on the 10th of February: its first trading day on or after.
    first_month = days[0].to_period("M")
    due = (first_month + 1).to_timestamp() + pd.Timedelta(days=9)
    assert months[0] == days[days >= due][0]
    quarters = first["Q"]
    assert len(quarters) == len(days.to_period("Q").unique()) and quarters.is_monotonic_increasing
    assert isinstance(months, pd.DatetimeIndex) and isinstance(quarters, pd.DatetimeIndex)


@pytest.fixture
def fut(data, fut_files):
    """The futures file of the data service; the table reader's memory is empty (tw_core)."""
    entry = fut_files.sim.data_files.file(TW_FUT + FUT_FILE)
    return entry, fut_files


def test_futures_series_from_the_stores_address(data, fut, sim):
    entry, files = fut
    store = data.get_kvtb_client(files.url)
    frame = store._fut_TXF
    pd.testing.assert_frame_equal(frame, sim.market.txf_bars())
    assert store._fut_TXF is frame


def test_futures_series_from_the_sessions_data_address_says_nothing_of_a_failure(data, fut, sim, tw_core, capsys):
    store = data.get_kvtb_client(tw_core.url)   # the session's data address: the table folder
    sim.http.reset()
    for _ in range(2):
        pd.testing.assert_frame_equal(store._fut_TXF, sim.market.txf_bars())
    out = capsys.readouterr().out
    assert "【下載失敗】" not in out and "找不到" not in out, out
    assert {r.path for r in sim.http.requests} == {PREFIX + TW_DATA + FUT_FILE}


def test_futures_series_falls_back_to_the_service_folder(data, fut, sim, tw_core):
    entry, files = fut
    sim.data_files.remove(TW_DATA + FUT_FILE)   # a table folder without the futures file
    store = data.get_kvtb_client(tw_core.url)
    sim.http.reset()
    assert store._fut_TXF is not None
    asked = [r.path for r in sim.http.requests if r.method == "HEAD"]
    assert asked == [PREFIX + TW_DATA + FUT_FILE, PREFIX + TW_FUT + FUT_FILE]


@pytest.mark.parametrize("damage", ["refused", "broken"])
def test_futures_series_is_none_when_no_copy_can_be_read(data, fut, capsys, damage):
    entry, files = fut
    if damage == "refused":
        entry.refused = True
    else:
        entry.data = b"PAR1 not really parquet PAR1"
    store = data.get_kvtb_client(files.url)
    assert store._fut_TXF is None
    failures = [line for line in capsys.readouterr().out.splitlines() if line.startswith("【讀取快取失敗】")]
    assert len(failures) == 1, failures


# Bulk loading -----------------------------------------------------------------------------------

def test_loading_reads_every_name_and_reports_each_failure(store, getdata, getdapan, capsys):
    getdata.failing["BU1-10007a", "CAPM_Beta 五年"] = OSError("download failed")
    assert store._loading() is None
    assert capsys.readouterr().out.splitlines() == [
        "Error processing 日_CAPM Beta五年: download failed"]
    asked = {call[:2] for call in getdata.calls}
    for table, column in (("BU1-10001a", "收盤價"), ("BU1-12179a", "月ADX(14)"),
                          ("BU1-10003a", "近一個月成交金額(百萬元)"), ("BU1-10013a", "集保總張數(千股)")):
        assert (table, column) in asked
    assert [call[:2] for call in getdapan.calls] == [(s, f) for f in "DWM" for s in ("Y9999", "OTC99")]


def test_loading_stops_at_an_interrupt(store, getdata):
    getdata.failing["BU1-10001a", "開盤價"] = KeyboardInterrupt()
    with pytest.raises(KeyboardInterrupt):
        store._loading()
    assert [call[:2] for call in getdata.calls][-1] == ("BU1-10001a", "開盤價")


# The per-stock export ---------------------------------------------------------------------------

DAYS = pd.DatetimeIndex(pd.bdate_range("2024-05-13", "2024-05-17"))
CODES = ["1101", "2330", "2454"]


def _wide(rows, days=DAYS, codes=CODES):
    return pd.DataFrame(rows, index=days, columns=codes, dtype=float)


@pytest.fixture
def bars(store, getdata):
    """Daily bars of three codes: 2330 suspended on 15 May (volume 0, high = low), 2454 without an
    adjusted close on 14 May, 1101 with volume 0 but a range on 16 May (it trades)."""
    close = [[10.0 + d, 20.0 + d, 30.0 + d] for d in range(5)]
    close[1][2] = NAN
    high = [[c + 1 for c in row] for row in close]
    low = [[c - 1 for c in row] for row in close]
    high[2][1] = low[2][1] = 20.0
    volume = [[100.0] * 3 for _ in range(5)]
    volume[2][1] = 0.0
    volume[3][0] = 0.0
    for column, rows in (("收盤價", close), ("開盤價", [[c - 0.5 for c in row] for row in close]),
                         ("最高價", high), ("最低價", low)):
        getdata.frames["BU1-10021a", column] = _wide(rows)
    getdata.frames["BU1-10001a", "成交量"] = _wide(volume)
    return store


def _column(result, code, name):
    return dict(zip(result[code]["date"], result[code][name]))


def test_one_frame_gives_its_codes_with_the_adjusted_prices(bars, getdata):
    getdata.calls.clear()
    result = bars.kvtb_to_dic(["pe"], _wide([[1.0, 2.0, 3.0]] * 5)[["2330", "2454"]])
    assert [call[:2] for call in getdata.calls] == [
        ("BU1-10021a", "收盤價"), ("BU1-10021a", "開盤價"), ("BU1-10021a", "最高價"),
        ("BU1-10021a", "最低價"), ("BU1-10001a", "成交量")]
    assert list(result) == ["2330", "2454"]
    for code, rows in result.items():
        assert list(rows.columns) == ["date", "id", "pe", "adjclose", "adjopen", "adjhigh", "adjlow"]
        assert rows["id"].dtype == "category" and set(rows["id"]) == {code}
        assert list(rows.index) == list(range(len(rows)))
    assert pd.Timestamp("2024-05-15") not in set(result["2330"]["date"])  # no trading that day
    assert pd.Timestamp("2024-05-14") not in set(result["2454"]["date"])  # no adjusted close
    assert len(result["2330"]) == 4 and len(result["2454"]) == 4
    assert _column(result, "2454", "adjopen")[DAYS[4]] == 33.5
    assert _column(result, "2454", "adjlow")[DAYS[0]] == 29.0


def test_volume_zero_with_a_range_still_trades(bars):
    result = bars.kvtb_to_dic(["x"], _wide([[1.0] * 3] * 5))
    assert DAYS[3] in set(result["1101"]["date"]) and len(result["1101"]) == 5


@pytest.mark.parametrize("names, frames", [
    ([], []),
    (["x"], [_wide([[1.0]] * 5, codes=["9999"])]),
    (["x", "y"], [_wide([[1.0]] * 5, codes=["1101"]), _wide([[1.0]] * 5, codes=["2330"])]),
    (["x"], [pd.DataFrame(columns=CODES, dtype=float)]),
])
def test_no_common_code_or_no_frame_raises_empty_result(bars, data, names, frames):
    with pytest.raises(data.EmptyResult) as caught:
        bars.kvtb_to_dic(names, *frames)
    assert str(caught.value) == "查無符合條件之股票（無共同股票代號）"


def test_a_frame_named_adjclose_replaces_the_built_in(bars):
    mine = _wide([[5.0, NAN, 7.0]] * 5)
    result = bars.kvtb_to_dic(["adjclose"], mine)
    assert list(result) == ["1101", "2454"]  # 2330 has no close of its own
    rows = result["2454"]
    assert list(rows.columns) == ["date", "id", "adjclose", "adjopen", "adjhigh", "adjlow"]
    assert set(rows["adjclose"]) == {7.0} and DAYS[1] in set(rows["date"])


def test_a_frame_named_suspend_replaces_the_flag_and_leaves_the_result(bars):
    flags = _wide([[0.0, 0.0, 0.0]] * 5)
    flags.loc[DAYS[0], "1101"] = 1.0
    flags.loc[DAYS[1], "1101"] = NAN  # a missing flag drops the day too
    result = bars.kvtb_to_dic(["suspend"], flags)
    assert list(result["1101"].columns) == ["date", "id", "adjclose", "adjopen", "adjhigh", "adjlow"]
    assert list(result["1101"]["date"]) == list(DAYS[2:])
    assert DAYS[2] in set(result["2330"]["date"])  # the built-in flag no longer applies


def test_boolean_suspend_frame(bars):
    flags = _wide([[0.0] * 3] * 5).astype(bool)
    flags.loc[DAYS[4], "2454"] = True
    result = bars.kvtb_to_dic(["suspend", "x"], flags, _wide([[1.0] * 3] * 5))
    assert DAYS[4] not in set(result["2454"]["date"]) and len(result["2330"]) == 5


# Every form of a date the docstring names.
@pytest.mark.parametrize("startday", [
    "20240514", "2024-05-14", "2024/05/14", datetime.date(2024, 5, 14), datetime.datetime(2024, 5, 14),
    np.datetime64("2024-05-14"), pd.Timestamp("2024-05-14", tz="Asia/Taipei")])
def test_startday_itself_is_excluded(bars, startday):
    result = bars.kvtb_to_dic(["x"], _wide([[1.0] * 3] * 5), startday=startday)
    assert list(result["1101"]["date"]) == list(DAYS[2:])


def test_codes_are_keyed_by_their_first_kept_day(bars, getdata):
    getdata.frames["BU1-10021a", "收盤價"].loc[DAYS[:2], "1101"] = NAN
    result = bars.kvtb_to_dic(["x"], _wide([[1.0] * 3] * 5))
    assert list(result) == ["2330", "2454", "1101"]


def test_period_frame_lands_on_its_trading_date(bars, data, getdata):
    quarterly = data.KestoDataFrame({"2330": [1.5]}, index=pd.Index(["2024-Q1"], dtype=object))
    due = quarterly.index_str_to_date().index[0]
    days = pd.DatetimeIndex(pd.bdate_range(due - pd.Timedelta(days=2), periods=5))
    for column in ("收盤價", "開盤價", "最高價", "最低價"):
        getdata.frames["BU1-10021a", column] = _wide([[10.0, 20.0, 30.0]] * 5, days=days)
    getdata.frames["BU1-10001a", "成交量"] = _wide([[100.0] * 3] * 5, days=days)
    result = bars.kvtb_to_dic(["eps"], quarterly)
    eps = _column(result, "2330", "eps")
    assert list(result) == ["2330"] and eps[due] == 1.5
    assert sum(pd.isna(value) for value in eps.values()) == 4


@pytest.mark.parametrize("names, frames, codes, columns", [
    # One frame too many: it narrows the codes; the built-ins keep their own names.
    (["x"], [_wide([[1.0] * 3] * 5), _wide([[2.0] * 2] * 5, codes=["1101", "2454"])],
     ["1101", "2454"], ["x", "adjclose", "adjopen", "adjhigh", "adjlow"]),
    # No name at all for one frame.
    ([], [_wide([[1.0] * 3] * 5)], CODES, ["adjclose", "adjopen", "adjhigh", "adjlow"]),
])
def test_names_and_frames_pair_in_order_and_unnamed_frames_narrow_the_codes(bars, names, frames, codes, columns):
    result = bars.kvtb_to_dic(names, *frames)
    assert sorted(result) == codes
    assert len(result["1101"]) == 5 and len(result["2454"]) == 4
    for code in codes:
        assert list(result[code].columns) == ["date", "id"] + columns
    assert _column(result, "2454", "adjclose")[DAYS[4]] == 34.0
    assert _column(result, "2454", "adjlow")[DAYS[4]] == 33.0


@pytest.mark.parametrize("names, frames, startday, text", [
    (["pe", "pb"], [_wide([[1.0] * 3] * 5)], "20100101",
     r"^內容錯誤：names 比表格多：names 有 2 個（'pe', 'pb'），表格只有 1 個；每個名稱依序對應一個表格$"),
    (["x"], [], "20100101", r"names 有 1 個（'x'），表格只有 0 個"),
    (["x"], [_wide([[1.0] * 3] * 5)], "2024-13-01",
     r"^內容錯誤：startday 必須是日期（'20240101' 這樣的文字、datetime.date 或 pd.Timestamp），收到 '2024-13-01'（str）$"),
    (["x"], [_wide([[1.0] * 3] * 5)], 20240101, r"startday 必須是日期.*收到 20240101（int）$"),
])
def test_a_request_that_cannot_mean_what_it_says_is_refused_in_one_line_before_any_read(bars, getdata, names, frames,
                                                                                        startday, text):
    getdata.calls.clear()
    with pytest.raises(ValueError, match=text) as caught:
        bars.kvtb_to_dic(names, *frames, startday=startday)
    assert "\n" not in str(caught.value) and getdata.calls == []


def test_a_name_given_twice_is_refused(bars):
    with pytest.raises(ValueError, match="名稱重複 'x'"):
        bars.kvtb_to_dic(["x", "x"], _wide([[1.0] * 3] * 5), _wide([[2.0] * 3] * 5))


def test_frames_on_different_rows_meet_on_the_union(bars):
    # A caller day the bars lack has no adjusted close and is dropped; a bar day the caller
    # frame lacks stays, with a missing value.
    extra = DAYS[1:].append(pd.DatetimeIndex(["2024-05-20"]))
    result = bars.kvtb_to_dic(["x"], _wide([[1.0] * 3] * 5, days=extra))
    rows = result["1101"]
    assert list(rows["date"]) == list(DAYS)
    assert pd.isna(rows["x"][0]) and (rows["x"][1:] == 1.0).all()


def test_result_frames_are_independent(bars):
    result = bars.kvtb_to_dic(["x"], _wide([[1.0] * 3] * 5))
    result["1101"].loc[0, "adjclose"] = -1.0
    result["1101"]["extra"] = 1.0
    assert result["2330"]["adjclose"].min() == 20.0 and "extra" not in result["2330"]


def test_dataframe_wraps_any_frame(store, data):
    plain = pd.DataFrame({"2330": [1.0]}, index=["2024-Q1"])
    wrapped = store.DataFrame(plain)
    assert isinstance(wrapped, data.KestoDataFrame) and wrapped.equals(plain)
    assert store.DataFrame(wrapped) is wrapped


@pytest.mark.parametrize("names, frames, startday", [
    (["x"], [_wide([[1.0] * 3] * 5)], "20240517"),             # a start day at the end of the data
    ([], [_wide([[1.0] * 3] * 5)], "20300101"),                # no name, a start day after the data
    (["suspend"], [_wide([[1.0] * 3] * 5)], "20100101"),       # every day suspended
    (["adjclose"], [_wide([[NAN] * 3] * 5)], "20100101"),      # no close on any day
], ids=["start day at the end", "no name", "all suspended", "no close"])
def test_no_row_left_gives_an_empty_dict(bars, names, frames, startday):
    assert bars.kvtb_to_dic(names, *frames, startday=startday) == {}
