"""The Taiwan data store: table classes, market-index series and the store.

Every table class derives from `BaseFetcher`, whose `_get` is `Haskin.getdata`
with the store's data-file URL and `server_site` flag bound. Its public
attributes are read-only properties that return one wide frame (dates or
period labels by stock codes): field properties, installed from the class's
`_FIELDS` (attribute -> (table id, column)) or `_COLUMN_MAP` (attribute ->
column of a table constant) right after the class statement, and computed
properties written in the class body. Nothing is cached here: every read goes
to `getdata`, which keeps the frames it has loaded.

The order of the classes is the order of the store's catalogue; a class's
public names list its class-body properties first, then its map's fields in
map order.
"""
import pandas as pd
import numpy as np

from .Haskin import getdata, getdapan, _list, get_fut, store_fut  # noqa: F401  (get_fut is read from here)
from .download import ensure_core_files
from .dataframe import _year_cumsum, _info, INDEX, _kesto_df, KestoDataFrame
from .._stores import (catalogue, export_request, frames_by_code, hint, listed, missing_field, missing_table,
                       name_tables)

from warnings import filterwarnings

# pandas' deprecation notices would drown a strategy's output; silenced for the whole process.
filterwarnings("ignore", category=FutureWarning)

from functools import partial


class BaseFetcher:
    def __init__(self, url, server_site):
        self._get = partial(getdata, url=url, server_site=server_site)

    def __getattr__(self, name):
        # Only for names the object lacks: a misspelt field is answered with the nearest fields.
        return missing_field(self, name)


# ---------------------------------------------------------------------------
# Field-property installation. The bound table id and column are the getter's
# default arguments, so each property keeps its own pair although one loop
# makes them all, and a direct call may ask for another pair.

def _pair_getter(table, field):
    def getter(self, t=table, f=field):
        return self._get(t, f)
    return getter


def _column_getter(column, table_of):
    def getter(self, c=column):
        return self._get(table_of(self), c)
    return getter


def _install_fields(cls, skip=()):
    """One read-only property per `_FIELDS` entry, in map order."""
    for name, value in cls._FIELDS.items():
        if name in skip:
            continue
        table, field = value
        setattr(cls, name, property(_pair_getter(table, field)))


def _relabelling_getter(column, table_of):
    """Column getter whose frame has its column labels renamed through the object's `_DATA_DICT`."""
    def getter(self, c=column):
        return self._get(table_of(self), c).rename(columns=self._DATA_DICT)
    return getter


def _install_columns(cls, table_of, make_getter=_column_getter):
    """One read-only property per `_COLUMN_MAP` entry; `table_of(obj)` names the table at each read."""
    for name, column in cls._COLUMN_MAP.items():
        setattr(cls, name, property(make_getter(column, table_of)))


def _instance_table(attribute):
    """Reads the table constant `attribute` from the object at each read."""
    def table_of(self):
        return getattr(self, attribute)
    return table_of


def _class_table(class_name):
    """Reads `_TABLE` of the module-level class `class_name` at each read; the object's own is ignored."""
    def table_of(self):
        return globals()[class_name]._TABLE
    return table_of


# ---------------------------------------------------------------------------
# Helpers of the computed properties.

VOLUME_COLUMN = "成交量"


def _volume_per_period(volume, freq):
    """One row per calendar period ("W" weeks to Sunday, "M" months): the period's last value.

    Values are carried forward only within a period; each period keeps the
    date of its last row, and a stock without any value in a period reads 0.
    """
    periods = volume.index.to_period(freq)
    filled = volume.groupby(periods).ffill()
    return filled.groupby(periods).tail(1).fillna(0)


def _bar_fields(price_table, value_table):
    """The field map shared by the weekly and monthly bar tables."""
    return {
        "Open": (price_table, "開盤價"),
        "High": (price_table, "最高價"),
        "Low": (price_table, "最低價"),
        "Close": (price_table, "收盤價"),
        "成交額_百萬": (value_table, "成交金額(百萬)"),
        "市值_百萬": (value_table, "市值(百萬元)"),
        "adj_Open": (value_table, "開盤價"),
        "adj_High": (value_table, "最高價"),
        "adj_Low": (value_table, "最低價"),
        "adj_Close": (value_table, "收盤價"),
        "漲跌幅": (value_table, "漲幅(%)"),
    }


def _period_volume(table_attribute, freq):
    """Property of the period volume of the "成交量" column of the table the class names."""
    def getter(self):
        return _volume_per_period(self._get(getattr(self, table_attribute), VOLUME_COLUMN), freq)
    return property(getter)


# ---------------------------------------------------------------------------
# Price and margin tables.

class _日K(BaseFetcher):
    _DAILY_TABLE = "BU1-10001a"
    _ADJ_TABLE = "BU1-10021a"

    @property
    def 處置股(self):
        # Cast cell by cell: 0 and False read false, anything else (NaN included) true.
        return self._get(self._DAILY_TABLE, "處置股").astype(bool)

    _FIELDS = {
        "Open": (_DAILY_TABLE, "開盤價"),
        "High": (_DAILY_TABLE, "最高價"),
        "Low": (_DAILY_TABLE, "最低價"),
        "Close": (_DAILY_TABLE, "收盤價"),
        "Volume": (_DAILY_TABLE, "成交量"),
        "當沖量": (_DAILY_TABLE, "現股當沖量(千股)"),
        "成交額_百萬": (_ADJ_TABLE, "成交金額(百萬)"),
        "市值_百萬": (_ADJ_TABLE, "市值(百萬元)"),
        "adj_Open": (_ADJ_TABLE, "開盤價"),
        "adj_High": (_ADJ_TABLE, "最高價"),
        "adj_Low": (_ADJ_TABLE, "最低價"),
        "adj_Close": (_ADJ_TABLE, "收盤價"),
        "adj_Volume": (_ADJ_TABLE, "成交量"),
        "漲跌幅": (_ADJ_TABLE, "漲幅(%)"),
    }

    def __init__(self, url, server_site):
        super().__init__(url, server_site)


_install_fields(_日K)


class _周K(BaseFetcher):
    _PRICE_TABLE = "BU1-12181a"
    _VALUE_TABLE = "BU1-10023a"
    _FIELDS = _bar_fields(_PRICE_TABLE, _VALUE_TABLE)

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    Volume = _period_volume("_PRICE_TABLE", "W")
    adj_Volume = _period_volume("_VALUE_TABLE", "W")


_install_fields(_周K)


class _月K(BaseFetcher):
    _PRICE_TABLE = "BU1-12179a"
    _VALUE_TABLE = "BU1-10024a"
    _FIELDS = _bar_fields(_PRICE_TABLE, _VALUE_TABLE)

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    Volume = _period_volume("_PRICE_TABLE", "M")
    adj_Volume = _period_volume("_VALUE_TABLE", "M")


_install_fields(_月K)


