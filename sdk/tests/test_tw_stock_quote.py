"""The Taiwan stock quote object: what each method forwards to its clients, its type checks, the
contract table it loads once, and the same-day recovery of ticks and k-bars."""
import time

import pytest

from quote_session import log_lines
from tvkmaxpy import quote
from tvkmaxpy.quote_data.quotedata import QuoteData

pytestmark = pytest.mark.timeout(60)

MT, QT, V = QuoteData.MarketType, QuoteData.QuoteType, QuoteData.QuoteVersion


@pytest.fixture
def stock(quote_session):
    made = quote.TWStockQuote(quote_session, "api-1")
    yield made
    made.stop()


class Calls(list):
    """Replaces client methods by recorders that return a value the quote object must drop."""

    def spy(self, monkeypatch, client, *names):
        for name in names:
            monkeypatch.setattr(client, name, lambda *args, _name=name: (self.append((_name,) + args), "dropped")[1])
        return self


@pytest.fixture
def calls(stock, monkeypatch):
    recorded = Calls()
    recorded.spy(monkeypatch, stock._marketdata_client, "_subscribe", "_unsubscribe", "_unsubscribeAll")
    recorded.spy(monkeypatch, stock._static_data_client, "_subscribe_kbar", "_unsubscribe_kbar", "_unsubscribeAll",
                 "get_day_tick_list", "get_day_kbar_list")
    return recorded


# The call each method makes

@pytest.mark.parametrize("method, args, call", [
    ("subscribe_tick", ("2330",), ("_subscribe", QT.qtTick, "2330", 0, V.v0)),
    ("subscribe_tick", ("2330", 1, V.v1), ("_subscribe", QT.qtTick, "2330", 1, V.v1)),
    ("subscribe_bidask", ("2330", 2), ("_subscribe", QT.qtBidAsk, "2330", 2, V.v0)),
    ("subscribe_all", ("2330", 1, V.v1), ("_subscribe", QT.qtAll, "2330", 1, V.v1)),
    ("subscribe_index", ("IX0001", V.v0), ("_subscribe", QT.qtIndex, "IX0001", 0, V.v0)),
    ("subscribe_kbar", ("2330", 5, V.v1), ("_subscribe_kbar", MT.TWStock, "2330", 5)),
    ("unsubscribe_tick", ("2330", 1), ("_unsubscribe", QT.qtTick, "2330", 1, V.v0)),
    ("unsubscribe_bidask", ("2330", 0, V.v1), ("_unsubscribe", QT.qtBidAsk, "2330", 0, V.v1)),
    ("unsubscribe_all", ("2330",), ("_unsubscribe", QT.qtAll, "2330", 0, V.v0)),
    ("unsubscribe_index", ("IX0001",), ("_unsubscribe", QT.qtIndex, "IX0001", 0, V.v0)),
    ("unsubscribe_kbar", ("2330", 1), ("_unsubscribe_kbar", MT.TWStock, "2330", 1)),
])
def test_each_method_makes_one_call_and_returns_none(stock, calls, method, args, call):
    assert getattr(stock, method)(*args) is None
    assert calls == [call]


@pytest.mark.parametrize("method, args, name, got", [
    ("subscribe_tick", ("2330", True), "is_odd", "bool"),
    ("subscribe_tick", (2330,), "symbol", "int"),
    ("subscribe_all", ("2330", None), "is_odd", "NoneType"),
    ("unsubscribe_bidask", (b"2330",), "symbol", "bytes"),
    ("subscribe_index", (None,), "symbol", "NoneType"),
    ("subscribe_kbar", ("2330", 5.0), "minute", "float"),
    ("unsubscribe_kbar", ("2330", True), "minute", "bool"),
    ("recover_tick", ("2330", None), "start_time", "NoneType"),
    ("recover_kbar", ("2330", 1, "09:00", 900), "end_time", "int"),
])
def test_a_wrong_type_is_refused_before_any_call(stock, calls, method, args, name, got):
    expected = "int" if name in ("is_odd", "minute") else "str"
    with pytest.raises(TypeError, match=r"^Argument '%s' has incorrect type \(expected %s, got %s\)$"
                       % (name, expected, got)):
        getattr(stock, method)(*args)
    assert calls == []


