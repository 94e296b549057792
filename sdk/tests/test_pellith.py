"""Taiwan data-service requests: request functions, checks, catalogue and dispatch."""
from collections import Counter

import pandas as pd
import pytest
import requests
import urllib3

from rest_fixtures import PANDAS_WARNINGS_ARE_ERRORS, tw  # noqa: F401  (fixture)
from simulator.contract_tables import TW_FUTURE_COLUMNS, TW_STOCK_COLUMNS
from tvkmaxpy import Pellith

pytestmark = PANDAS_WARNINGS_ARE_ERRORS
CATALOGUE = Pellith.__dict__["__tw_table_id_dict"]


@pytest.fixture
def symbol(sim):
    """A stock of the synthetic market, so history replies carry rows."""
    return sim.market.tw_stocks[7].code


@pytest.fixture
def wire(monkeypatch):
    """(method in lower case, keyword arguments) of every request, recorded before it goes out."""
    calls = []

    def spy(method, url, _real=requests.request, **kwargs):
        calls.append((method.lower(), kwargs))
        return _real(method, url, **kwargs)
    monkeypatch.setattr(requests, "request", spy)
    return calls


def query_text(client, index=-1):
    return client.raw_paths()[index].partition("?")[2]


# Request functions

def test_fetch_json_sends_query_parameters_only_on_the_params_road(tw, wire):
    url = tw.url + "/api/data/BU1-10039b"
    reply = Pellith._fetch_json(url, tw.headers)
    Pellith._fetch_json(url, tw.headers, params={})
    Pellith._fetch_json(url, tw.headers, 5, {"a": "1"})
    assert set(reply) == {"Title", "Data"}
    assert ["params" in kwargs for _, kwargs in wire] == [False, True, True]
    assert [kwargs["timeout"] for _, kwargs in wire] == [30, 30, 5]
    assert query_text(tw) == "a=1"


def test_fetch_json_post_sends_the_payload_as_body_or_as_query(tw):
    url = tw.url + "/api/broker/latestTop10"
    Pellith._fetch_json_post(url, tw.headers, {"brokerId": "9200"})
    Pellith._fetch_json_post(url, tw.headers, {"brokerId": "9200"}, params=True)
    Pellith._fetch_json_post(url, tw.headers, {"brokerId": "9200"}, 30, {"ignored": "x"})
    sent = tw.sent()
    assert sent[0][2:] == ({}, b'{"brokerId": "9200"}')
    assert [s[2:] for s in sent[1:]] == [({"brokerId": ["9200"]}, b"")] * 2


def test_every_request_checks_certificates_and_has_a_time_out(tw, wire, symbol):
    Pellith._get_basic("BU1-10001a", tw.url, tw.headers, symbol)
    Pellith._get_basic("API-02-00020", tw.url, tw.headers, [symbol])
    Pellith._fetch_df_post(tw.url + "/api/stock/quote", tw.headers, {"symbols": []})
    ca = tw.sim.ca.ca_path
    assert [(name, kw["verify"], kw["timeout"]) for name, kw in wire] == [
        ("get", ca, 30), ("post", ca, 30), ("post", ca, 30)]


@pytest.mark.parametrize("reply, custom_cols, expected", [
    ({"Title": ["a", "b"], "Data": [[1, 2], [3, 4]]}, True, pd.DataFrame([[1, 2], [3, 4]], columns=["a", "b"])),
    ({"Title": ["a", "b"], "Data": [[1, 2], [3, 4]]}, False,
     pd.DataFrame({"Title": ["a", "b"], "Data": [[1, 2], [3, 4]]})),
    ({"Data": [1, 2]}, True, pd.DataFrame({"Data": [1, 2]})),
    ([{"a": 1}, {"a": 2}], True, pd.DataFrame([{"a": 1}, {"a": 2}])),
])
def test_fetch_df_table_form_needs_the_switch_and_both_keys(tw, reply, custom_cols, expected):
    tw.reply("/api/data/", reply)
    url = tw.url + "/api/data/BU1-10039b"
    pd.testing.assert_frame_equal(Pellith._fetch_df(url, tw.headers, custom_cols), expected)
    pd.testing.assert_frame_equal(Pellith._fetch_df_post(url, tw.headers, {}, custom_cols), expected)


