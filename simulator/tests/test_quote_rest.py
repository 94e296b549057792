"""The quote REST services: mounts, tokens, contract tables, the day's ticks and bars under the clock."""
import json
import re
import urllib.error
import urllib.request

import pytest

from simulator.contract_tables import (TW_FUTURE_COLUMNS, TW_STOCK_COLUMNS, US_STOCK_COLUMNS,
                                       DAY_TRADE_FLAGS)
from simulator.fixtures import sim, simulator  # noqa: F401  (fixtures)
from simulator.market import on_tick, tw_tick_size

TICK = re.compile(r"^(\d+(?:\.\d+)?),(\d+),(\d+),(\d+(?:\.\d+)?),(\d{20})$")


def _get(sim, url, token="sim-data-token"):
    headers = {"Authorization": "Bearer " + token} if token else {}
    request = urllib.request.Request(url, headers=headers)
    try:
        with urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=5) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read())


def _tw(sim, path):
    return _get(sim, sim.quote_urls()["tw_stock_rest"] + path)


@pytest.fixture
def code(sim):
    return sim.market.tw_stocks[7].code


def test_quote_urls_name_the_six_types(sim):
    urls = sim.quote_urls()
    assert set(urls) == {"tw_stock_ws", "us_stock_ws", "tw_future_ws", "tw_stock_rest", "us_stock_rest",
                         "tw_future_rest"}
    assert urls["tw_stock_rest"] == sim.http.base_url + "/quote/tw"
    assert [urls[k].rsplit("/", 2)[-2:] for k in ("tw_stock_ws", "us_stock_ws", "tw_future_ws")] == [
        ["ws", "tw"], ["ws", "us"], ["ws", "fut"]]
    assert all(urls[k].startswith("wss://") for k in ("tw_stock_ws", "us_stock_ws", "tw_future_ws"))


@pytest.mark.parametrize("kind, table_id, columns, rows", [
    ("tw_stock_rest", "BU1-10039b", TW_STOCK_COLUMNS, "tw_stocks"),
    ("us_stock_rest", "US-10015b", US_STOCK_COLUMNS, "us_stocks"),
    ("tw_future_rest", "E4-13028b", TW_FUTURE_COLUMNS, None),
])
def test_each_mount_serves_its_contract_table_with_the_token_only(sim, kind, table_id, columns, rows):
    url = sim.quote_urls()[kind] + "/api/data/" + table_id
    assert _get(sim, url, token=None)[0] == 401
    assert _get(sim, url, token="wrong")[0] == 401
    status, table = _get(sim, url)
    assert status == 200 and table["Title"] == [name for name, _ in columns]
    assert all(len(row) == len(columns) for row in table["Data"])
    if rows:
        assert [row[0] for row in table["Data"]] == [s.code for s in getattr(sim.market, rows)]
    else:
        assert len(table["Data"]) >= 4 and len({row[0] for row in table["Data"]}) == len(table["Data"])
    # Another market's table is not on this mount.
    other = "US-10015b" if table_id != "US-10015b" else "BU1-10039b"
    assert _get(sim, sim.quote_urls()[kind] + "/api/data/" + other)[0] == 404


def test_taiwan_contracts_hold_limit_prices_exchanges_and_every_day_trade_rule(sim):
    table = _tw(sim, "/api/data/BU1-10039b")[1]
    rows = [dict(zip(table["Title"], row)) for row in table["Data"]]
    assert {row["交易所"] for row in rows} == {"TSE", "OTC"}
    for row in rows:
        reference, up, down = row["次日開盤參考價"], row["次日漲停價"], row["次日跌停價"]
        etf = row["交易所"] == "TSE" and row["粗產業"] == "ETF"
        # The limits are the last price steps inside 10 % either way.
        assert down >= reference * 0.9 - 1e-9 and up <= reference * 1.1 + 1e-9
        assert up + tw_tick_size(up, etf) > reference * 1.1 and down - tw_tick_size(down, etf) < reference * 0.9
        assert on_tick(up, etf) == up and on_tick(down, etf) == down
    flags = {(row["當日禁止當沖標的"], row["可先買後賣當沖標的"], row["可先賣後買當沖標的"]) for row in rows}
    assert flags == set(DAY_TRADE_FLAGS)


