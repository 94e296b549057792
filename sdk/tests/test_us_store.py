"""The US data store: creation, catalogue, lookup, normaliser and the bulk services."""
import datetime
import warnings

import pandas as pd
import pytest

from simulator import tables
from simulator.files import US_DATA
from tvkmaxpy.uskvtb import Mervale, Strandor
from tvkmaxpy.uskvtb.dataframe import KestoDataFrame

# pandas 2 warns that stack's default form will change; the export relies on neither form.
pytestmark = pytest.mark.filterwarnings("ignore:The previous implementation of stack:FutureWarning")

TABLES = ["日_K", "週_K", "月_K", "季營收", "季股利資訊", "季財報_資產負債表_千", "季財報_損益表_千",
          "季財報_現金流表_千", "季財報_財務指標", "季財報_其他"]
FIELD_COUNTS = [8, 5, 5, 5, 4, 21, 15, 9, 30, 9]
RELEASE_DATES = ("US-10010a", "財報發布日")


@pytest.fixture
def mervale(monkeypatch):
    """The module with no store made yet, and none left behind."""
    monkeypatch.setattr(Mervale, "_client", None)
    Mervale._Singleton._instances.clear()
    yield Mervale
    Mervale._Singleton._instances.clear()


class FakeGetdata:
    """Stands in for `Strandor.getdata`: frames by (table, column), calls recorded."""

    def __init__(self, frames=None, failing=()):
        self.frames = dict(frames or {})
        self.failing = set(failing)
        self.calls = []

    def __call__(self, table, columns, url="", server_site=False):
        self.calls.append((table, columns, url, server_site))
        if (table, columns) in self.failing:
            raise RuntimeError("boom " + columns)
        if (table, columns) not in self.frames:
            self.frames[table, columns] = KestoDataFrame({"AA": [1.0]}, index=["2024-Q1"])
        return self.frames[table, columns]

    def pairs(self):
        return [(table, column) for table, column, _, _ in self.calls]


@pytest.fixture
def fake(mervale, monkeypatch):
    getdata = FakeGetdata()
    monkeypatch.setattr(mervale, "getdata", getdata)
    return getdata


@pytest.fixture
def store(fake, mervale):
    made = mervale.get_kvtbus_client("https://data.invalid/_data/")
    fake.calls.clear()
    return made


def _field_pairs(table_object):
    """(field name, (table id, column)) of every public field, read through a recording `_get`."""
    table_object._get = lambda table, column: (table, column)
    return [(name, getattr(table_object, name)) for name in table_object.__dir__()
            if not name.startswith("_")]


# Creation --------------------------------------------------------------------------------------

def test_module_globals_in_import_order(mervale):
    names = [name for name in vars(mervale) if not name.startswith("__")]
    assert names == ["pd", "getdata", "KestoDataFrame", "catalogue",
                     "frames_by_code", "hint", "missing_field", "missing_table", "name_tables", "partial", "tqdm",
                     "BaseFetcher", "_日K", "_周K", "_月K", "_季營收", "_股利", "_資產負債表_千", "_損益表_千",
                     "_現金流表_千", "_財務指標", "_其他", "STORE_TITLE", "_Singleton", "EmptyResult", "_KVTB",
                     "_client", "get_kvtbus_client"]
    assert type(mervale._KVTB) is mervale._Singleton and mervale._KVTB.__bases__ == (object,)
    assert isinstance(mervale._KVTB.__dict__["_loading"], property)
    assert issubclass(mervale.EmptyResult, Exception)
    assert mervale.EmptyResult.__doc__ == "No valid result produced by kvtb_to_dic."


def test_creation_asks_for_the_release_dates_file_only(sim, us_tables, mervale):
    made = mervale.get_kvtbus_client(us_tables.url)
    wanted = tables.table_file_name(*RELEASE_DATES) + tables.SUFFIX
    assert [r.path.rsplit("/", 1)[-1] for r in sim.http.requests] == [wanted, wanted]
    assert [r.method for r in sim.http.requests] == ["HEAD", "GET"]
    sim.http.reset()
    assert mervale.get_kvtbus_client("https://other.invalid/", True) is made
    assert mervale._KVTB("https://other.invalid/", True) is made
    assert sim.http.requests == []
    assert made.日_K._get.keywords == {"url": us_tables.url, "server_site": False}


