"""Requests to the US data service.

`_get_basic(tableId, base_url, headers, *args)` turns a US table id and its
arguments into the one request that serves it and returns the parsed JSON
reply or a DataFrame; `TABLE_DICT` maps the Chinese table titles to table ids.

`_get_basic` is the module's entry point in spite of its underscore. It takes the
US data service's base URL (a session's `USbase_url`) and the bearer header:

    api = tvk.Robot()
    headers = {"Authorization": "Bearer " + api.token}
    reply = Wendrel._get_basic("US-10015b", api.session.USbase_url, headers)   # {"Title": [...], "Data": [...]}

HTTP errors raise `requests.HTTPError`; an id it does not serve prints
"没有定義的table" and gives None. `Ossmere` serves the same tables by title, as
DataFrames, with a disk cache.
"""
from datetime import datetime, timedelta

import pandas as pd

from ._http import request as _request
from ._response import _response
from ._rest import _check_int, _check_str
from ._rest import refuse_args as _no_args
from ._rest import url_path as _path
from ._rest import tls_verify as _tls_verify
from ._rest import require_secure_address as _require_secure_address


def api_get(url, headers, timeout=60):
    """GET of one address of the US data service.

    Args:
        url: the full address; it must be https (plain http only to a loopback host),
            because `headers` carry the token. Checked before anything is sent.
        headers: the request headers, {"Authorization": "Bearer " + token}.
        timeout: seconds to wait for the service (60).

    Returns:
        The `requests.Response` of a successful reply (call `.json()` for its body).

    Raises:
        ValueError: `url` is not a secure address.
        requests.HTTPError: the service answered with an error status; a redirect to
            plain http is refused with a `requests.RequestException`.
    """
    _require_secure_address("url", url)
    return _response(_request("GET", url, headers=headers, timeout=timeout, verify=_tls_verify()))


def api_post(url, headers, payload, timeout=60):
    """POST of `payload` as JSON to one address of the US data service.

    Args:
        url: the full address; https, or plain http only to a loopback host. Checked before
            anything is sent.
        headers: the request headers, {"Authorization": "Bearer " + token}.
        payload: the JSON body, e.g. {"symbols": ["AAPL", "MSFT"]}.
        timeout: seconds to wait for the service (60).

    Returns:
        The `requests.Response` of a successful reply.

    Raises:
        ValueError: `url` is not a secure address.
        requests.HTTPError: the service answered with an error status; a redirect to
            plain http is refused with a `requests.RequestException`.
    """
    _require_secure_address("url", url)
    response = _request("POST", url, headers=headers, json=payload, timeout=timeout, verify=_tls_verify())
    return _response(response)


TABLE_DICT = {
    "美股清單及產業分類-多股單期": "US-10015b",
    "美股產業對照表": "US-10015b",
    "EPS/本益比/殖利率-多股單期": "US-10001b",
    "EPS/本益比/殖利率-多檔股票最新時間": "US-10001b",
    "多股ROE與ROA": "US-10002b",
    "ROE/ROA-多檔股票最新時間": "US-10002b",
    "日K/技術指標/價量資料-多股單期": "US-10014b",
    "日K價量資料(個股、ETF)-多檔股票最新時間": "US-10014b",
    "個股資本支出": "US-10003a",
    "個股股利資訊": "US-10004a",
    "個股資本支出-單檔股票多個區間": "US-10003a",
    "個股股利資訊(年)-單檔股票多個區間": "US-10004a",
    "個股營收資訊": "US-10005a",
    "個股營收資訊-單檔股票多個區間": "US-10005a",
    "季稅後淨利/季稅後EPS-個股多期": "US-10006a",
    "季稅後淨利/季稅後EPS-單檔股票多個區間": "US-10006a",
    "季毛利率/季營益率/ROE-個股多期": "US-10007a",
    "季毛利率/季營益率/ROE-單檔股票多個區間": "US-10007a",
    "個股季財報資訊": "US-10010a",
    "近四季財報加總": "US-10008a",
    "個股季財報資訊-單檔股票多個區間": "US-10010a",
    "近四季財報加總-單檔股票多個區間": "US-10008a",
    "日K價量資料-個股多期": "US-10011a",
    "周K價量資料-個股多期": "US-10012a",
    "月K價量資料-個股多期": "US-10013a",
    "日K價量資料(個股、ETF)-單檔股票多個區間": "US-10011a",
    "週K價量資料(個股、ETF)-單檔股票多個區間": "US-10012a",
    "月K價量資料(個股、ETF)-單檔股票多個區間": "US-10013a",
    "取得美股盤後收盤價": "US-10009a",
    "取得美股盤後收盤價-多檔股票最新時間": "US-10009a",
    "分價量": "US-04-00001",
    "指定日期前幾天的分價量": "US-04-00002",
    "取得指定日期前幾天的分價量歷史資料": "US-04-00002",
    "取得當前所有產業資金流": "US-04-00003",
    "取得盤中最後成交明細": "US-03-00002",
    "取得最新一筆成交明細": "US-03-00002",
    "取得全天含盤前盤後即時分K": "US-03-00004",
    "取得全天含盤前盤後歷史分k(最後交易日)": "US-03-00004",
    "取得歷史分K": "US-03-00006",
    "取得歷史1/3/5/15/30/60分K": "US-03-00006",
    "取得個股每日內外盤(資金流)": "US-03-00012",
    "取得個股內外盤-單檔股票多個區間": "US-03-00012",
    "批次取得盤中即時分K": "US-03-00007",
    "批次取得個股盤中多筆分K": "US-03-00007",
    "批次取得盤中個股行情": "US-03-00008",
    "批次取得個股盤中最新行情": "US-03-00008",
    "批次取得個股盤中內外盤(資金流)": "US-03-00011",
    "批次取得個股盤中內外盤": "US-03-00011",
}

