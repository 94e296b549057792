"""US tables by title: update clock, disk cache, column types, post-processing and storing."""
import datetime
import os
import re
import shutil
import subprocess
import sys
import time
from zoneinfo import ZoneInfo

import numpy as np
import pandas as pd
import pytest

from rest_fixtures import PANDAS_WARNINGS_ARE_ERRORS, us, us_cache  # noqa: F401  (fixtures)
from simulator.contract_tables import US_STOCK_COLUMNS
from tvkmaxpy import Ossmere

pytestmark = PANDAS_WARNINGS_ARE_ERRORS
STORED = "[系統訊息] 已將資料存入本地暫存"
TAIPEI = ZoneInfo("Asia/Taipei")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# Update clock

def _taipei(hour, minute, second=0, micro=0, day=3):
    return datetime.datetime(2024, 1, day, hour, minute, second, micro)


@pytest.mark.parametrize("table_id, now, seconds", [
    ("US-10003a", _taipei(10, 19, 59), 1),
    ("US-10003a", _taipei(10, 20), 10800),
    ("US-10003a", _taipei(13, 20, 0, 500000), 75599),
    ("US-10003a", _taipei(20, 0), 51600),
    ("US-10003a", _taipei(10, 19, 59, 500000), 0),
    ("US-10009a", _taipei(9, 10), 86400),
    ("US-10009a", _taipei(8, 0), 4200),
    ("US-10003a", _taipei(12, 0, day=6), 4800),   # a Saturday: weekends are not skipped
    ("US-10001b", datetime.datetime(2024, 1, 3, 2, 0, tzinfo=datetime.timezone.utc), 1200),
    ("US-10001b", datetime.datetime(2024, 1, 3, 10, 0, tzinfo=TAIPEI), 1200),
])
def test_seconds_until_next_update(capsys, table_id, now, seconds):
    assert Ossmere._seconds_until_next_update(table_id, now) == seconds
    assert capsys.readouterr().out == STORED + "\n"


def test_clock_without_a_time_counts_from_now():
    left = Ossmere._seconds_until_next_update(tableId="US-10003a")
    assert isinstance(left, int) and 0 <= left <= 75600


@pytest.mark.parametrize("table_id", [None, 1, b"US-10003a"])
def test_clock_refuses_table_ids_that_are_no_text(table_id):
    with pytest.raises(TypeError, match="tableId"):
        Ossmere._seconds_until_next_update(table_id)


# Disk cache

def test_module_cache_lives_beside_the_module_and_never_culls():
    cache = Ossmere._disk_cache()
    assert cache.directory == os.path.join(os.path.dirname(os.path.abspath(Ossmere.__file__)),
                                           "_us_cache")
    assert (cache.size_limit, cache.cull_limit) == (10995116277760, 0)
    assert Ossmere._disk_cache() is cache


def test_the_cache_folder_is_made_at_first_use_and_a_failure_names_it(monkeypatch):
    folder = os.path.join(os.path.dirname(os.path.abspath(Ossmere.__file__)), "_us_cache")
    package_root = os.path.dirname(os.path.dirname(folder))
    script = "import os, sys; from tvkmaxpy import Ossmere; print(os.path.exists(sys.argv[1]))"
    done = subprocess.run([sys.executable, "-c", script, folder], capture_output=True, text=True,
                          timeout=60, env=dict(os.environ, PYTHONPATH=package_root))
    assert (done.returncode, done.stdout) == (0, "False\n"), done.stderr
    # A file where the folder should be: the folder cannot be made.
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    with open(folder, "w") as blocker:
        blocker.write("not a folder")
    monkeypatch.setattr(Ossmere, "_cache", None)
    with pytest.raises(OSError, match="無法建立美股資料快取資料夾 " + re.escape(folder)):
        Ossmere._disk_cache()
    assert Ossmere._cache is None


def test_cache_folder_argument(tmp_path):
    with pytest.raises(TypeError, match="cache_dir"):
        Ossmere._Data_Cache(cache_dir=123)
    folder = tmp_path / "a" / "b"
    cache = Ossmere._Data_Cache(str(folder))
    try:
        assert folder.is_dir() and cache.directory == str(folder)
    finally:
        cache.close()


