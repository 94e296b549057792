"""Requests to the Taiwan data service by table id.

`_get_basic(tableId, base_url, headers, *args)` turns a table id and a script's
arguments into one request of the service (two for the sector rankings) and
returns a DataFrame or the decoded JSON reply. `tw_table_ids.get(title)`
resolves the Chinese table titles that scripts use to table ids.

`_get_basic` is the module's entry point in spite of its underscore. It takes the
Taiwan data service's base URL (a session's `base_url`) and the bearer header:

    api = tvk.Robot()
    headers = {"Authorization": "Bearer " + api.token}
    daily = Pellith._get_basic("BU1-10001a", api.session.base_url, headers, "0050")
    listing = Pellith._get_basic(Pellith.tw_table_ids.get("上市櫃/ETF股票清單"), api.session.base_url, headers)

Argument errors raise TypeError or ValueError with the SDK's messages; HTTP
errors raise `requests.HTTPError`; an id it does not serve prints
"<id> 沒有被定義" and gives None.
"""
import pandas as pd

from ._http import request as _request
from ._response import _response
from ._rest import _check_int, _check_str
from ._rest import refuse_args as _no_args
from ._rest import url_path as _path
from ._rest import tls_verify as _tls_verify
from ._rest import require_secure_address as _require_secure_address


def _fetch_json(url, headers, timeout=30, params=None):
    if params is None:
        response = _request("GET", url, headers=headers, timeout=timeout, verify=_tls_verify())
    else:
        response = _request("GET", url, headers=headers, params=params, timeout=timeout, verify=_tls_verify())
    return _response(response).json()


def _fetch_json_post(url, headers, payload, timeout=30, params=False):
    if params:
        response = _request("POST", url, headers=headers, params=payload, timeout=timeout, verify=_tls_verify())
    else:
        response = _request("POST", url, headers=headers, json=payload, timeout=timeout, verify=_tls_verify())
    return _response(response).json()


def _table_frame(js, custom_cols):
    if custom_cols and "Data" in js and "Title" in js:
        return pd.DataFrame(js["Data"], columns=js["Title"])
    return pd.DataFrame(js)


def _fetch_df(url, headers, custom_cols=False, timeout=30, params=None):
    return _table_frame(_fetch_json(url, headers, timeout=timeout, params=params), custom_cols)


def _fetch_df_post(url, headers, payload, custom_cols=False, params=False):
    return _table_frame(_fetch_json_post(url, headers, payload, params=params), custom_cols)


