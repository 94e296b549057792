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

from .Haskin import getdata, getdapan, _list, get_fut
from .download import ensure_core_files
from .dataframe import _year_cumsum, _info, INDEX, _kesto_df, KestoDataFrame

from warnings import filterwarnings

# pandas' deprecation notices would drown a strategy's output; silenced for the whole process.
filterwarnings("ignore", category=FutureWarning)

from functools import partial


class BaseFetcher:
    def __init__(self, url, server_site):
        self._get = partial(getdata, url=url, server_site=server_site)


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


def _install_columns(cls, table_of):
    """One read-only property per `_COLUMN_MAP` entry; `table_of(obj)` names the table at each read."""
    for name, column in cls._COLUMN_MAP.items():
        setattr(cls, name, property(_column_getter(column, table_of)))


def _instance_table(attribute):
    """Reads the table constant `attribute` from the object at each read."""
    def table_of(self):
        return getattr(self, attribute)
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

# ---------------------------------------------------------------------------
# Financial statements: _資產負債表_千, _損益表_千, _現金流表_千.

# ---------------------------------------------------------------------------
# Ratio, beta and market tables: _財務指標, _CAPM, _大盤.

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

    @property
    def _df(self):
        # Loaded once; a load that raises leaves the object unloaded, so the next read tries again.
        if self.__df is None:
            self.__df = getdapan(self._symbol, self._freq, self._url, self._server_site)
        return self.__df

    bulin_sma = property(_band_middle)
    bulin_std = property(_band_half_width)


_INDEX_LABELS = {"Y9999": "TSE", "OTC99": "OTC"}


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


_install_fields(_ind_w)


class _ind_m(BaseFetcher):
    _PRICE_TABLE = "BU1-12179a"
    _FIELDS = _indicator_fields(_PRICE_TABLE, "月")

    def __init__(self, url, server_site):
        super().__init__(url, server_site)

    bulin_sma = property(_band_middle)
    bulin_std = property(_band_half_width)


_install_fields(_ind_m)

# ---------------------------------------------------------------------------
# The store: _Singleton, EmptyResult, _KVTB, _client and get_kvtb_client.