# Argument checks

@pytest.mark.parametrize("value, msg, error, text", [
    ("2330", "symbol", None, None),
    ("", "symbol", ValueError, "內容錯誤：required: 'symbol' "),
    ("   ", "symbol", ValueError, "內容錯誤：required: 'symbol' "),
    (2330, "symbol", TypeError, "型別錯誤：'symbol' 必須是字串 (str)，required: 'symbol'"),
    (None, "symbol", TypeError, "型別錯誤：'symbol' 必須是字串 (str)，required: 'symbol'"),
    (1, "date", TypeError, "型別錯誤：'date' 必須是字串 (str)，required: 'date'"),
    (" ", "date", ValueError, "內容錯誤：required: 'date' "),
])
def test_check_str(value, msg, error, text):
    if error is None:
        assert Pellith._check_str(value, msg) is None
    else:
        with pytest.raises(error) as caught:
            Pellith._check_str(value, msg)
        assert str(caught.value) == text


@pytest.mark.parametrize("value, error", [(5, False), (True, False), (5.0, True), ("5", True)])
def test_check_int(value, error):
    if not error:
        assert Pellith._check_int(value) is None
        return
    with pytest.raises(TypeError) as caught:
        Pellith._check_int(value)
    assert str(caught.value) == "型別錯誤：minutes 必須是整數 ，required: minutes"


# Certificates, errors of the service, and URLs

def test_certificate_checks_are_on_by_default_and_a_setting_turns_them_off(tw, monkeypatch):
    url = tw.url + "/api/data/BU1-10039b"
    monkeypatch.delenv("TVK_CA_BUNDLE")
    with pytest.raises(requests.exceptions.SSLError):
        Pellith._fetch_json(url, tw.headers)
    monkeypatch.setenv("TVK_TLS_VERIFY", "off")
    with pytest.warns(urllib3.exceptions.InsecureRequestWarning):
        assert "Data" in Pellith._fetch_json(url, tw.headers)


@pytest.mark.parametrize("status", [401, 403, 404, 500])
def test_refused_requests_raise_http_errors_without_the_token(tw, status):
    headers = tw.headers
    if status == 401:
        headers = {"Authorization": "Bearer wrong-token"}
    else:
        tw.scenario("/api/data/").status = status
    with pytest.raises(requests.exceptions.HTTPError) as caught:
        Pellith._get_basic("BU1-10039b", tw.url, headers)
    assert caught.value.response.status_code == status
    assert "token" not in str(caught.value).lower()


def test_a_body_that_is_no_json_raises_the_decoding_error(tw):
    tw.scenario("/api/v2/stock/").body = b"<html>maintenance</html>"
    with pytest.raises(requests.exceptions.JSONDecodeError):
        Pellith._get_basic("API-02-00025", tw.url, tw.headers, "2330")


def test_script_arguments_are_percent_encoded_per_path_segment(tw):
    for value in ("a/b?c#d", "台積電 x"):
        Pellith._get_basic("BU1-10001a", tw.url, tw.headers, value)
    Pellith._get_basic("API-02-00009", tw.url, tw.headers, "2330", "2024-01-05")
    for dots in (".", ".."):
        with pytest.raises(ValueError, match="內容錯誤"):
            Pellith._get_basic("BU1-10001a", tw.url, tw.headers, dots)
    assert tw.raw_paths() == [
        "/api/data/BU1-10001a/a%2Fb%3Fc%23d/1000",
        "/api/data/BU1-10001a/%E5%8F%B0%E7%A9%8D%E9%9B%BB%20x/1000",
        "/api/stock/mk3/ma3/2330/2024-01-05",
    ]