def test_a_blank_symbol_passes_the_type_check_and_fails_in_the_clients_guard(stock):
    for symbol in ("", "   "):
        with pytest.raises(ValueError, match="^symbol cannot be empty or whitespace$"):
            stock.subscribe_tick(symbol)
    assert stock.get_subscriptions() == []


def test_unsubscribe_all_empties_the_websocket_side_first(stock, calls, monkeypatch):
    assert stock.unsubscribeAll() is None
    assert calls == [("_unsubscribeAll",), ("_unsubscribeAll",)]
    calls.clear()

    def refuse():
        calls.append("market data")
        raise RuntimeError("socket gone")
    monkeypatch.setattr(stock._marketdata_client, "_unsubscribeAll", refuse)
    with pytest.raises(RuntimeError):
        stock.unsubscribeAll()
    assert calls == ["market data"]


def test_the_object_needs_an_exact_text_api_id(quote_session):
    with pytest.raises(TypeError, match="'api_id'"):
        quote.TWStockQuote(quote_session, None)


# The contract table

def test_contracts_are_loaded_once_and_wrapped_per_read(sim, stock):
    table = stock._TWStockQuote__Contracts
    first, second = stock.Contracts, stock.Contracts
    assert first is not second and first._dict is second._dict is table
    code = sim.market.tw_stocks[0].code
    assert code in first and first[code].symbol == code
    with pytest.raises(KeyError):
        first["0000"]
    sim.http.scenario("/quote/tw/api/data/").status = 500
    assert stock.Contracts._dict is table  # never reloaded


@pytest.mark.parametrize("fault", ["status", "hang"])
def test_a_failed_or_hung_table_request_gives_an_empty_table_and_one_warning(sim, quote_session, quote_log,
                                                                              monkeypatch, fault):
    scenario = sim.http.scenario("/quote/tw/api/data/")
    if fault == "status":
        scenario.status = 503
    else:
        monkeypatch.setenv("TVK_NET_TIMEOUT", "1")
        scenario.delay = 5.0
    began = time.monotonic()
    made = quote.TWStockQuote(quote_session, "api-1")
    try:
        assert time.monotonic() - began < 4.0
        assert made._TWStockQuote__Contracts == {}
        with pytest.raises(KeyError):
            made.Contracts[sim.market.tw_stocks[0].code]
        [warning] = [line for line in log_lines(quote_log, "WARNING") if "BU1-10039b" in line]
        assert warning.startswith("StatusCode: ")
    finally:
        made.stop()


# Same-day recovery of ticks

def row(hhmm, fields=5):
    """A tick row whose fifth field holds the time of day `hhmm` at characters 8 to 11."""
    cells = ["612.5", "3", "1580", "605", "20261211" + hhmm + "05123456"]
    return ",".join(cells[:fields])


ROWS = [row("0859"), row("0900"), row("0915"), row("0930"), row("0931"), row("1000"), row("1330")]


@pytest.mark.parametrize("start, end, expected", [
    ("", "", ROWS),
    ("09:00", "09:30", ROWS[1:4]),
    ("09:30", "09:30", [ROWS[3]]),
    ("9:30", "", ROWS[3:]),
    ("", "0930", ROWS[:4]),
    ("09:30:00", "", []),          # seconds make 93000, which no HHMM reaches
    ("", "09:30:00", ROWS),        # and as the end it removes nothing
    ("09:00", "00:00", []),        # an end of 0 skips the range test but still filters
    ("00:00", "09:00", ROWS[:2]),
])
def test_recover_tick_bounds(stock, calls, monkeypatch, start, end, expected):
    shown = []
    monkeypatch.setattr(quote, "display", shown.append)
    monkeypatch.setattr(stock._static_data_client, "get_day_tick_list", lambda symbol: list(ROWS))
    assert stock.recover_tick("2330", start, end) == expected
    assert shown == []


