"""The download service's cached-table files and market-index files.

A cached-table file holds one column of one server table: a wide frame (row
labels by the table's frequency, stock codes as columns) as JSON in pandas'
"split" layout, gzip-compressed, then enciphered as one Fernet token with the
table key. Its name is the MD5 hex digest of table id + "_" + column, followed
by ".json.gz". The service cannot invert that digest, so it answers the names of
the (table, column) pairs in its catalogue and makes each file on first request.

A market-index file is the same JSON layout, gzip-compressed only, named
symbol + "_" + frequency + ".json.gz".
"""
import gzip
import hashlib
import json
import time
from functools import lru_cache

import numpy as np
import pandas as pd
from cryptography.fernet import Fernet

from . import derived, flows, fundamentals, settings

SUFFIX = ".json.gz"
# A fixed time for files a test or benchmark publishes by hand (2024-01-02 00:00:00 UTC). The
# generated files carry their data's own time (`data_time`).
TABLE_MTIME = 1704153600.0
# The close of each market's day, in its own zone: the day's data is complete after it.
_CLOSES = {False: ("Asia/Taipei", 14, 30), True: ("America/New_York", 16, 0)}

# Row-label kinds. Taiwan: dates as ISO text, bars of a week or month on the
# period's last trading day, and the period labels "2023-M01", "2023-Q1", "2023-Y".
# US: dates as "%Y%m%d" text, quarters as quarter-end ISO dates, years as "2023".
TW_DAILY, TW_WEEKLY, TW_MONTHLY_BARS = "tw-D", "tw-W", "tw-Mbar"
TW_MONTHLY, TW_QUARTERLY, TW_YEARLY = "tw-M", "tw-Q", "tw-Y"
US_DAILY, US_QUARTERLY, US_YEARLY = "us-D", "us-Q", "us-Y"

PRICE_COLUMNS = ("開盤價", "最高價", "最低價", "收盤價", "成交量")
FLAG_COLUMN = "處置股"
DATE_COLUMNS = ("財報發布日", "公告日")

# Market groups: the columns of the market totals table instead of stock codes.
MARKET_GROUPS = ("AX999", "AY999", "AZ999", "GB999", "OX888", "OX999", "OY888", "OY88F", "OY88T",
                 "OY999", "OY99F", "OY99T", "OZ888", "OZ88H", "OZ88P", "OZ999", "OZ99H", "OZ99P",
                 "X9999", "Y9994", "Y9995", "Y9996", "Y9997", "Y9999", "Y999F", "Y999T", "Z9999",
                 "Z999H", "Z999P")
MARKET_TOTALS_TABLE = "BU1-10003a"

_BAR_VALUES = ("開盤價", "最高價", "最低價", "收盤價", "成交金額(百萬)", "市值(百萬元)", "漲幅(%)")

# Columns of the Taiwan store's tables, written from the store's field maps and
# computed fields. Texts are the service's own: en dashes, irregular blanks,
# full-width brackets, and comma-joined lists that name one column each.
_DAILY_INDICATORS = ("DIF", "MACD", "DIF-MACD", "RSI(5)", "RSI(6)", "RSI(10)", "K(9)", "D(9)",
                     "保力加通道–頂部(20)", "保力加通道–底部(20)", "+DI(14)", "-DI(14)", "ADX(14)")


def _prefixed_indicators(prefix):
    """The weekly (週) or monthly (月) indicator columns; the band columns carry no prefix."""
    return (prefix + "DIF", prefix + "MACD", prefix + "DIF-" + prefix + "MACD", prefix + "K(9)",
            prefix + "D(9)", prefix + "RSI(5)", prefix + "RSI(6)", prefix + "RSI(10)",
            prefix + "RSI(12)", "保力加通道–頂部(20)", "保力加通道–底部(20)", prefix + "+DI(14)",
            prefix + "-DI(14)", prefix + "ADX(14)")


_MARGIN_COLUMNS = ("融券買進(張)", "融券買進(千元)", "融券賣出(張)", "融券賣出(千元)", "融資增減(張)",
                   "融資餘額(張)", "融資維持率", "融資限額", "融資使用率", "融資餘額(千元)", "融券增減(張)",
                   "融券餘額(張)", "融券維持率", "借券賣出(張)", "借券賣出餘額(張)", "借券賣出餘額(千元)",
                   "借券賣還券(張)", "借券餘額(張)", "資券互抵", "當沖比重(資券互抵)")
