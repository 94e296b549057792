"""The Taiwan and US data services on their own: bearer tokens, routes, empty replies."""
import json
import urllib.error
import urllib.request

import pandas as pd
import pytest

from load_rule import scaled
from simulator.data_service import emptied
from simulator.fixtures import sim, simulator  # noqa: F401  (fixtures)


# A table the service computes over every stock on the first call can take seconds on a busy machine.
READ_SECONDS = 20


def _call(server, service, path, token="default", method="GET", body=None):
    headers = service.headers() if token == "default" else ({} if token is None else {"Authorization": token})
    request = urllib.request.Request(service.base_url + path, data=body, headers=headers, method=method)
    try:
        with urllib.request.urlopen(request, context=server.ca.client_context(),
                                    timeout=scaled(READ_SECONDS)) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read())


@pytest.mark.parametrize("token", [None, "Bearer wrong", "Basic sim-data-token", "sim-data-token"])
def test_requests_without_the_bearer_token_get_401(sim, token):
    assert _call(sim, sim.tw_data, "/api/data/BU1-10039b", token)[0] == 401
    assert _call(sim, sim.us_data, "/api/data/US-10015b", token)[0] == 401


def test_tables_answer_in_the_title_data_form_and_history_newest_first(sim):
    code = sim.market.tw_stocks[0].code
    status, table = _call(sim, sim.tw_data, "/api/data/BU1-10001a/%s/3" % code)
    assert status == 200 and table["Title"][:2] == ["股票代號", "日期"]
    dates = [row[1] for row in table["Data"]]
    assert len(dates) == 3 and dates == sorted(dates, reverse=True)
    assert _call(sim, sim.tw_data, "/api/data/BU1-10001a/9999x/3")[1]["Data"] == []


def test_unknown_paths_and_methods_get_404(sim):
    assert _call(sim, sim.us_data, "/api/nothing/here")[0] == 404
    assert _call(sim, sim.us_data, "/api/stock/mks")[0] == 404


def test_path_segments_are_decoded(sim):
    status, stocks = _call(sim, sim.tw_data, "/api/realtime/sectorStock/%E5%8D%8A%E5%B0%8E%E9%AB%94%E6%A5%AD")
    assert status == 200 and stocks and all("symbol" in s for s in stocks)


def test_posted_symbols_and_the_empty_switch(sim):
    symbols = [s.code for s in sim.market.us_stocks[:2]]
    body = json.dumps({"symbols": symbols}).encode()
    status, bars = _call(sim, sim.us_data, "/api/stock/mks", method="POST", body=body)
    assert status == 200 and [b["symbol"] for b in bars] == symbols
    sim.us_data.empty("/api/stock/")
    assert _call(sim, sim.us_data, "/api/stock/mks", method="POST", body=body)[1] == []
    sim.reset()
    assert _call(sim, sim.us_data, "/api/stock/mks", method="POST", body=body)[1] != []


def test_emptied_replies_keep_their_shape():
    assert emptied({"Title": ["a"], "Data": [[1]]}) == {"Title": ["a"], "Data": []}
    assert emptied({"current": [1], "pre5Sum": [2], "n": 3}) == {"current": [], "pre5Sum": [], "n": 3}
    assert emptied([1, 2]) == [] and emptied(5) == 5


def _rows(answer):
    """A table answer's rows as dicts by column title."""
    return [dict(zip(answer["Title"], row)) for row in answer["Data"]]


def _last(sim, table, column, day=None):
    frame, labels = sim.tw_tables.frame(table, column)
    frame = frame.set_axis(pd.DatetimeIndex(labels))
    return frame.loc[:day].iloc[-1] if day is not None else frame.iloc[-1]


