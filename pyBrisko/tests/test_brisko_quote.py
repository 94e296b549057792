"""The quote gateway wrapper, its records and the contract record."""
import ctypes
import gc
import threading

import pytest

from gateway_address import GATEWAY_PORT

from conftest import run_python

CONTRACT_LAYOUT = [("BullPx", 0), ("BearPx", 8), ("RefPx", 16), ("ContractMultiplier", 24), ("StrikePx", 32),
                   ("Market", 40), ("TradeUnit", 44), ("DayTrade", 48), ("WarningStock", 52), ("TradeFlag", 56),
                   ("IsWarrant", 57), ("CallPut", 58)]
ORDER_BOOK_LAYOUT = (
    [("BidPrice%d" % i, 8 * (i - 1)) for i in range(1, 6)] + [("BidQty%d" % i, 36 + 4 * i) for i in range(1, 6)]
    + [("AskPrice%d" % i, 56 + 8 * i) for i in range(1, 6)] + [("AskQty%d" % i, 100 + 4 * i) for i in range(1, 6)]
    + [("DerivedBidPrice", 128), ("DerivedBidQty", 136), ("DerivedAskPrice", 144), ("DerivedAskQty", 152),
       ("IsTestMatch", 156)])


@pytest.mark.parametrize("record, size, layout", [
    ("brkContract", 64, CONTRACT_LAYOUT),
    ("brkMsgOrderBook", 160, ORDER_BOOK_LAYOUT),
])
def test_records_match_the_native_layout(quote_module, record, size, layout):
    structure = getattr(quote_module, record)
    assert ctypes.sizeof(structure) == size and ctypes.alignment(structure) == 8
    assert [(name, getattr(structure, name).offset) for name, _ in structure._fields_] == layout


def _contract(quote_module, **fields):
    record = quote_module.brkContract(BullPx=660.0, BearPx=540.0, RefPx=600.0, ContractMultiplier=1.0,
                                      TradeUnit=1000, TradeFlag=True)
    for name, value in fields.items():
        setattr(record, name, value)
    return record


@pytest.mark.parametrize("fields, market, day_trade, call_put", [
    ({"Market": 0, "CallPut": b"C"}, "fut", "No", "Call"),
    ({"Market": 1, "CallPut": b"P", "DayTrade": 3}, "opt", "No", "Put"),
    ({"Market": 2, "DayTrade": 1, "CallPut": b"c"}, "tse", "Yes", "None"),
    ({"Market": 3, "DayTrade": 2}, "otc", "OnlyBuy", "None"),
    ({"Market": 4}, "ffut", "No", "None"),
    ({"Market": 5}, "fopt", "No", "None"),
    ({"Market": 6}, "unknown", "No", "None"),
    ({"Market": -1}, "unknown", "No", "None"),
])
def test_contract_info_turns_codes_into_texts(quote_module, fields, market, day_trade, call_put):
    info = quote_module.ContractInfo("TWSE", "2330", "台積電", "", "24", _contract(quote_module, **fields))
    assert (info.Market, info.DayTrade, info.CallPut) == (market, day_trade, call_put)
    assert (info.BullPx, info.TradeUnit, info.TradeFlag, info.WarringStock) == (660.0, 1000, True, 0)
    assert _contract(quote_module, **fields).CallPut == fields.get("CallPut", b"\x00")


COMMON = ["----- [TAIFEX][X] -----", "Exchange[TAIFEX] ", "Symbol[X] ", None, "DisplayName[None] ",
          "Category[C] ", "BullPx[660.0] ", "BearPx[540.0] ", "RefPx[600.0] "]


@pytest.mark.parametrize("market, text, tail", [
    (0, "fut", ["ContractMultiplier[1.0] ", "MaturityDate[202701] ", "CallPut[None] ", "StrikePx[0.0] ",
                "----- TW Futures -----"]),
    (1, "opt", ["ContractMultiplier[1.0] ", "MaturityDate[202701] ", "CallPut[None] ", "StrikePx[0.0] ",
                "----- TW Options -----"]),
    (2, "tse", ["TradeUnit[1000] ", "DayTrade[No] ", "WarringStock[0] ", "IsWarrant[False] ",
                "----- TWSE Stocks -----"]),
    (3, "otc", ["TradeUnit[1000] ", "DayTrade[No] ", "WarringStock[0] ", "IsWarrant[False] ",
                "------ OTC Stocks -----"]),
    (4, "ffut", ["TradeUnit[1000] "]),
    (6, "unknown", ["TradeUnit[1000] "]),
])
def test_contract_info_prints_the_section_of_its_market(quote_module, capsys, market, text, tail):
    info = quote_module.ContractInfo("TAIFEX", "X", None, "202701", "C", _contract(quote_module, Market=market))
    info.Print()
    expected = list(COMMON)
    expected[3] = "Market[" + text + "] "
    assert capsys.readouterr().out.split("\n") == expected + tail + [""]