_INSTITUTION_COLUMNS = tuple(
    who + item for who in ("外資", "投信") for item in (
        "買進張數", "賣出張數", "買賣超(千股)", "買進金額(千)", "賣出金額(千)", "買賣超金額(千)", "持股成本")
) + ("自營商買進張數", "自營商賣出張數", "自營買賣超(千股)", "自營商買進金額(千)", "自營商賣出金額(千)",
     "自營商買賣超金額(千)", "自營持股成本", "自營避險買賣超(千股)", "自營自行買賣超(千股)",
     "三大法人買賣超合計(千股)", "主力買賣超(千股)", "主力成本線(月均)", "主力成本線(季均)")

_CHIP_DAYS = (1, 2, 3, 4, 5, 10, 20, 60, 100, 120, 180, 240)
_CHIP_COLUMNS = (tuple("%d日籌碼集中度%%" % n for n in _CHIP_DAYS)
                 + ("家數差",) + tuple("%d日家數差" % n for n in _CHIP_DAYS[1:])
                 + ("家數和", "主力買賣超(張數)") + tuple("%d日籌碼集中(張數)" % n for n in _CHIP_DAYS[1:]))

_HOLDING_BRACKETS = ("1 張以下", "1 -5  張", "5 -10 張", "10-15 張", "15-20 張", "20-30 張", "30-40 張",
                     "40-50 張", "50-100 張", "100-200 張", "200-400 張", "400-600 張", "600-800 張",
                     "800-1000張", "1000張以上  ")
_HOLDING_COLUMNS = tuple(bracket + suffix for bracket in _HOLDING_BRACKETS
                         for suffix in ("(人數)", "(千股)", "(比率)")) + ("集保總人數", "集保總張數(千股)")

DIVIDEND_ITEMS = fundamentals.DIVIDEND_ITEMS
# The annual figures: the four quarter columns of an item joined by commas, one column key.
DIVIDEND_ANNUAL_ITEMS = ("填權息天數", "現金股利", "股票股利")


def dividend_column(quarter, item):
    return "Q%d_%s" % (quarter, item)


def dividend_annual_column(item):
    return ",".join(dividend_column(quarter, item) for quarter in (1, 2, 3, 4))


_DIVIDEND_COLUMNS = (tuple(dividend_column(q, item) for item in DIVIDEND_ITEMS for q in (1, 2, 3, 4))
                     + tuple(dividend_annual_column(item) for item in DIVIDEND_ANNUAL_ITEMS))

_BALANCE_SHEET = (
    "資產(千)", "流動資產(千)", "現金及約當現金(千)", "存貨(千)", "不動產、廠房及設備(千)", "使用權資產",
    "無形資產合計", "遞延所得稅資產", "負債(千)", "流動負債(千)", "非流動負債(千)", "合約負債(千)",
    "股東權益(千)", "母公司股東權益(千)",
    "公平價值衡量列入損益之金融資產–流動,公平價值衡量列入其他綜合損益之金融資產–流動,避險之衍生性金融資產–流動,"
    "以攤銷後成本衡量之金融資產–流動,其他金融資產-流動",
    "透過其他綜合損益按公允價值衡量之金融資產–非流動(千),按攤銷後成本衡量之金融資產–非流動(千),採用權益法之投資(千),"
    "其他金融資產-非流動",
    "應收帳款淨額(千)",
    "應付帳款,其他應付款合計:含應付薪資及獎金、應付員工酬勞及董事酬勞、應付工程款及設備款、應付現金股利",
    "本期應付所得稅負債,遞延所得稅負債", "普通股股本(千)")
_INCOME_STATEMENT = (
    "營業收入(千)", "營業成本", "營業毛利(千)", "研究發展費用", "營業淨利(千)", "財務成本", "稅前純益(千)",
    "EBIT(稅前息前淨利)", "稅後純益(千)", "控制稅後淨利(千)", "公告EPS(元)", "本益比", "推銷費用,管理費用",
    "折舊費用", "推銷費用", "攤銷費用", "管理費用", "損益表-稅前息前折舊前淨利", "損益表-稅前息前淨利",
    "採用權益法認列之關聯企業及合資損益之份額", "外幣兌換利益", "外幣兌換損失", "業外-外幣兌換淨利益(損失)",
    "預期信用減損（損失）利益－營業費用")
_CASH_FLOW = (
    "營業活動現金流量(千)", "投資活動現金流量(千)", "籌資活動現金流量(千)", "資本支出", "匯率變動對現金及約當現金之影響",
    "折舊費用,攤銷費用", "償還公司債-CFF", "償還長期借款-CFF", "出售投資 - CFI", "利息收現-CFO", "支付利息-CFF",
    "支付利息-CFO", "支付股利-CFO", "收到利息-CFI", "收到股利-CFI", "新增投資－CFI", "投資性不動產出售（購買）－CFI",
    "發行公司債-CFF", "舉借長期借款-CFF", "處分不動產廠房設備（含預付）－CFI", "購置不動產廠房設備(含預付)-CFI",
    "退還（支付）所得稅－CFO", "無形資產（增加）減少－CFI", "淨現金流(千)", "自由現金流量(D)",
    "（買）賣按攤銷後成本衡量之金融資產－CFI", "（買）賣透過其他綜合損益按公允價值衡量之金融資產－CFI",
    "（買）賣透過損益按公允價值衡量之金融資產－CFI")