def test_cache_set_get_expiry_and_the_base_class_methods(tmp_path):
    cache = Ossmere._Data_Cache(str(tmp_path))
    try:
        frame = pd.DataFrame({"a": [1.0, 2.0]})
        assert cache.set(("US-10003a", "AAPL"), frame, 60) is None
        pd.testing.assert_frame_equal(cache.get(("US-10003a", "AAPL")), frame)
        assert cache.get(("US-10003a", "MSFT")) is None
        cache.set("short", 1, expire=0.05)
        time.sleep(0.1)
        assert cache.get("short") is None
        cache["key"] = "value"
        assert cache["key"] == "value"
        assert cache.get("key", default="d", expire_time=True) == ("value", None)
        with pytest.raises(KeyError):
            cache["missing"]

        @cache.memoize()
        def doubled(x):
            return 2 * x
        assert doubled(4) == doubled(4) == 8
    finally:
        cache.close()


# Column types

def test_to_numeric_types_columns_in_place_and_renumbers_rows():
    frame = pd.DataFrame({
        "股票代號": ["A", "B", "C"], "年季": ["2024-Q1", "2024-Q2", None], "年度": ["2023", "2024", "x"],
        "hhmm": ["0930", "1000", "1030"], "sector": ["Tech", "Energy", "Tech"],
        "name": ["Alpha Inc", "Beta", "Gamma"], "count": [5, 7, 9], "price": ["1.5", "N/A", "2"],
        "日期": ["20240105", "abc", "20240108"], "lastUpdate": ["20240105093000123"] * 3,
    }, index=[5, 3, 9])
    result = Ossmere._to_numeric(frame)
    assert list(result.index) == [0, 1, 2] and list(result.columns) == list(frame.columns)
    for text in ("股票代號", "年季", "年度", "hhmm", "sector"):
        assert result[text].tolist() == frame[text].tolist()
    assert result["name"].isna().all() and result["name"].dtype == float
    assert result["count"].tolist() == [5.0, 7.0, 9.0] and result["count"].dtype == float
    assert np.isnan(result["price"][1]) and result["price"][2] == 2.0
    assert result["日期"][0] == pd.Timestamp("2024-01-05") and pd.isna(result["日期"][1])
    assert result["lastUpdate"][0] == pd.Timestamp("2024-01-05 09:30:00.123")
    assert frame["count"].dtype == float, "the frame passed in gets the typed columns too"


def test_to_numeric_raises_on_a_malformed_time_stamp():
    with pytest.raises(ValueError):
        Ossmere._to_numeric(pd.DataFrame({"timestamp": ["abc"]}))


def test_to_numeric_keeps_an_empty_frame_empty():
    result = Ossmere._to_numeric(pd.DataFrame(columns=["symbol", "date", "price", "volume"]))
    assert result.empty and list(result.columns) == ["symbol", "date", "price", "volume"]


def _statement_columns(sim):
    reply = sim.us_data.routes[1].handler(None, "US-10010a", sim.market.us_stocks[0].code, "1")
    return reply["Title"]


def test_quarterly_statement_layout(simulator):
    columns = ["多餘"] + _statement_columns(simulator)
    frame = pd.DataFrame([range(len(columns))], columns=columns)
    result = Ossmere._10010a(frame)
    assert len(result.columns) == 82
    assert (result.columns[5], result.columns[7], result.columns[54]) == ("股數(千)", "每股股息", "自由現金流(千)")
    assert "多餘" not in result.columns and "公司英文名" not in result.columns
    assert "股數（千）" in frame.columns, "the frame passed in is not changed"
    with pytest.raises(KeyError, match="投入資本回報率"):
        Ossmere._10010a(frame.drop(columns="投入資本回報率"))


def test_red_note(capsys):
    assert Ossmere._info_red_bg("x") is None
    assert capsys.readouterr().out == "\x1b[91mx\x1b[0m\n"


# Tables by title

FULL_DAY = "此為美股(紐約)交易時間: P(盤前):4:00 - 09:30 M(盤中):9:30 - 16:00 A(盤後):16:00 - 20:00"
REGULAR = "此為美股(紐約)交易時間: M(盤中):9:30 - 16:00"
PRICE_VOLUME = "current: 當日累計分價量 pre{N}Sum: 前{N}日累計分價量(不含今日)"
BARS = ["股票代號", "日期", "開盤價", "最高價", "最低價", "收盤價", "成交量"]
MINUTES = ["股票代號", "日期", "hhmm", "開盤價", "最高價", "最低價", "收盤價", "成交量(股)"]
BUY_SELL = ["日期", "股票代號", "買量(股)", "賣量(股)", "資金淨流"]
SYMBOL = "{S}"