def test_contract_info_print_reads_the_current_market_text(quote_module, capsys):
    info = quote_module.ContractInfo("TAIFEX", "X", None, "202701", "C", _contract(quote_module, Market=0))
    info.Market = "tse"
    info.Print()
    assert capsys.readouterr().out.splitlines()[-1] == "----- TWSE Stocks -----"


def test_logon_with_download_files_contracts_by_market(recording_quote, controls, capsys):
    gateway = recording_quote()
    gateway.Logon("127.0.0.1", GATEWAY_PORT, "trader", "pw", True)
    controls.wait_idle(gateway)
    assert gateway.log.events == [("OnConnected",), ("OnLogonResponse", True, "Logon succeeded"),
                                  ("OnContractDownloadComplete", 7, 2, 2)]
    assert "Total Contract Count [11] \n" in capsys.readouterr().out
    assert gateway.IsConnected() is True
    stock = gateway.Stocks["2330"]
    assert (stock.Exchange, stock.DisplayName, stock.Market, stock.DayTrade) == ("TWSE", "台積電", "tse", "Yes")
    assert gateway.Futures["TXFA7"].ContractMultiplier == 200.0
    assert gateway.Options["TXO18000M7"].CallPut == "Put"
    assert gateway.Stocks["6488"].Market == "otc"


def test_contract_callback_adds_and_replaces_but_never_removes(quote_module, recording_quote, controls, capsys):
    gateway = recording_quote()
    gateway.Stocks["OLD"] = "kept"
    on_contract = quote_module.gQuoteFunPtr_OnContract
    for market, name in [(2, "first"), (2, "second"), (0, "future"), (1, "option"), (5, "fopt")]:
        record = _contract(quote_module, Market=market)
        on_contract("TWSE", "SAME", name, "", "", ctypes.pointer(record))
    quote_module.gQuoteFunPtr_OnComplete(99)
    assert gateway.Stocks["SAME"].DisplayName == "fopt"
    assert gateway.Futures["SAME"].DisplayName == "future"
    assert gateway.Options["SAME"].DisplayName == "option"
    assert gateway.Stocks["OLD"] == "kept"
    assert capsys.readouterr().out == "Total Contract Count [99] \n"
    gateway.Logon("127.0.0.1", GATEWAY_PORT, "trader", "pw", False)
    gateway.DownloadContracts()
    controls.wait_idle(gateway)
    assert gateway.Stocks["OLD"] == "kept" and "2330" in gateway.Stocks


def test_completion_line_comes_before_the_handler():
    result = run_python(
        "import ctypes\n"
        "from pyBrisko import brkQuoteAPI as m\n"
        "wait = m.libBrisko.pyBriskoTest_WaitIdle\n"
        "wait.argtypes, wait.restype = [ctypes.c_void_p, ctypes.c_int], ctypes.c_bool\n"
        "class Q(m.brkQuoteAPI):\n"
        "    def OnContractDownloadComplete(self):\n"
        "        print('handler', len(self.Stocks) + len(self.Futures) + len(self.Options))\n"
        "q = Q()\n"
        "q.DownloadContracts()\n"  # not logged on: completes with no contracts
        "q.Logon('127.0.0.1', " + str(GATEWAY_PORT) + ", 'trader', 'pw', True)\n"
        "print(wait(q.Obj, 5000))\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-5:] == ["Total Contract Count [0] ", "handler 0",
                                               "Total Contract Count [11] ", "handler 11", "True"]