def test_a_reversed_range_shows_a_message_and_fetches_nothing(stock, calls, monkeypatch):
    shown = []
    monkeypatch.setattr(quote, "display", shown.append)
    assert stock.recover_tick("2330", "10:00", "09:00") == []
    assert shown == ["Invalid time range: end_time must be later than start_time."] and calls == []


@pytest.mark.parametrize("bound", ["9:30am", "  ", "09-30"])
def test_a_time_that_is_no_number_raises_before_the_fetch(stock, calls, bound):
    with pytest.raises(ValueError):
        stock.recover_tick("2330", bound, "")
    with pytest.raises(ValueError):
        stock.recover_tick("2330", "", bound)
    assert calls == []


def test_unreadable_rows_cost_only_themselves(stock, monkeypatch):
    served = [row("0901", fields=4), "612.5,3,1580,605,20261211", "612.5,3,1580,605,2026121109x5",
              row("0902"), "a,b,c,d,20261211" + "0903" + ",extra,fields"]
    monkeypatch.setattr(stock._static_data_client, "get_day_tick_list", lambda symbol: served)
    assert stock.recover_tick("2330") == [served[3], served[4]]
    assert stock.recover_tick("2330", "09:03") == [served[4]]


@pytest.mark.parametrize("served", [None, [], [row("0930", fields=3)]])
def test_no_data_gives_an_empty_list(stock, calls, monkeypatch, served):
    monkeypatch.setattr(stock._static_data_client, "get_day_tick_list", lambda symbol: served)
    result = stock.recover_tick("2330", "09:00", "10:00")
    assert result == [] and type(result) is list


def test_a_row_that_is_not_text_fails_the_call(stock, monkeypatch):
    monkeypatch.setattr(stock._static_data_client, "get_day_tick_list", lambda symbol: [row("0930"), 42])
    with pytest.raises(AttributeError):
        stock.recover_tick("2330")


def test_recover_tick_from_the_services_day(sim, stock):
    code = sim.market.tw_stocks[2].code
    sim.quote_rest.set_clock("10:00")
    rows = stock.recover_tick(code, "09:15", "09:45")
    times = [int(text.split(",")[4][8:12]) for text in rows]
    assert rows and all(915 <= value <= 945 for value in times) and times == sorted(times)
    every = stock.recover_tick(code)
    assert set(rows) < set(every) and max(int(text.split(",")[4][8:12]) for text in every) <= 1000


def test_the_symbol_enters_the_recovery_path_encoded(sim, stock):
    assert stock.recover_tick("../../api/data/BU1-10039b?x=1#") == []
    [request] = sim.http.requests_to("/quote/tw/api/v2/stock/matchDetails/")
    assert request.path == "/quote/tw/api/v2/stock/matchDetails/..%2F..%2Fapi%2Fdata%2FBU1-10039b%3Fx%3D1%23"
    assert len(sim.http.requests_to("/quote/tw/api/data/")) == 1  # the construction's table request alone


# Same-day recovery of k-bars

def test_recover_kbar_needs_four_arguments(stock):
    with pytest.raises(TypeError):
        stock.recover_kbar("2330", 5)


@pytest.mark.parametrize("served, expected", [([{"hhmm": "0905"}], [{"hhmm": "0905"}]), ([], None), (None, None)])
def test_recover_kbar_returns_the_days_list_whatever_the_bounds(stock, calls, monkeypatch, served, expected):
    monkeypatch.setattr(stock._static_data_client, "get_day_kbar_list",
                        lambda symbol, minute: (calls.append((symbol, minute)), served)[1])
    assert stock.recover_kbar("2330", 5, "09:00", "10:00") == expected
    assert stock.recover_kbar("2330", "5", "", "") == expected  # the minute's type is the client's affair
    assert calls == [("2330", 5), ("2330", "5")]


def test_recover_kbar_from_the_services_day(sim, stock):
    code = sim.market.tw_stocks[2].code
    bars = stock.recover_kbar(code, 5, "09:00", "09:30")
    assert bars and bars == stock.recover_kbar(code, 5, "", "")
    assert all(bar["hhmm"].endswith(("0", "5")) for bar in bars) and bars[-1]["hhmm"] <= "1335"
    assert stock.recover_kbar("0000", 5, "", "") is None