def test_refused_release_dates_leave_no_store_and_the_next_call_builds(sim, us_tables, mervale):
    entry = sim.data_files.file(US_DATA + tables.table_file_name(*RELEASE_DATES) + tables.SUFFIX)
    entry.refused = True
    with pytest.raises(Strandor.MembershipLevelError) as caught:
        mervale.get_kvtbus_client(us_tables.url)
    assert str(caught.value).startswith("Access denied: your membership level is not high enough")
    assert mervale._client is None and mervale._Singleton._instances == {}
    entry.refused = False
    made = mervale.get_kvtbus_client(us_tables.url)
    assert mervale._client is made and mervale._Singleton._instances == {mervale._KVTB: made}


def test_store_made_directly_is_kept_by_the_factory_without_a_second_construction(fake, mervale):
    made = mervale._KVTB("https://a.invalid/", False)
    assert mervale._client is None
    assert fake.calls == [RELEASE_DATES + ("https://a.invalid/", False)]
    assert mervale.get_kvtbus_client("https://b.invalid/") is made
    assert mervale._client is made and len(fake.calls) == 1


# Catalogue and table classes -------------------------------------------------------------------

def test_data_map_lists_the_fields_of_the_ten_tables_in_class_order(store):
    assert list(store._data_map) == TABLES
    assert [len(names) for names in store._data_map.values()] == FIELD_COUNTS
    assert store._data_map["日_K"] == ["Open", "High", "Low", "Close", "Volume", "買量", "賣量", "資金淨流"]
    ratios = store._data_map["季財報_財務指標"]
    assert ratios[0] == "本益比" and ratios[-1] == "營收季變動率" and ratios[27] == "每股稅後盈餘"
    assert not any(name.startswith("_") for names in store._data_map.values() for name in names)


def test_every_field_reads_a_column_the_service_publishes(store):
    published = {(table, column) for table, (_, columns) in tables.US_TABLES.items()
                 for column in columns}
    pairs = [pair for attribute in TABLES for _, pair in _field_pairs(getattr(store, attribute))]
    assert len(pairs) == sum(FIELD_COUNTS) == len(set(pairs))
    assert [pair for pair in pairs if pair not in published] == []


@pytest.mark.parametrize("attribute, field, pair", [
    ("日_K", "買量", ("US-03-00012", "buy")),
    ("日_K", "Close", ("US-10011a", "收盤價")),
    ("週_K", "Close", ("US-10012a", "收盤價")),
    ("月_K", "Close", ("US-10013a", "收盤價")),
    ("季營收", "QoQ", ("US-10005a", "單季合併營收季變動(%)")),
    ("季股利資訊", "股利", ("US-10010a", "美股股息")),
    ("季股利資訊", "股利合計", ("US-10004a", "股利合計(元)")),
    ("季財報_資產負債表_千", "庫存", ("US-10010a", "存貨(千)")),
    ("季財報_資產負債表_千", "有形資產合計", ("US-10010a", "有形資產(千)")),
    ("季財報_資產負債表_千", "金融負債_非流動", ("US-10010a", "長期金融負債(千)")),
    ("季財報_損益表_千", "銷管費用", ("US-10010a", "管銷費用(千)")),
    ("季財報_損益表_千", "稅後淨利", ("US-10010a", "控制稅後淨利(千)")),
    ("季財報_損益表_千", "稅前息前淨利", ("US-10010a", "EBIT(稅前息前淨利)(千)")),
    ("季財報_現金流表_千", "自由現金流", ("US-10010a", "自由現金流\uff08千\uff09")),
    ("季財報_現金流表_千", "淨現金流含匯率變動", ("US-10010a", "淨現金流(千)含匯率變動")),
    ("季財報_財務指標", "每股稅後盈餘", ("US-10006a", "每股稅後盈餘(元)")),
    ("季財報_財務指標", "EPS成長率", ("US-10010a", "公告EPS成長率(%)")),
    ("季財報_財務指標", "淨值成長率", ("US-10005a", "淨值成長率(%)")),
    ("季財報_其他", "股數_千", ("US-10010a", "股數\uff08千\uff09")),
])
def test_fields_whose_column_differs_from_their_name(store, attribute, field, pair):
    assert dict(_field_pairs(getattr(store, attribute)))[field] == pair