__tw_table_id_dict = {
    "股號產業別對照": "BU25-14693b",
    "台股產業對照表": "BU25-14693b",
    "全額交割股": "BU1-12735b",
    "處置股票": "BU1-12734b",
    "分盤交易": "BU1-12995b",
    "可現股當沖標的": "A2-12295b",
    "禁現沖標的": "BU1-14955b",
    "今日暫停交易": "BU1-13277b",
    "注意股票": "D6-12981b",
    "券資比": "BU25-14371b",
    "券資比-多檔股票最新時間": "BU25-14371b",
    "上市櫃/ETF股票清單": "BU25-15023b",
    "上市櫃/ETF清單(含當沖限制)": "BU25-15023b",
    "多股ROE與ROA": "BU25-15029b",
    "ROE/ROA-多檔股票最新時間": "BU25-15029b",
    "股市行事曆": "D7-14600b",
    "股市行事曆-多檔股票最新時間": "D7-14600b",
    "EPS/本益比/殖利率-多股單期": "BU1-10009b",
    "EPS/本益比/殖利率-多檔股票最新時間": "BU1-10009b",
    "日K/技術指標/價量資料-多股單期": "BU1-10029b",
    "日K價量資料(個股、ETF、大盤)-多檔股票最新時間": "BU1-10029b",
    "三大法人買賣資料-多股單期": "BU1-10030b",
    "籌碼買賣資料(個股、ETF、大盤)-多檔股票最新時間": "BU1-10030b",
    "日三大法人買賣超-飆股基因": "BU25-15061b",
    "三大法人買賣超-多檔股票最新時間": "BU25-15061b",
    "漲跌家數": "API-06-00023",
    "漲跌家數(盤中)": "API-06-00023",
    "漲跌列表": "API-06-00024",
    "漲跌列表(盤中)": "API-06-00024",
    "漲跌家數分鐘歷史": "API-06-00025",
    "漲跌家數分鐘歷史(盤中)": "API-06-00025",
    "細產業多": "API-10-00001",
    "細產業空": "API-10-00002",
    "粗產業多": "API-06-00029",
    "粗產業多(盤中)": "API-06-00029",
    "粗產業空": "API-06-00030",
    "粗產業空(盤中)": "API-06-00030",
    "前15大主力券商統計-多股單期": "BU25-14366b",
    "前15大主力券商買賣超佔比-多檔股票最新時間": "BU25-14366b",
    "成交金額及股本": "BU25-14683a",
    "成交金額及股本-多檔股票指定時間": "BU25-14683a",
    "前50大成交金額": "API-06-00026",
    "前50大成交金額-多檔股票最新時間": "API-06-00026",
    "即將下市及過去五年下市股票-多股單期": "BU1-10049b",
    "即將下市及過去五年下市股票-多檔股票最新時間": "BU1-10049b",
    "上市(櫃)股價報酬(日)-Beta值-個股多期": "BU1-10007a",
    "股價報酬(日)Beta值-單檔股票多個區間": "BU1-10007a",
    "日K/技術指標/價量資料-個股多期": "BU1-10001a",
    "日K/技術指標/價量資料-單檔股票多個區間": "BU1-10001a",
    "開高低收成交量/月K線資料-單股多期": "BU1-12179a",
    "月K/技術指標/價量/籌碼資料-單檔股票多個區間": "BU1-12179a",
    "開高低收成交量/週K線資料-單股多期": "BU1-12181a",
    "週K/技術指標/價量/籌碼資料-單檔股票多個區間": "BU1-12181a",
    "月營收/月增率/年增率-個股多期": "BU1-12182a",
    "季毛利率/季營益率/ROE-個股多期": "BU1-12183a",
    "季毛利率/季營益率/ROE-單檔股票多個區間": "BU1-12183a",
    "公司基本資料-個股多期": "BU25-14681a",
    "公司基本資料": "BU25-14681a",
    "季稅後淨利/季稅後EPS-個股多期": "BU1-12184a",
    "季稅後淨利/季稅後EPS-單檔股票多個區間": "BU1-12184a",
    "個股季財報資訊": "BU25-15026a",
    "個股季財報資訊-單檔股票多個區間": "BU25-15026a",
    "個股股利資訊": "BU25-15028a",
    "個股股利資訊(年)-單檔股票多個區間": "BU25-15028a",
    "個股董監資訊": "BU25-15030a",
    "個股籌碼分佈-單檔股票多個區間": "BU25-15030a",
    "個股資本支出": "BU25-15031a",
    "個股資本支出-單檔股票多個區間": "BU25-15031a",
    "個股營收資訊-飆股基因": "BU25-15027a",
    "個股營收資訊-單檔股票多個區間": "BU25-15027a",
    "三大法人買賣資料-個股多期": "BU1-10002a",
    "籌碼資料(個股、ETF、大盤)-單檔股票多個區間": "BU1-10002a",
    "ETF持股清單": "BU1-10010a",
    "個股-每季股利資訊(含填息天數)": "BU1-10011a",
    "個股股利資訊(季、含填息天數)-單檔股票多個區間": "BU1-10011a",
    "大/小股東持股變化-單股多期": "BU1-10013a",
    "大/小股東持股變化-單檔股票多個區間": "BU1-10013a",
    "大盤/ETF，本益/淨值比-單股多期": "BU1-10017a",
    "市值/淨利/淨值(個股、ETF、大盤)-單檔股票多個區間": "BU1-10017a",
    "查詢八大行庫買賣超-個股多期": "BU1-10019a",
    "查詢八大行庫買賣超-單檔股票多個區間": "BU1-10019a",
    "還原日K(個股、ETF、大盤)-單股單期": "BU1-10021a",
    "還原日K價量資料(個股、ETF、大盤)-單檔股票多個區間": "BU1-10021a",
    "還原週K(個股、ETF、大盤)-單股單期": "BU1-10023a",
    "還原週K價量資料(個股、ETF、大盤)-單檔股票多個區間": "BU1-10023a",
    "還原月K(個股、ETF、大盤)-單股單期": "BU1-10024a",
    "還原月K價量資料(個股、ETF、大盤)-單檔股票多個區間": "BU1-10024a",
    "股市行事曆-單股多期": "BU1-10036a",
    "股市行事曆-單檔股票多個區間": "BU1-10036a",
    "近四季財報加總-單股單期": "BU1-10038a",
    "近四季財報加總-單檔股票多個區間": "BU1-10038a",
    "個股資餘資券相抵": "BU25-14671a",
    "個股資餘資券相抵-單檔股票多個區間": "BU25-14671a",
    "籌碼集中渙散/主力買賣超-個股多期": "BU1-12189a",
    "籌碼集中渙散/主力買賣超-單檔股票多個區間": "BU1-12189a",
    "個股券商Top10-單股多期": "BU25-15015a",
    "個股券商買賣超Top10-單檔股票多個區間": "BU25-15015a",
    "查詢個股歷史處置起訖-單股多期": "BU1-10033a",
    "月營收創歷史新高新低": "BU1-12191a",
    "個股上個交易日成交均張(成交量/成交筆數)": "API-02-00002",
    "取得個股內外盤-含興櫃": "API-02-00024",
    "取得個股盤中內外盤-含興櫃": "API-02-00024",
    "即時周轉率排行": "API-06-00022",
    "收盤20日周轉率": "BU25-14373a",
    "大盤-法人買賣資料-多股單期": "BU1-10005b",
    "大盤-法人買賣資料-多檔股票最新時間": "BU1-10005b",
    "大盤-法人買賣資料-單股多期": "BU1-10003a",
    "大盤-法人買賣資料-單檔股票多個區間": "BU1-10003a",
    "取得即時分K(最後交易日)": "API-02-00006",
    "取得分K(指定日期前)": "API-02-00007",
    "取得歷史分K(指定日期前)": "API-02-00007",
    "取得即時分K-含興櫃": "API-02-00008",
    "取得3分K-3MA歷史資料": "API-02-00009",
    "取得歷史3分K(指定當日)": "API-02-00009",
    "取得5分K-5MA歷史資料": "API-02-00010",
    "取得歷史5分K(指定當日)": "API-02-00010",
    "取得歷史分K(含加權/櫃買指數)": "API-02-00011",
    "取得歷史1/3/5/15/30/60分K(含加權/櫃買指數)": "API-02-00011",
    "分價量": "API-06-00016",
    "取得指定日期前幾天的分價量歷史資料": "API-06-00017",
    "取得指定起訖日分K_不限999根": "API-02-00027",
    "取得歷史1分K(指定起訖日)": "API-02-00027",
    "批次取得個股行情": "API-02-00020",
    "批次取得個股盤中行情": "API-02-00020",
    "批次取得個股行情-含興櫃(tick含試搓)": "API-02-00003",
    "批次取得個股盤中行情-含興櫃(tick含試搓)": "API-02-00003",
    "批次取得個股內外盤-含興櫃與權證": "API-02-00023",
    "批次取得個股盤中內外盤-含興櫃與權證": "API-02-00023",
    "批次取得預估量": "API-09-00004",
    "批次取得盤中預估量": "API-09-00004",
    "取得個股成交明細": "API-02-00025",
    "取得今日即時成交明細(含五檔報價)": "API-02-00025",
    "取得零股成交明細": "API-02-00014",
    "個股成交明細(成交時間至毫秒)貼標大戶/散戶": "API-02-00005",
    "取得今日即時成交明細(貼標大戶/散戶)": "API-02-00005",
    "取得最新個股成交明細(成交時間至毫秒)": "API-02-00029",
    "取得最新一筆成交明細(含五檔報價)": "API-02-00029",
    "產業個股清單": "API-06-00020",
    "查詢買超賣超TOP15主力分點n日加總資料": "API-12-00001",
    "查詢TOP15主力分點n日買賣超加總資料": "API-12-00001",
    "查詢TOP15主力分點買賣超加總資料(指定起訖日)": "API-12-00001",
    "查詢近100日買賣張數加總_高至低排序": "API-12-00002",
    "查詢近100日該分點資料": "API-12-00003",
    "查詢分點近N日Top15買賣超資料": "API-12-00004",
    "查詢最新TOP10資料": "API-12-00005",
    "查詢分點最新TOP10買賣超資料": "API-12-00005",
    "期貨商品基本資訊": "E4-13028b",
    "台指期日K": "BU25-304988a",
    "台指期週K": "BU25-304989a",
    "台指期月K": "BU25-304990a",
    "台指期日K(夜盤)": "BU1-10025a",
    "台指期週K(夜盤)": "BU1-10026a",
    "台指期月K(夜盤)": "BU1-10027a",
    "取得期貨3分K-3MA歷史資料": "API-11-00002",
    "取得期貨5分K-5MA歷史資料": "API-11-00003",
    "取得台指近日盤歷史分K": "API-11-00008",
    "取得台指近夜盤歷史分K": "API-11-00007",
    "批次取得商品日盤當前成交": "API-11-00001",
    "三大法人未平倉資料-個股多期": "BU1-10006a",
    "三大法人未平倉資料-單檔股票多個區間": "BU1-10006a",
    "取得期貨日盤1分K(指定起訖日)": "fut_d",
    "取得期貨夜盤1分K(指定起訖日)": "fut_n",
    "台股商品檔": "BU1-10039b",
    "取得近幾天分K資料": "API-02-00012",
    "個股成交": "WS-00001",
    "零股成交": "WS-00002",
    "個股最佳五檔": "WS-00028",
    "零股最佳五檔": "WS-00029",
    "個股、興櫃最佳五檔": "WS-00034",
}


