"""US tables by title, cleaned, renamed and kept on disk until the table's next update.

`_get(table, base_url, headers, *args)` resolves the Chinese title through
`Wendrel.TABLE_DICT`, answers from the `_us_cache` disk cache when it can, and
otherwise fetches the table through `Wendrel._get_basic`, reshapes it, types
its columns, renames them and stores the result until the data service's next
update on the Taipei clock (the live tables are never stored).

`_get` is the module's entry point in spite of its underscore:

    api = tvk.Robot()
    headers = {"Authorization": "Bearer " + api.token}
    industries = Ossmere._get("美股產業對照表", api.session.USbase_url, headers)

A title it does not know raises KeyError; an address that is not https (plain
http only to a loopback host) raises ValueError, whether or not the table is in
the cache; a cache folder that cannot be made raises OSError naming it, before
any request.
"""
from datetime import datetime, timedelta

from ._rest import require_secure_address as _require_secure_address
from .Wendrel import TABLE_DICT, _get_basic

import numpy as np


def _info_red_bg(mes):
    print(f"\033[91m{mes}\033[0m")


FILTER_MAP = {
    "US-10005a": ("年季", "1998-Q4"),
    "US-10010a": ("年季", "1998-Q4"),
    "US-10006a": ("年季", "1997-Q4"),
    "US-10007a": ("年季", "1997-Q4"),
    "US-10008a": ("年季", "1998-Q3"),
    "US-10011a": ("日期", "20211229"),
    "US-10012a": ("日期", "20220221"),
    "US-10013a": ("日期", "20220801"),
    "US-04-00002": ("日期", "20240718"),
}

RENAME_US_04_00003 = {"date": "日期", "sector": "產業名稱", "sellAmount": "賣出金額",
                      "buyAmount": "買入金額"}
RENAME_US_10002b = {"稅後權益報酬率(%)": "ROE-稅後權益報酬率(%)",
                    "稅後資產報酬率(%)": "ROA-稅後資產報酬率(%)"}
RENAME_STOCK_PRICE = {"symbol": "股票代號", "open": "開盤價", "high": "最高價", "low": "最低價",
                      "close": "收盤價", "volume": "成交量(股)", "adjClosingPrice": "還原收盤價",
                      "tradeDate": "日期", "lastUpdate": "更新時間", "date": "日期"}
RENAME_SYMBOL_PRICE_VOLUME = {"symbol": "股票代號", "date": "日期", "price": "價格",
                              "volume": "成交量", "type": "類型"}
RENAME_STOCK_DETAIL = {"symbol": "股票代號", "open": "開盤價", "high": "最高價", "low": "最低價",
                       "close": "收盤價", "size": "成交量(股)", "volume": "當日成交量(股)",
                       "previousClose": "上個交易日的收盤價", "netChange": "漲跌",
                       "percentChange": "漲跌幅"}
RENAME_SYMBOL_DATE_BUY_SELL = {"symbol": "股票代號", "date": "日期", "buy": "買量(股)",
                               "sell": "賣量(股)"}

COLUMN_RENAME_MAP = {
    "US-04-00003": RENAME_US_04_00003,
    "US-10002b": RENAME_US_10002b,
    "US-10009a": RENAME_STOCK_PRICE,
    "US-03-00004": RENAME_STOCK_PRICE,
    "US-03-00006": RENAME_STOCK_PRICE,
    "US-03-00007": RENAME_STOCK_PRICE,
    "US-04-00001": RENAME_SYMBOL_PRICE_VOLUME,
    "US-04-00002": RENAME_SYMBOL_PRICE_VOLUME,
    "US-03-00002": RENAME_STOCK_DETAIL,
    "US-03-00008": RENAME_STOCK_DETAIL,
    "US-03-00012": RENAME_SYMBOL_DATE_BUY_SELL,
    "US-03-00011": RENAME_SYMBOL_DATE_BUY_SELL,
}