def test_a_table_of_one_stocks_history_holds_its_last_1000_trading_days_oldest_first(sim, tw):
    history = Pellith._get_basic("BU1-10001a", tw.url, tw.headers, "0050")
    days = sim.market.trading_days[-1000:]
    assert len(days) == 1000 and len(sim.market.trading_days) > 1000
    assert pd.to_datetime(history["日期"], format="%Y%m%d").tolist() == list(days)


def test_empty_replies_give_empty_frames(tw, symbol):
    tw.service.empty("/api/")
    history = Pellith._get_basic("BU1-10001a", tw.url, tw.headers, symbol)
    assert history.empty and list(history.columns)[:2] == ["股票代號", "日期"]
    assert Pellith._get_basic("API-02-00020", tw.url, tw.headers, [symbol]).empty
    assert Pellith._get_basic("API-02-00025", tw.url, tw.headers, symbol) == []


# Catalogue

def test_catalogue_counts():
    per_id = Counter(CATALOGUE.values())
    assert (len(CATALOGUE), len(per_id)) == (169, 107)
    assert Counter(per_id.values()) == {1: 46, 2: 60, 3: 1}
    second_titles = [titles[1] for titles in _titles_by_id().values() if len(titles) == 2]
    kinds = Counter("ranges" if t.endswith("-單檔股票多個區間") else
                    "latest" if t.endswith("-多檔股票最新時間") else
                    "intraday" if t.endswith("(盤中)") else "reworded" for t in second_titles)
    assert kinds == {"ranges": 26, "latest": 11, "intraday": 5, "reworded": 18}


def _titles_by_id():
    titles = {}
    for title, table_id in CATALOGUE.items():
        titles.setdefault(table_id, []).append(title)
    return titles


@pytest.mark.parametrize("title, table_id", [
    ("台股商品檔", "BU1-10039b"),
    ("股號產業別對照", "BU25-14693b"),
    ("台股產業對照表", "BU25-14693b"),
    ("查詢買超賣超TOP15主力分點n日加總資料", "API-12-00001"),
    ("查詢TOP15主力分點n日買賣超加總資料", "API-12-00001"),
    ("查詢TOP15主力分點買賣超加總資料(指定起訖日)", "API-12-00001"),
    ("取得期貨日盤1分K(指定起訖日)", "fut_d"),
    ("大盤/ETF，本益/淨值比-單股多期", "BU1-10017a"),
])
def test_titles_resolve_to_ids(title, table_id):
    assert Pellith.tw_table_ids.get(title) == table_id
    assert Pellith.tw_table_ids.get(table=title) == table_id


@pytest.mark.parametrize("title", ["台股商品檔 ", "取得期貨日盤1分K（指定起訖日）", "日K"])
def test_unknown_titles_raise_value_error_with_the_lookup_error_attached(title):
    with pytest.raises(ValueError) as caught:
        Pellith.tw_table_ids.get(title)
    assert str(caught.value) == "找不到 table: " + title
    assert isinstance(caught.value.__context__, KeyError)


def test_lookup_type_checks_and_shared_mapping():
    from collections import OrderedDict, defaultdict
    for bad in (1, b"x"):
        with pytest.raises(TypeError, match="table"):
            Pellith.tw_table_ids.get(bad)
    for bad in (OrderedDict(), defaultdict(str), None):
        with pytest.raises(TypeError, match="mapping.*dict"):
            Pellith.TableIdLookup(bad)
    with pytest.raises(ValueError):
        Pellith.TableIdLookup({}).get("x")
    assert Pellith.tw_table_ids._mapping is CATALOGUE
    CATALOGUE["新加的表"] = "BU1-10039b"
    try:
        assert Pellith.tw_table_ids.get("新加的表") == "BU1-10039b"
    finally:
        del CATALOGUE["新加的表"]