def test_table_objects_are_lazy_and_their_fields_read_only(fake, mervale):
    first = mervale._損益表_千("https://a.invalid/", False)
    second = mervale._損益表_千(url="https://b.invalid/", server_site=True)
    assert fake.calls == []
    with pytest.raises(AttributeError):
        first.營業收入 = 1
    first.營業收入
    second.營業收入
    assert fake.calls == [("US-10010a", "營業收入(千)", "https://a.invalid/", False),
                          ("US-10010a", "營業收入(千)", "https://b.invalid/", True)]
    with pytest.raises(TypeError):
        mervale._日K("https://a.invalid/")


def test_get_table_prints_ten_entries(store, capsys):
    assert store.get_table() is None
    lines = capsys.readouterr().out.split("\n")
    entries = [line for line in lines if line.startswith("'")]
    assert len(entries) == 10 and len(lines) == 21
    assert lines[0] == "'日_K': " + str(store._data_map["日_K"]) + " "
    assert lines[1] == ""


# Lookup ----------------------------------------------------------------------------------------

def test_get_returns_the_field_or_any_attribute(store, fake):
    assert store.get("日_K", "Close") is store.日_K.Close
    assert fake.pairs() == [("US-10011a", "收盤價")] * 2
    assert store.get("_data_map", "keys") == store._data_map.keys


@pytest.mark.parametrize("table, name, message", [
    ("日_K", "Nope", "在 '日_K' 中找不到名為 'Nope' 的欄位。"),
    ("夜_K", "Close", "找不到名為 '夜_K' 的表格。"),
    ("list", "all", "找不到名為 'list' 的表格。"),
    ("季財報_其他", "市值", "在 '季財報_其他' 中找不到名為 '市值' 的欄位。"),  # a field read as None
])
def test_get_reports_a_missing_table_or_field(store, fake, table, name, message):
    fake.frames["US-10010a", "市值"] = None
    with pytest.raises(ValueError) as caught:
        store.get(table, name)
    assert str(caught.value).startswith(message)
    assert str(caught.value).endswith("api.USKVTB.get_table() 列出全部表格與欄位。")


def test_a_misspelt_table_or_field_is_answered_with_the_nearest_names(store):
    with pytest.raises(AttributeError, match="^api.USKVTB 沒有名為 '日_k' 的表格。最接近的是 '日_K'"):
        store.日_k
    with pytest.raises(AttributeError, match="^api.USKVTB.日_K 沒有名為 'close' 的欄位。最接近的是 'Close'"):
        store.日_K.close


def test_get_passes_other_fetch_errors_on(store, fake):
    fake.failing.add(("US-10005a", "單季合併營收季變動(%)"))
    with pytest.raises(RuntimeError, match="boom"):
        store.get("季營收", "QoQ")


# Normaliser ------------------------------------------------------------------------------------

def _stamps(*days):
    return pd.DatetimeIndex([pd.Timestamp(day) for day in days])