_RATIOS = ("稅後資產報酬率(%)", "稅後權益報酬率(%)", "毛利率(%)", "營業利益率(%)", "稅前純益率(%)", "稅後純益率(%)",
           "每股淨值(元)", "存貨週轉率單季(次)", "流動比率(%)", "速動比率(%)", "負債比率(%)", "存貨週轉率累季(次)",
           "公告累計EPS(元)")
_BETA_COLUMNS = tuple("CAPM_Beta " + period
                      for period in ("一月", "二月", "三月", "六月", "九月", "一年", "二年", "三年", "五年"))
_MARKET_TOTALS = ("買入金額(百萬元)", "賣出金額(百萬元)", "買賣超金額(百萬元)", "成交金額(百萬元)",
                  "近一週買入金額(百萬元)", "近一週賣出金額(百萬元)", "近一週買賣超(百萬元)", "近一週成交金額(百萬元)",
                  "近一個月買入金額(百萬元)", "近一個月賣出金額(百萬元)", "近一個月買賣超(百萬元)",
                  "近一個月成交金額(百萬元)")

RECORD_TABLE = "BU1-12191a"
RECORD_COLUMN = "單月合併營收創歷史新高"
DIVIDEND_TABLE = "BU1-10011a"
MARGIN_LIMIT_COLUMN = "融資限額"
VOLUME_COLUMN = "成交量"

# Table id -> (row-label kind, columns the service publishes).
TW_TABLES = {
    "BU1-10001a": (TW_DAILY, PRICE_COLUMNS + ("現股當沖量(千股)", "成交金額(百萬)", "市值(百萬元)",
                                              FLAG_COLUMN, "融資成本(推估)", "股本(百萬)")
                   + _DAILY_INDICATORS),
    "BU1-10021a": (TW_DAILY, PRICE_COLUMNS + ("漲幅(%)", "成交金額(百萬)", "市值(百萬元)")),
    "BU1-12181a": (TW_WEEKLY, PRICE_COLUMNS + _prefixed_indicators("週")),
    "BU1-10023a": (TW_WEEKLY, _BAR_VALUES + (VOLUME_COLUMN,)),
    "BU1-12179a": (TW_MONTHLY_BARS, PRICE_COLUMNS + _prefixed_indicators("月")),
    "BU1-10024a": (TW_MONTHLY_BARS, _BAR_VALUES + (VOLUME_COLUMN,)),
    "BU1-10002a": (TW_DAILY, _MARGIN_COLUMNS + _INSTITUTION_COLUMNS),
    "BU25-15030a": (TW_DAILY, ("融資買進(張)", "董監持股張數", "外資持股張數", "投信持股張數", "自營商持股張數",
                               "發行總張數")),
    "BU25-14671a": (TW_DAILY, ("券資比",)),
    "BU1-10019a": (TW_DAILY, ("今日買賣超張數", "近一年買賣超占比", "近一年買賣超張數")),
    "BU1-10017a": (TW_DAILY, ("本益比", "股價淨值比", "殖利率(%)", "市值(個股/大盤/ETF)", "淨利(個股/大盤/ETF)",
                              "淨值(個股/大盤/ETF)")),
    "BU1-12189a": (TW_DAILY, _CHIP_COLUMNS),
    "BU1-10013a": (TW_WEEKLY, _HOLDING_COLUMNS),
    "BU1-10007a": (TW_DAILY, _BETA_COLUMNS),
    MARKET_TOTALS_TABLE: (TW_DAILY, _MARKET_TOTALS),
    "BU1-12182a": (TW_MONTHLY, ("單月合併營收(千)", "單月合併營收年成長(%)", "單月合併營收月變動(%)")),
    RECORD_TABLE: (TW_MONTHLY, (RECORD_COLUMN,)),
    "BU25-15026a": (TW_QUARTERLY, ("資產總額", "營業收入淨額", "稅後淨利", "每股盈餘")
                    + _BALANCE_SHEET + _INCOME_STATEMENT + _CASH_FLOW + _RATIOS),
    DIVIDEND_TABLE: (TW_YEARLY, ("現金股利合計(元)", "股票股利合計(元)") + _DIVIDEND_COLUMNS),
}

# US weekly and monthly bars: rows on each period's last trading day, as a Taiwan
# bar table of that period has them, but labelled "%Y%m%d" like the US daily rows.
US_WEEKLY, US_MONTHLY = "us-W", "us-Mbar"
_US_BAR_PERIODS = {US_WEEKLY: TW_WEEKLY, US_MONTHLY: TW_MONTHLY_BARS}