def _to_numeric(df):
    text_columns = frozenset((
        "type", "symbol", "date", "年度", "年季", "日期", "公告日", "sector", "timestamp", "hhmm",
        "lastUpdate", "tradeDate", "財報發布日", "股票代號", "股票名稱", "是否為ETF", "股票名稱(中文)",
        "粗產業名稱", "粗產業名稱(中文)", "粗產業中文名(簡中)", "細產業名稱", "細產業名稱(中文)",
        "細產業中文名(簡中)", "經營概述", "經營概述(英文)", "經營概述(簡中)", "產業地位",
        "產業地位(英文)", "產業地位(簡中)", "公司中文名(簡中)/英文名",
    ))
    date_columns = frozenset(("日期", "公告日", "date", "tradeDate", "財報發布日"))
    # Columns are replaced by position with isetitem: the frame passed in gets the new
    # columns, and pandas' chained-assignment check (a reference count that compiled
    # callers keep lower) never misfires.
    numeric = [i for i, name in enumerate(df.columns) if name not in text_columns]
    if numeric:
        df.isetitem(numeric, df.iloc[:, numeric].apply(pd.to_numeric, errors="coerce").astype(float))
    dates = [i for i, name in enumerate(df.columns) if name in date_columns]
    if dates:
        df.isetitem(dates, df.iloc[:, dates].apply(pd.to_datetime, errors="coerce"))
    for stamp in ("timestamp", "lastUpdate"):
        for i in [i for i, name in enumerate(df.columns) if name == stamp]:
            df.isetitem(i, pd.to_datetime(df.iloc[:, i], format="%Y%m%d%H%M%S%f"))
    return df.reset_index(drop=True)


def _10010a(df):
    layout = [
        # Identification and valuation
        "股票代號", "年季", "財報發布日", "股價", "市值", "股數（千）", "本益比", "美股股息", "公告EPS(元)",
        "公告累計EPS(元)",
        # Balance sheet
        "資產(千)", "流動資產(千)", "非流動資產(千)", "現金及約當現金(千)", "總應收帳款(千)", "存貨(千)",
        "金融資產_流動(千)", "金融資產_非流動(千)", "固定資產(千)", "無形資產合計(千)", "有形資產(千)",
        "負債(千)", "流動負債(千)", "非流動負債(千)", "短期金融負債(千)", "長期金融負債(千)",
        "當期所得稅負債(千)", "總應付帳款(千)", "股東權益(千)", "保留盈餘(千)", "母公司股東權益(千)",
        # Income statement
        "營業收入(千)", "營業成本(千)", "營業毛利(千)", "營業費用(千)", "管銷費用(千)", "研究發展費用(千)",
        "營業淨利(千)", "財務成本(千)", "營業外收入及支出(千)", "稅前純益(千)", "所得稅費用(千)",
        "稅後純益(千)", "控制稅後淨利(千)", "EBIT(稅前息前淨利)(千)", "稅前息前折舊前淨利(千)",
        # Cash flow
        "營業活動現金流量(千)", "折舊攤銷(千)", "投資活動現金流量(千)", "籌資活動現金流量(千)",
        "淨現金流(千)", "匯率變動對現金及約當現金之影響(千)", "淨現金流(千)含匯率變動", "資本支出(千)",
        "自由現金流（千）",
        # Ratios and other figures
        "營業利益率(%)", "稅前純益率(%)", "稅後資產報酬率(%)", "毛利率(%)", "研究發展費用率(%)",
        "稅後純益率(%)", "營業費用率(%)", "稅後權益報酬率(%)", "營收季變動率(%)", "投入資本回報率",
        "股利發放比率", "公告EPS成長率(%)", "股價營收比", "股價淨值比", "淨值資產比(%)", "速動比率(%)",
        "流動比率(%)", "負債比率(%)", "企業價值對EBIT比率", "企業價值對EBITDA比率", "每股淨值(元)",
        "每股銷售額", "存貨週轉率累季(次)", "存貨週轉率單季(次)", "營運資金", "EV企業價值", "投資人投入資本",
    ]
    renames = {"美股股息": "每股股息", "自由現金流（千）": "自由現金流(千)", "股數（千）": "股數(千)"}
    return df[layout].rename(columns=renames)