def test_dispatch_tables_hold_each_served_id_once_and_serve_the_catalogue():
    sizes = {key: len(value) for key, value in Pellith.main_dict.items()}
    assert sizes == {"no_args": 19, "special_no_args": 10, "1_arg_symbol": 29,
                     "special_1_arg_symbol": 10, "1_arg_date": 2, "1_arg_minutes": 2,
                     "1_arg_symbol_ls_post": 5, "2_args_symbol_minutes": 3, "2_args_symbol_dates": 2}
    assert Pellith.SPECIAL_NO_ARGS is Pellith.main_dict["special_no_args"]
    assert Pellith.NO_ARGS == set(Pellith.main_dict["no_args"])
    every = [table_id for value in Pellith.main_dict.values() for table_id in value]
    assert len(every) == len(set(every)) == 82
    ws_ids = {table_id for table_id in CATALOGUE.values() if table_id.startswith("WS-")}
    assert set(CATALOGUE.values()) - ws_ids - set(every) == {
        "API-12-00003", "API-06-00029", "API-06-00030", "BU25-14683a", "BU25-304988a",
        "BU25-304989a", "BU25-304990a", "BU1-10025a", "BU1-10026a", "BU1-10027a", "API-12-00005",
        "API-06-00020", "API-12-00004", "BU1-10006a", "API-02-00007", "API-02-00027",
        "API-06-00017", "API-12-00001", "fut_d", "fut_n"}


# Dispatch: one row per branch (id, arguments, requests on the wire, shape of the result)

def _table(columns):
    return lambda result: isinstance(result, pd.DataFrame) and list(result.columns) == columns


def _dates(order):
    def check(result):
        dates = list(result["日期"])
        return len(dates) > 1 and dates == sorted(dates, reverse=order == "desc") \
            and list(result.index) == list(range(len(dates)))
    return check


INSTITUTIONS = ["股票代號", "股票名稱", "日期", "外資買賣超(千股)", "投信買賣超(千股)", "自營買賣超(千股)",
                "三大法人買賣超合計(千股)"]
CONTRACT_TABLE = [name for name, _ in TW_STOCK_COLUMNS]
FUTURE_TABLE = [name for name, _ in TW_FUTURE_COLUMNS]
UP_DOWN = ["日期", "上漲家數", "下跌家數", "平盤家數"]
SECTORS = ["排名", "產業別", "成交金額(百萬)", "漲跌幅(%)"]
S = "{S}"  # replaced by a stock of the synthetic market