class TableIdLookup:
    """Resolves table titles to table ids with the catalogue it is given (shared, not copied)."""

    def __init__(self, mapping):
        if type(mapping) is not dict:
            raise TypeError("mapping: expected dict, got " + type(mapping).__name__)
        self._mapping = mapping

    def get(self, table):
        if type(table) is not str:
            raise TypeError("table: expected str, got " + type(table).__name__)
        try:
            return self._mapping[table]
        except KeyError as missing:
            raise ValueError("找不到 table: " + table) from missing


tw_table_ids = TableIdLookup(__tw_table_id_dict)

main_dict = {
    "no_args": [
        "BU25-14693b", "BU1-12735b", "BU1-12734b", "BU1-12995b", "A2-12295b", "BU1-10009b",
        "BU1-14955b", "BU1-13277b", "D6-12981b", "BU25-14371b", "BU25-15023b", "BU25-14373a",
        "BU25-15029b", "D7-14600b", "BU1-10005b", "BU1-10029b", "BU1-10030b", "BU1-10039b",
        "BU1-10049b",
    ],
    "special_no_args": {
        "API-06-00022": "/api/realtime/turnoverRanking",
        "API-06-00023": "/api/realtime/upDownCount",
        "API-06-00024": "/api/realtime/upDownList",
        "API-06-00025": "/api/realtime/upDownTrendline",
        "BU25-14366b": "/api/data/BU25-14366b",
        "BU25-15061b": "/api/data/date/latest/BU25-15061b",
        "API-10-00001": "/api/briskoAI/sectorMoneyFlowLong",
        "API-10-00002": "/api/briskoAI/sectorMoneyFlowShort",
        "E4-13028b": "/api/data/E4-13028b",
        "API-06-00026": "/api/realtime/transactionRanking",
    },
    "1_arg_symbol": [
        "BU1-10001a", "BU1-12179a", "BU1-12181a", "BU1-12182a", "BU1-12183a", "BU25-15027a",
        "BU1-10003a", "BU1-10007a", "BU25-14681a", "BU1-12184a", "BU25-15026a", "BU25-15028a",
        "BU25-15030a", "BU25-15031a", "BU25-15015a", "BU1-10002a", "BU1-10011a", "BU1-10013a",
        "BU1-10017a", "BU1-10019a", "BU25-14671a", "BU1-10033a", "BU1-10021a", "BU1-10023a",
        "BU1-10024a", "BU1-10036a", "BU1-10038a", "BU1-12189a", "BU1-12191a",
    ],
    "special_1_arg_symbol": [
        "BU1-10010a", "API-02-00002", "API-02-00025", "API-02-00014", "API-02-00005",
        "API-02-00008", "API-02-00024", "API-06-00016", "API-02-00029", "API-12-00002",
    ],
    "1_arg_date": {
        "API-11-00002": "/api/futures/mk3/ma3/txf/",
        "API-11-00003": "/api/futures/mk5/ma5/txf/",
    },
    "1_arg_minutes": {
        "API-11-00008": "/api/futures/txfMkHistory/",
        "API-11-00007": "/api/futures/txfMkAfterHoursHistory/",
    },
    "1_arg_symbol_ls_post": {
        "API-02-00020": "/api/stock/quote",
        "API-02-00003": "/api/stock/match",
        "API-11-00001": "/api/futures/close",
        "API-02-00023": "/api/stock/sellBuy",
        "API-09-00004": "/api/strategy/estimate/volume",
    },
    "2_args_symbol_minutes": {
        "API-02-00006": "/api/stock/mk/",
        "API-02-00011": "/api/stock/mkHistory/",
        "API-02-00012": "/api/stock/mkRecently/",
    },
    "2_args_symbol_dates": {
        "API-02-00009": "/api/stock/mk3/ma3/",
        "API-02-00010": "/api/stock/mk5/ma5/",
    },
}