import os
import sqlite3

import pandas as pd
from diskcache import Cache, Disk
from diskcache.core import DBNAME, UNKNOWN
from zoneinfo import ZoneInfo

from . import _private


# The files SQLite keeps beside the cache's database (write-ahead log, shared memory): it makes them
# with the database's own mode.
_DATABASE_SIDE_FILES = ("-wal", "-shm", "-journal")


class _PrivateDisk(Disk):
    """The cache's value files and their folders have no group or other bits.

    The two levels of folders a value file goes into are made 0700 before the file is written, and
    the file, written by the base class under the process's umask inside them, is closed to others
    right after: no one else can reach it in between."""

    def filename(self, key=UNKNOWN, value=UNKNOWN):
        name, full_path = super().filename(key, value)
        _private.private_folder(os.path.dirname(full_path))
        return name, full_path

    def store(self, value, read, key=UNKNOWN):
        size, mode, name, stored = super().store(value, read, key=key)
        if name is not None:
            full_path = os.path.join(self._directory, name)
            for path in (os.path.dirname(os.path.dirname(full_path)), os.path.dirname(full_path), full_path):
                _private.close_to_others(path)
        return size, mode, name, stored


class _Data_Cache(Cache):
    """The disk cache of US tables, by default in the `_us_cache` folder beside this module.

    Entries leave only by expiring: the size limit is out of reach and
    culling is off. `get` and `set` take the base class's further arguments
    too, so its own methods that call them (`cache[key]`, memoize) work.
    """

    def __init__(self, cache_dir=None):
        if cache_dir is not None and not isinstance(cache_dir, str):
            raise TypeError("cache_dir: expected str, got " + type(cache_dir).__name__)
        if cache_dir is None:
            cache_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_us_cache")
        try:
            _private_database(cache_dir)
            super().__init__(directory=cache_dir, disk=_PrivateDisk, size_limit=0xa0000000000,
                             cull_limit=0)
        except (OSError, sqlite3.Error) as error:
            raise OSError("無法建立美股資料快取資料夾 " + cache_dir + "：" + str(error)) from error

    def set(self, key, value, expire=None, read=False, tag=None, retry=False):
        super().set(key, value, expire=expire, read=read, tag=tag, retry=retry)

    def get(self, key, default=None, read=False, expire_time=False, tag=False, retry=False):
        return super().get(key, default=default, read=read, expire_time=expire_time, tag=tag,
                           retry=retry)


def _private_database(cache_dir):
    """The cache's folder (0700) and its database file (0600), made before the cache opens them; side
    files an older run left open to others are closed."""
    _private.private_folder(cache_dir)
    database = os.path.join(cache_dir, DBNAME)
    _private.touch_private(database)
    for suffix in _DATABASE_SIDE_FILES:
        _private.close_to_others(database + suffix)


# Made on first use, not at import: importing works where the module's folder cannot be written.
_cache = None


def _disk_cache():
    """The module's disk cache, made on first use."""
    global _cache
    if _cache is None:
        _cache = _Data_Cache()
    return _cache


def _seconds_until_next_update(tableId, current_time=None):
    if type(tableId) is not str:
        raise TypeError("tableId: expected str, got " + type(tableId).__name__)
    print("[系統訊息] 已將資料存入本地暫存")
    tz = ZoneInfo("Asia/Taipei")
    if current_time is None:
        now = datetime.now(tz)
    elif current_time.tzinfo is None:
        now = current_time.replace(tzinfo=tz)
    else:
        now = current_time.astimezone(tz)
    update_times = [(9, 10)] if tableId == "US-10009a" else [(10, 20), (13, 20)]
    candidates = []
    for hour, minute in update_times:
        candidate = now.replace(hour=hour, minute=minute, second=0, microsecond=0)
        if candidate <= now:
            candidate += timedelta(days=1)
        candidates.append(candidate)
    return int((min(candidates) - now).total_seconds())