DISPATCH_CASES = [
    ("BU1-10039b", (), [("GET", "/api/data/BU1-10039b", "", b"")], _table(CONTRACT_TABLE)),
    ("E4-13028b", (), [("GET", "/api/data/E4-13028b", "", b"")], _table(FUTURE_TABLE)),
    ("BU25-14366b", (), [("GET", "/api/data/BU25-14366b", "", b"")],
     _table(["股票代號", "股票名稱", "日期", "主力買賣超(千股)", "三大法人買賣超合計(千股)"])),
    ("BU25-15061b", (), [("GET", "/api/data/date/latest/BU25-15061b", "", b"")], _table(INSTITUTIONS)),
    ("API-06-00022", (), [("GET", "/api/realtime/turnoverRanking", "", b"")], _table(["排名", "股票代號", "股票名稱", "周轉率(%)"])),
    ("API-06-00023", (), [("GET", "/api/realtime/upDownCount", "", b"")], _table(UP_DOWN)),
    ("API-06-00024", (), [("GET", "/api/realtime/upDownList", "", b"")], _table(["股票代號", "股票名稱", "收盤價", "漲跌幅(%)"])),
    ("API-06-00025", (), [("GET", "/api/realtime/upDownTrendline", "", b"")], _table(UP_DOWN)),
    ("API-06-00026", (), [("GET", "/api/realtime/transactionRanking", "", b"")], _table(["排名", "股票代號", "股票名稱", "成交金額(百萬)"])),
    ("API-10-00001", (), [("GET", "/api/briskoAI/sectorMoneyFlowLong", "", b"")], _table(SECTORS)),
    ("API-10-00002", (), [("GET", "/api/briskoAI/sectorMoneyFlowShort", "", b"")], _table(SECTORS)),
    ("BU1-10001a", (S,), [("GET", "/api/data/BU1-10001a/{S}/1000", "", b"")], _dates("asc")),
    ("BU1-12191a", (S,), [("GET", "/api/data/BU1-12191a/{S}/1000", "", b"")], _dates("asc")),
    ("BU1-10010a", (S,), [("GET", "/api/data/BU1-10010a/{S}/1000", "", b"")], _dates("desc")),
    ("API-02-00002", (S,), [("GET", "/api/stock/lastAverageVolume/{S}", "", b"")],
     lambda r: list(r.columns) == ["symbol", "value"] and len(r) == 1 and r["value"][0] > 0),
    ("API-02-00025", (S,), [("GET", "/api/v2/stock/matchDetails/{S}", "", b"")],
     lambda r: isinstance(r, list) and len(r) == 5),
    ("API-02-00029", (S,), [("GET", "/api/v2/stock/matchDetails/{S}/1", "", b"")],
     lambda r: isinstance(r, list) and len(r) == 1),
    ("API-02-00014", (S,), [("GET", "/api/stock/odd/matchDetails/{S}", "", b"")],
     lambda r: r[0]["odd"] is True),
    ("API-02-00005", (S,), [("GET", "/api/stock/matchDetailsTag/{S}", "", b"")],
     lambda r: "tag" in r[0]),
    ("API-02-00008", (S,), [("GET", "/api/stock/mk/{S}", "", b"")],
     lambda r: isinstance(r, pd.DataFrame) and "hhmm" in r.columns),
    ("API-02-00024", (S,), [("GET", "/api/stock/sellBuy/{S}", "", b"")],
     lambda r: set(r) == {"symbol", "buy", "sell"}),
    ("API-06-00016", (S,), [("GET", "/api/realtime/priceVolumeSum/{S}", "", b"")],
     lambda r: list(r["type"]) == ["current"] * 5 + ["pre5Sum"] * 5 and list(r.index) == list(range(10))),
    ("API-12-00002", (S,), [("POST", "/api/broker/combobox/{S}", "symbol={S}", b"")],
     lambda r: len(r) == 4),
    ("API-11-00002", ("2024-01-05",), [("GET", "/api/futures/mk3/ma3/txf/2024-01-05", "", b"")],
     lambda r: len(r) == 30),
    ("API-11-00003", ("2024-01-05",), [("GET", "/api/futures/mk5/ma5/txf/2024-01-05", "", b"")],
     lambda r: len(r) == 30),
    ("API-11-00008", (5,), [("GET", "/api/futures/txfMkHistory/5", "", b"")], lambda r: len(r) == 30),
    ("API-11-00007", (5,), [("GET", "/api/futures/txfMkAfterHoursHistory/5", "", b"")],
     lambda r: len(r) == 30),
    ("API-02-00020", ([S, "0050", S], "ignored"),
     [("POST", "/api/stock/quote", "", b'{"symbols": ["{S}", "0050"]}')], lambda r: len(r) == 2),
    ("API-02-00003", ((S,),), [("POST", "/api/stock/match", "", b'{"symbols": ["{S}"]}')],
     lambda r: len(r) == 1),
    ("API-11-00001", ([],), [("POST", "/api/futures/close", "", b'{"symbols": []}')], lambda r: r.empty),
    ("API-02-00023", ([S],), [("POST", "/api/stock/sellBuy", "", b'{"symbols": ["{S}"]}')],
     lambda r: len(r) == 1),
    ("API-09-00004", ([S],), [("POST", "/api/strategy/estimate/volume", "", b'{"symbols": ["{S}"]}')],
     lambda r: len(r) == 1),
    ("API-02-00009", (S, "2024-01-05", "ignored"), [("GET", "/api/stock/mk3/ma3/{S}/2024-01-05", "", b"")],
     lambda r: len(r) == 30),
    ("API-02-00010", (S, "2024-01-05"), [("GET", "/api/stock/mk5/ma5/{S}/2024-01-05", "", b"")],
     lambda r: len(r) == 30),
    ("API-02-00006", (S, 5, "ignored"), [("GET", "/api/stock/mk/5/{S}", "", b"")], lambda r: len(r) == 30),
    ("API-02-00011", (S, 60), [("GET", "/api/stock/mkHistory/60/{S}", "", b"")], lambda r: len(r) == 30),
    ("API-02-00012", (S, 1), [("GET", "/api/stock/mkRecently/1/{S}", "", b"")], lambda r: len(r) == 30),
    ("API-12-00003", (S, "9200", "ignored"),
     [("POST", "/api/broker/dailyByBroker/{S}", "brokerId=9200&symbol={S}", b"")],
     lambda r: list(r["date"]) == sorted(r["date"], reverse=True) and list(r.index) == [0, 1, 2, 3, 4]),
    ("API-06-00029", (), [("GET", "/api/realtime/mainSectorLongRanking/TSE", "", b""),
                          ("GET", "/api/realtime/mainSectorLongRanking/OTC", "", b"")],
     lambda r: list(r["市場別"]) == ["TSE"] * 5 + ["OTC"] * 5 and list(r.index) == list(range(10))),
    ("API-06-00030", (), [("GET", "/api/realtime/mainSectorShortRanking/TSE", "", b""),
                          ("GET", "/api/realtime/mainSectorShortRanking/OTC", "", b"")],
     lambda r: r["rank"].tolist() == [1, 2, 3, 4, 5] * 2),
    ("BU25-14683a", ("20240105",), [("GET", "/api/data/date/20240105/BU25-14683a", "", b"")],
     lambda r: set(r["日期"]) == {"20240105"}),
    ("BU25-304988a", ("TX",), [("GET", "/api/data/BU25-304988a/TX/20000", "", b"")], _dates("asc")),
    ("BU25-304990a", ("MTX",), [("GET", "/api/data/BU25-304990a/MTX/20000", "", b"")], _dates("asc")),
    ("BU1-10025a", ("TXF", "ignored"), [("GET", "/api/data/BU1-10025a/TX/20000", "", b"")], _dates("asc")),
    ("BU1-10027a", ("EXF",), [("GET", "/api/data/BU1-10027a/TE/20000", "", b"")], _dates("asc")),
    ("API-12-00005", ("9200",), [("POST", "/api/broker/latestTop10", "brokerId=9200", b"")],
     lambda r: len(r) == 10),
    ("API-06-00020", ("半導體業",), [("GET", "/api/realtime/sectorStock/半導體業", "", b"")],
     lambda r: len(r) > 0),
    ("API-12-00004", ("9200", 5), [("POST", "/api/broker/daysTop15", "brokerId=9200&days=5", b"")],
     lambda r: len(r) == 1 and r["days"][0] == "5"),
    ("BU1-10006a", ("TXF", 1), [("GET", "/api/data/BU1-10006a/11TX/2000", "", b"")], _dates("asc")),
    ("BU1-10006a", ("MXF", 2), [("GET", "/api/data/BU1-10006a/12MTX/2000", "", b"")], _dates("asc")),
    ("BU1-10006a", ("TXO", "1"), [("GET", "/api/data/BU1-10006a/21TXO_C/2000", "", b"")], _dates("asc")),
    ("BU1-10006a", ("ABC", 3), [("GET", "/api/data/BU1-10006a/13ABC/2000", "", b"")], _dates("asc")),
    ("API-02-00007", (S, "2024-01-05", 5), [("GET", "/api/stock/mk/5/{S}/2024-01-05/20000", "", b"")],
     lambda r: set(r["date"]) == {"2024-01-05"}),
    ("API-02-00027", (S, "2024-01-02", "2024-01-05"),
     [("GET", "/api/stock/unify/mk1/{S}/2024-01-02/2024-01-05", "", b"")], lambda r: len(r) == 30),
    ("API-06-00017", (S, "20240105", 3), [("GET", "/api/realtime/priceVolumeSum/{S}/20240105/3", "", b"")],
     lambda r: [day["date"] for day in r] == ["20240105", "20240104", "20240103"]),
    ("API-12-00001", (S, "20240102", "20240105"),
     [("POST", "/api/broker/buysellTop15/{S}", "startDate=20240102&endDate=20240105&days=&symbol={S}", b"")],
     lambda r: r["endDate"] == "20240105"),
    ("fut_d", ("TX", "2024-01-02", "2024-01-05"),
     [("GET", "/api/futures/unify/mk1/TX/2024-01-02/2024-01-05", "", b"")], lambda r: len(r) == 30),
    ("fut_n", ("TX", "2024-01-02", "2024-01-05"),
     [("GET", "/api/futures/unify/ah/mk1/TX/2024-01-02/2024-01-05", "", b"")], lambda r: len(r) == 30),
]