_US_GROWTH = ("營業毛利成長率(%)", "營業利益成長率(%)", "稅前淨利成長率(%)", "稅後淨利成長率(%)",
              "總資產成長率(%)", "淨值成長率(%)")
# The quarterly statement table: balance sheet, income statement, cash flow, ratios, other
# figures and dividends. Two names use full-width parentheses, as the service spells them.
_US_STATEMENTS = (
    "流動資產(千)", "非流動資產(千)", "現金及約當現金(千)", "總應收帳款(千)", "存貨(千)",
    "金融資產_流動(千)", "金融資產_非流動(千)", "固定資產(千)", "無形資產合計(千)", "有形資產(千)",
    "負債(千)", "流動負債(千)", "非流動負債(千)", "短期金融負債(千)", "長期金融負債(千)",
    "當期所得稅負債(千)", "總應付帳款(千)", "股東權益(千)", "保留盈餘(千)", "母公司股東權益(千)",
    "稅後純益(千)", "營業成本(千)", "營業毛利(千)", "營業費用(千)", "管銷費用(千)", "研究發展費用(千)",
    "營業淨利(千)", "財務成本(千)", "營業外收入及支出(千)", "稅前純益(千)", "所得稅費用(千)",
    "控制稅後淨利(千)", "EBIT(稅前息前淨利)(千)", "稅前息前折舊前淨利(千)", "營業收入(千)",
    "營業活動現金流量(千)", "投資活動現金流量(千)", "籌資活動現金流量(千)", "淨現金流(千)",
    "匯率變動對現金及約當現金之影響(千)", "淨現金流(千)含匯率變動", "折舊攤銷(千)", "資本支出(千)",
    "自由現金流（千）",
    "本益比", "營業利益率(%)", "稅前純益率(%)", "稅後資產報酬率(%)", "毛利率(%)", "研究發展費用率(%)",
    "稅後純益率(%)", "營業費用率(%)", "稅後權益報酬率(%)", "股價營收比", "股價淨值比",
    "企業價值對EBIT比率", "企業價值對EBITDA比率", "每股銷售額", "存貨週轉率累季(次)",
    "存貨週轉率單季(次)", "每股淨值(元)", "淨值資產比(%)", "速動比率(%)", "流動比率(%)", "負債比率(%)",
    "公告EPS成長率(%)", "營收季變動率(%)",
    "公告EPS(元)", "公告累計EPS(元)", "投資人投入資本", "營運資金", "股價", "市值", "股數（千）",
    "EV企業價值",
    "美股股息", "股利發放比率",
)

US_TABLES = {
    "US-10011a": (US_DAILY, PRICE_COLUMNS),
    "US-10012a": (US_WEEKLY, ("買進量", "賣出量") + PRICE_COLUMNS),
    "US-10013a": (US_MONTHLY, ("資金流向",) + PRICE_COLUMNS),
    "US-03-00012": (US_DAILY, ("net_flow", "buy", "sell", "資金淨流")),
    "US-10004a": (US_YEARLY, ("股利合計(元)", "現金股利(元)", "殖利率")),
    "US-10005a": (US_QUARTERLY, ("單季合併營收(千)", "累計合併營收(千)", "單季合併營收季變動(%)",
                                 "累計合併營收成長(%)", "單季合併營收年成長(%)") + _US_GROWTH),
    "US-10006a": (US_QUARTERLY, ("每股稅後盈餘(元)",)),
    "US-10010a": (US_QUARTERLY, ("資產(千)", "公告EPS", "財報發布日", "公告日") + _US_STATEMENTS),
}

# Market-index series: symbols, frequencies and the series columns.
INDEX_SYMBOLS = ("Y9999", "OTC99")
INDEX_FREQS = ("D", "W", "M")
INDEX_COLUMNS = ("收盤價", "開盤價", "最高價", "最低價", "成交量", "adj收盤價", "adj開盤價", "adj最高價",
                 "adj最低價", "DIF", "MACD", "DIF-MACD", "RSI(5)", "RSI(6)", "RSI(10)", "K(9)", "D(9)",
                 "保力加通道–頂部(20)", "保力加通道–底部(20)", "+DI(14)", "-DI(14)", "ADX(14)")


def table_file_name(table, column):
    """File name (without ".json.gz") of one column of one table."""
    return hashlib.md5((str(table) + "_" + str(column)).encode("utf-8")).hexdigest()


