"""The Taiwan and US data services on their own: bearer tokens, routes, empty replies."""
import json
import urllib.error
import urllib.request

import pytest

from simulator.data_service import emptied
from simulator.fixtures import sim, simulator  # noqa: F401  (fixtures)


def _call(server, service, path, token="default", method="GET", body=None):
    headers = service.headers() if token == "default" else ({} if token is None else {"Authorization": token})
    request = urllib.request.Request(service.base_url + path, data=body, headers=headers, method=method)
    try:
        with urllib.request.urlopen(request, context=server.ca.client_context(), timeout=5) as answer:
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