def _filled(value, code):
    if isinstance(value, str):
        return value.replace(S, code)
    if isinstance(value, bytes):
        return value.replace(S.encode(), code.encode())
    if isinstance(value, (list, tuple)):
        return type(value)(_filled(item, code) for item in value)
    return value


@pytest.mark.parametrize("table_id, args, wire_form, check", DISPATCH_CASES,
                         ids=[case[0] + "-" + str(i) for i, case in enumerate(DISPATCH_CASES)])
def test_dispatch(tw, symbol, table_id, args, wire_form, check):
    result = Pellith._get_basic(table_id, tw.url, tw.headers, *_filled(args, symbol))
    sent = [(method, path, query_text(tw, i), body)
            for i, (method, path, _, body) in enumerate(tw.sent())]
    expected = [(method, _filled(path, symbol), _filled(query, symbol), _filled(body, symbol))
                for method, path, query, body in wire_form]
    assert sent == expected
    assert check(result)
    if table_id == "API-12-00002":
        assert set(result["symbol"]) == {symbol}


def test_keywords_name_the_three_leading_arguments(tw):
    result = Pellith._get_basic(tableId="BU1-10039b", base_url=tw.url, headers=tw.headers)
    assert len(result) == len(tw.sim.market.tw_stocks)
    with pytest.raises(TypeError):
        Pellith._get_basic("BU1-10039b", tw.url)