TITLE_CASES = [
    # title, arguments, columns of the result, note printed, stored
    ("美股清單及產業分類-多股單期", (), [name for name, _ in US_STOCK_COLUMNS], None, True),
    ("ROE/ROA-多檔股票最新時間", (), ["股票代號", "年季", "ROE-稅後權益報酬率(%)", "ROA-稅後資產報酬率(%)"],
     None, True),
    ("日K/技術指標/價量資料-多股單期", (), BARS, None, True),
    ("個股資本支出", (SYMBOL,), ["股票代號", "年度", "資本支出(千)"], None, True),
    ("個股營收資訊", (SYMBOL,), ["股票代號", "年季", "營業收入(千)", "營收季變動率(%)"], None, True),
    ("個股季財報資訊-單檔股票多個區間", (SYMBOL,), None, None, True),
    ("週K價量資料(個股、ETF)-單檔股票多個區間", (SYMBOL,), BARS, None, True),
    ("月K價量資料-個股多期", (SYMBOL,), BARS, None, True),
    ("取得美股盤後收盤價", (), ["股票代號", "日期", "開盤價", "最高價", "最低價", "收盤價", "成交量(股)",
                         "adjClosePrice", "更新時間"], None, True),
    ("分價量", (SYMBOL,), ["股票代號", "日期", "類型", "價格", "成交量"], PRICE_VOLUME, False),
    ("指定日期前幾天的分價量", (SYMBOL, "20240930", 2), ["股票代號", "日期", "價格", "成交量"], None, False),
    ("取得當前所有產業資金流", (), ["日期", "產業名稱", "買入金額", "賣出金額", "資金淨流", "percentChange"],
     None, False),
    ("取得最新一筆成交明細", (SYMBOL,), ["股票代號", "開盤價", "最高價", "最低價", "收盤價", "成交量(股)",
                              "當日成交量(股)", "上個交易日的收盤價", "漲跌", "漲跌幅", "timestamp"], None, False),
    ("取得全天含盤前盤後即時分K", (SYMBOL, "US"), MINUTES, FULL_DAY, False),
    ("取得歷史分K", (SYMBOL, 5), MINUTES, REGULAR, False),
    ("批次取得盤中即時分K", ([SYMBOL],), MINUTES, REGULAR, False),
    ("批次取得盤中個股行情", ([SYMBOL],), ["股票代號", "開盤價", "最高價", "最低價", "收盤價", "成交量(股)",
                                 "當日成交量(股)", "上個交易日的收盤價", "漲跌", "漲跌幅", "timestamp"],
     None, False),
    ("批次取得個股盤中內外盤", ([SYMBOL],), BUY_SELL, None, False),
    ("取得個股每日內外盤(資金流)", (SYMBOL,), BUY_SELL, None, True),
]


def _with_symbol(args, code):
    return tuple([code if a == SYMBOL else a for a in arg] if isinstance(arg, list)
                 else code if arg == SYMBOL else arg for arg in args)


@pytest.mark.parametrize("title, args, columns, note, stored", TITLE_CASES,
                         ids=[str(i) for i in range(len(TITLE_CASES))])
def test_tables_by_title(us, us_cache, capsys, title, args, columns, note, stored):
    args = _with_symbol(args, us.sim.market.us_stocks[1].code)
    result = Ossmere._get(title, us.url, us.headers, *args)
    if columns is not None:
        assert list(result.columns) == columns
    assert len(result) > 0 and list(result.index) == list(range(len(result)))
    printed = capsys.readouterr().out.splitlines()
    assert printed == ([] if note is None else ["\x1b[91m" + note + "\x1b[0m"]) + ([STORED] if stored else [])
    key = (Ossmere.TABLE_DICT[title],) + args
    assert (us_cache.get(key) is not None) is stored
    again = Ossmere._get(title, us.url, us.headers, *args)
    pd.testing.assert_frame_equal(again, result)
    assert len(us.sent()) == (1 if stored else 2)


def test_statement_table_has_the_layout_without_the_capital_return(us, us_cache):
    result = Ossmere._get("個股季財報資訊", us.url, us.headers, us.sim.market.us_stocks[0].code)
    assert len(result.columns) == 81 and "投入資本回報率" not in result.columns
    assert result["年季"].iloc[0] == "1998-Q4" and result["年季"].is_monotonic_increasing
    assert result["財報發布日"].dtype == "datetime64[ns]"


def test_two_titles_share_entries_and_arguments_make_the_key(us, us_cache):
    code, other = (s.code for s in us.sim.market.us_stocks[:2])
    first = Ossmere._get("個股營收資訊", us.url, us.headers, code)
    pd.testing.assert_frame_equal(Ossmere._get("個股營收資訊-單檔股票多個區間", us.url, us.headers, code), first)
    Ossmere._get("個股營收資訊", us.url, us.headers, other)
    assert len(us.sent()) == 2


