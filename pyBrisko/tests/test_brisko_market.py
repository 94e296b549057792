"""The gateway stand-in trades the local market: the contracts, reference prices, limits and price
steps of the contract file the simulator writes, and a Connect that needs something listening."""
import socket

import pytest

from gateway_address import GATEWAY_PORT
from simulator.contract_tables import ContractTables
from simulator.gateway import write_contract_file
from simulator.market import Market


@pytest.fixture(scope="module")
def market_file(tmp_path_factory):
    market = Market(tw_count=30, us_count=2, end="2024-12-31")
    contracts = ContractTables(market)
    path = write_contract_file(market, str(tmp_path_factory.mktemp("gateway") / "contracts.tsv"), contracts)
    return market, contracts, path


def _listed(contracts, symbol):
    """(limit up, limit down, reference) of a stock in the contract table: the day the gateway trades."""
    table = contracts.table("BU1-10039b")
    row = dict(zip(table["Title"], next(values for values in table["Data"] if values[0] == symbol)))
    return row["次日漲停價"], row["次日跌停價"], row["次日開盤參考價"]


def test_orders_follow_the_local_markets_contracts_limits_and_steps(market_file, recording_order, controls,
                                                                     monkeypatch):
    market, contracts, path = market_file
    monkeypatch.setenv("BRISKO_STANDIN_CONTRACTS", path)
    gateway = recording_order()
    gateway.Connect("127.0.0.1", GATEWAY_PORT, 10)
    gateway.Logon("trader", "secret", "A1")
    up, down, reference = _listed(contracts, "0050")
    otc = next(s.code for s in market.tw_stocks if s.board == "上櫃")
    otc_reference = _listed(contracts, otc)[2]
    product, month = contracts.future_codes()[0]
    future = product[0] + month
    future_reference = contracts.future_reference(future)
    cases = [("TWSE", "0050", reference, None), ("TWSE", "0050", up, None), ("TWSE", "0050", down, None),
             ("TWSE", "0050", round(up + 0.05, 2), "PRICE_OUT_OF_RANGE"),
             ("TWSE", "0050", round(reference + 0.02, 2), "PRICE_OFF_TICK"),
             ("TPEX", otc, otc_reference, None), ("TAIFEX", future, future_reference, None),
             ("TAIFEX", future, future_reference + 0.5, "PRICE_OFF_TICK"),
             ("TWSE", "2330", 600.0, "UNKNOWN_SYMBOL")]
    for market_name, symbol, price, _ in cases:
        gateway.SendNewOrder(market_name, "u", symbol, price, "B", 1, "LMT", "ROD", "")
    controls.wait_idle(gateway)
    replies = {values[0] for values in gateway.log.named("OnReplyNewOrder")}
    rejects = {values[0]: values[3] for values in gateway.log.named("OnRejectOrder")}
    for nid, (_, symbol, price, code) in enumerate(cases, 1):
        assert (rejects.get(nid) == code) if code else nid in replies, (symbol, price, rejects.get(nid))


def test_connect_to_a_port_where_nothing_listens_reports_the_failure(recording_order, controls):
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    port = closed.getsockname()[1]
    closed.close()
    gateway = recording_order()
    gateway.Connect("127.0.0.1", port, 2)
    controls.wait_idle(gateway)
    assert [name for name, *_ in gateway.log.events] == ["OnDisconnected"]
    assert gateway.IsConnected() is False


def test_a_contract_file_that_does_not_read_gives_no_contracts(tmp_path, recording_order, controls, monkeypatch):
    bad = tmp_path / "contracts.tsv"
    bad.write_text("exchange\tsymbol\nTWSE\t0050\tnot enough fields\n", encoding="utf-8")
    monkeypatch.setenv("BRISKO_STANDIN_CONTRACTS", str(bad))
    gateway = recording_order()
    gateway.Connect("127.0.0.1", GATEWAY_PORT, 10)
    gateway.Logon("trader", "secret", "A1")
    gateway.SendNewOrder("TWSE", "u", "2330", 600.0, "B", 1, "LMT", "ROD", "")
    controls.wait_idle(gateway)
    assert [values[3] for values in gateway.log.named("OnRejectOrder")] == ["UNKNOWN_SYMBOL"]


def _contract_file(tmp_path, kind):
    if kind == "a folder":
        return str(tmp_path)
    path = tmp_path / "contracts.csv"
    path.write_text("symbol,name\n2330,TSMC\n", encoding="utf-8")   # a contract list, but not the stand-in's file
    return str(path)


# A stand-in setting the library cannot use is refused when a gateway object is made, in one line naming it,
# rather than taken silently for one fill or for an empty table.
REFUSED_SETTINGS = [("BRISKO_STANDIN_FILL_SLICES", value) for value in ("abc", "-1", "1.5", "1000", "٣")] + [
    ("BRISKO_STANDIN_CONTRACTS", kind) for kind in ("a folder", "a wrong file")]


@pytest.mark.parametrize("name, value", REFUSED_SETTINGS)
@pytest.mark.parametrize("wrapper", ["order_module", "quote_module"])
def test_a_stand_in_setting_of_the_wrong_form_is_refused_in_one_line(request, tmp_path, monkeypatch, wrapper, name,
                                                                     value):
    module = request.getfixturevalue(wrapper)
    if name == "BRISKO_STANDIN_CONTRACTS":
        value = _contract_file(tmp_path, value)
    monkeypatch.setenv(name, value)
    gateway_class = module.brkOrderAPI if wrapper == "order_module" else module.brkQuoteAPI
    with pytest.raises(ValueError) as caught:
        gateway_class()
    line = str(caught.value)
    assert "\n" not in line and line.startswith("the setting %s=%r is refused: it takes " % (name, value)), line


def test_a_contract_path_where_nothing_lies_leaves_the_built_in_table(tmp_path, recording_order, controls,
                                                                     monkeypatch, capfd):
    monkeypatch.setenv("BRISKO_STANDIN_CONTRACTS", str(tmp_path / "missing.tsv"))
    gateway = recording_order()
    gateway.Connect("127.0.0.1", GATEWAY_PORT, 10)
    gateway.Logon("trader", "secret", "A1")
    gateway.SendNewOrder("TWSE", "u", "2330", 600.0, "B", 1, "LMT", "ROD", "")   # a contract of the built-in table
    controls.wait_idle(gateway)
    assert gateway.log.named("OnRejectOrder") == [] and len(gateway.log.named("OnReplyNewOrder")) == 1
    assert "no contracts" not in capfd.readouterr().err