class _融資券(BaseFetcher):
    _MAIN_TABLE = "BU1-10002a"
    _BUY_TABLE = "BU25-15030a"
    _COST_TABLE = "BU1-10001a"
    _RATIO_TABLE = "BU25-14671a"
    _FIELDS = {
        "融券買進_張": (_MAIN_TABLE, "融券買進(張)"),
        "融券買進_千": (_MAIN_TABLE, "融券買進(千元)"),
        "融券賣出_張": (_MAIN_TABLE, "融券賣出(張)"),
        "融券賣出_千": (_MAIN_TABLE, "融券賣出(千元)"),
        "融資買進_張": (_BUY_TABLE, "融資買進(張)"),
        "融資增減_張": (_MAIN_TABLE, "融資增減(張)"),
        "融資餘額_張": (_MAIN_TABLE, "融資餘額(張)"),
        "融資維持率": (_MAIN_TABLE, "融資維持率"),
        "融資限額": (_MAIN_TABLE, "融資限額"),
        "融資使用率": (_MAIN_TABLE, "融資使用率"),
        "融資餘額_千": (_MAIN_TABLE, "融資餘額(千元)"),
        "融資成本": (_COST_TABLE, "融資成本(推估)"),
        "融券增減_張": (_MAIN_TABLE, "融券增減(張)"),
        "融券餘額_張": (_MAIN_TABLE, "融券餘額(張)"),
        "融券維持率": (_MAIN_TABLE, "融券維持率"),
        "借券賣出_張": (_MAIN_TABLE, "借券賣出(張)"),
        "借券賣出餘額_張": (_MAIN_TABLE, "借券賣出餘額(張)"),
        "借券賣出餘額_千": (_MAIN_TABLE, "借券賣出餘額(千元)"),
        "借券賣還券_張": (_MAIN_TABLE, "借券賣還券(張)"),
        "借券餘額_張": (_MAIN_TABLE, "借券餘額(張)"),
        "資券互抵": (_MAIN_TABLE, "資券互抵"),
        "資券互抵_當沖比重": (_MAIN_TABLE, "當沖比重(資券互抵)"),
        "券資比": (_RATIO_TABLE, "券資比"),
    }

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 融券使用率(self):
        # Short balance as a percentage of the margin limit; a zero limit gives NaN, not infinity.
        balance = self.融券餘額_張 * 100
        return balance / self.融資限額.replace(0, np.nan)


# The explicit property keeps its place should the map ever carry the same key.
_install_fields(_融資券, skip=("融券使用率",))


# ---------------------------------------------------------------------------
# Dividend table. The server keeps each item once per quarter ("Q3_現金股利",
# year rows "2023-Y") and the annual figure under the four quarter names
# joined by commas, which is one column key.

def _quarter_rows(frame, quarter):
    """The frame with "-Y" in its row labels replaced by "-Q<quarter>"."""
    return frame.set_axis(frame.index.str.replace("-Y", "-Q" + str(quarter)), axis=0)


def _stock_union(frames):
    """The sorted union of the frames' column labels."""
    codes = set()
    for frame in frames:
        codes.update(frame.columns)
    return sorted(codes)


def _dividend_total(read_cash, read_stock):
    """Cash plus stock dividend, a missing one counted as 0; missing where both are missing."""
    total = read_cash().fillna(0) + read_stock().fillna(0)
    both_missing = read_cash().isna() & read_stock().isna()
    return total.mask(both_missing, np.nan)


_NOT_A_DATE = ("nan", "none", "nat", "")


def _clean_date_str(x):
    """A date cell as its "YYYYMMDD" text (the ".0" of a float cut off), or None."""
    if pd.isna(x):
        return None
    s = str(x)
    if s.strip().lower() in _NOT_A_DATE:
        return None
    return s.split(".", 1)[0]


def _column_to_dates(column):
    return pd.to_datetime(column, format="%Y%m%d", errors="coerce")


class _股利資訊(BaseFetcher):
    _TABLE = "BU1-10011a"

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 填權息天數(self):
        return self._get(self._TABLE, "Q1_填權息天數,Q2_填權息天數,Q3_填權息天數,Q4_填權息天數")

    @property
    def 填權息天數_季(self):
        return self._quarterly("填權息天數")

    @property
    def 現金股利(self):
        return self._get(self._TABLE, "Q1_現金股利,Q2_現金股利,Q3_現金股利,Q4_現金股利")

    @property
    def 現金股利_季(self):
        return self._quarterly("現金股利")

    @property
    def 股票股利(self):
        return self._get(self._TABLE, "Q1_股票股利,Q2_股票股利,Q3_股票股利,Q4_股票股利")

    @property
    def 股票股利_季(self):
        return self._quarterly("股票股利")

    @property
    def 股利合計(self):
        return _dividend_total(lambda: self.現金股利, lambda: self.股票股利)

    @property
    def 股利合計_季(self):
        return _dividend_total(lambda: self.現金股利_季, lambda: self.股票股利_季)

    @property
    def 年殖利率(self):
        return self._annual_yield()

    @property
    def 季殖利率(self):
        return self._quarterly_yield()

    @property
    def 除息參考價_季(self):
        return self._quarterly("除息參考價")

    @property
    def 除息日_季(self):
        texts = self._quarterly("除息日").map(_clean_date_str)
        return texts.apply(_column_to_dates)

    def _quarter_frames(self, col_base):
        return [self._get(self._TABLE, "Q" + str(n) + "_" + col_base) for n in (1, 2, 3, 4)]

    def _quarterly(self, col_base: str) -> pd.DataFrame:
        """The four quarter columns of `col_base` stacked into rows "2023-Q1" ... "2023-Q4"."""
        frames = self._quarter_frames(col_base)
        stacked = pd.concat([_quarter_rows(frame, n) for n, frame in enumerate(frames, 1)])
        return stacked.sort_index().rename_axis("Q")

    def _annual_yield(self) -> pd.DataFrame:
        """The four quarterly yields summed per year, on the first quarter's years; missing as 0."""
        frames = self._quarter_frames("殖利率")
        cols = _stock_union(frames)
        idx = frames[0].index
        return sum(frame.reindex(index=idx, columns=cols).fillna(0) for frame in frames)

    def _quarterly_yield(self) -> pd.DataFrame:
        """The four quarterly yields stacked into quarter rows, every stock on every row; missing as 0."""
        frames = self._quarter_frames("殖利率")
        cols = _stock_union(frames)
        stacked = [_quarter_rows(frame.reindex(columns=cols).fillna(0), n)
                   for n, frame in enumerate(frames, 1)]
        return pd.concat(stacked).sort_index()


# ---------------------------------------------------------------------------
# Revenue, institutional, chip concentration, daily valuation and shareholding
# tables: _月營收, _三大法人, _籌碼集中, _日指標, _大小股東持股.

def _sibling(fetcher, cls):
    """A fresh table object of `cls` that fetches with the URL and flag bound into `fetcher`'s `_get`."""
    keywords = fetcher._get.keywords
    return cls(keywords["url"], keywords["server_site"])


def _zero_as_missing(frame):
    return frame.replace(0, np.nan)


def _table_column(table_attribute, column):
    """Property of one column of the table the class names in `table_attribute`, read from the object."""
    def getter(self):
        return self._get(getattr(self, table_attribute), column)
    return property(getter)


# The record-flag table of monthly revenue: 1 a record high, -1 a record low.
_RECORD_TABLE = "BU1-12191a"
_RECORD_COLUMN = "單月合併營收創歷史新高"
_REVENUE_COLUMN = "單月合併營收(千)"
# Rows of a year before: the revenue table has one row per month, without gaps.
_MONTHS_A_YEAR = 12