# Refused calls send nothing

COUNT_CASES = [
    ("BU1-10039b", ("x",), "參數數量錯誤：不需要任何參數，但收到了 1 個。"),
    ("E4-13028b", ("x", "y"), "參數數量錯誤：不需要任何參數，但收到了 2 個。"),
    ("API-06-00029", ("x",), "參數數量錯誤：不需要任何參數，但收到了 1 個。"),
    ("BU1-10001a", (), "參數數量錯誤：預期 1 個，required: 'symbol'"),
    ("BU1-10001a", ("a", "b"), "參數數量錯誤：預期 1 個，required: 'symbol'"),
    ("API-06-00016", (), "參數數量錯誤：預期 1 個，required: 'symbol'"),
    ("API-11-00002", (), "參數數量錯誤：預期 1 個，required: 'date'"),
    ("API-11-00008", (5, 5), "參數數量錯誤：預期 1 個，required: minutes"),
    ("API-02-00020", (), "required: list of symbols"),
    ("API-02-00020", ("2330",), "required: list of symbols"),
    ("API-02-00009", ("2330",), "required: two args, e.g. 'symbol' and 'date'"),
    ("API-02-00006", ("2330",), "required: two args, e.g. 'symbol' and minutes"),
    ("BU25-14683a", (), "參數數量錯誤：預期 1 個，required: 'date'"),
    ("BU25-304989a", ("TX", "TX"), "參數數量錯誤：預期 1 個，required: 'Fut'"),
    ("BU1-10026a", (), "required: 'Fut'"),
    ("API-12-00003", ("2330",), "required: 'symbol','brokerId'"),
    ("API-12-00005", (), "required: 'brokerId'"),
    ("API-06-00020", (), "required: 'sector'"),
    ("API-12-00004", ("9200",), "required: 'brokerId','day'"),
    ("BU1-10006a", ("TXF",), "required: 'Fut','type'"),
    ("API-02-00007", ("2330", "2024-01-05"), "required: 'symbol','date',minutes"),
    ("API-02-00007", ("2330", "2024-01-05", 5, 5), "required: 'symbol','date',minutes"),
    ("API-02-00027", ("2330", "a"), "required: 'symbol','startDate','endDate'"),
    ("fut_d", (), "required: 'symbol','startDate','endDate'"),
    ("fut_n", ("TX",), "required: 'symbol','startDate','endDate'"),
    ("API-06-00017", ("2330", "20240105"), "required: 'symbol','endDate','days'"),
    ("API-12-00001", ("2330",), "required: 'symbol','startDate','endDate"),
]