NO_ARGS = set(main_dict["no_args"])
SPECIAL_NO_ARGS = main_dict["special_no_args"]
ONE_ARG_SYMBOL = set(main_dict["1_arg_symbol"])
SPECIAL_ONE_ARG_SYMBOL = set(main_dict["special_1_arg_symbol"])
ONE_ARG_DATE = main_dict["1_arg_date"]
ONE_ARG_MINUTES = main_dict["1_arg_minutes"]
ONE_ARG_SYMBOL_POST = main_dict["1_arg_symbol_ls_post"]
TWO_ARG_SYMBOL_DATES = main_dict["2_args_symbol_dates"]
TWO_ARG_SYMBOL_MINUTES = main_dict["2_args_symbol_minutes"]



def _exactly_one(args, message):
    if len(args) != 1:
        raise ValueError(message)
    return args[0]


def _at_least(args, count, message):
    if len(args) < count:
        raise ValueError(message)
    return args[:count]


def _reversed(df):
    return df.iloc[::-1].reset_index(drop=True)



def _get_basic(tableId, base_url, headers, *args):
    """Fetches one Taiwan table by its id from the data service.

    Args:
        tableId: the table id, e.g. "BU1-10001a" (`tw_table_ids.get(title)` gives the id of a
            Chinese title).
        base_url: the service's address, a session's `base_url`; it must be https (plain http
            only to a loopback host), because it carries the token. Checked before anything is sent.
        headers: the request headers, {"Authorization": "Bearer " + token}.
        *args: what the id takes: nothing, a symbol, a date, minutes, a list of symbols, or
            two of them, e.g. ("0050",) or ("0050", "2024-01-02").

    Returns:
        A DataFrame (most ids) or the decoded JSON reply; None, after printing
        "<id> 沒有被定義" on standard output, for an id it does not serve (nothing is sent).
        A symbol the service does not know gives no rows: an empty DataFrame with the
        table's columns.

    Raises:
        TypeError, ValueError: wrong arguments (the SDK's messages), or a base_url that
            is not a secure address.
        requests.HTTPError: the service refused the request; a redirect to plain http is
            refused with a `requests.RequestException`.

    Example::

        daily = Pellith._get_basic("BU1-10001a", api.session.base_url,
                                   {"Authorization": "Bearer " + api.token}, "0050")
    """
    _require_secure_address("base_url", base_url)
    if tableId in NO_ARGS:
        _no_args(args)
        return _fetch_df(base_url + "/api/data/" + tableId, headers, custom_cols=True)
    if tableId in SPECIAL_NO_ARGS:
        _no_args(args)
        return _fetch_df(base_url + SPECIAL_NO_ARGS[tableId], headers, custom_cols=True)
    if tableId in ONE_ARG_SYMBOL:
        symbol = _exactly_one(args, "參數數量錯誤：預期 1 個，required: 'symbol'")
        _check_str(symbol, "symbol")
        url = base_url + "/api/data/" + tableId + "/" + _path(symbol) + "/1000"
        return _reversed(_fetch_df(url, headers, custom_cols=True))
    if tableId in SPECIAL_ONE_ARG_SYMBOL:
        symbol = _exactly_one(args, "參數數量錯誤：預期 1 個，required: 'symbol'")
        _check_str(symbol, "symbol")
        return _SPECIAL_ONE_ARG_REQUESTS[tableId](base_url, headers, symbol)
    if tableId in ONE_ARG_DATE:
        date = _exactly_one(args, "參數數量錯誤：預期 1 個，required: 'date'")
        _check_str(date, "date")
        return _fetch_df(base_url + ONE_ARG_DATE[tableId] + _path(date), headers)
    if tableId in ONE_ARG_MINUTES:
        minutes = _exactly_one(args, "參數數量錯誤：預期 1 個，required: minutes")
        _check_int(minutes, "minutes")
        return _fetch_df(base_url + ONE_ARG_MINUTES[tableId] + _path(minutes), headers)
    if tableId in ONE_ARG_SYMBOL_POST:
        if not args or not isinstance(args[0], (list, tuple)):
            raise ValueError("required: list of symbols")
        payload = {"symbols": list(dict.fromkeys(args[0]))}
        return _fetch_df_post(base_url + ONE_ARG_SYMBOL_POST[tableId], headers, payload)
    if tableId in TWO_ARG_SYMBOL_DATES:
        symbol, date = _at_least(args, 2, "required: two args, e.g. 'symbol' and 'date'")
        _check_str(symbol, "symbol")
        _check_str(date, "date")
        return _fetch_df(base_url + TWO_ARG_SYMBOL_DATES[tableId] + _path(symbol, date), headers)
    if tableId in TWO_ARG_SYMBOL_MINUTES:
        symbol, minutes = _at_least(args, 2, "required: two args, e.g. 'symbol' and minutes")
        _check_str(symbol, "symbol")
        _check_int(minutes, "minutes")
        url = base_url + TWO_ARG_SYMBOL_MINUTES[tableId] + _path(minutes, symbol)
        return _fetch_df(url, headers)
    single = _SINGLE_TABLE_REQUESTS.get(tableId)
    if single is not None:
        return single(tableId, base_url, headers, args)
    print(str(tableId) + " 沒有被定義")
    return None