@pytest.mark.parametrize("index, expected", [
    (["2023", "2024"], pd.Index(["2023-Y", "2024-Y"])),
    (["20230103", "20230104"], pd.DatetimeIndex(["2023-01-03", "2023-01-04"], name="date")),
    (_stamps("2023-01-01", "2023-04-01", "2023-07-01"), pd.Index(["2023-Q1", "2023-Q2", "2023-Q3"])),
    (_stamps("2023-03-31", "2023-06-30"), _stamps("2023-03-31", "2023-06-30")),
    (["2023Q1", "2023Q2"], pd.Index(["2023Q1", "2023Q2"])),
    # Daily rows of one January share a quarter: they stay dates.
    (_stamps("2024-01-02", "2024-01-03", "2024-01-04"), _stamps("2024-01-02", "2024-01-03", "2024-01-04")),
])
def test_dataframe_normalises_the_index(store, index, expected):
    source = pd.DataFrame({"AA": range(len(index))}, index=index)
    before = source.index.copy()
    got = store.DataFrame(source)
    assert isinstance(got, KestoDataFrame)
    pd.testing.assert_index_equal(got.index, expected, exact=False)
    assert got.index.name == expected.name
    assert list(got["AA"]) == list(range(len(index)))
    pd.testing.assert_index_equal(source.index, before)


@pytest.mark.parametrize("index, error", [([], IndexError), (["20230103", "2023ABCD"], ValueError)])
def test_dataframe_raises_on_no_rows_or_bad_dates(store, index, error):
    with pytest.raises(error):
        store.DataFrame(pd.DataFrame({"AA": [1.0] * len(index)}, index=pd.Index(index, dtype=object)))


# Dictionary export -----------------------------------------------------------------------------

DAYS = pd.DatetimeIndex(pd.bdate_range("2024-05-13", "2024-05-17"), name="date")
CODES = ["AA", "BB", "CC"]


def _daily(values):
    return KestoDataFrame(pd.DataFrame(values, index=DAYS, columns=CODES, dtype=float))


@pytest.fixture
def bars(store, fake):
    """Daily prices of AA, BB and CC: BB suspended on 15 May, CC without a close on 14 May."""
    close = [[10 + d, 20 + d, 30 + d] for d in range(5)]
    close[1][2] = float("nan")
    volume = [[100.0] * 3 for _ in range(5)]
    volume[2][1] = 0.0
    fake.frames["US-10011a", "收盤價"] = _daily(close)
    fake.frames["US-10011a", "開盤價"] = _daily([[v - 0.5 for v in row] for row in close])
    fake.frames["US-10011a", "成交量"] = _daily(volume)
    return store


def _frame(codes, value, days=DAYS):
    return pd.DataFrame({code: [value] * len(days) for code in codes}, index=days)


def _column(result, code, name):
    return dict(zip(result[code]["date"], result[code][name]))


def test_without_frames_every_daily_code_keeps_its_trading_days(bars, fake):
    result = bars.kvtb_to_dic([])
    assert sorted(result) == CODES
    assert set(fake.pairs()) == {("US-10011a", "收盤價"), ("US-10011a", "開盤價"), ("US-10011a", "成交量")}
    for code, rows in result.items():
        assert list(rows.columns[:2]) == ["date", "id"]
        assert set(rows.columns) == {"date", "id", "Close", "Open"}
        assert rows["id"].dtype == "category" and set(rows["id"]) == {code}
        assert list(rows.index) == list(range(len(rows)))
    assert pd.Timestamp("2024-05-15") not in set(result["BB"]["date"])  # volume 0, close present
    assert pd.Timestamp("2024-05-14") not in set(result["CC"]["date"])  # no close
    assert len(result["AA"]) == 5
    assert _column(result, "AA", "Close")[pd.Timestamp("2024-05-16")] == 13.0
    assert _column(result, "AA", "Open")[pd.Timestamp("2024-05-16")] == 12.5
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result["AA"].loc[0, "Close"] = -1.0
        result["AA"]["x"] = 1.0
    assert result["BB"]["Close"].min() == 20.0 and "x" not in result["BB"]


def test_codes_are_keyed_in_the_order_of_their_first_kept_day(bars, fake):
    fake.frames["US-10011a", "成交量"].loc[DAYS[0], "AA"] = 0.0
    fake.frames["US-10011a", "收盤價"].loc[DAYS[:2], "BB"] = float("nan")
    assert list(bars.kvtb_to_dic([])) == ["CC", "AA", "BB"]