def test_data_services_serve_the_same_contract_tables(sim):
    quote = _tw(sim, "/api/data/BU1-10039b")[1]
    assert _get(sim, sim.tw_data.base_url + "/api/data/BU1-10039b")[1] == quote
    assert (_get(sim, sim.us_data.base_url + "/api/data/US-10015b")[1]
            == _get(sim, sim.quote_urls()["us_stock_rest"] + "/api/data/US-10015b")[1])


def test_day_ticks_are_text_rows_of_the_session_with_growing_totals(sim, code):
    status, ticks = _tw(sim, "/api/v2/stock/matchDetails/" + code)
    assert status == 200 and len(ticks) > 100
    parsed = [TICK.match(row).groups() for row in ticks]
    totals = [int(p[2]) for p in parsed]
    assert totals == sorted(totals) and totals[-1] == sum(int(p[1]) for p in parsed)
    assert {p[3] for p in parsed} == {parsed[0][0]}
    times = [p[4] for p in parsed]
    assert times == sorted(times) and {t[:8] for t in times} == {sim.quote_rest.contracts.day}
    assert "0900" <= times[0][8:12] and times[-1][8:12] < "1330"


def test_the_clock_decides_which_ticks_and_bars_exist(sim, code):
    whole = _tw(sim, "/api/v2/stock/matchDetails/" + code)[1]
    sim.quote_rest.set_clock("09:30")
    early = _tw(sim, "/api/v2/stock/matchDetails/" + code)[1]
    assert early == whole[:len(early)] and 0 < len(early) < len(whole)
    assert early[-1].split(",")[4][8:14] <= "093000" < whole[len(early)].split(",")[4][8:14]
    bars = _tw(sim, "/api/stock/mk/%s?minute=1" % code)[1]
    assert bars[-1]["hhmm"] <= "0931"
    sim.quote_rest.set_clock("09:00")
    assert _tw(sim, "/api/v2/stock/matchDetails/" + code)[1] == []
    sim.reset()
    assert _tw(sim, "/api/v2/stock/matchDetails/" + code)[1] == whole


@pytest.mark.parametrize("minute", [1, 5, 60])
def test_bars_sum_up_the_ticks_of_their_minutes(sim, code, minute):
    ticks = [row.split(",") for row in _tw(sim, "/api/v2/stock/matchDetails/" + code)[1]]
    status, bars = _tw(sim, "/api/stock/mk/%s?minute=%d" % (code, minute))
    assert status == 200
    assert set(bars[0]) == {"date", "hhmm", "open", "high", "low", "close", "volume", "avgPrice", "daySum"}
    assert sum(bar["volume"] for bar in bars) == int(ticks[-1][2])
    assert all((int(b["hhmm"][:2]) * 60 + int(b["hhmm"][2:])) % minute == 0 for b in bars)
    assert all(b["low"] <= min(b["open"], b["close"]) <= max(b["open"], b["close"]) <= b["high"]
               for b in bars)
    assert bars[-1]["daySum"] == pytest.approx(sum(float(t[0]) * int(t[1]) for t in ticks), rel=1e-6)
    assert bars[0]["open"] == float(ticks[0][0]) and bars[-1]["close"] == float(ticks[-1][0])


def test_the_bar_in_progress_changes_as_the_clock_moves(sim, code):
    sim.quote_rest.set_clock("10:02:30")
    before = _tw(sim, "/api/stock/mk/%s?minute=5" % code)[1]
    sim.quote_rest.set_clock("10:04:59")
    after = _tw(sim, "/api/stock/mk/%s?minute=5" % code)[1]
    assert before[-1]["hhmm"] == after[-1]["hhmm"] == "1005"
    assert before[:-1] == after[:-1] and before[-1]["volume"] <= after[-1]["volume"]


@pytest.mark.parametrize("query", ["minute=0", "minute=x", "minute=-5"])
def test_a_bad_minute_is_refused(sim, code, query):
    assert _tw(sim, "/api/stock/mk/%s?%s" % (code, query))[0] == 400


def test_unknown_symbols_have_no_trading_and_the_empty_switch_empties(sim, code):
    assert _tw(sim, "/api/v2/stock/matchDetails/NOPE")[1] == []
    assert _tw(sim, "/api/stock/mk/NOPE?minute=1")[1] == []
    sim.quote_rest.tw.empty("/api/")
    assert _tw(sim, "/api/v2/stock/matchDetails/" + code)[1] == []
    assert _tw(sim, "/api/data/BU1-10039b")[1]["Data"] == []


def _post(sim, path, token="sim-data-token"):
    headers = {"Authorization": "Bearer " + token} if token else {}
    request = urllib.request.Request(sim.quote_urls()["tw_stock_rest"] + path, data=b"", headers=headers,
                                     method="POST")
    try:
        with urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=5) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read())