def test_each_taiwan_table_without_arguments_is_its_own_and_says_what_the_cached_tables_say(sim):
    tables = {table_id: _call(sim, sim.tw_data, "/api/data/" + table_id) for table_id in (
        "BU25-15023b", "BU25-14693b", "BU1-10029b", "BU25-14371b", "BU1-10009b", "BU1-10030b", "BU1-12735b")}
    assert {status for status, _ in tables.values()} == {200}
    answers = {table_id: answer for table_id, (_, answer) in tables.items()}
    assert len({json.dumps(answer["Title"], ensure_ascii=False) for answer in answers.values()}) == len(answers)

    stocks = {s.code: s for s in sim.market.tw_stocks}
    listing = _rows(answers["BU25-15023b"])
    assert [row["股票代號"] for row in listing] == list(stocks)   # every stock and ETF, not a sample
    assert {row["股票代號"] for row in listing if row["是否為ETF"] == "Y"} == {"0050", "0056", "00878"}
    assert all(row["產業別"] == stocks[row["股票代號"]].industry for row in _rows(answers["BU25-14693b"]))
    close, pe = _last(sim, "BU1-10001a", "收盤價"), _last(sim, "BU1-10017a", "本益比")
    ratio, foreign = _last(sim, "BU25-14671a", "券資比"), _last(sim, "BU1-10002a", "外資買賣超(千股)")
    for table_id, column, expected in (("BU1-10029b", "收盤價", close), ("BU25-14371b", "券資比", ratio),
                                       ("BU1-10009b", "本益比", pe), ("BU1-10030b", "外資買賣超(千股)", foreign)):
        got = pd.Series({row["股票代號"]: row[column] for row in _rows(answers[table_id])}, dtype=float)
        pd.testing.assert_series_equal(got, expected.astype(float), check_names=False)
    assert answers["BU1-12735b"]["Data"] == []   # the local market has no full-delivery stocks
    assert _call(sim, sim.tw_data, "/api/data/BU9-99999b")[0] == 404


def test_the_disposition_lists_follow_the_disposition_flag_of_the_day_asked(sim):
    flags = sim.tw_tables.frame("BU1-10001a", "處置股")[0]
    flags = flags.set_axis(pd.DatetimeIndex(flags.index)).eq(True)
    day = flags.index[flags.sum(axis=1).to_numpy().argmax()]   # the day most stocks were under disposition
    date = day.strftime("%Y%m%d")
    disposed = [row["股票代號"] for row in _rows(_call(sim, sim.tw_data, "/api/data/date/%s/BU1-12734b" % date)[1])]
    assert disposed and disposed == [code for code in flags.columns if flags.loc[day, code]]
    barred = _rows(_call(sim, sim.tw_data, "/api/data/date/%s/A2-12295b" % date)[1])
    assert not {row["股票代號"] for row in barred} & set(disposed)   # no day trading while disposed


def test_the_realtime_rankings_rank_the_days_figures(sim):
    day = sim.market.trading_days[-1]
    status, value = _call(sim, sim.tw_data, "/api/realtime/transactionRanking")
    traded = _last(sim, "BU1-10001a", "成交金額(百萬)").dropna().sort_values(ascending=False)
    assert status == 200 and [row["股票代號"] for row in _rows(value)] == list(traded.index[:50])
    counts = _rows(_call(sim, sim.tw_data, "/api/realtime/upDownCount")[1])
    change = _last(sim, "BU1-10021a", "漲幅(%)").dropna()
    assert counts == [{"日期": day.strftime("%Y%m%d"), "上漲家數": int((change > 0).sum()),
                       "下跌家數": int((change < 0).sum()), "平盤家數": int((change == 0).sum())}]
    long, short = (_rows(_call(sim, sim.tw_data, "/api/briskoAI/sectorMoneyFlow" + side)[1]) for side in ("Long", "Short"))
    assert [row["漲跌幅(%)"] for row in long] == sorted((row["漲跌幅(%)"] for row in long), reverse=True)
    assert long[0]["漲跌幅(%)"] >= short[0]["漲跌幅(%)"] and long[0]["產業別"] != short[0]["產業別"]
