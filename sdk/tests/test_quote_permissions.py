"""The websocket permission list: the request, the reply's exact paths and wildcard rules, and its failures."""
import time

import pytest
import urllib3

from quote_session import QuoteSession
from tvkmaxpy import quote
from tvkmaxpy.quote_data.basic_quote import PERMISSION_EXACT_PATHS, PERMISSION_WILDCARDS, is_symbol_allowed

PATH = "/quote/tw/api/permission/list"
CODE = "3001"


def warnings(caplog):
    return [r.getMessage() for r in caplog.records if r.levelname == "WARNING"]


@pytest.fixture
def session(sim, monkeypatch):
    made = QuoteSession.for_simulator(sim)
    monkeypatch.setattr(quote, "WICK_URL", quote._WICKURL(made))
    yield made
    PERMISSION_EXACT_PATHS.clear()
    PERMISSION_WILDCARDS.clear()


def fetched(session, **options):
    assert quote.fetch_permissions("Websocket", session, **options) is None
    return set(PERMISSION_EXACT_PATHS), [(prefix, suffix) for prefix, suffix, _ in PERMISSION_WILDCARDS]


def test_the_default_reply_permits_every_market_by_wildcards(sim, session, quote_log):
    exact, wildcards = fetched(session)
    assert exact == set() and ("/topic/stock0.", "") in wildcards and ("/topic/stock0.", ".Odd") in wildcards
    assert PERMISSION_WILDCARDS[0][2]["path"] == "/topic/stock0.{symbol}"  # the record as received
    assert is_symbol_allowed("TWStock", "2330") and is_symbol_allowed("USStock", "aapl")
    assert warnings(quote_log) == []
    request = sim.http.requests_to(PATH)[-1]
    assert request.method == "POST" and request.body == b""
    assert request.query == {"appId": ["sim-app"], "type": ["Websocket"]}
    assert request.headers["Authorization"] == "Bearer sim-data-token"
    assert request.headers["Content-Type"] == "application/json"


@pytest.mark.parametrize("reply, exact, wildcards", [
    ([], set(), []),
    ([{"path": "/topic/stock0.2330"}, {"path": "/topic/stock0.2330"}], {"/topic/stock0.2330"}, []),
    ([{"path": "/topic/a.{x"}, {"path": "/topic/b.x}"}], {"/topic/a.{x", "/topic/b.x}"}, []),
    ([{"path": "/topic/quote.{symbol}"}, {"path": "/topic/quote.{symbol}"}], set(),
     [("/topic/quote.", ""), ("/topic/quote.", "")]),
    ([{"path": "{symbol}.Odd"}, {"path": "/t/}a{b"}], set(), [("", ".Odd"), ("/t/}a", "a{b")]),
    ([{"path": "/topic/stock0.{symbol}.Odd", "market": "TWStock"}], set(), [("/topic/stock0.", ".Odd")]),
])
def test_reply_paths_become_exact_paths_or_wildcard_rules(sim, session, reply, exact, wildcards):
    sim.quote_rest.set_permissions(reply)
    assert fetched(session) == (exact, wildcards)


def test_without_wildcards_only_exact_paths_are_kept(sim, session):
    sim.quote_rest.set_permissions([{"path": "/topic/x.{symbol}"}, {"path": "/topic/stock0.2330"}])
    assert fetched(session, allow_wildcard=0) == ({"/topic/stock0.2330"}, [])


def test_a_reply_that_is_no_list_adds_nothing_and_warns(sim, session, quote_log):
    sim.quote_rest.set_permissions({"path": "/topic/stock0.2330"})
    assert fetched(session) == (set(), [])
    assert warnings(quote_log) == ["StatusCode: " + CODE + ", Detail: Unexpected response format: expected a list."]