# Requests of the one-symbol ids that each have a path and a result of their own.

def _holdings(base_url, headers, symbol):
    url = base_url + "/api/data/BU1-10010a/" + _path(symbol) + "/1000"
    return _fetch_df(url, headers, custom_cols=True)


def _last_average_volume(base_url, headers, symbol):
    reply = _fetch_json(base_url + "/api/stock/lastAverageVolume/" + _path(symbol), headers)
    return pd.DataFrame([{"symbol": symbol, "value": reply}])


def _json_at(prefix, suffix=""):
    def request(base_url, headers, symbol):
        return _fetch_json(base_url + prefix + _path(symbol) + suffix, headers)
    return request


def _minute_bars_today(base_url, headers, symbol):
    return _fetch_df(base_url + "/api/stock/mk/" + _path(symbol), headers)


def _price_volume_sum(base_url, headers, symbol):
    reply = _fetch_json(base_url + "/api/realtime/priceVolumeSum/" + _path(symbol), headers)
    frames = [pd.DataFrame(reply[key]).assign(type=key) for key in reply.keys()]
    return pd.concat(frames, ignore_index=True)


def _broker_combobox(base_url, headers, symbol):
    url = base_url + "/api/broker/combobox/" + _path(symbol)
    return _fetch_df_post(url, headers, {"symbol": symbol}, params=True)