def split_json(frame, index_labels):
    """UTF-8 JSON of `frame` in pandas' "split" layout; NaN becomes null, floats keep every digit."""
    data = [[None if value != value else value for value in row]
            for row in frame.astype(object).to_numpy().tolist()]
    document = {"columns": [str(c) for c in frame.columns], "index": list(index_labels), "data": data}
    return json.dumps(document, ensure_ascii=False, allow_nan=False).encode("utf-8")


def gzip_bytes(data):
    return gzip.compress(data, mtime=0)


def encipher(data, key=None):
    """One Fernet token over `data` with the table key (or `key`)."""
    return Fernet(key or settings.table_key()).encrypt(data)


def data_time(market, us=False, now=None):
    """The time the market's files carry (POSIX seconds, whole): the close of the last trading day
    (Taiwan, or the US with `us`) whose close has passed at `now` (default: the clock), when the
    data they hold was complete.

    The US market's last day is the day before today on the Taipei clock, which New York may still
    be trading: its close lies ahead, so the files carry the close of the day before it. A time of
    the past is the same at every start of the services, so a client's copy stays current until
    the next close. Only a market none of whose days has closed yet carries `now`."""
    now = int(time.time() if now is None else now)
    zone, hour, minute = _CLOSES[bool(us)]
    for day in reversed(market.us_trading_days if us else market.trading_days):
        close = int(pd.Timestamp(day.year, day.month, day.day, hour, minute, tz=zone).timestamp())
        if close <= now:
            return float(close)
    return float(now)


def cached_table_bytes(frame, index_labels, key=None):
    """The bytes of a cached-table file: Fernet over gzip over split JSON."""
    return encipher(gzip_bytes(split_json(frame, index_labels)), key)


class TableSource:
    """Makes the cached-table files of a catalogue from the synthetic market."""

    def __init__(self, market, catalogue):
        self.market = market
        self.catalogue = catalogue
        self._names = {table_file_name(table, column) + SUFFIX: (table, column)
                       for table, (kind, columns) in catalogue.items() for column in columns}

    def names(self):
        """File name -> (table, column) of every file this source answers."""
        return dict(self._names)

    def __call__(self, name):
        """(bytes, mtime) of the file `name`, or None for a name outside the catalogue."""
        pair = self._names.get(name)
        if pair is None:
            return None
        us = self.catalogue[pair[0]][0].startswith("us-")
        return self._file_bytes(*pair), data_time(self.market, us)

    @lru_cache(maxsize=None)
    def _file_bytes(self, table, column):
        frame, labels = self.frame(table, column)
        return cached_table_bytes(frame, labels)

    @lru_cache(maxsize=None)
    def frame(self, table, column):
        """(wide frame, row labels as written in the file) of one column; do not modify it."""
        kind = self.catalogue[table][0]
        if table == MARKET_TOTALS_TABLE:
            codes = list(MARKET_GROUPS)
        elif kind.startswith("us-"):
            codes = [s.code for s in self.market.us_stocks]
        else:
            codes = [s.code for s in self.market.tw_stocks]
        return column_frame(self.market, kind, table, column, codes)


def column_frame(market, kind, table, column, codes):
    """The values of one column for `codes`, with the labels of `kind`: computed from the market where
    the column is modelled, NaN where it is not (see UNMODELLED)."""
    us = kind.startswith("us-")
    days = market.us_trading_days if us else market.trading_days
    period_kind = _US_BAR_PERIODS.get(kind, kind)
    periods = _period_ends(days, period_kind)
    if kind in _ANNOUNCED:
        # Only periods that have ended and whose figures are out on the market's last day.
        periods = fundamentals.announced(periods, _ANNOUNCED[kind], days[-1])
    frame = _computed(market, kind, period_kind, table, column, codes, periods)
    if frame is None:
        frame = pd.DataFrame(np.nan, index=periods, columns=codes)
    frame = frame.reindex(index=periods, columns=codes)
    if column == VOLUME_COLUMN and kind in (TW_DAILY, TW_WEEKLY, TW_MONTHLY_BARS):
        frame = _with_missing_days(frame, market._rng("table", table, column))
    return _before_listing(market, frame), _labels(periods, kind)


# Periodic figures published some time after their period: how each kind is announced.
_ANNOUNCED = {TW_MONTHLY: "tw-month", TW_QUARTERLY: "tw-quarter", US_QUARTERLY: "us-quarter"}