def _record_flag(value):
    def getter(self):
        return self._get(_RECORD_TABLE, _RECORD_COLUMN) == value
    return property(getter)


class _月營收(BaseFetcher):
    _TABLE = "BU1-12182a"

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    金額_千 = _table_column("_TABLE", _REVENUE_COLUMN)
    MoM = _table_column("_TABLE", "單月合併營收月變動(%)")
    YoY = _table_column("_TABLE", "單月合併營收年成長(%)")

    @property
    def 累積金額_千(self):
        return _year_cumsum(self._get(self._TABLE, _REVENUE_COLUMN))

    @property
    def 累積YoY(self):
        # A zero base is left as it is: a positive sum over it reads infinity, 0 over 0 NaN.
        dfx = _year_cumsum(self._get(self._TABLE, _REVENUE_COLUMN))
        return (dfx / dfx.shift(_MONTHS_A_YEAR) - 1) * 100

    營收創歷史新高 = _record_flag(1)
    營收創歷史新低 = _record_flag(-1)


class _三大法人(BaseFetcher):
    _MAIN_TABLE = "BU1-10002a"
    _HOLD_TABLE = "BU25-15030a"
    _BANK_TABLE = "BU1-10019a"
    _FIELDS = {
        "外資買進張數": (_MAIN_TABLE, "外資買進張數"),
        "外資賣出張數": (_MAIN_TABLE, "外資賣出張數"),
        "外資買賣超張數": (_MAIN_TABLE, "外資買賣超(千股)"),
        "外資買進金額_千": (_MAIN_TABLE, "外資買進金額(千)"),
        "外資賣出金額_千": (_MAIN_TABLE, "外資賣出金額(千)"),
        "外資買賣超金額_千": (_MAIN_TABLE, "外資買賣超金額(千)"),
        "外資持股成本": (_MAIN_TABLE, "外資持股成本"),
        "投信買進張數": (_MAIN_TABLE, "投信買進張數"),
        "投信賣出張數": (_MAIN_TABLE, "投信賣出張數"),
        "投信買賣超張數": (_MAIN_TABLE, "投信買賣超(千股)"),
        "投信買進金額_千": (_MAIN_TABLE, "投信買進金額(千)"),
        "投信賣出金額_千": (_MAIN_TABLE, "投信賣出金額(千)"),
        "投信買賣超金額_千": (_MAIN_TABLE, "投信買賣超金額(千)"),
        "投信持股成本": (_MAIN_TABLE, "投信持股成本"),
        "自營買進張數": (_MAIN_TABLE, "自營商買進張數"),
        "自營賣出張數": (_MAIN_TABLE, "自營商賣出張數"),
        "自營買賣超張數": (_MAIN_TABLE, "自營買賣超(千股)"),
        "自營買進金額_千": (_MAIN_TABLE, "自營商買進金額(千)"),
        "自營賣出金額_千": (_MAIN_TABLE, "自營商賣出金額(千)"),
        "自營買賣超金額_千": (_MAIN_TABLE, "自營商買賣超金額(千)"),
        "自營持股成本": (_MAIN_TABLE, "自營持股成本"),
        "自營避險買賣超_張數": (_MAIN_TABLE, "自營避險買賣超(千股)"),
        "自營自行買賣超_張數": (_MAIN_TABLE, "自營自行買賣超(千股)"),
        "三大法人買賣超_張數": (_MAIN_TABLE, "三大法人買賣超合計(千股)"),
        "主力買賣超張數": (_MAIN_TABLE, "主力買賣超(千股)"),
        "主力成本_月均": (_MAIN_TABLE, "主力成本線(月均)"),
        "主力成本_季均": (_MAIN_TABLE, "主力成本線(季均)"),
        "持股張數_董監": (_HOLD_TABLE, "董監持股張數"),
        "持股張數_外資": (_HOLD_TABLE, "外資持股張數"),
        "持股張數_投信": (_HOLD_TABLE, "投信持股張數"),
        "持股張數_自營": (_HOLD_TABLE, "自營商持股張數"),
        "發行總張數": (_HOLD_TABLE, "發行總張數"),
        "八大行庫_買賣超張數": (_BANK_TABLE, "今日買賣超張數"),
        "八大行庫_近一年買賣超占比": (_BANK_TABLE, "近一年買賣超占比"),
        "八大行庫_近一年買賣超張數": (_BANK_TABLE, "近一年買賣超張數"),
    }

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 三大法人買賣超金額_千(self):
        dealers = self.自營買賣超金額_千.fillna(0)
        trusts = self.投信買賣超金額_千.fillna(0)
        foreign = self.外資買賣超金額_千.fillna(0)
        return dealers + trusts + foreign

    @property
    def 三大法人持股成本(self):
        # Each investor's cost weighted by its own holdings; a missing cost or holding counts as 0,
        # so a missing cost pulls the average down, and no holdings at all (0 / 0) reads NaN.
        c1 = self.自營持股成本.fillna(0)
        c2 = self.外資持股成本.fillna(0)
        c3 = self.投信持股成本.fillna(0)
        a = self.持股張數_自營.fillna(0)
        b = self.持股張數_外資.fillna(0)
        c = self.持股張數_投信.fillna(0)
        total = a + b + c
        return (c1 * a + c2 * b + c3 * c) / total


_install_fields(_三大法人)

_CHIP_DAYS = (1, 2, 3, 4, 5, 10, 20, 60, 100, 120, 180, 240)


def _chip_map():
    """Concentration, firm-count difference, their sum, then main-force net buying; the 1-day
    difference and net buying have column texts of their own."""
    days = [str(n) for n in _CHIP_DAYS]
    chip = {"籌碼集中度_" + n + "日": n + "日籌碼集中度%" for n in days}
    chip.update({"家數差_" + n + "日": "家數差" if n == "1" else n + "日家數差" for n in days})
    chip["家數和"] = "家數和"
    chip.update({"主力買賣超張數_" + n + "日": "主力買賣超(張數)" if n == "1" else n + "日籌碼集中(張數)"
                 for n in days})
    return chip


class _籌碼集中(BaseFetcher):
    """
    籌碼集中度與家數差指標，屬性通過 COLUMN_MAP 動態映射至同一 TABLE。
    """
    _TABLE = "BU1-12189a"
    _COLUMN_MAP = _chip_map()

    def __init__(self, url, server_site):
        super().__init__(url, server_site)


_install_columns(_籌碼集中, _class_table("_籌碼集中"))


class _日指標(BaseFetcher):
    _TABLE = "BU1-10017a"
    _CAP_TABLE = "BU1-10001a"

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    市值 = _table_column("_TABLE", "市值(個股/大盤/ETF)")
    淨利 = _table_column("_TABLE", "淨利(個股/大盤/ETF)")
    淨值 = _table_column("_TABLE", "淨值(個股/大盤/ETF)")

    @property
    def 本益比(self):
        return self.市值 / _zero_as_missing(self.淨利)

    @property
    def 股價淨值比(self):
        return self.市值 / _zero_as_missing(self.淨值)

    股本_百萬 = _table_column("_CAP_TABLE", "股本(百萬)")

    @property
    def peg(self):
        # The quarterly growth meets the daily ratio through the extended frame's alignment:
        # each quarter lands on its publication trading date and is carried forward.
        pe = self.本益比
        growth = _sibling(self, _財務指標).營業利益成長率
        return pe / (_zero_as_missing(growth) / 100)