def test_subscription_streams_trades_and_order_book_copies(recording_quote, controls, quote_module):
    gateway = recording_quote()
    assert gateway.Subscribe("TWSE", "2330") is False  # not logged on yet
    gateway.Logon("127.0.0.1", GATEWAY_PORT, "trader", "pw", True)
    controls.wait_idle(gateway)
    assert gateway.SubscribeContract(gateway.Stocks["2330"]) is True
    assert gateway.Subscribe("TWSE", "9999") is False
    controls.wait_idle(gateway)
    assert controls.publish_trades(gateway, "TWSE", "2330", 50) == 50
    controls.wait_idle(gateway)
    trades = gateway.log.named("OnTrade")
    assert len(trades) == 51
    for exchange, symbol, time, price, qty, test_match in trades:
        assert (exchange, symbol, len(time), test_match) == ("TWSE", "2330", 12, False)
        assert 540.0 <= price <= 660.0 and isinstance(price, float) and 1 <= qty <= 10
    ((exchange, symbol, _, book),) = gateway.log.named("OnOrderBook")
    assert (exchange, symbol) == ("TWSE", "2330")
    assert isinstance(book, quote_module.brkMsgOrderBook)
    assert book._b_needsfree_ and book._b_base_ is None  # owns its memory: safe to keep
    assert book.BidPrice1 < book.AskPrice1 and book.BidQty1 > 0 and book.IsTestMatch is False
    assert threading.get_ident() not in gateway.log.threads


def test_handlers_are_fixed_at_construction_except_order_book(recording_quote, controls):
    gateway = recording_quote()
    late = []
    gateway.OnTrade = lambda *values: late.append("trade")
    gateway.OnOrderBook = lambda *values: late.append("book")
    gateway.Logon("127.0.0.1", GATEWAY_PORT, "trader", "pw", False)
    gateway.Subscribe("TAIFEX", "TXFA7")
    controls.wait_idle(gateway)
    assert late == ["book"]
    assert len(gateway.log.named("OnTrade")) == 1 and gateway.log.named("OnOrderBook") == []


def test_second_gateway_takes_the_events_and_the_first_stays_callable(quote_module, recording_quote, controls):
    first = recording_quote()
    first_log, first_handle = first.log, first.Obj
    second = recording_quote()
    del first
    gc.collect()
    quote_module.libBrisko.pyQuoteAdapter_Logon(first_handle, b"127.0.0.1", GATEWAY_PORT, b"t", b"p", False)
    second.Logon("127.0.0.1", GATEWAY_PORT, "trader", "pw", False)
    controls.lib.pyBriskoTest_WaitIdle(first_handle, 5000)
    controls.wait_idle(second)
    assert first_log.events == second.log.events == [("OnConnected",), ("OnLogonResponse", True, "Logon succeeded")]


@pytest.mark.parametrize("call, error", [
    (lambda g: g.Logon(b"127.0.0.1", GATEWAY_PORT, "t", "p", False), AttributeError),
    (lambda g: g.Logon("127.0.0.1", 2 ** 32 + 7001, "t", "p", False), ctypes.ArgumentError),
    (lambda g: g.Logon("127.0.0.1", 7001.0, "t", "p", False), ctypes.ArgumentError),
    (lambda g: g.Subscribe("TWSE", None), AttributeError),
    (lambda g: g.SubscribeContract(object()), AttributeError),
])
def test_bad_arguments_call_nothing(recording_quote, controls, call, error):
    gateway = recording_quote()
    with pytest.raises(error):
        call(gateway)
    controls.wait_idle(gateway)
    assert gateway.log.events == [] and gateway.IsConnected() is False


def test_process_ends_cleanly_while_streams_run():
    result = run_python(
        "import ctypes\n"
        "from pyBrisko import brkQuoteAPI as m\n"
        "interval = m.libBrisko.pyBriskoTest_SetStreamInterval\n"
        "interval.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
        "class Q(m.brkQuoteAPI):\n"
        "    def OnTrade(self, *values):\n"
        "        sum(range(1000))\n"
        "q = Q()\n"
        "interval(q.Obj, 1)\n"
        "q.Logon('127.0.0.1', " + str(GATEWAY_PORT) + ", 'trader', 'pw', True)\n"
        "import time\n"
        "while not q.Stocks:\n"
        "    time.sleep(0.01)\n"
        "for symbol in q.Stocks:\n"
        "    q.SubscribeContract(q.Stocks[symbol])\n"
        "time.sleep(0.2)\n"
        "print('done')\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == "done"