@pytest.mark.parametrize("table_id, args, text", COUNT_CASES)
def test_wrong_argument_counts_are_refused_before_any_request(tw, table_id, args, text):
    with pytest.raises(ValueError) as caught:
        Pellith._get_basic(table_id, tw.url, tw.headers, *args)
    assert str(caught.value) == text
    assert tw.sent() == []


@pytest.mark.parametrize("table_id, args, error, name", [
    ("API-11-00007", ("5",), TypeError, "minutes"),
    ("API-02-00006", ("2330", "5"), TypeError, "minutes"),
    ("API-02-00006", (2330, 5), TypeError, "'symbol'"),
    ("API-02-00009", ("2330", " "), ValueError, "'date'"),
    ("API-12-00004", ("9200", "5"), TypeError, "day"),
    ("BU25-304988a", ("",), ValueError, "'Fut'"),
    ("BU1-10006a", ("TXF", " "), ValueError, "'type'"),
    ("API-02-00027", ("2330", "a", 3), TypeError, "'endDate'"),
    ("API-06-00017", ("2330", "20240105", "3"), TypeError, "days"),
    ("API-12-00001", ("2330", 1, "b"), TypeError, "'startDate'"),
])
def test_bad_arguments_are_refused_by_the_checks_before_any_request(tw, table_id, args, error, name):
    with pytest.raises(error, match=name):
        Pellith._get_basic(table_id, tw.url, tw.headers, *args)
    assert tw.sent() == []


def test_three_argument_tables_fail_to_unpack_four(tw):
    with pytest.raises(ValueError, match="too many values to unpack"):
        Pellith._get_basic("API-02-00027", tw.url, tw.headers, "2330", "a", "b", "c")
    assert tw.sent() == []


@pytest.mark.parametrize("table_id", ["WS-00001", "WS-00034", "no-such-id"])
def test_ids_without_a_branch_print_one_line_and_return_none(tw, capsys, table_id):
    assert Pellith._get_basic(table_id, tw.url, tw.headers, "x") is None
    assert capsys.readouterr().out == table_id + " 沒有被定義\n"
    assert tw.sent() == []


# Futures contract codes

@pytest.mark.parametrize("code, symbol", [
    ("TXFA4", "TX202401"), ("MXFL9", "MTX201912"), ("EXFF6", "TE202606"), ("TXFA7", "TX202701"),
    ("TXFA8", "TX201801"), ("TXF", "TX"), ("TXFZ4", "TX2024"), ("FXFC5", "TF202503"),
    ("ZZFB3", "ZZ202302"),
])
def test_contract_symbols_in_2026(code, symbol):
    assert Pellith._contract_symbol(code, 2026) == symbol


@pytest.mark.parametrize("code", ["TX", "TXFAB"])
def test_unreadable_contract_codes_fail_before_any_request(tw, code):
    with pytest.raises(ValueError):
        Pellith._get_basic("BU1-10025a", tw.url, tw.headers, code)
    assert tw.sent() == []


def test_contract_year_follows_the_current_year(tw):
    year = pd.Timestamp.now().year
    Pellith._get_basic("BU1-10026a", tw.url, tw.headers, "TXFC%d" % (year % 10))
    assert tw.sent()[0][1] == "/api/data/BU1-10026a/TX%d03/20000" % year