# Holding brackets (attribute stem, column text): the texts keep the service's blanks.
_HOLDING_BRACKETS = (
    ("張數小於1", "1 張以下"),
    ("張數1到5", "1 -5  張"),
    ("張數5到10", "5 -10 張"),
    ("張數10到15", "10-15 張"),
    ("張數15到20", "15-20 張"),
    ("張數20到30", "20-30 張"),
    ("張數30到40", "30-40 張"),
    ("張數40到50", "40-50 張"),
    ("張數50到100", "50-100 張"),
    ("張數100到200", "100-200 張"),
    ("張數200到400", "200-400 張"),
    ("張數400到600", "400-600 張"),
    ("張數600到800", "600-800 張"),
    ("張數800到1000", "800-1000張"),
    ("張數1000張以上", "1000張以上  "),
)
_HOLDING_ITEMS = (("_人數", "(人數)"), ("_張", "(千股)"), ("_比例", "(比率)"))


def _holding_map():
    holding = {stem + suffix: bracket + unit
               for stem, bracket in _HOLDING_BRACKETS for suffix, unit in _HOLDING_ITEMS}
    holding["集保總人數"] = "集保總人數"
    holding["集保總張數"] = "集保總張數(千股)"
    return holding


class _大小股東持股(BaseFetcher):
    """
    大小股東持股資料，屬性透過 COLUMN_MAP 對應至 TABLE。
    """
    _TABLE = "BU1-10013a"
    _COLUMN_MAP = _holding_map()

    def __init__(self, url, server_site):
        super().__init__(url, server_site)


_install_columns(_大小股東持股, _class_table("_大小股東持股"))


# ---------------------------------------------------------------------------
# Financial statements: _資產負債表_千, _損益表_千, _現金流表_千.

def _difference(left, right):
    """Property of field `left` minus field `right`; a missing operand gives a missing result."""
    def getter(self):
        return getattr(self, left) - getattr(self, right)
    return property(getter)


def _sum(left, right):
    """Property of field `left` plus field `right`; a missing operand gives a missing result."""
    def getter(self):
        return getattr(self, left) + getattr(self, right)
    return property(getter)


class _資產負債表_千(BaseFetcher):
    """
    資產負債表(千元)，單欄位抓取 + 計算欄位。
    """
    _TABLE = "BU25-15026a"
    _COLUMN_MAP = {
        "資產": "資產(千)",
        "資產_流動": "流動資產(千)",
        "現金": "現金及約當現金(千)",
        "庫存": "存貨(千)",
        "固定資產": "不動產、廠房及設備(千)",
        "使用權資產": "使用權資產",
        "資產_無形": "無形資產合計",
        "遞延資產合計": "遞延所得稅資產",
        "負債總額": "負債(千)",
        "負債_流動": "流動負債(千)",
        "負債_非流動": "非流動負債(千)",
        "合約負債": "合約負債(千)",
        "股東權益_總額": "股東權益(千)",
        "股東權益_母公司": "母公司股東權益(千)",
        "金融資產_流動": "公平價值衡量列入損益之金融資產–流動,公平價值衡量列入其他綜合損益之金融資產–流動,"
                    "避險之衍生性金融資產–流動,以攤銷後成本衡量之金融資產–流動,其他金融資產-流動",
        "金融資產_非流動": "透過其他綜合損益按公允價值衡量之金融資產–非流動(千),按攤銷後成本衡量之金融資產–非流動(千),"
                     "採用權益法之投資(千),其他金融資產-非流動",
        "總應收帳款": "應收帳款淨額(千)",
        "總應付帳款": "應付帳款,其他應付款合計:含應付薪資及獎金、應付員工酬勞及董事酬勞、應付工程款及設備款、應付現金股利",
        "所得稅負債": "本期應付所得稅負債,遞延所得稅負債",
        "股本": "普通股股本(千)",
    }

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    資產_非流動 = _difference("資產", "資產_流動")
    資產_有形 = _difference("資產", "資產_無形")


_install_columns(_資產負債表_千, _class_table("_資產負債表_千"))


class _損益表_千(BaseFetcher):
    _TABLE = "BU25-15026a"
    _COLUMN_MAP = {
        "營業收入": "營業收入(千)",
        "營業成本": "營業成本",
        "營業毛利": "營業毛利(千)",
        "研究發展費用": "研究發展費用",
        "營業淨利": "營業淨利(千)",
        "財務成本": "財務成本",
        "稅前純益": "稅前純益(千)",
        "稅前息前淨利": "EBIT(稅前息前淨利)",
        "稅後純益": "稅後純益(千)",
        "歸屬母公司淨利": "控制稅後淨利(千)",
        "eps": "公告EPS(元)",
        "本益比": "本益比",
        "銷管費用": "推銷費用,管理費用",
        "折舊費用": "折舊費用",
        "推銷費用": "推銷費用",
        "攤銷費用": "攤銷費用",
        "管理費用": "管理費用",
        "損益表_稅前息前折舊前淨利": "損益表-稅前息前折舊前淨利",
        "損益表_稅前息前淨利": "損益表-稅前息前淨利",
        "採用權益法認列之關聯企業及合資損益之份額": "採用權益法認列之關聯企業及合資損益之份額",
        "外幣兌換利益": "外幣兌換利益",
        "外幣兌換損失": "外幣兌換損失",
        "業外_外幣兌換淨利益_損失": "業外-外幣兌換淨利益(損失)",
        "預期信用減損_損失_利益_營業費用": "預期信用減損（損失）利益－營業費用",
    }

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    營業費用 = _difference("營業毛利", "營業淨利")
    營業外收入及支出 = _difference("稅前純益", "營業淨利")
    所得稅費用 = _difference("稅前純益", "稅後純益")
    # Depreciation only: amortisation is not added here.
    稅前息前折舊前淨利 = _sum("折舊費用", "稅前息前淨利")


_install_columns(_損益表_千, _instance_table("_TABLE"))


