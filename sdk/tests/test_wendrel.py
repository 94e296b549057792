"""US data-service requests: table catalogue, dispatch groups, symbol lists and checks."""
import json
from collections import Counter

import pandas as pd
import pytest
import requests

from rest_fixtures import PANDAS_WARNINGS_ARE_ERRORS, us  # noqa: F401  (fixture)
from tvkmaxpy import Wendrel

pytestmark = PANDAS_WARNINGS_ARE_ERRORS


@pytest.fixture
def symbols(sim):
    """Three symbols of the synthetic US market."""
    return [stock.code for stock in sim.market.us_stocks[:3]]


def test_catalogue_and_groups_cover_each_other():
    assert len(Wendrel.TABLE_DICT) == 48
    titles_per_id = Counter(Wendrel.TABLE_DICT.values())
    assert len(titles_per_id) == 25
    assert sorted(i for i, n in titles_per_id.items() if n == 1) == ["US-04-00001", "US-04-00003"]
    assert Counter(titles_per_id.values()) == {2: 23, 1: 2}
    assert list(Wendrel._GETDATA_DISPATCH) == [
        "basic_table", "symbol_history", "latest_summary", "price_volume_sum",
        "price_volume_sum_date", "sector_money_flow", "last_sale_details", "last_trade_ohlc",
        "mk_history", "post_symbols_mks", "post_symbols_snapshot", "post_symbols_sellbuy",
        "symbol_sell_buy_day"]
    grouped = [table_id for ids in Wendrel._GETDATA_DISPATCH.values() for table_id in ids]
    assert len(grouped) == len(set(grouped)) == 25
    assert set(grouped) == set(titles_per_id)


def _is_table(reply, names=None):
    return set(reply) == {"Title", "Data"} and len(reply["Data"]) > 0


def _frame(rows=None):
    return lambda r, names=None: isinstance(r, pd.DataFrame) and (len(r) == rows if rows else len(r) > 1)


A, B = "{A}", "{B}"
GROUP_CASES = [
    ("US-10015b", (), "GET", "/api/data/US-10015b", None, _is_table),
    ("US-10014b", (), "GET", "/api/data/US-10014b", None, _is_table),
    ("US-10011a", (A,), "GET", "/api/data/US-10011a/{A}/1000", None, _is_table),
    ("US-10010a", (A, "more", 3), "GET", "/api/data/US-10010a/{A}/1000", None, _is_table),
    ("US-10009a", (), "GET", "/api/date-summary/latest", None, _frame()),
    ("US-04-00001", (A,), "GET", "/api/realtime/priceVolumeSum/{A}", None,
     lambda r, names=None: set(r) == {"current", "pre5Sum"}),
    ("US-04-00002", (A, "20231231", 3), "GET", "/api/realtime/priceVolumeSum/{A}/20240101/3", None,
     lambda r, names=None: [day["date"] for day in r] == ["20231229", "20231228", "20231227"]),
    ("US-04-00002", (A, "20240228", 0), "GET", "/api/realtime/priceVolumeSum/{A}/20240229/0", None,
     lambda r, names=None: r == []),
    ("US-04-00003", (), "GET", "/api/realtime/sectorMoneyFlow", None, _frame(6)),
    ("US-03-00002", (A,), "GET", "/api/stock/lastSaleDetails/{A}", None, _frame(1)),
    ("US-03-00004", (A, "US"), "GET", "/api/stock/lastTradeOhlc/US/{A}", None, _frame(30)),
    ("US-03-00006", (A, 5, "more"), "GET", "/api/stock/mkHistory/5/{A}", None, _frame(30)),
    ("US-03-00007", ([A, B, A],), "POST", "/api/stock/mks", {"symbols": [A, B]},
     lambda r, names: [record["symbol"] for record in r] == names[:2]),
    ("US-03-00008", ((B,),), "POST", "/api/stock/snapshot", {"symbols": [B]}, lambda r, names=None: len(r) == 1),
    ("US-03-00011", ([A], "more"), "POST", "/api/stock/symbolSellBuy", {"symbols": [A]},
     lambda r, names=None: len(r) == 1),
    ("US-03-00011", ([],), "POST", "/api/stock/symbolSellBuy", {"symbols": []}, lambda r, names=None: r == []),
    ("US-03-00012", (A,), "GET", "/api/stock/symbolSellBuyDay/{A}", None, _frame(20)),
]