def test_permissions_list_wildcards_of_every_topic_family_for_websockets_only(sim):
    status, records = _post(sim, "/api/permission/list?appId=sim-app&type=Websocket")
    assert status == 200
    paths = {record["path"] for record in records}
    assert {"/topic/stock0.{symbol}", "/topic/securitiesIndex0.{symbol}", "/topic/quote.{symbol}.Odd",
            "/topic/snapshot.{symbol}", "/topic/rthQuote.{symbol}", "/topic/futures.{symbol}",
            "/topic/best5.{symbol}"} <= paths
    assert {record["market"] for record in records} == {"TWStock", "USStock", "TWFuture"}
    assert _post(sim, "/api/permission/list?appId=sim-app&type=Rest") == (200, [])
    assert _post(sim, "/api/permission/list?type=Websocket", token=None)[0] == 401
    sim.quote_rest.set_permissions({"not": "a list"})
    assert _post(sim, "/api/permission/list?type=Websocket") == (200, {"not": "a list"})
    sim.reset()
    assert _post(sim, "/api/permission/list?appId=a&type=Websocket")[1] == records


def test_contract_table_switches_change_the_served_table_until_reset(sim):
    path = "/api/data/BU1-10039b"
    whole = _tw(sim, path)[1]
    contracts = sim.quote_rest.contracts
    contracts.set_cell("BU1-10039b", 2, "次日漲停價", "n/a")
    contracts.set_cell("BU1-10039b", 3, "融資餘額(千元)", None)
    contracts.set_cell("BU1-10039b", 4, "次日跌停價", float("nan"))
    contracts.duplicate_code("BU1-10039b", 5, of_row=1)
    data = _tw(sim, path)[1]["Data"]  # NaN travels as the JSON reader's NaN
    assert (data[2][5], data[3][8], data[5][0]) == ("n/a", None, whole["Data"][1][0])
    assert data[4][6] != data[4][6] and data[6:] == whole["Data"][6:]
    assert _get(sim, sim.tw_data.base_url + path)[1]["Data"][5][0] == whole["Data"][1][0]  # the data service's copy
    contracts.empty_rows("BU1-10039b")
    assert _tw(sim, path)[1] == {"Title": whole["Title"], "Data": []}
    sim.reset()
    assert _tw(sim, path)[1] == whole


def _fut(sim, path):
    return _get(sim, sim.quote_urls()["tw_future_rest"] + path)


def test_futures_have_their_day_under_the_code_and_the_product(sim):
    near = "TXF" + sim.quote_rest.contracts.future_codes()[0][1]
    status, ticks = _fut(sim, "/api/stock/lastSaleDetails/TXF")
    assert status == 200 and ticks == _fut(sim, "/api/stock/lastSaleDetails/" + near)[1]
    parsed = [TICK.match(row).groups() for row in ticks]
    assert all("." not in p[0] for p in parsed) and "0845" <= parsed[0][4][8:12] and parsed[-1][4][8:12] < "1345"
    bars = _fut(sim, "/api/stock/lastTradeOhlc/F/TXF?minute=1")[1]
    assert sum(bar["volume"] for bar in bars) == int(parsed[-1][2]) and bars[0]["hhmm"] >= "0846"
    other = _fut(sim, "/api/stock/lastSaleDetails/MXF")[1]
    assert other and other != ticks
    assert _fut(sim, "/api/stock/lastSaleDetails/NOPE")[1] == []
    assert _fut(sim, "/api/stock/lastTradeOhlc/F/NOPE?minute=1")[1] == []
    assert _fut(sim, "/api/stock/lastTradeOhlc/F/TXF?minute=0")[0] == 400
    sim.quote_rest.set_clock("09:00")
    assert all(row.split(",")[4][8:12] <= "0900" for row in _fut(sim, "/api/stock/lastSaleDetails/TXF")[1])


@pytest.mark.parametrize("kind", ["tw_stock_rest", "us_stock_rest", "tw_future_rest"])
def test_live_tokens_of_the_token_service_open_every_mount(sim, kind):
    url = sim.quote_urls()[kind] + "/api/data/" + {"tw_stock_rest": "BU1-10039b", "us_stock_rest": "US-10015b",
                                                    "tw_future_rest": "E4-13028b"}[kind]
    assert _get(sim, url, token=sim.auth.registry.issue())[0] == 200
    sim.auth.registry.lifetime = -1.0
    assert _get(sim, url, token=sim.auth.registry.issue())[0] == 401