_SPECIAL_ONE_ARG_REQUESTS = {
    "BU1-10010a": _holdings,
    "API-02-00002": _last_average_volume,
    "API-02-00025": _json_at("/api/v2/stock/matchDetails/"),
    "API-02-00029": _json_at("/api/v2/stock/matchDetails/", "/1"),
    "API-02-00014": _json_at("/api/stock/odd/matchDetails/"),
    "API-02-00005": _json_at("/api/stock/matchDetailsTag/"),
    "API-02-00008": _minute_bars_today,
    "API-02-00024": _json_at("/api/stock/sellBuy/"),
    "API-06-00016": _price_volume_sum,
    "API-12-00002": _broker_combobox,
}


# The single ids served after the categories, each with its own arguments and request.

def _futures_maps():
    fut_map = {"FXF": "TF", "MXF": "MTX", "EXF": "TE", "TXF": "TX"}
    month_map = {letter: format(number, "02d") for number, letter in enumerate("ABCDEFGHIJKL", 1)}
    return fut_map, month_map


def _contract_symbol(code, current_year=None):
    """The service's contract symbol of a futures code such as TXFA4 (product, month, year digit).

    A code that starts with a product of the map is split after that product,
    so FXF codes resolve too; any other code is split at its first 'F'.
    """
    fut_map, month_map = _futures_maps()
    product = next((key for key in fut_map if code.startswith(key)), None)
    if product is not None:
        base, rest = product[:-1], code[len(product):]
    else:
        base, rest = code.split("F", 1)
    prefix = fut_map.get(base + "F", base)
    if not rest:
        return prefix
    year_digit = int(rest[-1])
    if current_year is None:
        current_year = pd.Timestamp.now().year
    current_digit = int(str(current_year)[-1])
    year_prefix = "202" if year_digit <= current_digit + 1 else "201"
    return prefix + year_prefix + str(year_digit) + month_map.get(rest[0], "")