def _computed(market, kind, period_kind, table, column, codes, periods):
    if table == MARKET_TOTALS_TABLE:
        return None
    if column == FLAG_COLUMN:
        return _disposition_flags(market, codes)
    if fundamentals.serves(table, column):
        return pd.DataFrame({code: fundamentals.column_values(market, table, column, periods, code)
                             for code in codes}, index=periods, columns=codes)
    if table == DIVIDEND_TABLE:
        return _dividend_frame(market, column, periods, codes)
    if table == RECORD_TABLE:
        return _record_flags(market, periods, codes)
    if column in DATE_COLUMNS:
        # Every company's statements are out on the filing deadline, the day the quarter is first served:
        # a release date before it would name a day on which the table did not hold the quarter yet.
        announced = fundamentals.announcement_days(periods, _ANNOUNCED[kind]).strftime("%Y-%m-%d")
        stamps = np.repeat(np.asarray(announced, dtype=object).reshape(-1, 1), len(codes), axis=1)
        return pd.DataFrame(stamps, index=periods, columns=codes)
    if table in BAR_TABLES:
        return _bar_table_column(market, table, column, codes)
    if table == BETA_TABLE:
        return _beta_column(market, column, codes)
    if table in US_FLOW_TABLES:
        return _us_flow_column(market, table, column, codes, period_kind)
    if not kind.startswith("us-"):
        return flows.column(_flows(market), table, column)
    return None


def _with_missing_days(frame, rng, share=0.05):
    """Volumes the service lacks on some days: null cells scattered over the frame."""
    frame = frame.copy()
    frame[rng.random(frame.shape) < share] = np.nan
    return frame


def _before_listing(market, frame):
    """Rows of a period that ended before a code's first trading day are null (a year counts when it
    ended less than a year before)."""
    listed = [(position, market.listing_day(code)) for position, code in enumerate(frame.columns)]
    listed = [(position, day) for position, day in listed if day is not None]
    if not listed:
        return frame
    frame = frame.astype(object) if (frame.dtypes == bool).any() else frame.copy()
    slack = pd.Timedelta(days=370) if _is_yearly(frame.index) else pd.Timedelta(0)
    for position, day in listed:
        rows = np.flatnonzero(frame.index < day - slack)
        frame.iloc[rows, position] = None if frame.dtypes.iloc[position] == object else np.nan
    return frame


def _is_yearly(index):
    return len(index) > 1 and (index[1] - index[0]).days > 300


@lru_cache(maxsize=None)
def _flows(market):
    return flows.Flows(market)


# Bar tables: raw (the store's Open ... Close) or back-adjusted for dividends (its adj_ fields).
BAR_TABLES = {"BU1-10001a": ("D", False), "BU1-12181a": ("W", False), "BU1-12179a": ("M", False),
              "BU1-10021a": ("D", True), "BU1-10023a": ("W", True), "BU1-10024a": ("M", True),
              "US-10011a": ("D", False), "US-10012a": ("W", False), "US-10013a": ("M", False)}
_BAR_SOURCE = {"開盤價": "Open", "最高價": "High", "最低價": "Low", "收盤價": "Close", "成交量": "Volume",
               "成交金額(百萬)": "Amount", "市值(百萬元)": "Value"}


@lru_cache(maxsize=None)
def _wide_bars(market, us, freq, adjusted):
    """Wide frames Open/High/Low/Close/Volume/Amount/Value of every code at a frequency."""
    stocks = market.us_stocks if us else market.tw_stocks
    days = market.us_trading_days if us else market.trading_days
    source = market.adjusted_bars if adjusted else market.daily_bars
    per_code = {s.code: source(s.code) for s in stocks}
    daily = {name: pd.DataFrame({code: bars[name] for code, bars in per_code.items()}, index=days)
             for name in ("Open", "High", "Low", "Close", "Volume")}
    raw_close = daily["Close"] if not adjusted else pd.DataFrame(
        {s.code: market.daily_bars(s.code)["Close"] for s in stocks}, index=days)
    # Traded amount in millions: close x lots (a thousand shares); market value: close x shares.
    daily["Amount"] = raw_close * daily["Volume"] / 1000.0
    shares = pd.Series({s.code: fundamentals.ETF_UNITS if s.code in fundamentals.ETF_RULES else market.shares(s.code)
                        for s in stocks})
    daily["Value"] = raw_close * shares / 1000.0
    if freq == "D":
        return daily
    return derived.period_bars(daily, freq)


def _bar_table_column(market, table, column, codes):
    freq, adjusted = BAR_TABLES[table]
    bars = _wide_bars(market, table.startswith("US-"), freq, adjusted)
    if column in _BAR_SOURCE:
        return bars[_BAR_SOURCE[column]]
    if column == "漲幅(%)":
        return bars["Close"].pct_change(fill_method=None) * 100.0
    if table.startswith("US-"):
        return None
    prefix = {"D": "", "W": "週", "M": "月"}[freq]
    made = _indicator_frames(market, freq, prefix)
    if column in made:
        return made[column]
    return flows.column(_flows(market), table, column) if freq == "D" else None


@lru_cache(maxsize=None)
def _indicator_frames(market, freq, prefix):
    bars = _wide_bars(market, False, freq, False)
    return derived.indicators(bars, prefix, rsi_12=freq != "D")