class _現金流表_千(BaseFetcher):
    _TABLE = "BU25-15026a"
    _COLUMN_MAP = {
        "營運現金流": "營業活動現金流量(千)",
        "投資現金流": "投資活動現金流量(千)",
        "籌資現金流": "籌資活動現金流量(千)",
        "資本支出": "資本支出",
        "匯率變動對現金之影響": "匯率變動對現金及約當現金之影響",
        "折舊及攤提費用": "折舊費用,攤銷費用",
        "償還公司債_CFF": "償還公司債-CFF",
        "償還長期借款_CFF": "償還長期借款-CFF",
        "出售投資_CFI": "出售投資 - CFI",
        "利息收現_CFO": "利息收現-CFO",
        "支付利息_CFF": "支付利息-CFF",
        "支付利息_CFO": "支付利息-CFO",
        "支付股利_CFO": "支付股利-CFO",
        "收到利息_CFI": "收到利息-CFI",
        "收到股利_CFI": "收到股利-CFI",
        "新增投資_CFI": "新增投資－CFI",
        "投資性不動產出售_購買_CFI": "投資性不動產出售（購買）－CFI",
        "發行公司債_CFF": "發行公司債-CFF",
        "舉借長期借款_CFF": "舉借長期借款-CFF",
        "處分不動產廠房設備_含預付_CFI": "處分不動產廠房設備（含預付）－CFI",
        "購置不動產廠房設備_含預付_CFI": "購置不動產廠房設備(含預付)-CFI",
        "退還_支付_所得稅_CFO": "退還（支付）所得稅－CFO",
        "無形資產_增加_減少_CFI": "無形資產（增加）減少－CFI",
        "淨現金流_千": "淨現金流(千)",
        "自由現金流量_D": "自由現金流量(D)",
        "買_賣按攤銷後成本衡量之金融資產_CFI": "（買）賣按攤銷後成本衡量之金融資產－CFI",
        "買_賣透過其他綜合損益按公允價值衡量之金融資產_CFI": "（買）賣透過其他綜合損益按公允價值衡量之金融資產－CFI",
        "買_賣透過損益按公允價值衡量之金融資產_CFI": "（買）賣透過損益按公允價值衡量之金融資產－CFI",
    }

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    # Capital expenditure is served with its sign (an outflow is negative), so it is added.
    自由現金流 = _sum("營運現金流", "資本支出")


_install_columns(_現金流表_千, _instance_table("_TABLE"))


# ---------------------------------------------------------------------------
# Ratio, beta and market tables: _財務指標, _CAPM, _大盤.

_SALES_COLUMN = "營業收入(千)"
_SHARE_CAPITAL_COLUMN = "普通股股本(千)"
_PERCENT = 100
# Amounts in thousands over share capital in thousands, per share of par value 10.
_PER_SHARE = 10
# Row lags of the quarterly statement table: one quarter, and the same quarter a year before.
_QUARTER_LAG = 1
_YEAR_LAG = 4


def _change_against(frame, lag):
    """Change against the row `lag` rows above, in percent of that base's absolute value.

    Lags count rows, not quarters. A zero base gives NaN rather than infinity, and
    the sign of the result is the sign of the change, also over a negative base.
    """
    base = frame.shift(lag)
    return (frame - base) / _zero_as_missing(base).abs() * _PERCENT


def _column_ratio(numerator, denominator, factor):
    """Property of column `numerator` over column `denominator` of `_TABLE`, times `factor`.

    No zero guard: a zero denominator gives an infinity, 0 over 0 NaN.
    """
    def getter(self):
        return self._get(self._TABLE, numerator) / self._get(self._TABLE, denominator) * factor
    return property(getter)


def _annual_growth(column):
    def getter(self):
        return self._pct_change_annually(column)
    return property(getter)


class _財務指標(BaseFetcher):
    _TABLE = "BU25-15026a"
    _COLUMN_MAP = {
        "ROA_稅後資產報酬率": "稅後資產報酬率(%)",
        "ROE_稅後權益報酬率": "稅後權益報酬率(%)",
        "營業毛利率": "毛利率(%)",
        "營業利益率": "營業利益率(%)",
        "稅前淨利率": "稅前純益率(%)",
        "稅後淨利率": "稅後純益率(%)",
        "每股淨值": "每股淨值(元)",
        "存貨週轉率_次": "存貨週轉率單季(次)",
        "流動比率": "流動比率(%)",
        "速動比率": "速動比率(%)",
        "負債比率": "負債比率(%)",
        "存貨週轉率累季_次": "存貨週轉率累季(次)",
        "公告累計EPS_元": "公告累計EPS(元)",
    }

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    @property
    def 營收季變動率(self):
        return _change_against(self._get(self._TABLE, _SALES_COLUMN), _QUARTER_LAG)

    @property
    def EBITDA利潤率(self):
        depreciation = self._get(self._TABLE, "折舊費用,攤銷費用")
        ebit = self._get(self._TABLE, "EBIT(稅前息前淨利)")
        return (depreciation + ebit) / self._get(self._TABLE, _SALES_COLUMN) * _PERCENT

    每股營業額 = _column_ratio(_SALES_COLUMN, _SHARE_CAPITAL_COLUMN, _PER_SHARE)
    每股稅前淨利 = _column_ratio("稅前純益(千)", _SHARE_CAPITAL_COLUMN, _PER_SHARE)
    每股稅後淨利 = _column_ratio("稅後純益(千)", _SHARE_CAPITAL_COLUMN, _PER_SHARE)
    負債淨值比率 = _column_ratio("負債(千)", "股東權益(千)", _PERCENT)
    淨值資產比率 = _column_ratio("股東權益(千)", "資產(千)", _PERCENT)

    @property
    def 營業費用率(self):
        gross = self._get(self._TABLE, "營業毛利(千)")
        operating = self._get(self._TABLE, "營業淨利(千)")
        return (gross - operating) / self._get(self._TABLE, _SALES_COLUMN) * _PERCENT

    研究發展費率 = _column_ratio("研究發展費用", _SALES_COLUMN, _PERCENT)

    @property
    def 業外收支營收率(self):
        non_operating = _sibling(self, _損益表_千).營業外收入及支出
        return non_operating / self._get(self._TABLE, _SALES_COLUMN) * _PERCENT

    def _pct_change_annually(self, col_name):
        return _change_against(self._get(self._TABLE, col_name), _YEAR_LAG)

    營收成長率 = _annual_growth(_SALES_COLUMN)
    營業毛利成長率 = _annual_growth("營業毛利(千)")
    營業利益成長率 = _annual_growth("營業淨利(千)")
    稅前淨利成長率 = _annual_growth("稅前純益(千)")
    稅後淨利成長率 = _annual_growth("稅後純益(千)")
    總資產成長率 = _annual_growth("資產(千)")
    淨值成長率 = _annual_growth("股東權益(千)")
    eps成長率 = _annual_growth("公告EPS(元)")


_install_columns(_財務指標, _instance_table("_TABLE"))

_BETA_PERIODS = ("一月", "二月", "三月", "六月", "九月", "一年", "二年", "三年", "五年")


class _CAPM(BaseFetcher):
    _DAILY_TABLE = "BU1-10007a"
    _COLUMN_MAP = {"Beta" + period: "CAPM_Beta " + period for period in _BETA_PERIODS}

    def __init__(self, url, server_site):
        super().__init__(url, server_site)


_install_columns(_CAPM, _instance_table("_DAILY_TABLE"))