live_table_id = ["US-04-00001", "US-04-00002", "US-03-00002", "US-03-00004", "US-03-00006",
                 "US-03-00007", "US-03-00008", "US-03-00011", "US-04-00003"]


def _keep(df, columns):
    """A new frame of those of `columns` that `df` has, in that order."""
    return df[[name for name in columns if name in df.columns]].copy()


def _table_reply(reply):
    return pd.DataFrame(reply["Data"], columns=reply["Title"])


_DAILY_CLOSE = ("symbol", "tradeDate", "open", "high", "low", "close", "volume", "adjClosePrice",
                "lastUpdate")
_PRICE_VOLUME = ("symbol", "date", "type", "price", "volume")
_SECTOR_FLOW = ("date", "sector", "buyAmount", "sellAmount", "資金淨流", "percentChange")
_MINUTE_BARS = ("symbol", "date", "hhmm", "open", "high", "low", "close", "volume")
_BUY_SELL = ("date", "symbol", "buy", "sell", "資金淨流")

_BASIC_TABLES = ("US-10015b", "US-10001b", "US-10002b", "US-10014b")
_HISTORY_TABLES = ("US-10003a", "US-10004a", "US-10005a", "US-10006a", "US-10007a", "US-10010a",
                   "US-10008a", "US-10011a", "US-10012a", "US-10013a")

_PRICE_VOLUME_NOTE = "current: 當日累計分價量 pre{N}Sum: 前{N}日累計分價量(不含今日)"
_FULL_DAY_NOTE = "此為美股(紐約)交易時間: P(盤前):4:00 - 09:30 M(盤中):9:30 - 16:00 A(盤後):16:00 - 20:00"
_REGULAR_HOURS_NOTE = "此為美股(紐約)交易時間: M(盤中):9:30 - 16:00"


def _basic_table(reply):
    df = _table_reply(reply)
    df = df[df["股票代號"].notna()]
    df = df.drop_duplicates(subset="股票代號").sort_values("股票代號").reset_index(drop=True)
    return _to_numeric(df)


def _history_table(table_id, reply):
    df = _table_reply(reply)
    df = df[df["股票代號"].notna()].iloc[::-1].reset_index(drop=True)
    if table_id == "US-10010a":
        df = _10010a(df)
    return _to_numeric(df)


def _fill_bars(df):
    """Missing volumes become 0; zero or missing prices take the last known close."""
    prices = ["開盤價", "最高價", "最低價"]
    df = df.assign(成交量=df["成交量"].fillna(0))
    without_zeros = df[prices + ["收盤價"]].replace(0, np.nan)
    close = without_zeros["收盤價"].ffill()
    filled = without_zeros[prices].where(without_zeros[prices].notna(), close, axis=0)
    return df.assign(開盤價=filled["開盤價"], 最高價=filled["最高價"], 最低價=filled["最低價"],
                     收盤價=close)


def _price_volume(reply):
    df = pd.concat([pd.DataFrame(reply[key]).assign(type=key) for key in reply],
                   ignore_index=True)
    df = _to_numeric(df)
    df = df.assign(symbol=df["symbol"].ffill(), date=df["date"].ffill())
    df = _keep(df, _PRICE_VOLUME)
    _info_red_bg(_PRICE_VOLUME_NOTE)
    return df


def _price_volume_days(reply):
    frames = [pd.DataFrame({"symbol": day["symbol"], "date": day["date"], "price": day["price"],
                            "volume": day["volume"]}, columns=["symbol", "date", "price", "volume"])
              for day in reply]
    if frames:
        df = pd.concat(frames, ignore_index=True)
    else:
        df = pd.DataFrame(columns=["symbol", "date", "price", "volume"])
    df = df[df["symbol"].notna()].iloc[::-1].reset_index(drop=True)
    return _to_numeric(df)