@pytest.mark.parametrize("names, frames, codes, values", [
    # A frame beyond the names narrows the codes and adds no column.
    (["x"], [_frame(CODES, 1.0), _frame(["AA", "BB"], 2.0)], ["AA", "BB"], {"x": 1.0}),
    # "Close" gives the store's prices.
    (["Close"], [_frame(["AA"], 999.0)], ["AA"], {"Close": 12.0}),
    # A name twice: the later frame's values, both frames narrowing the codes.
    (["x", "x"], [_frame(["AA", "BB"], 1.0), _frame(["AA", "CC"], 2.0)], ["AA"], {"x": 2.0}),
])
def test_names_pair_with_frames(bars, names, frames, codes, values):
    result = bars.kvtb_to_dic(names, *frames)
    assert sorted(result) == codes
    for code in codes:
        assert set(result[code].columns) == {"date", "id", "Close", "Open"} | set(values)
    for name, value in values.items():
        assert _column(result, "AA", name)[pd.Timestamp("2024-05-15")] == value


@pytest.mark.parametrize("names, frames, startday, text", [
    (["x", "y"], [_frame(CODES, 1.0)], "20100101",
     r"^內容錯誤：names 比表格多：names 有 2 個（'x', 'y'），表格只有 1 個；每個名稱依序對應一個表格$"),
    (["x"], [], "20100101", r"names 有 1 個（'x'），表格只有 0 個"),
    (["x"], [_frame(CODES, 1.0)], "2024-13-01",
     r"^內容錯誤：startday 必須是日期（'20240101' 這樣的文字、datetime.date 或 pd.Timestamp），收到 '2024-13-01'（str）$"),
    (["x"], [_frame(CODES, 1.0)], 20240101, r"startday 必須是日期.*收到 20240101（int）$"),
    (["x"], [_frame(CODES, 1.0)], None, r"startday 必須是日期.*收到 None（NoneType）$"),
])
def test_a_request_that_cannot_mean_what_it_says_is_refused_in_one_line_before_any_read(bars, fake, names, frames,
                                                                                        startday, text):
    fake.calls.clear()
    with pytest.raises(ValueError, match=text) as caught:
        bars.kvtb_to_dic(names, *frames, startday=startday)
    assert "\n" not in str(caught.value) and fake.pairs() == []


@pytest.mark.parametrize("startday", ["2024-05-14", pd.Timestamp("2024-05-14"), datetime.date(2024, 5, 14)])
def test_startday_takes_any_date_form(bars, startday):
    assert list(bars.kvtb_to_dic(["x"], _frame(CODES, 1.0), startday=startday)["AA"]["date"]) == list(DAYS[2:])


def test_frames_sharing_no_code_raise_empty_result(bars, mervale):
    with pytest.raises(mervale.EmptyResult) as caught:
        bars.kvtb_to_dic(["x"], _frame(["ZZ"], 1.0))
    assert str(caught.value) == "查無符合條件之股票（無共同股票代號）"


def test_startday_is_excluded_and_caller_only_dates_give_no_rows(bars):
    saturday = DAYS.append(pd.DatetimeIndex(["2024-05-18"]))
    result = bars.kvtb_to_dic(["x"], _frame(CODES, 1.0, saturday), startday="20240514")
    assert list(result["AA"]["date"]) == list(DAYS[2:])
    assert list(result["BB"]["date"]) == [DAYS[3], DAYS[4]]


def test_quarterly_frame_lands_on_its_trading_day(bars, fake):
    quarterly = KestoDataFrame({"AA": [1.5], "BB": [2.5]}, index=["2024-Q1"])
    due = quarterly.index_str_to_date().index[0]
    days = pd.DatetimeIndex(pd.bdate_range(due - pd.Timedelta(days=2), periods=5), name="date")
    for column, values in (("收盤價", 10.0), ("開盤價", 9.0), ("成交量", 100.0)):
        fake.frames["US-10011a", column] = KestoDataFrame(_frame(CODES, values, days))
    result = bars.kvtb_to_dic(["eps"], quarterly)
    eps = _column(result, "AA", "eps")
    assert eps[due] == 1.5
    assert sum(pd.isna(value) for value in eps.values()) == 4