class _大盤(BaseFetcher):
    _TABLE = "BU1-10003a"
    _COLUMN_MAP = {
        "買入金額_百萬": "買入金額(百萬元)",
        "賣出金額_百萬": "賣出金額(百萬元)",
        "買賣超金額_百萬": "買賣超金額(百萬元)",
        "成交金額_百萬": "成交金額(百萬元)",
        "近一週買入金額_百萬": "近一週買入金額(百萬元)",
        "近一週賣出金額_百萬": "近一週賣出金額(百萬元)",
        "近一週買賣超金額_百萬": "近一週買賣超(百萬元)",
        "近一週成交金額_百萬": "近一週成交金額(百萬元)",
        "近一月買入金額_百萬": "近一個月買入金額(百萬元)",
        "近一月賣出金額_百萬": "近一個月賣出金額(百萬元)",
        "近一月買賣超金額_百萬": "近一個月買賣超(百萬元)",
        "近一月成交金額_百萬": "近一個月成交金額(百萬元)",
    }
    # Investor-group codes of the server table -> the column labels the fields show.
    _DATA_DICT = {
        "AX999": "全體投信",
        "AY999": "全體外資",
        "AZ999": "全體自營",
        "GB999": "八大行庫",
        "OX888": "OTC 投信(股票)",
        "OX999": "OTC 投信",
        "OY888": "OTC 外資(股票)",
        "OY88F": "OTC 外資非自營(股票)",
        "OY88T": "OTC 外資自營(股票)",
        "OY999": "OTC 外資",
        "OY99F": "OTC 外資非自營",
        "OY99T": "OTC 外資自營",
        "OZ888": "OTC 自營(股票)",
        "OZ88H": "OTC 自營避險(股票)",
        "OZ88P": "OTC 自營自行(股票)",
        "OZ999": "OTC 自營",
        "OZ99H": "OTC 自營避險",
        "OZ99P": "OTC 自營自行",
        "X9999": "TSE 投信",
        "Y9994": "境內機構",
        "Y9995": "境外機構",
        "Y9996": "境內華僑",
        "Y9997": "境外華僑",
        "Y9999": "TSE 外資",
        "Y999F": "TSE 外資非自",
        "Y999T": "TSE 外資自營",
        "Z9999": "TSE 自營",
        "Z999H": "TSE 自營避險",
        "Z999P": "TSE 自營自行",
    }


_install_columns(_大盤, _instance_table("_TABLE"), make_getter=_relabelling_getter)


# ---------------------------------------------------------------------------
# Market-index series and the stocks' technical indicators.

def _band_middle(self):
    return (self.bulin_upper + self.bulin_lower) / 2


def _band_half_width(self):
    return (self.bulin_upper - self.bulin_lower) / 2


class _dapan_ohlc:
    _COLUMNS = {
        "Close": "收盤價",
        "Open": "開盤價",
        "High": "最高價",
        "Low": "最低價",
        "Volume": "成交量",
        "adj_Close": "adj收盤價",
        "adj_Open": "adj開盤價",
        "adj_High": "adj最高價",
        "adj_Low": "adj最低價",
        "macd_dif": "DIF",
        "macd_dea": "MACD",
        "macd_hist": "DIF-MACD",
        "rsi_5": "RSI(5)",
        "rsi_6": "RSI(6)",
        "rsi_10": "RSI(10)",
        "K": "K(9)",
        "D": "D(9)",
        "bulin_upper": "保力加通道–頂部(20)",
        "bulin_lower": "保力加通道–底部(20)",
        "plus_di": "+DI(14)",
        "minus_di": "-DI(14)",
        "ADX": "ADX(14)",
    }

    def __init__(self, symbol="Y9999", freq="D", url="", server_site=False):
        self._symbol = symbol
        self._freq = freq
        self._url = url
        self._server_site = server_site
        self.__df = None
        self.__doc__ = _series_help(symbol, freq)

    @property
    def _df(self):
        # Loaded once; a load that raises leaves the object unloaded, so the next read tries again.
        if self.__df is None:
            self.__df = getdapan(self._symbol, self._freq, self._url, self._server_site)
        return self.__df

    bulin_sma = property(_band_middle)
    bulin_std = property(_band_half_width)

    def __getattr__(self, name):
        return missing_field(self, name)


_INDEX_LABELS = {"Y9999": "TSE", "OTC99": "OTC"}
_INDEX_NAMES = {"Y9999": "the listed market's index", "OTC99": "the OTC market's index"}
_BARS = {"D": "daily bars", "W": "weekly bars (a row per week, dated by its last trading day)",
         "M": "monthly bars (a row per month, dated by its last trading day)"}


def _series_help(symbol, freq):
    """What `help()` shows of a market-index series (the class carries no docstring)."""
    label = _INDEX_LABELS.get(symbol, symbol)
    return ("The " + _BARS.get(freq, "bars of frequency " + repr(freq)) + "\nof " + _INDEX_NAMES.get(symbol, "the index")
            + " " + repr(symbol) + " with its technical indicators (the file " + str(symbol) + "_" + str(freq)
            + ".json.gz\nof the download service).\n\n"
            "Each field is a read-only attribute whose value is a one-column KestoDataFrame: the\n"
            "column is named " + repr(label) + ", the index (\"date\") holds the trading dates. bulin_sma and\n"
            "bulin_std are the middle and the half width of the Bollinger band (20).\n\n"
            "The first read fetches the series (Haskin.getdapan: the download service is asked for a\n"
            "newer copy, as for a table's field); the object then keeps it, so later reads of any of\n"
            "its fields in this process ask no service and do not see a copy published meanwhile.\n\n"
            "Fields:\n" + listed(["bulin_sma", "bulin_std"] + list(_dapan_ohlc._COLUMNS)) + "\n")


def make_prop(c):
    """Getter of one series column: a one-column copy labelled with the market's name."""
    def getter(self):
        # getdapan shares the loaded frame process-wide, so only a copy is relabelled.
        column = self._df[[c]].copy()
        label = _INDEX_LABELS.get(self._symbol, self._symbol)
        return KestoDataFrame(column.set_axis([label], axis=1).rename_axis("date"))
    return getter


def _install_series_columns(cls):
    """One read-only property per `_COLUMNS` entry, in map order."""
    for name, column in cls._COLUMNS.items():
        setattr(cls, name, property(make_prop(column)))


_install_series_columns(_dapan_ohlc)


class _ind_d(BaseFetcher):
    _TABLE = "BU1-10001a"
    _COLUMN_MAP = {
        "macd_dif": "DIF",
        "macd_dea": "MACD",
        "macd_hist": "DIF-MACD",
        "rsi_5": "RSI(5)",
        "rsi_6": "RSI(6)",
        "rsi_10": "RSI(10)",
        "K": "K(9)",
        "D": "D(9)",
        "bulin_upper": "保力加通道–頂部(20)",
        "bulin_lower": "保力加通道–底部(20)",
        "plus_di": "+DI(14)",
        "minus_di": "-DI(14)",
        "ADX": "ADX(14)",
    }

    bulin_sma = property(_band_middle)
    bulin_std = property(_band_half_width)

    def __getattr__(self, name):
        return missing_field(self, name)


_install_columns(_ind_d, _instance_table("_TABLE"))


def _indicator_fields(table, prefix):
    """The weekly ("週") and monthly ("月") indicator map; the band columns carry no prefix."""
    return {
        "macd_dif": (table, prefix + "DIF"),
        "macd_dea": (table, prefix + "MACD"),
        "macd_hist": (table, prefix + "DIF-" + prefix + "MACD"),
        "K": (table, prefix + "K(9)"),
        "D": (table, prefix + "D(9)"),
        "rsi_5": (table, prefix + "RSI(5)"),
        "rsi_6": (table, prefix + "RSI(6)"),
        "rsi_10": (table, prefix + "RSI(10)"),
        "rsi_12": (table, prefix + "RSI(12)"),
        "bulin_upper": (table, "保力加通道–頂部(20)"),
        "bulin_lower": (table, "保力加通道–底部(20)"),
        "plus_di": (table, prefix + "+DI(14)"),
        "minus_di": (table, prefix + "-DI(14)"),
        "ADX": (table, prefix + "ADX(14)"),
    }