@pytest.mark.parametrize("case, detail", [
    ("403", "Permission fetch failed due to a request error: 403 Forbidden"),
    ("not json", "Permission fetch failed due to a request error: JSONDecodeError: Expecting value"),
    ("huge integer", "Permission fetch failed: invalid JSON response: Exceeds the limit"),
    ("refused", "Permission fetch failed due to a request error: 127.0.0.1:9 not reached "
                "(ConnectionRefusedError: [Errno 111] Connection refused)"),
    ("no token", "Permission fetch failed due to a request error: 401 Unauthorized"),
])
def test_failures_are_one_warning_and_leave_the_lists_empty(sim, session, quote_log, monkeypatch, case, detail):
    fetched(session)  # a first call that got through: the failing one empties its lists
    scenario = sim.http.scenario(PATH)
    if case == "403":
        scenario.status = 403
    elif case == "not json":
        scenario.body = b"<html>maintenance</html>"
    elif case == "huge integer":  # a ValueError of the JSON reader that is no decode error of the library
        scenario.body = b"[" + b"1" * 5000 + b"]"
    elif case == "refused":
        monkeypatch.setattr(quote.WICK_URL, "TW_STOCK_REST", "https://127.0.0.1:9/quote/tw")
    else:
        session = QuoteSession.for_simulator(sim, token="")
    assert fetched(session) == (set(), [])
    (line,) = warnings(quote_log)
    assert line.startswith("StatusCode: " + CODE + ", Detail: " + detail) and "\n" not in line
    assert "Pool" not in line and " at 0x" not in line  # no urllib3 chain of pool and object names
    if case == "no token":
        assert sim.http.requests_to(PATH)[-1].headers["Authorization"].strip() == "Bearer"


def test_permission_fetch_times_out(sim, session, quote_log, monkeypatch):
    monkeypatch.setenv("TVK_NET_TIMEOUT", "0.5")
    sim.http.scenario(PATH).delay = 4.0
    started = time.monotonic()
    assert fetched(session) == (set(), [])
    assert time.monotonic() - started < 3.0
    (line,) = warnings(quote_log)
    assert "Permission fetch failed due to a request error: " in line and "timed out" in line


def test_the_token_appears_in_no_log_line(sim, quote_log, monkeypatch):
    # A token the HTTP library refuses as a header value: its error text quotes the header.
    leaky = QuoteSession.for_simulator(sim, token="s3cret-token\nx")
    monkeypatch.setattr(quote, "WICK_URL", quote._WICKURL(leaky))
    assert fetched(leaky) == (set(), [])
    (line,) = warnings(quote_log)
    assert "request error" in line and "s3cret" not in line


def test_certificates_are_checked_unless_the_argument_is_false(sim, session, monkeypatch, quote_log):
    monkeypatch.delenv("TVK_CA_BUNDLE")
    assert fetched(session, use_ssl_verify=True) == (set(), [])
    (line,) = warnings(quote_log)
    assert "the certificate of 127.0.0.1:%d is not trusted (SSLCertVerificationError" % sim.http.port in line
    assert fetched(session, use_ssl_verify=sim.ca.ca_path)[1] != []
    with pytest.warns(urllib3.exceptions.InsecureRequestWarning):
        assert fetched(session, use_ssl_verify=False)[1] != []
    PERMISSION_WILDCARDS.append(("kept", "", {}))
    with pytest.raises(TypeError, match="use_ssl_verify"):
        quote.fetch_permissions("Websocket", session, 0)
    assert PERMISSION_WILDCARDS[-1][0] == "kept"  # refused before the lists were emptied


def test_a_record_without_path_ends_the_call_with_the_lists_as_far_as_filled(sim, session):
    sim.quote_rest.set_permissions([{"path": "/topic/stock0.2330"}, {"market": "TWStock"}, {"path": "/x"}])
    with pytest.raises(KeyError):
        quote.fetch_permissions("Websocket", session)
    assert PERMISSION_EXACT_PATHS == {"/topic/stock0.2330"}