def test_unknown_title_raises_key_error_and_prints_nothing(us, us_cache, capsys):
    with pytest.raises(KeyError):
        Ossmere._get("不存在的表", us.url, us.headers)
    assert capsys.readouterr().out == "" and us.sent() == []


class _BrokenCache:
    def __init__(self):
        self.stored = []

    def get(self, key):
        raise OSError("disk gone")

    def set(self, key, value, expire=None):
        self.stored.append((key, expire))


def test_a_failed_cache_read_counts_as_a_miss(us, monkeypatch):
    broken = _BrokenCache()
    monkeypatch.setattr(Ossmere, "_cache", broken)
    result = Ossmere._get("美股產業對照表", us.url, us.headers)
    assert len(result) == 40 and len(us.sent()) == 1
    assert [key for key, _ in broken.stored] == [("US-10015b",)]


def test_a_cache_folder_that_cannot_be_made_fails_before_any_request(us, monkeypatch, tmp_path):
    blocked = tmp_path / "_us_cache"
    blocked.write_text("a file where the folder should be")
    monkeypatch.setattr(Ossmere, "_cache", None)
    cache_class = Ossmere._Data_Cache
    monkeypatch.setattr(Ossmere, "_Data_Cache", lambda: cache_class(str(blocked)))
    with pytest.raises(OSError, match="無法建立美股資料快取資料夾 " + re.escape(str(blocked))):
        Ossmere._get("美股產業對照表", us.url, us.headers)
    assert us.sent() == []
    # A live table is never stored: it is served without the cache.
    code = us.sim.market.us_stocks[0].code
    assert len(Ossmere._get("批次取得盤中個股行情", us.url, us.headers, [code])) == 1


def test_a_stored_table_is_not_served_to_an_insecure_address(us, us_cache):
    stored = Ossmere._get("美股產業對照表", us.url, us.headers)
    assert us_cache.get(("US-10015b",)) is not None
    with pytest.raises(ValueError, match=r"^base_url must be an https or wss address.*'http://data\.example\.com'"):
        Ossmere._get("美股產業對照表", "http://data.example.com", us.headers)
    pd.testing.assert_frame_equal(Ossmere._get("美股產業對照表", us.url, us.headers), stored)
    assert len(us.sent()) == 1


def test_stored_tables_survive_the_process(us, us_cache):
    first = Ossmere._get("美股產業對照表", us.url, us.headers)
    script = ("import sys; from tvkmaxpy import Ossmere; "
              "df = Ossmere._get('美股清單及產業分類-多股單期', 'https://127.0.0.1:9', {}); "
              "print(len(df), list(df.columns)[0])")
    package_root = os.path.dirname(os.path.dirname(os.path.abspath(Ossmere.__file__)))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, PYTHONPATH=package_root))
    assert done.returncode == 0, done.stderr
    assert done.stdout == "%d 股票代號\n" % len(first)


# Post-processing of particular replies

def _table(title, data):
    return {"Title": title, "Data": data}


def test_basic_table_keeps_the_first_row_of_each_code_sorted(us, us_cache):
    us.reply("/api/data/US-10001b", _table(["股票代號", "EPS"], [["B", 1], ["A", 2], ["B", 3], [None, 4]]))
    result = Ossmere._get("EPS/本益比/殖利率-多股單期", us.url, us.headers)
    assert result.to_dict("list") == {"股票代號": ["A", "B"], "EPS": [2.0, 1.0]}


def test_history_table_lists_the_oldest_period_first(us, us_cache):
    us.reply("/api/data/US-10006a/", _table(["股票代號", "年季", "稅後純益(千)"],
                                           [["X", "2024-Q2", "5"], ["X", "2024-Q1", "4"], [None, "2023-Q4", 3]]))
    result = Ossmere._get("季稅後淨利/季稅後EPS-個股多期", us.url, us.headers, "X")
    assert result.to_dict("list") == {"股票代號": ["X", "X"], "年季": ["2024-Q1", "2024-Q2"],
                                      "稅後純益(千)": [4.0, 5.0]}


