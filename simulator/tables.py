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
from functools import lru_cache

import numpy as np
import pandas as pd
from cryptography.fernet import Fernet

from . import fundamentals, settings

SUFFIX = ".json.gz"
# Modification time of the generated files (2024-01-02 00:00:00 UTC).
TABLE_MTIME = 1704153600.0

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

DIVIDEND_ITEMS = ("填權息天數", "現金股利", "股票股利", "除息參考價", "除息日", "殖利率")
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
INDEX_SYMBOLS = {"Y9999": 17000.0, "OTC99": 200.0}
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
        return self._file_bytes(*pair), TABLE_MTIME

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
    """Deterministic values of one column for `codes`, with the labels of `kind`."""
    days = market.trading_days
    period_kind = _US_BAR_PERIODS.get(kind, kind)
    periods = _period_ends(days, period_kind)
    rng = market._rng("table", table, column)
    if column in PRICE_COLUMNS and period_kind in (TW_DAILY, TW_WEEKLY, TW_MONTHLY_BARS, US_DAILY):
        frame = pd.DataFrame({code: _bar_column(market, code, column, period_kind) for code in codes})
        frame = frame.reindex(periods)
    elif column == FLAG_COLUMN:
        frame = pd.DataFrame(rng.random((len(periods), len(codes))) < 0.02, index=periods,
                             columns=codes)
    elif fundamentals.serves(table, column):
        frame = pd.DataFrame({code: fundamentals.column_values(market, table, column, periods, code)
                              for code in codes}, index=periods, columns=codes)
    elif (table, column) in _SHAPED or (table == DIVIDEND_TABLE and column in _DIVIDEND_SHAPES):
        frame = _shaped_frame(market, table, column, periods, codes)
    elif column in DATE_COLUMNS:
        lag = rng.integers(20, 80, size=(len(periods), len(codes))).astype("timedelta64[D]")
        stamps = periods.to_numpy().astype("datetime64[D]").reshape(-1, 1) + lag
        frame = pd.DataFrame(stamps.astype(str).astype(object), index=periods, columns=codes)
    else:
        values = rng.normal(0.0, 1.0, size=(len(periods), len(codes))) * rng.uniform(1, 1000)
        frame = pd.DataFrame(values, index=periods, columns=codes)
    if column == VOLUME_COLUMN and kind in (TW_DAILY, TW_WEEKLY, TW_MONTHLY_BARS):
        frame = _with_missing_days(frame, rng)
    frame = _with_late_listings(frame, market._rng("listing", kind))
    return frame, _labels(periods, kind)


def _with_missing_days(frame, rng, share=0.05):
    """Volumes the service lacks on some days: null cells scattered over the frame."""
    frame = frame.copy()
    frame[rng.random(frame.shape) < share] = np.nan
    return frame


def _margin_limits(market, periods, codes, rng):
    """Margin limits in lots; zero for stocks without margin trading and on scattered days."""
    limits = rng.uniform(1_000, 50_000, size=(len(periods), len(codes))).round()
    limits[rng.random(limits.shape) < 0.05] = 0.0
    limits[:, [i for i, code in enumerate(codes) if code.startswith("00")]] = 0.0
    return pd.DataFrame(limits, index=periods, columns=codes)


def _record_flags(market, periods, codes, rng):
    """Monthly revenue records: 1 a record high, -1 a record low, 0 neither, null unknown."""
    flags = rng.choice([1.0, -1.0, 0.0, np.nan], p=[0.1, 0.05, 0.8, 0.05], size=(len(periods), len(codes)))
    return pd.DataFrame(flags, index=periods, columns=codes)


_SHAPED = {
    ("BU1-10002a", MARGIN_LIMIT_COLUMN): _margin_limits,
    (RECORD_TABLE, RECORD_COLUMN): _record_flags,
}


def _dividends_paid(market, quarter, periods, codes):
    """Which stocks paid a cash dividend in a quarter of each year (from their books): shared by
    every item of the quarter."""
    return np.column_stack([fundamentals.dividends_paid(market, code, quarter, periods) for code in codes])


def _dividend_values(item, shape, rng):
    """Recovery days or stock dividends: values of their own (the cash items come from the books)."""
    low, high = {"填權息天數": (1, 200), "股票股利": (0.1, 2.0)}[item]
    values = rng.uniform(low, high, size=shape)
    if item == "填權息天數":
        values = values.round()
    if item == "股票股利":
        values[rng.random(shape) < 0.7] = np.nan
    return values