_GETDATA_DISPATCH = {
    "basic_table": ["US-10015b", "US-10001b", "US-10002b", "US-10014b"],
    "symbol_history": ["US-10003a", "US-10004a", "US-10005a", "US-10006a", "US-10007a",
                       "US-10010a", "US-10008a", "US-10011a", "US-10012a", "US-10013a"],
    "latest_summary": ["US-10009a"],
    "price_volume_sum": ["US-04-00001"],
    "price_volume_sum_date": ["US-04-00002"],
    "sector_money_flow": ["US-04-00003"],
    "last_sale_details": ["US-03-00002"],
    "last_trade_ohlc": ["US-03-00004"],
    "mk_history": ["US-03-00006"],
    "post_symbols_mks": ["US-03-00007"],
    "post_symbols_snapshot": ["US-03-00008"],
    "post_symbols_sellbuy": ["US-03-00011"],
    "symbol_sell_buy_day": ["US-03-00012"],
}


def handle_post_symbols(tableId, base_url, headers, *args, endpoint=None):
    """POSTs a list of symbols to one route of the US data service and returns its decoded reply.

    Args:
        tableId: the table the request belongs to (not sent: the route is `endpoint`).
        base_url: the service's base address.
        headers: the request headers, {"Authorization": "Bearer " + token}.
        *args: the symbols, as one list or tuple (["AAPL", "MSFT"]) or one by one ("AAPL", "MSFT");
            a symbol given twice is sent once, in the order of its first place.
        endpoint: the route under `base_url` (required), e.g. "/api/stock/snapshot".

    Returns:
        The JSON reply, decoded (a list or dict, as the route answers).

    Raises:
        ValueError: no symbols were given, or the address is not a secure one.
        requests.HTTPError: the service answered with an error status.
    """
    if not args:
        raise ValueError("required: list of symbols")
    if len(args) == 1 and isinstance(args[0], (list, tuple)):
        symbols = args[0]
    else:
        symbols = args
    payload = {"symbols": list(dict.fromkeys(symbols))}
    url = base_url + endpoint
    return api_post(url, headers, payload).json()



def _first(args, count, message):
    if len(args) < count:
        raise ValueError(message)
    return args[:count] if count > 1 else args[0]



def _as_is(reply):
    return reply


def _last_row(reply):
    return pd.DataFrame([reply[-1]])


def _basic_table(tableId, base_url, headers, args):
    _no_args(args)
    return api_get(base_url + "/api/data/" + tableId, headers).json()


def _symbol_history(tableId, base_url, headers, args):
    symbol = _first(args, 1, "required: 'symbol'")
    _check_str(symbol, "symbol")
    return api_get(base_url + "/api/data/" + tableId + "/" + _path(symbol) + "/1000", headers).json()


def _fixed_path(path, shape):
    """A table that takes no arguments, at a fixed path."""
    def request(tableId, base_url, headers, args):
        _no_args(args)
        return shape(api_get(base_url + path, headers).json())
    return request