def test_the_futures_mount_serves_a_contracts_day(sim):
    base = sim.quote_urls()["tw_future_rest"]
    (product, month), _ = sim.quote_rest.contracts.future_codes()[:2]
    sim.quote_rest.set_clock("10:00")
    for symbol in (product[0], product[0] + month):
        status, ticks = _get(sim, base + "/api/stock/lastSaleDetails/" + symbol)
        assert status == 200 and ticks and all(TICK.match(row) for row in ticks)
        assert "0845" <= ticks[0].split(",")[4][8:12] and ticks[-1].split(",")[4][8:12] <= "1000"
        status, bars = _get(sim, base + "/api/stock/lastTradeOhlc/F/" + symbol + "?minute=5")
        assert status == 200 and bars and bars[-1]["hhmm"] <= "1005"
    assert _get(sim, base + "/api/stock/lastSaleDetails/2330") == (200, [])
    assert _get(sim, base + "/api/stock/lastTradeOhlc/F/NOPE?minute=1") == (200, [])


def _day_rows(sim, market, symbol):
    kind, path = {"tw": ("tw_stock_rest", "/api/v2/stock/matchDetails/"),
                  "us": ("us_stock_rest", "/api/stock/lastSaleDetails/"),
                  "fut": ("tw_future_rest", "/api/stock/lastSaleDetails/")}[market]
    return _get(sim, sim.quote_urls()[kind] + path + symbol)[1]


@pytest.mark.parametrize("market, symbol, topic", [
    ("tw", "tw_stocks", "/topic/stock0.%s"), ("us", "us_stocks", "/topic/snapshot.%s"),
    ("fut", "TXF", "/topic/futures.current.%s"),
])
def test_while_the_feed_streams_the_days_ticks_go_as_far_as_the_stream(sim, market, symbol, topic):
    if symbol != "TXF":
        symbol = getattr(sim.market, symbol)[7].code
    whole = _day_rows(sim, market, symbol)
    source = sim.quote_feed.source
    source.follow_stream(True)
    assert _day_rows(sim, market, symbol) == []  # nothing streamed yet, and the market's clock at the open
    streamed = [source.payload(market, topic % symbol) for _ in range(3)]
    rows = _day_rows(sim, market, symbol)
    assert rows == whole[:3]
    if market == "tw":  # the same trades, text for text
        assert rows == [message["match"] for message in streamed]
    source.follow_stream(False)
    assert _day_rows(sim, market, symbol) == whole


def test_while_the_feed_streams_bars_end_at_the_stream_and_other_stocks_follow_the_markets_clock(sim, code):
    source = sim.quote_feed.source
    other = sim.market.tw_stocks[8].code
    whole_other = _tw(sim, "/api/v2/stock/matchDetails/" + other)[1]
    source.follow_stream(True)
    streamed = [source.payload("tw", "/topic/stock0." + code)["match"].split(",") for _ in range(5)]
    bars = _tw(sim, "/api/stock/mk/%s?minute=1" % code)[1]
    assert sum(bar["volume"] for bar in bars) == int(streamed[-1][2])
    assert bars[-1]["close"] == float(streamed[-1][0])
    # 100 rounds of a 1000-trade day over 09:00-13:30: the market's clock stands at 09:27.
    for _ in range(100):
        source.count_round()
    rows = _tw(sim, "/api/v2/stock/matchDetails/" + other)[1]
    assert rows == whole_other[:len(rows)] and rows
    assert rows[-1].split(",")[4][8:14] <= "092700" < whole_other[len(rows)].split(",")[4][8:14]
    bars_before = _tw(sim, "/api/stock/mk/%s?minute=1" % other)[1]
    # Streamed from now on, it joins its day there: the first trade sent is its next one, and
    # neither its ticks nor its k-bars go back to the open.
    assert source.payload("tw", "/topic/stock0." + other)["match"] == whole_other[len(rows)]
    assert _tw(sim, "/api/v2/stock/matchDetails/" + other)[1] == whole_other[:len(rows) + 1]
    bars_after = _tw(sim, "/api/stock/mk/%s?minute=1" % other)[1]
    assert [bar["hhmm"] for bar in bars_after][:len(bars_before) - 1] == [
        bar["hhmm"] for bar in bars_before][:-1] and bars_after[-1]["hhmm"] >= bars_before[-1]["hhmm"] > "0920"