def _open_interest_symbol(code, kind):
    fut_map, _ = _futures_maps()
    if code in fut_map:
        return "1" + kind + fut_map[code]
    if code in ("TXO", "TEO", "TFO"):
        return "2" + kind + code + "_C"
    return "1" + kind + code


def _daily_by_broker(tableId, base_url, headers, args):
    symbol, broker_id = _at_least(args, 2, "required: 'symbol','brokerId'")
    _check_str(symbol, "symbol")
    _check_str(broker_id, "brokerId")
    url = base_url + "/api/broker/dailyByBroker/" + _path(symbol)
    payload = {"brokerId": broker_id, "symbol": symbol}
    return _reversed(_fetch_df_post(url, headers, payload, params=True))


def _sector_ranking(tableId, base_url, headers, args):
    _no_args(args)
    direction = "Long" if tableId.endswith("29") else "Short"
    frames = []
    for market in ("TSE", "OTC"):
        url = base_url + "/api/realtime/mainSector" + direction + "Ranking/" + market
        frames.append(_fetch_df(url, headers).assign(市場別=market))
    return pd.concat(frames, ignore_index=True)


def _trade_value_on_date(tableId, base_url, headers, args):
    date = _exactly_one(args, "參數數量錯誤：預期 1 個，required: 'date'")
    _check_str(date, "date")
    url = base_url + "/api/data/date/" + _path(date) + "/BU25-14683a"
    return _fetch_df(url, headers, custom_cols=True)


def _index_futures_bars(tableId, base_url, headers, args):
    symbol = _exactly_one(args, "參數數量錯誤：預期 1 個，required: 'Fut'")
    _check_str(symbol, "Fut")
    url = base_url + "/api/data/" + tableId + "/" + _path(symbol) + "/20000"
    return _reversed(_fetch_df(url, headers, custom_cols=True))


def _night_futures_bars(tableId, base_url, headers, args):
    (code,) = _at_least(args, 1, "required: 'Fut'")
    _check_str(code, "Fut")
    url = base_url + "/api/data/" + tableId + "/" + _path(_contract_symbol(code)) + "/20000"
    return _reversed(_fetch_df(url, headers, custom_cols=True))


def _broker_latest_top10(tableId, base_url, headers, args):
    (broker_id,) = _at_least(args, 1, "required: 'brokerId'")
    _check_str(broker_id, "brokerId")
    url = base_url + "/api/broker/latestTop10"
    return _fetch_df_post(url, headers, {"brokerId": broker_id}, params=True)