def _symbol_minute_bars(reply):
    frames = [pd.DataFrame(record["mks"]).assign(symbol=record["symbol"]) for record in reply]
    df = _keep(pd.concat(frames, ignore_index=True), _MINUTE_BARS)
    _info_red_bg(_REGULAR_HOURS_NOTE)
    return _to_numeric(df)


def _shape(table_id, df, args):
    """The reply of `_get_basic` as the finished frame, before renaming."""
    if table_id in _BASIC_TABLES:
        return _basic_table(df)
    if table_id in _HISTORY_TABLES:
        df = _history_table(table_id, df)
        if table_id in ("US-10011a", "US-10012a", "US-10013a"):
            df = _fill_bars(df)
        return df
    if table_id == "US-10009a":
        return _keep(_to_numeric(df), _DAILY_CLOSE)
    if table_id == "US-04-00001":
        return _price_volume(df)
    if table_id == "US-04-00002":
        return _price_volume_days(df)
    if table_id == "US-04-00003":
        return _to_numeric(_keep(df, _SECTOR_FLOW))
    if table_id == "US-03-00002":
        return _to_numeric(df)
    if table_id == "US-03-00004":
        df = _keep(df, _MINUTE_BARS)
        _info_red_bg(_FULL_DAY_NOTE)
        return _to_numeric(df)
    if table_id == "US-03-00006":
        df = _keep(df.assign(symbol=args[0]), _MINUTE_BARS)
        _info_red_bg(_REGULAR_HOURS_NOTE)
        return _to_numeric(df)
    if table_id == "US-03-00007":
        return _symbol_minute_bars(df)
    if table_id == "US-03-00008":
        return _to_numeric(pd.DataFrame(df))
    if table_id == "US-03-00011":
        return _keep(_to_numeric(pd.DataFrame(df)), _BUY_SELL)
    if table_id == "US-03-00012":
        return _keep(_to_numeric(df), _BUY_SELL)
    return df


def _get(table, base_url, headers, *args):
    """One US table by its Chinese title, as a DataFrame, kept in the disk cache until the
    table's next update on the Taipei clock (live tables are fetched every time).

    Args:
        table: a title of `TABLE_DICT`, e.g. "美股產業對照表".
        base_url: the US data service's address, a session's `USbase_url` (https, or plain
            http only to a loopback host).
        headers: the request headers, {"Authorization": "Bearer " + token}.
        *args: what the table takes, e.g. a symbol.

    Returns:
        The table as a DataFrame, its columns renamed and filtered as the title's table is.

    Raises:
        KeyError: a title `TABLE_DICT` does not hold.
        TypeError, ValueError: wrong arguments or an insecure base_url.
        requests.HTTPError: the service refused the request.

    Example::

        sectors = Ossmere._get("美股產業對照表", api.session.USbase_url,
                               {"Authorization": "Bearer " + api.token})
    """
    table_id = TABLE_DICT[table]
    # The address is checked before the cache too: a table kept from an earlier call does not let an
    # address pass that a request would refuse.
    _require_secure_address("base_url", base_url)
    key = (table_id, *args)
    # A cache folder that cannot be made fails here, naming it, before any request: the table
    # would be fetched only to fail on the write. Live tables are never written and do without.
    try:
        cache = _disk_cache()
    except OSError:
        if table_id not in live_table_id:
            raise
        cache = None
    try:
        stored = cache.get(key) if cache is not None else None
    except Exception:
        stored = None
    if stored is not None:
        return stored
    df = _shape(table_id, _get_basic(table_id, base_url, headers, *args), args)
    rename = COLUMN_RENAME_MAP.get(table_id)
    if rename:
        df = df.rename(columns=rename)
    if table_id == "US-10010a":
        df = df.drop(columns="投入資本回報率", errors="ignore")
    if table_id in FILTER_MAP:
        column, bound = FILTER_MAP[table_id]
        df = df[df[column] >= bound].reset_index(drop=True)
    if table_id not in live_table_id:
        cache.set(key, df, _seconds_until_next_update(table_id))
    return df