def _disposition_flags(market, codes):
    """Stocks under disposition: the ten trading days after a six-day move of more than 25 %."""
    close = _wide_bars(market, False, "D", True)["Close"]
    moved = (close / close.shift(6) - 1).abs() > 0.25
    flagged = moved.astype(float).rolling(10, min_periods=1).max() > 0
    return flagged.where(close.notna(), False)


def _record_flags(market, periods, codes):
    """Monthly revenue records: 1 a record high, -1 a record low, 0 neither; null for the first month or
    where there is no revenue (ETFs)."""
    frame = fundamentals_frame(market, "BU1-12182a", "單月合併營收(千)", periods, codes)
    highest, lowest = frame.cummax(), frame.cummin()
    flags = np.where(frame >= highest, 1.0, np.where(frame <= lowest, -1.0, 0.0))
    flags = pd.DataFrame(flags, index=periods, columns=codes).where(frame.notna() & frame.shift(1).notna())
    return flags


def fundamentals_frame(market, table, column, periods, codes):
    return pd.DataFrame({code: fundamentals.column_values(market, table, column, periods, code) for code in codes},
                        index=periods, columns=codes)


def _dividend_frame(market, column, periods, codes):
    item, quarter = _DIVIDEND_SHAPES[column]
    quarters = (quarter,) if quarter is not None else (1, 2, 3, 4)
    every = _dividend_rows(market, tuple(codes))
    values = np.stack([every[every["quarter"] == q].pivot(index="year", columns="code", values=item)
                       .reindex(index=periods.year, columns=codes).to_numpy(dtype=float) for q in quarters])
    if item == "填權息天數":
        combined = np.fmax.reduce(values, axis=0)
    else:
        combined = np.where(np.isnan(values).all(axis=0), np.nan, np.nansum(values, axis=0))
    return pd.DataFrame(combined, index=periods, columns=codes)


@lru_cache(maxsize=None)
def _dividend_rows(market, codes):
    """Every dividend of `codes`: one row per ex-dividend day with its code, year, quarter and items."""
    frames = [fundamentals.dividend_rows(market, code).assign(code=code) for code in codes]
    paid = [frame for frame in frames if len(frame)] or frames[:1]
    return pd.concat(paid).rename_axis("year").reset_index()


_DIVIDEND_SHAPES = {dividend_column(q, item): (item, q) for item in DIVIDEND_ITEMS for q in (1, 2, 3, 4)}
_DIVIDEND_SHAPES.update({dividend_annual_column(item): (item, None) for item in DIVIDEND_ANNUAL_ITEMS})
_DIVIDEND_SHAPES.update({"現金股利合計(元)": ("現金股利", None), "股票股利合計(元)": ("股票股利", None)})

BETA_TABLE = "BU1-10007a"
_BETA_DAYS = {"一月": 20, "二月": 40, "三月": 60, "六月": 120, "九月": 180, "一年": 240, "二年": 480, "三年": 720,
              "五年": 1200}


def _beta_column(market, column, codes):
    """CAPM beta to the TAIEX over the window the column names, from daily total returns."""
    window = _BETA_DAYS[column.rpartition(" ")[2]]
    returns = _wide_bars(market, False, "D", True)["Close"].pct_change(fill_method=None)
    index = market.index_bars("Y9999")["Total"].pct_change()
    return derived.rolling_beta(returns, index, window)


# US money flow: buys and sells split the volume by the day's move; the flow is their difference.
US_FLOW_TABLES = ("US-03-00012", "US-10012a", "US-10013a")


def _us_flow_column(market, table, column, codes, period_kind):
    freq = {TW_WEEKLY: "W", TW_MONTHLY_BARS: "M"}.get(period_kind, "D")
    bars = _wide_bars(market, True, freq, False)
    if column in _BAR_SOURCE:
        return bars[_BAR_SOURCE[column]]
    daily = _wide_bars(market, True, "D", False)
    move = daily["Close"].pct_change(fill_method=None).fillna(0.0)
    buy_share = 0.5 + 0.5 * np.tanh(move / 0.02)
    buys = np.round(daily["Volume"] * buy_share)
    sells = daily["Volume"] - buys
    flow = (buys - sells) * daily["Close"]
    if freq != "D":
        keys = daily["Close"].index.to_period(freq)
        ends = pd.DatetimeIndex(pd.Series(daily["Close"].index, index=daily["Close"].index).groupby(keys).last())
        buys, sells, flow = (frame.groupby(keys).sum().set_axis(ends) for frame in (buys, sells, flow))
    return {"buy": buys, "sell": sells, "net_flow": buys - sells, "資金淨流": flow, "買進量": buys,
            "賣出量": sells, "資金流向": flow}.get(column)