class _ind_w(BaseFetcher):
    _PRICE_TABLE = "BU1-12181a"
    _FIELDS = _indicator_fields(_PRICE_TABLE, "週")

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    bulin_sma = property(_band_middle)
    bulin_std = property(_band_half_width)

    def __getattr__(self, name):
        return missing_field(self, name)


_install_fields(_ind_w)


class _ind_m(BaseFetcher):
    _PRICE_TABLE = "BU1-12179a"
    _FIELDS = _indicator_fields(_PRICE_TABLE, "月")

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    bulin_sma = property(_band_middle)
    bulin_std = property(_band_half_width)

    def __getattr__(self, name):
        return missing_field(self, name)


_install_fields(_ind_m)

# ---------------------------------------------------------------------------
# The store: _Singleton, EmptyResult, _KVTB, _client and get_kvtb_client.

class _Singleton(type):
    _instances = {}

    def __call__(cls, *args, **kwargs):
        # The instance is stored only once its construction has succeeded, so a failed first
        # construction is tried again by the next call.
        if cls not in _Singleton._instances:
            _Singleton._instances[cls] = super().__call__(*args, **kwargs)
        return _Singleton._instances[cls]


class EmptyResult(Exception):
    """No valid result produced by kvtb_to_dic."""


NO_TABLE = "找不到名為 '{}' 的表格。"
NO_FIELD = "在 '{}' 中找不到名為 '{}' 的欄位。"
NO_COMMON_CODE = "查無符合條件之股票（無共同股票代號）"
LIST_TABLE = "list"
# How scripts reach the store, in the messages that name its tables and fields.
STORE_TITLE = "api.KVTB"
SUSPEND = "suspend"
ADJ_CLOSE = "adjclose"
BUILTIN_NAMES = ["adjclose", "adjopen", "adjhigh", "adjlow", "suspend"]
MONTH_FORMAT = "%Y-M%m"


def _trading_dates_of(labels):
    """Period labels ('2023-M01', '2023-Q1') as the trading dates the extended frame gives them."""
    return KestoDataFrame(index=labels).index_str_to_date().index