def _sector_stocks(tableId, base_url, headers, args):
    (sector,) = _at_least(args, 1, "required: 'sector'")
    _check_str(sector, "sector")
    return _fetch_df(base_url + "/api/realtime/sectorStock/" + _path(sector), headers)


def _broker_days_top15(tableId, base_url, headers, args):
    broker_id, days = _at_least(args, 2, "required: 'brokerId','day'")
    _check_str(broker_id, "brokerId")
    _check_int(days, "day")
    url = base_url + "/api/broker/daysTop15"
    reply = _fetch_json_post(url, headers, {"brokerId": broker_id, "days": days}, params=True)
    return pd.DataFrame([reply])


def _open_interest(tableId, base_url, headers, args):
    code, kind = _at_least(args, 2, "required: 'Fut','type'")
    kind = str(kind)
    _check_str(code, "Fut")
    _check_str(kind, "type")
    url = base_url + "/api/data/BU1-10006a/" + _path(_open_interest_symbol(code, kind)) + "/2000"
    return _reversed(_fetch_df(url, headers, custom_cols=True))


def _minute_bars_before(tableId, base_url, headers, args):
    if len(args) != 3:
        raise ValueError("required: 'symbol','date',minutes")
    symbol, date, minutes = args
    _check_str(symbol, "symbol")
    _check_str(date, "date")
    _check_int(minutes, "minutes")
    url = base_url + "/api/stock/mk/" + _path(minutes, symbol, date) + "/20000"
    return _fetch_df(url, headers)


def _three_args(args, message):
    if len(args) < 3:
        raise ValueError(message)
    first, second, third = args
    return first, second, third


def _unified_minute_bars(prefix):
    def request(tableId, base_url, headers, args):
        symbol, start, end = _three_args(args, "required: 'symbol','startDate','endDate'")
        _check_str(symbol, "symbol")
        _check_str(start, "startDate")
        _check_str(end, "endDate")
        return _fetch_json(base_url + prefix + _path(symbol, start, end), headers)
    return request


def _price_volume_history(tableId, base_url, headers, args):
    symbol, end, days = _three_args(args, "required: 'symbol','endDate','days'")
    _check_str(symbol, "symbol")
    _check_str(end, "endDate")
    _check_int(days, "days")
    url = base_url + "/api/realtime/priceVolumeSum/" + _path(symbol, end, days)
    return _fetch_json(url, headers)


def _broker_top15_between(tableId, base_url, headers, args):
    symbol, start, end = _three_args(args, "required: 'symbol','startDate','endDate")
    _check_str(symbol, "symbol")
    _check_str(start, "startDate")
    _check_str(end, "endDate")
    url = base_url + "/api/broker/buysellTop15/" + _path(symbol)
    payload = {"startDate": start, "endDate": end, "days": "", "symbol": symbol}
    return _fetch_json_post(url, headers, payload, params=True)


_SINGLE_TABLE_REQUESTS = {
    "API-12-00003": _daily_by_broker,
    "API-06-00029": _sector_ranking,
    "API-06-00030": _sector_ranking,
    "BU25-14683a": _trade_value_on_date,
    "BU25-304988a": _index_futures_bars,
    "BU25-304989a": _index_futures_bars,
    "BU25-304990a": _index_futures_bars,
    "BU1-10025a": _night_futures_bars,
    "BU1-10026a": _night_futures_bars,
    "BU1-10027a": _night_futures_bars,
    "API-12-00005": _broker_latest_top10,
    "API-06-00020": _sector_stocks,
    "API-12-00004": _broker_days_top15,
    "BU1-10006a": _open_interest,
    "API-02-00007": _minute_bars_before,
    "API-02-00027": _unified_minute_bars("/api/stock/unify/mk1/"),
    "API-06-00017": _price_volume_history,
    "API-12-00001": _broker_top15_between,
    "fut_d": _unified_minute_bars("/api/futures/unify/mk1/"),
    "fut_n": _unified_minute_bars("/api/futures/unify/ah/mk1/"),
}