def _period_key(days, kind):
    return days.to_period("W" if kind == TW_WEEKLY else "M")


def _period_ends(days, kind):
    """Row dates of a kind: trading days, or each period's last trading day or end date."""
    if kind in (TW_DAILY, US_DAILY):
        return days
    if kind in (TW_WEEKLY, TW_MONTHLY_BARS):
        frame = pd.Series(days, index=days)
        return pd.DatetimeIndex(frame.groupby(_period_key(days, kind)).last().to_numpy())
    freq = {TW_MONTHLY: "M", TW_QUARTERLY: "Q", US_QUARTERLY: "Q", TW_YEARLY: "Y", US_YEARLY: "Y"}[kind]
    return days.to_period(freq).unique().to_timestamp(how="end").normalize()


def _labels(periods, kind):
    if kind in (TW_DAILY, TW_WEEKLY, TW_MONTHLY_BARS):
        return [d.strftime("%Y-%m-%d") for d in periods]
    if kind in (US_DAILY, US_WEEKLY, US_MONTHLY):
        return [d.strftime("%Y%m%d") for d in periods]
    if kind == TW_MONTHLY:
        return [d.strftime("%Y-M%m") for d in periods]
    if kind == TW_QUARTERLY:
        return ["%d-Q%d" % (d.year, d.quarter) for d in periods]
    if kind == TW_YEARLY:
        return ["%d-Y" % d.year for d in periods]
    if kind == US_QUARTERLY:
        return [d.strftime("%Y-%m-%d") for d in periods]
    return [d.strftime("%Y") for d in periods]


def market_index_frame(market, symbol, freq):
    """(series frame, ISO date labels) of one market index at one frequency: its bars, its total-return
    levels back-adjusted to end on the close (the adj columns), and its indicators."""
    bars = market.index_bars(symbol)
    adjusted = bars["Total"] * (bars["Close"].iloc[-1] / bars["Total"].iloc[-1])
    ratio = adjusted / bars["Close"]
    daily = {name: bars[[name]].rename(columns={name: symbol}) for name in ("Open", "High", "Low", "Close", "Volume")}
    daily.update({"adj" + name: bars[[name]].mul(ratio, axis=0).rename(columns={name: symbol})
                  for name in ("Open", "High", "Low", "Close")})
    series = daily if freq == "D" else derived.period_bars(daily, freq)
    made = derived.indicators(series)
    names = {"收盤價": "Close", "開盤價": "Open", "最高價": "High", "最低價": "Low", "成交量": "Volume",
             "adj收盤價": "adjClose", "adj開盤價": "adjOpen", "adj最高價": "adjHigh", "adj最低價": "adjLow"}
    index = series["Close"].index
    columns = {name: series[names[name]][symbol] if name in names else made[name][symbol] for name in INDEX_COLUMNS}
    frame = pd.DataFrame(columns, index=index).round(4)
    return frame, [d.strftime("%Y-%m-%d") for d in index]


def market_index_files(market):
    """Every market-index file, by name."""
    published = {}
    for symbol in INDEX_SYMBOLS:
        for freq in INDEX_FREQS:
            frame, labels = market_index_frame(market, symbol, freq)
            published[symbol + "_" + freq + SUFFIX] = gzip_bytes(split_json(frame, labels))
    return published


def damaged_table_files(plain_json, key=None):
    """Broken variants of a cached-table file holding `plain_json`, by the damage they carry."""
    packed = gzip_bytes(plain_json)
    token = encipher(packed, key)
    middle = len(token) // 2
    tampered = token[:middle] + (b"A" if token[middle:middle + 1] != b"A" else b"B") + token[middle + 1:]
    deflate_start = 10  # after the fixed gzip header (no name, no extra field)
    scrambled = bytearray(packed)
    for offset in range(deflate_start, min(len(packed) - 8, deflate_start + 40)):
        scrambled[offset] ^= 0x5A
    return {
        "other key": Fernet(Fernet.generate_key()).encrypt(packed),
        "not a token": b"plain bytes, not a Fernet token",
        "tampered token": tampered,
        "not gzip": encipher(plain_json, key),
        "cut-off gzip": encipher(packed[:len(packed) // 2], key),
        "broken deflate": encipher(bytes(scrambled), key),
        "not UTF-8": encipher(gzip_bytes(b"\xff\xfe\x00broken"), key),
        "not JSON": encipher(gzip_bytes(b'{"columns": ['), key),
        "not the split layout": encipher(gzip_bytes(b'{"a": 1}'), key),
        "rows do not match": encipher(gzip_bytes(b'{"columns": ["1101"], "index": ["2024-01-02"], '
                                                 b'"data": [[1.0, 2.0]]}'), key),
    }