def _filled(value, names):
    if isinstance(value, str):
        return value.replace(A, names[0]).replace(B, names[1])
    if isinstance(value, (list, tuple)):
        return type(value)(_filled(item, names) for item in value)
    if isinstance(value, dict):
        return {key: _filled(item, names) for key, item in value.items()}
    return value


@pytest.mark.parametrize("table_id, args, method, path, body, check", GROUP_CASES,
                         ids=[case[0] + "-" + str(i) for i, case in enumerate(GROUP_CASES)])
def test_dispatch(us, symbols, table_id, args, method, path, body, check):
    result = Wendrel._get_basic(table_id, us.url, us.headers, *_filled(args, symbols))
    sent = us.sent()
    assert [(m, p) for m, p, _, _ in sent] == [(method, _filled(path, symbols))]
    if body is not None:
        assert json.loads(sent[0][3]) == _filled(body, symbols)
    assert check(result, symbols)


def test_requests_check_certificates_and_wait_sixty_seconds(us, monkeypatch, symbols):
    calls = []

    def spy(method, url, _real=requests.request, **kwargs):
        calls.append((method.lower(), kwargs["verify"], kwargs["timeout"]))
        return _real(method, url, **kwargs)
    monkeypatch.setattr(requests, "request", spy)
    Wendrel._get_basic("US-10015b", us.url, us.headers)
    Wendrel._get_basic("US-03-00008", us.url, us.headers, symbols)
    ca = us.sim.ca.ca_path
    assert calls == [("get", ca, 60), ("post", ca, 60)]
    Wendrel.api_get(us.url + "/api/data/US-10015b", us.headers, timeout=5)
    assert calls[-1] == ("get", ca, 5)


@pytest.mark.parametrize("table_id, args, text", [
    ("US-10015b", ("x",), "參數數量錯誤：不需要任何參數，但收到了 1 個。"),
    ("US-10009a", ("x", "y"), "參數數量錯誤：不需要任何參數，但收到了 2 個。"),
    ("US-04-00003", ("x",), "參數數量錯誤：不需要任何參數，但收到了 1 個。"),
    ("US-10011a", (), "required: 'symbol'"),
    ("US-04-00001", (), "required: 'symbol'"),
    ("US-03-00002", (), "required: 'symbol'"),
    ("US-03-00012", (), "required: 'symbol'"),
    ("US-04-00002", ("AAPL", "20240105"), "required: 'symbol', 'endDate', 'days'"),
    ("US-03-00004", ("AAPL",), "required: 'symbol', 'market'"),
    ("US-03-00006", ("AAPL",), "required: 'symbol', 'minutes'"),
    ("US-03-00007", (), "required: list of symbols"),
    ("US-03-00008", ("AAPL",), "required: list of symbols"),
    ("US-03-00011", ("AAPL", "MSFT"), "required: list of symbols"),
])
def test_wrong_argument_counts_are_refused_before_any_request(us, table_id, args, text):
    with pytest.raises(ValueError) as caught:
        Wendrel._get_basic(table_id, us.url, us.headers, *args)
    assert str(caught.value) == text
    assert us.sent() == []


@pytest.mark.parametrize("table_id, args, error, text", [
    ("US-10011a", ("  ",), ValueError, "內容錯誤：required: 'symbol' "),
    ("US-10011a", (1,), TypeError, "型別錯誤：'symbol' 必須是字串 (str)，required: 'symbol'"),
    ("US-04-00002", ("AAPL", 20240105, 3), TypeError, "型別錯誤：'endDate' 必須是字串 (str)，required: 'endDate'"),
    ("US-04-00002", ("AAPL", "20240105", "3"), TypeError, "型別錯誤：days 必須是整數 ，required: days"),
    ("US-04-00002", ("AAPL", "2024-01-05", 3), ValueError, "does not match format"),
    ("US-03-00004", ("AAPL", ""), ValueError, "內容錯誤：required: 'market' "),
    ("US-03-00006", ("AAPL", 5.0), TypeError, "型別錯誤：minutes 必須是整數 ，required: minutes"),
])
def test_bad_arguments_are_refused_before_any_request(us, table_id, args, error, text):
    with pytest.raises(error) as caught:
        Wendrel._get_basic(table_id, us.url, us.headers, *args)
    assert text in str(caught.value)
    assert us.sent() == []