def _quarter_dividends(market, item, quarter, periods, codes):
    if item in fundamentals.DIVIDEND_BOOK_ITEMS:
        return pd.DataFrame({code: fundamentals.dividend_item(market, code, item, quarter, periods)
                             for code in codes}, index=periods, columns=codes)
    shape = (len(periods), len(codes))
    values = _dividend_values(item, shape, market._rng("dividend", item, quarter))
    values[~_dividends_paid(market, quarter, periods, codes)] = np.nan
    return pd.DataFrame(values, index=periods, columns=codes)


def _annual_dividends(market, item, periods, codes):
    """The year's figure of an item: the quarters' sum, or the longest recovery for 填權息天數."""
    quarters = [_quarter_dividends(market, item, q, periods, codes) for q in (1, 2, 3, 4)]
    stacked = np.stack([q.to_numpy() for q in quarters])
    if item == "填權息天數":
        values = np.fmax.reduce(stacked, axis=0)
    else:
        values = np.where(np.isnan(stacked).all(axis=0), np.nan, np.nansum(stacked, axis=0))
    return pd.DataFrame(values, index=periods, columns=codes)


_DIVIDEND_SHAPES = {dividend_column(q, item): (item, q) for item in DIVIDEND_ITEMS for q in (1, 2, 3, 4)}
_DIVIDEND_SHAPES.update({dividend_annual_column(item): (item, None) for item in DIVIDEND_ANNUAL_ITEMS})
_DIVIDEND_SHAPES.update({"現金股利合計(元)": ("現金股利", None), "股票股利合計(元)": ("股票股利", None)})


def _shaped_frame(market, table, column, periods, codes):
    """Columns whose values have a shape of their own (zeros, flags, dates, sparse dividends)."""
    if table == DIVIDEND_TABLE:
        item, quarter = _DIVIDEND_SHAPES[column]
        if quarter is None:
            return _annual_dividends(market, item, periods, codes)
        return _quarter_dividends(market, item, quarter, periods, codes)
    return _SHAPED[(table, column)](market, periods, codes, market._rng("table", table, column))


def _bar_column(market, code, column, kind):
    bars = market.daily_bars(code)
    source = {"開盤價": "Open", "最高價": "High", "最低價": "Low", "收盤價": "Close",
              "成交量": "Volume"}[column]
    series = bars[source]
    if kind in (TW_WEEKLY, TW_MONTHLY_BARS):
        how = {"Open": "first", "High": "max", "Low": "min", "Close": "last", "Volume": "sum"}[source]
        values = series.groupby(_period_key(series.index, kind)).agg(how)
        values.index = _period_ends(series.index, kind)
        return values
    return series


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


def _with_late_listings(frame, rng):
    """Every tenth stock is listed part-way: its earlier rows are missing (null in the file)."""
    frame = frame.astype(object) if (frame.dtypes == bool).any() else frame.copy()
    for position in range(0, frame.shape[1], 10):
        start = int(rng.integers(1, max(2, len(frame) // 3)))
        frame.iloc[:start, position] = None if frame.dtypes.iloc[position] == object else np.nan
    return frame


def market_index_frame(market, symbol, freq):
    """(series frame, ISO date labels) of one market index at one frequency."""
    bars = market.daily_bars(symbol, base=INDEX_SYMBOLS.get(symbol, 1000.0))
    if freq != "D":
        key = bars.index.to_period("W" if freq == "W" else "M")
        groups = bars.groupby(key)
        days = bars.index
        bars = groups.agg({"Open": "first", "High": "max", "Low": "min", "Close": "last",
                           "Volume": "sum"})
        bars.index = _period_ends(days, TW_WEEKLY if freq == "W" else TW_MONTHLY_BARS)
    rng = market._rng("index", symbol, freq)
    n = len(bars)
    close = bars["Close"].to_numpy()
    columns = {"收盤價": close, "開盤價": bars["Open"].to_numpy(), "最高價": bars["High"].to_numpy(),
               "最低價": bars["Low"].to_numpy(), "成交量": bars["Volume"].to_numpy()}
    for name in ("收盤價", "開盤價", "最高價", "最低價"):
        columns["adj" + name] = columns[name]
    dif = rng.normal(0, 20, n)
    macd = rng.normal(0, 20, n)
    columns.update({"DIF": dif, "MACD": macd, "DIF-MACD": dif - macd})
    for name in ("RSI(5)", "RSI(6)", "RSI(10)", "K(9)", "D(9)", "+DI(14)", "-DI(14)", "ADX(14)"):
        columns[name] = rng.uniform(0, 100, n)
    width = np.abs(rng.normal(0.03, 0.01, n)) * close
    columns["保力加通道–頂部(20)"] = close + width
    columns["保力加通道–底部(20)"] = close - width
    frame = pd.DataFrame({name: columns[name] for name in INDEX_COLUMNS}, index=bars.index)
    return frame, [d.strftime("%Y-%m-%d") for d in bars.index]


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