class _KVTB(metaclass=_Singleton):
    def __init__(self, kvtb_url='', server_site=False):
        self.日_K = _日K(kvtb_url, server_site)
        self.日_指標 = _日指標(kvtb_url, server_site)
        self.日_融資券 = _融資券(kvtb_url, server_site)
        self.日_三大法人 = _三大法人(kvtb_url, server_site)
        self.日_CAPM = _CAPM(kvtb_url, server_site)
        self.日_技術指標 = _ind_d(kvtb_url, server_site)
        self.週_K = _周K(kvtb_url, server_site)
        self.週_大小股東持股 = _大小股東持股(kvtb_url, server_site)
        self.週_技術指標 = _ind_w(kvtb_url, server_site)
        self.月_K = _月K(kvtb_url, server_site)
        self.月_營收 = _月營收(kvtb_url, server_site)
        self.月_技術指標 = _ind_m(kvtb_url, server_site)
        self.季股利資訊 = _股利資訊(kvtb_url, server_site)
        self.季財報_資產負債表_千 = _資產負債表_千(kvtb_url, server_site)
        self.季財報_損益表_千 = _損益表_千(kvtb_url, server_site)
        self.季財報_現金流表_千 = _現金流表_千(kvtb_url, server_site)
        self.季財報_財務指標 = _財務指標(kvtb_url, server_site)
        self.其他_籌碼集中 = _籌碼集中(kvtb_url, server_site)
        self.其他_大盤 = _大盤(kvtb_url, server_site)
        self.TSE = _dapan_ohlc("Y9999", url=kvtb_url, server_site=server_site)
        self.OTC = _dapan_ohlc("OTC99", url=kvtb_url, server_site=server_site)
        self.TSE_週 = _dapan_ohlc("Y9999", "W", kvtb_url, server_site=server_site)
        self.OTC_週 = _dapan_ohlc("OTC99", "W", kvtb_url, server_site=server_site)
        self.TSE_月 = _dapan_ohlc("Y9999", "M", kvtb_url, server_site=server_site)
        self.OTC_月 = _dapan_ohlc("OTC99", "M", kvtb_url, server_site=server_site)
        self.__kvtb_url = kvtb_url
        self.__server_site = server_site
        self._data_map = {}
        exclude_attrs = {"__class__", "__dict__", "__doc__", "__module__", "__weakref__",
                         "get", "get_table", "kvtb_to_dic", "DataFrame", "list", "INFO", "INDEX"}
        self._data_map.update(catalogue(self, exclude_attrs))
        name_tables(self, STORE_TITLE)

    def __getattr__(self, name):
        # Only for names the store lacks: a misspelt table is answered with the nearest tables.
        raise missing_table(self, name, STORE_TITLE)

    @property
    def list(self):
        """The symbol lists of the store: a dict of list name to stock codes: "tse" (listed), "otc"
        (OTC), "etf", "all", "0050" (that ETF's basket), "KY", "DR", ...; `get("list", name)`
        gives one of them.

        Example::

            etfs = api.KVTB.list["etf"]          # the same as api.KVTB.get("list", "etf")
        """
        return _list

    @property
    def INFO(self):
        """The stock information: a DataFrame with one row per stock code and one column per
        field of the information file (the stock's name, market, industry, ...).

        Example::

            print(api.KVTB.INFO.loc["2330"])
        """
        return _info

    @property
    def INDEX(self):
        """The trading calendar: a dict of "D" (every trading day), "M" and "Q" (the trading days
        monthly and quarterly figures land on), each a pandas DatetimeIndex. A position table
        built on "D" has a row for every day the backtest can trade.

        Example::

            days = api.KVTB.INDEX["D"]
            print(days[0].date(), "to", days[-1].date(), len(days), "trading days")
        """
        days = INDEX
        months = pd.Index(days.strftime(MONTH_FORMAT)).drop_duplicates()
        quarters = sorted({"%d-Q%d" % (year, quarter)
                           for year, quarter in zip(days.year, days.quarter)})
        return {"D": days, "M": _trading_dates_of(months),
                "Q": _trading_dates_of(pd.Index(quarters, dtype=object))}

    @property
    def _fut_TXF(self):
        # The download service's own futures folder is asked where the store's address has no copy.
        return store_fut(self.__kvtb_url, server_site=self.__server_site)

    def get_table(self):
        """
        列出 KVTB 內部所有可用的資料表與欄位。

        功能
        ----
        依序列印 _data_map 中每一個資料表（日、週、月、季與其他資料表，以及大盤指數序列）
        與其可用的欄位名稱，最後列印特殊表格名稱 'list' 底下的股票清單代號。

        輸出範例
        --------
        '日_K': ['處置股', 'Open', 'High', 'Low', 'Close', 'Volume', '當沖量', ...]

        '月_營收': [...]

        'list': ['KY', 'DR', '0050', 'tse', 'esm', 'etf', 'otc', 'all']

        注意事項
        --------
        表格名稱與欄位名稱可直接用於 get(table, name)，或以屬性方式讀取。
        方法僅列印結果，不回傳任何值。

        使用範例
        --------
        api.KVTB.get_table()
        """
        for key, names in self._data_map.items():
            print("'" + key + "':", names, "\n")
        print("'" + LIST_TABLE + "':", list(_list.keys()), "\n")

    def get(self, table, name):
        """
        從 KVTB 中取得指定表格(table)與欄位(name)的資料。

        功能
        ----
        以表格名稱與欄位名稱讀取資料，與直接讀取屬性相同；表格名稱為 'list' 時，
        回傳該名稱的股票清單（代號的 list）。

        參數
        ----
        table : str
            表格名稱，例如 '日_K'、'月_營收'、'TSE' 或 'list'。
        name : str
            欄位名稱，例如 'adj_Close'、'YoY'；表格為 'list' 時為清單名稱，例如 'etf'。

        回傳值
        ------
        KestoDataFrame：該欄位的資料（日期或期間 × 股票代號）；表格為 'list' 時為股票代號清單。

        例外
        ----
        ValueError
            找不到名為 '{table}' 的表格。
        ValueError
            在 '{table}' 中找不到名為 '{name}' 的欄位。

        使用範例
        --------
        close = api.KVTB.get('日_K', 'adj_Close')
        close = api.KVTB.日_K.adj_Close    # 相同結果
        """
        if table == LIST_TABLE:
            try:
                return self.list[name]
            except KeyError:
                raise ValueError(NO_FIELD.format(table, name) + hint(name, self.list, STORE_TITLE)) from None
        tb = getattr(self, table, None)
        if tb is None:
            raise ValueError(NO_TABLE.format(table) + hint(table, list(self._data_map) + [LIST_TABLE], STORE_TITLE))
        # A field whose fetch raises AttributeError reads as missing, as an unknown name does.
        value = getattr(tb, name, None)
        if value is None:
            raise ValueError(NO_FIELD.format(table, name) + hint(name, self._data_map.get(table, []), STORE_TITLE))
        return value

    def _loading(self):
        for table, names in self._data_map.items():
            for name in names:
                try:
                    self.get(table, name)
                except Exception as error:
                    print("Error processing " + table + " " + name + ": " + str(error))

    def kvtb_to_dic(self, names, *dataframes, startday='20100101'):
        """
        將多個股票 DataFrame 整合為以股票代碼為 key 的 dict（長表格式）。

        處理流程：
            1. 索引標準化：支援 index_str_to_date 的表格（KestoDataFrame）先將期間標籤轉為交易日。
            2. 取所有表格與日 K 共同的股票代碼（columns 交集）。
            3. 加入日 K 欄位 adjclose / adjopen / adjhigh / adjlow（還原價）與停牌旗標 suspend。
            4. 寬表轉長表（日期 × 股票代碼 → 每列一個日期與一個股票代碼）。
            5. 過濾停牌、缺少還原收盤價與不晚於 startday 的資料列，並依股票代碼分組。

        Parameters
        ----------
        names : list[str]
            每個表格在結果中的欄位名稱，依序與 dataframes 一一對應。
        *dataframes : KestoDataFrame or pandas.DataFrame
            寬表（日期 × 股票代碼）。
        startday : str, datetime.date, numpy.datetime64 or pandas.Timestamp, default '20100101'
            起始日，只保留晚於此日的資料。接受 pandas 讀得成日期的文字（'20240101'、
            '2024-01-01'、'2024/01/01'）、datetime.date 與 datetime.datetime、numpy.datetime64、
            pandas.Timestamp（帶時區者去掉時區）；數字（20240101）或讀不成日期的文字
            （'2024-13-01'）引發 ValueError。

        Raises
        ------
        EmptyResult
            表格之間或與日 K 之間沒有共同的股票代碼，或未傳入任何表格。
        ValueError
            names 比表格多，或 startday 不是日期。

        Returns
        -------
        dict[str, pandas.DataFrame]
            股票代碼 → 長表，欄位為 date、id（category）、各 names 與 adjclose、adjopen、
            adjhigh、adjlow，索引從 0 開始。

        Notes
        -----
        - columns 取交集，index 取聯集。
        - suspend 定義為：成交量為 0 且最高價等於最低價。
        - names 與 adjclose 等內建名稱相同時，以呼叫者的表格取代內建欄位。
        - 此方法為交易訊號與回測系統的核心資料準備步驟。
        """
        startday = export_request(names, dataframes, startday)
        frames = tuple(df.index_str_to_date() if hasattr(df, "index_str_to_date") else df
                       for df in dataframes)
        daily = self.日_K
        adj_close = daily.adj_Close
        adj_open = daily.adj_Open
        adj_high = daily.adj_High
        adj_low = daily.adj_Low
        volume = daily.Volume
        暫停交易 = ((volume == 0) & (adj_high == adj_low)).astype(bool)

        common = set(暫停交易.columns)
        for df in (adj_close, adj_open, adj_high, adj_low) + frames:
            common &= set(df.columns)
        codes = sorted(common)

        cut = [df[codes] for df in frames]
        builtin_frames = [adj_close[codes], adj_open[codes], adj_high[codes], adj_low[codes],
                          暫停交易[codes]]
        if all(df.empty for df in cut):
            raise EmptyResult(NO_COMMON_CODE)

        # Names and frames pair by position (a name beyond the frames was refused above): a frame
        # beyond the names still narrows the codes, and no built-in series goes under another name.
        paired = list(zip(names, cut))
        final_names = [name for name, _ in paired]
        final_frames = [df for _, df in paired]
        for name, df in zip(BUILTIN_NAMES, builtin_frames):
            if name not in final_names:
                final_names.append(name)
                final_frames.append(df)
        return frames_by_code(final_names, final_frames, startday, SUSPEND, ADJ_CLOSE)

    def DataFrame(self, df):
        """
        擴充版 pandas DataFrame

        將任意寬表（日期或期間 × 股票代碼）包裝為 KestoDataFrame。

        擴充方法
        --------
        index_str_to_date()
            將期間標籤 '2023-Y'、'2023-Q1'、'2023-M01' 轉為資料可取得的交易日。
        last_of_week() / first_of_week()
            每週最後／第一筆資料。
        last_of_month() / first_of_month()
            每月最後／第一筆資料。
        reshape(df1, df2)
            傳回對齊後的 (df1, df2)，規則與運算子相同（見下）。

        運算子
        ------
        +、-、*、/、>、<、==、&、| 等運算會先對齊兩個表格再計算：
        - 同類的列（兩者都是日期，或同頻率的期間）：日期與股票代碼都取聯集，一方沒有的格子為 NaN。
        - 不同類的列（例如日資料與月、季資料，如 日_指標.peg）：期間放到公布日起的交易日，
          只取兩者都有的股票代碼，自兩者較晚的起日開始，數值向前填補。公布日若晚於最後一個
          交易日（例如 12 月營收於次年 1 月 10 日公布），結果會多出那一天的列。

        使用範例
        --------
        con1 = api.KVTB.日_K.adj_Close > 100
        con2 = api.KVTB.月_營收.YoY > 10
        result = con1 & con2
        """
        return _kesto_df(df)


_client = None


def get_kvtb_client(url, server_site=False):
    global _client
    if _client is None:
        _client = _KVTB(url, server_site=server_site)
    return _client