def _symbol_path(prefix, shape):
    """A table of one symbol, at `prefix` followed by the symbol."""
    def request(tableId, base_url, headers, args):
        symbol = _first(args, 1, "required: 'symbol'")
        _check_str(symbol, "symbol")
        return shape(api_get(base_url + prefix + _path(symbol), headers).json())
    return request


def _price_volume_sum_date(tableId, base_url, headers, args):
    symbol, end_date, days = _first(args, 3, "required: 'symbol', 'endDate', 'days'")
    _check_str(symbol, "symbol")
    _check_str(end_date, "endDate")
    _check_int(days, "days")
    # The service counts back from the day before the date in the path, so it gets the next day.
    end_date_plus_1 = (datetime.strptime(end_date, "%Y%m%d") + timedelta(days=1)).strftime("%Y%m%d")
    url = base_url + "/api/realtime/priceVolumeSum/" + _path(symbol, end_date_plus_1, days)
    return api_get(url, headers).json()


def _last_trade_ohlc(tableId, base_url, headers, args):
    symbol, market = _first(args, 2, "required: 'symbol', 'market'")
    _check_str(symbol, "symbol")
    _check_str(market, "market")
    url = base_url + "/api/stock/lastTradeOhlc/" + _path(market, symbol)
    return pd.DataFrame(api_get(url, headers).json())


def _mk_history(tableId, base_url, headers, args):
    symbol, minutes = _first(args, 2, "required: 'symbol', 'minutes'")
    _check_str(symbol, "symbol")
    _check_int(minutes, "minutes")
    url = base_url + "/api/stock/mkHistory/" + _path(minutes, symbol)
    return pd.DataFrame(api_get(url, headers).json())


def _post_symbols(endpoint):
    def request(tableId, base_url, headers, args):
        if not args or not isinstance(args[0], (list, tuple)):
            raise ValueError("required: list of symbols")
        # Only the list is posted: further arguments are ignored, as in every other group.
        return handle_post_symbols(tableId, base_url, headers, args[0], endpoint=endpoint)
    return request


_GROUP_REQUESTS = {
    "basic_table": _basic_table,
    "symbol_history": _symbol_history,
    "latest_summary": _fixed_path("/api/date-summary/latest", pd.DataFrame),
    "price_volume_sum": _symbol_path("/api/realtime/priceVolumeSum/", _as_is),
    "price_volume_sum_date": _price_volume_sum_date,
    "sector_money_flow": _fixed_path("/api/realtime/sectorMoneyFlow", pd.DataFrame),
    "last_sale_details": _symbol_path("/api/stock/lastSaleDetails/", _last_row),
    "last_trade_ohlc": _last_trade_ohlc,
    "mk_history": _mk_history,
    "post_symbols_mks": _post_symbols("/api/stock/mks"),
    "post_symbols_snapshot": _post_symbols("/api/stock/snapshot"),
    "post_symbols_sellbuy": _post_symbols("/api/stock/symbolSellBuy"),
    "symbol_sell_buy_day": _symbol_path("/api/stock/symbolSellBuyDay/", pd.DataFrame),
}


def _get_basic(tableId, base_url, headers, *args):
    """Fetches one US table by its id from the data service.

    Args:
        tableId: the table id, e.g. "US-10015b" (`TABLE_DICT[title]` gives the id of a
            Chinese title).
        base_url: the service's address, a session's `USbase_url`; it must be https (plain
            http only to a loopback host), because it carries the token. Checked before
            anything is sent.
        headers: the request headers, {"Authorization": "Bearer " + token}.
        *args: what the id takes: nothing, a symbol, a date, or a list of symbols.

    Returns:
        The decoded JSON reply ({"Title": [...], "Data": [...]}) or a DataFrame; None, after
        printing "没有定義的table" on standard output, for an id it does not serve (nothing is
        sent). A symbol the service does not know gives a reply whose "Data" is empty.

    Raises:
        TypeError, ValueError: wrong arguments, or a base_url that is not a secure address.
        requests.HTTPError: the service refused the request.

    Example::

        reply = Wendrel._get_basic("US-10015b", api.session.USbase_url,
                                   {"Authorization": "Bearer " + api.token})
    """
    _require_secure_address("base_url", base_url)
    for group, table_ids in _GETDATA_DISPATCH.items():
        if tableId in table_ids:
            return _GROUP_REQUESTS[group](tableId, base_url, headers, args)
    print("没有定義的table")
    return None