def test_argument_and_url_errors_come_before_the_request(sim, session, monkeypatch):
    fetched(session)
    with pytest.raises(TypeError, match=r"^Argument 'perm_type' has incorrect type \(expected str, got bytes\)$"):
        quote.fetch_permissions(b"Websocket", session)
    assert PERMISSION_WILDCARDS  # a refused argument changes nothing
    monkeypatch.setattr(quote, "WICK_URL", None)
    with pytest.raises(AttributeError):
        quote.fetch_permissions("Websocket", session)
    assert not PERMISSION_WILDCARDS and len(sim.http.requests_to(PATH)) == 1


def test_another_type_gets_no_permissions(sim, session):
    assert quote.fetch_permissions("Rest", session) is None
    assert not PERMISSION_EXACT_PATHS and not PERMISSION_WILDCARDS
    assert sim.http.requests_to(PATH)[-1].query["type"] == ["Rest"]


def test_a_subscription_refused_while_the_list_was_unread_is_not_made_later_by_itself(sim, monkeypatch):
    down = sim.http.scenario("/quote/")
    down.status = 503
    api = quote.KestoQuoteAPI(QuoteSession.for_simulator(sim), need_record_log=False, show_env_log_info=False)
    try:
        api.Quote.subscribe_tick("0050")  # refused: the list could not be fetched
        down.status = None
        monkeypatch.setattr(quote, "REFETCH_SECONDS", 0.0)  # as if that time had passed
        api.Quote.subscribe_tick("0056")  # reads the list
        assert len(sim.http.requests_to(PATH)) == 2
        assert api.get_subscriptions() == ["qtTickv0.TWStock.0056"]
    finally:
        api.stop()


def test_a_quote_object_made_while_the_service_is_down_recovers_when_it_comes_back(sim, monkeypatch, quote_log):
    """Its permission list and contract tables are fetched again at a later use, at most every
    `REFETCH_SECONDS`; meanwhile a subscription says the list could not be fetched."""
    down = sim.http.scenario("/quote/")
    down.status = 503
    api = quote.KestoQuoteAPI(QuoteSession.for_simulator(sim), need_record_log=False, show_env_log_info=False)
    markets = {"Quote": ("0050", "/quote/tw/api/data/"), "FutQuote": ("TXF", "/quote/fut/api/data/"),
               "USQuote": (sim.market.us_stocks[0].code, "/quote/us/api/data/")}
    try:
        quote_log.clear()
        for _ in range(3):  # a tight loop asks the service no more than once per REFETCH_SECONDS
            for name, (symbol, tables) in markets.items():
                getattr(api, name).subscribe_tick(symbol)
                assert list(getattr(api, name).Contracts.keys()) == []
        assert len(sim.http.requests_to(PATH)) == 1
        assert all(len(sim.http.requests_to(tables)) == 1 for _, tables in markets.values())
        lines = warnings(quote_log)
        assert not any("not allowed under subscription rules" in line for line in lines)
        assert [line for line in lines if "permission list" in line][0] == (
            "StatusCode: " + CODE + ", Detail: symbol=0050 of TWStock not subscribed: the account's permission "
            "list could not be fetched (503 Service Unavailable); check that the quote service is up, then "
            "subscribe again (the list is fetched again at most every 5 s)")
        assert api.get_subscriptions() == []
        down.status = None
        monkeypatch.setattr(quote, "REFETCH_SECONDS", 0.0)  # as if that time had passed
        for name, (symbol, _) in markets.items():
            getattr(api, name).subscribe_tick(symbol)
            assert list(getattr(api, name).Contracts.keys())  # the table came
        assert len(sim.http.requests_to(PATH)) == 2  # fetched again once, then read
        assert sorted(api.get_subscriptions()) == sorted(
            ["qtTickv0.TWStock.0050", "qtTickv0.TWFuture.TXF", "qtTickv0.USStock." + markets["USQuote"][0]])
    finally:
        api.stop()