@pytest.mark.filterwarnings("ignore:Could not infer format")
def test_bars_fill_zero_prices_with_the_last_close_and_drop_early_or_unreadable_dates(us, us_cache):
    us.reply("/api/data/US-10011a/", _table(BARS, [
        ["X", "20220105", 0, 0, 0, 0, None],
        ["X", "20220104", 9, 11, 8, 10, 500],
        ["X", "20220103", 0, 0, 0, 0, 7],
        ["X", "2021/12/29", 5, 5, 5, 5, 1],
        ["X", "20211228", 5, 5, 5, 5, 1],
        ["X", "not a date", 5, 5, 5, 5, 1],
    ]))
    result = Ossmere._get("日K價量資料-個股多期", us.url, us.headers, "X")
    assert result["日期"].dt.strftime("%Y%m%d").tolist() == ["20211229", "20220103", "20220104", "20220105"]
    assert result[["開盤價", "最高價", "最低價", "收盤價"]].values.tolist() == [
        [5, 5, 5, 5], [5, 5, 5, 5], [9, 11, 8, 10], [10, 10, 10, 10]]
    assert result["成交量"].tolist() == [1, 7, 500, 0]


def test_bars_without_an_earlier_close_stay_missing(us, us_cache):
    us.reply("/api/data/US-10011a/", _table(BARS, [["X", "20220104", 9, 11, 8, 10, 5],
                                                   ["X", "20220103", 0, 3, 0, 0, 5]]))
    result = Ossmere._get("日K價量資料-個股多期", us.url, us.headers, "X")
    assert result["收盤價"].isna().tolist() == [True, False]
    assert result["最高價"].tolist()[0] == 3 and np.isnan(result["開盤價"][0])


def test_quarter_bound_is_compared_as_text(us, us_cache):
    us.reply("/api/data/US-10005a/", _table(["股票代號", "年季", "營業收入(千)"],
                                           [["X", "1999-Q1", 1], ["X", "1998-Q4", 2], ["X", "1998-Q3", 3]]))
    result = Ossmere._get("個股營收資訊", us.url, us.headers, "X")
    assert result["年季"].tolist() == ["1998-Q4", "1999-Q1"]


def test_daily_close_keeps_adj_close_price_under_its_english_name(us, us_cache):
    us.reply("/api/date-summary/", [{"symbol": "X", "tradeDate": "20240105", "close": "10", "extra": 1,
                                     "adjClosePrice": 9.5, "adjClosingPrice": 9.4}])
    result = Ossmere._get("取得美股盤後收盤價", us.url, us.headers)
    assert list(result.columns) == ["股票代號", "日期", "收盤價", "adjClosePrice"]
    assert result.iloc[0].tolist() == ["X", pd.Timestamp("2024-01-05"), 10.0, 9.5]


def test_price_volume_history_of_no_days_is_an_empty_frame(us, us_cache):
    us.service.empty("/api/realtime/")
    result = Ossmere._get("指定日期前幾天的分價量", us.url, us.headers, "X", "20240930", 2)
    assert result.empty and list(result.columns) == ["股票代號", "日期", "價格", "成交量"]


def test_price_volume_history_keeps_days_from_the_bound_oldest_first(us, us_cache):
    us.reply("/api/realtime/priceVolumeSum/", [
        {"symbol": "X", "date": "20240719", "price": [1, 2], "volume": [3, 4]},
        {"symbol": "X", "date": "20240718", "price": [5], "volume": [6]},
        {"symbol": "X", "date": "20240717", "price": [7], "volume": [8]}])
    result = Ossmere._get("指定日期前幾天的分價量", us.url, us.headers, "X", "20240719", 3)
    assert result["日期"].dt.strftime("%m%d").tolist() == ["0718", "0719", "0719"]
    assert result["價格"].tolist() == [5.0, 2.0, 1.0]


def test_history_minute_bars_carry_the_requested_symbol(us, us_cache):
    code = us.sim.market.us_stocks[2].code
    result = Ossmere._get("取得歷史1/3/5/15/30/60分K", us.url, us.headers, code, 15)
    assert set(result["股票代號"]) == {code}


@pytest.mark.parametrize("title, path, reply, error", [
    ("個股股利資訊", "/api/data/US-10004a/", {"Data": []}, KeyError),
    ("批次取得盤中即時分K", "/api/stock/mks", [], ValueError),
    ("分價量", "/api/realtime/priceVolumeSum/", {}, ValueError),
])
def test_unexpected_replies_raise_and_store_nothing(us, us_cache, title, path, reply, error):
    us.reply(path, reply)
    with pytest.raises(error):
        Ossmere._get(title, us.url, us.headers, ["X"] if "批次" in title else "X")
    assert len(us_cache) == 0