def test_a_table_of_one_stocks_history_holds_its_last_1000_trading_days_newest_first(sim, us, symbols):
    reply = Wendrel._get_basic("US-10011a", us.url, us.headers, symbols[0])
    dates = [row[reply["Title"].index("日期")] for row in reply["Data"]]
    days = sim.market.us_trading_days[-1000:]
    assert len(days) == 1000 and len(sim.market.us_trading_days) > 1000
    assert pd.to_datetime(dates, format="%Y%m%d").tolist() == list(days[::-1])


def test_numbers_go_into_the_path_as_given(us, symbols):
    with pytest.raises(requests.exceptions.HTTPError):
        Wendrel._get_basic("US-03-00006", us.url, us.headers, symbols[0], True)
    Wendrel._get_basic("US-04-00002", us.url, us.headers, symbols[0], "20240105", -2)
    assert [p for _, p, _, _ in us.sent()] == [
        "/api/stock/mkHistory/True/" + symbols[0],
        "/api/realtime/priceVolumeSum/%s/20240106/-2" % symbols[0]]


@pytest.mark.parametrize("table_id", ["US-99999a", "美股產業對照表"])
def test_unknown_ids_print_and_return_none(us, capsys, table_id):
    assert Wendrel._get_basic(table_id, us.url, us.headers, "x") is None
    assert capsys.readouterr().out == "没有定義的table\n"
    assert us.sent() == []


def test_handle_post_symbols_takes_a_list_or_one_symbol_per_argument(us, symbols):
    first, second = symbols[:2]
    by_argument = Wendrel.handle_post_symbols("t", us.url, us.headers, first, second, first,
                                              endpoint="/api/stock/snapshot")
    Wendrel.handle_post_symbols("t", us.url, us.headers, (second,), endpoint="/api/stock/snapshot")
    assert [record["symbol"] for record in by_argument] == [first, second]
    assert [json.loads(body) for *_, body in us.sent()] == [
        {"symbols": [first, second]}, {"symbols": [second]}]


def test_handle_post_symbols_refusals_send_nothing(us):
    with pytest.raises(ValueError, match="^required: list of symbols$"):
        Wendrel.handle_post_symbols("t", us.url, us.headers, endpoint="/api/stock/mks")
    with pytest.raises(TypeError):
        Wendrel.handle_post_symbols("t", us.url, us.headers, ["A"], "B", endpoint="/api/stock/mks")
    with pytest.raises(TypeError):
        Wendrel.handle_post_symbols("t", us.url, us.headers, ["A"])
    assert us.sent() == []


def test_last_sale_details_of_an_empty_reply_raises_index_error(us):
    us.service.empty("/api/stock/")
    with pytest.raises(IndexError):
        Wendrel._get_basic("US-03-00002", us.url, us.headers, "AAPL")


@pytest.mark.parametrize("status", [401, 403, 404, 500])
def test_refused_requests_raise_http_errors(us, status):
    headers = {"Authorization": "Bearer expired"} if status == 401 else us.headers
    if status != 401:
        us.scenario("/api/date-summary/").status = status
    with pytest.raises(requests.exceptions.HTTPError) as caught:
        Wendrel._get_basic("US-10009a", us.url, headers)
    assert caught.value.response.status_code == status


def test_a_body_that_is_no_json_raises_the_decoding_error(us):
    us.scenario("/api/data/").body = b"Service Unavailable"
    with pytest.raises(requests.exceptions.JSONDecodeError):
        Wendrel._get_basic("US-10001b", us.url, us.headers)