# Bulk loading ----------------------------------------------------------------------------------

class RecordingBar:
    """Wraps tqdm: keeps each bar made and the lines written."""
    bars = []
    lines = []

    def __init__(self, real):
        self.real = real

    def __call__(self, **options):
        bar = self.real(**options)
        RecordingBar.bars.append((options, bar))
        return bar

    def write(self, line):
        RecordingBar.lines.append(line)
        self.real.write(line)


@pytest.fixture
def recording_bar(mervale, monkeypatch):
    RecordingBar.bars, RecordingBar.lines = [], []
    monkeypatch.setattr(mervale, "tqdm", RecordingBar(mervale.tqdm))
    return RecordingBar


def test_loading_reads_every_field_and_reports_one_failure(store, fake, recording_bar, capsys):
    fake.failing.add(("US-10005a", "單季合併營收季變動(%)"))
    assert store._loading is None
    total = sum(FIELD_COUNTS)
    (options, bar), = recording_bar.bars
    assert options == {"total": total, "desc": "Loading", "unit": "item", "miniters": 10, "ncols": 80}
    assert bar.n == total
    assert recording_bar.lines == ["Error processing 季營收 QoQ: boom 單季合併營收季變動(%)"]
    assert capsys.readouterr().out.splitlines() == recording_bar.lines
    assert len(fake.calls) == total
    store._loading
    assert len(fake.calls) == 2 * total


@pytest.fixture
def small_market_sim(tmp_path, monkeypatch, uskvtb_dir):
    """A simulator of four US stocks over half a year, with the SDK pointed at it."""
    from simulator import Simulator
    from simulator.market import Market
    market = Market(us_count=4, start="2024-01-02", end="2024-06-28")
    with Simulator(str(tmp_path), market=market) as sim:
        for name, value in sim.client_env().items():
            monkeypatch.setenv(name, value)
        Strandor.dic.clear()
        yield sim
        Strandor.dic.clear()


def test_loading_from_the_simulator_fetches_every_field(small_market_sim, mervale, capsys):
    made = mervale.get_kvtbus_client(small_market_sim.data_files.url(US_DATA))
    quarter_change = tables.table_file_name("US-10005a", "單季合併營收季變動(%)") + tables.SUFFIX
    small_market_sim.data_files.file(US_DATA + quarter_change).refused = True
    made._loading
    out = capsys.readouterr()
    errors = [line for line in (out.out + out.err).splitlines() if "Error processing" in line]
    assert len(errors) == 1
    assert errors[0].startswith("Error processing 季營收 QoQ: Access denied: your membership level")

    small_market_sim.data_files.file(US_DATA + quarter_change).refused = False
    small_market_sim.http.reset()
    made._loading
    out = capsys.readouterr()
    assert "Error processing" not in out.out + out.err
    heads = [r.path.rsplit("/", 1)[-1] for r in small_market_sim.http.requests if r.method == "HEAD"]
    assert len(heads) == len(set(heads)) == sum(FIELD_COUNTS)
    assert made.季財報_其他.財報發布日.dtypes.iloc[0].kind == "M"
    assert made.週_K.Close.index.name == "date" and made.季營收.YoY.index[0] == "2024-Q1"


@pytest.mark.parametrize("names, frames, startday, volume", [
    (["x"], [_frame(CODES, 1.0)], "20240517", 100.0),   # a start day at the end of the data
    ([], [], "20300101", 100.0),                        # no name, a start day after the data
    ([], [], "20100101", 0.0),                          # every day suspended
    (["x"], [_frame(CODES, 1.0)], "20100101", 0.0),
], ids=["start day at the end", "no name", "all suspended", "all suspended with a frame"])
def test_no_row_left_gives_an_empty_dict(bars, fake, names, frames, startday, volume):
    fake.frames["US-10011a", "成交量"] = _daily([[volume] * 3] * 5)
    assert bars.kvtb_to_dic(names, *frames, startday=startday) == {}
