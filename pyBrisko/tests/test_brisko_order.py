"""The order gateway wrapper end to end through the simulated library."""
import ctypes
import decimal
import fractions
import gc
import os
import re
import socket
import threading
import time

import numpy
import pytest

from load_rule import Deadline
from simulator.gateway import GatewayListener

from gateway_address import GATEWAY_PORT, GATEWAY_SECRET

from conftest import PACKAGE_DIR, run_python

SLOTS = ["OnConnected", "OnDisconnected", "OnLogonResponse", "OnReplyNewOrder", "OnReplyCancelOrder",
         "OnReplyReplaceOrder", "OnRejectOrder", "OnFill"]


def test_construction_binds_creates_in_package_folder_and_restores_the_caller_folder(
        order_module, recording_order, controls, capsys, tmp_path, monkeypatch):
    monkeypatch.chdir(str(tmp_path))
    gateway = recording_order()
    assert os.getcwd() == str(tmp_path)
    assert os.path.realpath(controls.creation_folder(gateway)) == os.path.realpath(PACKAGE_DIR)
    assert capsys.readouterr().out.splitlines() == [
        "Package install directory: " + os.path.dirname(order_module.__file__),
        "Current working directory: " + str(tmp_path),
    ]
    assert isinstance(gateway.Obj, int)
    lib = order_module.libBrisko
    assert lib.pyOrderAdapter_New.argtypes == []
    assert lib.pyOrderAdapter_RegEvents.argtypes == [ctypes.c_void_p] * 9
    replace_types = lib.pyOrderAdapter_SendReplaceOrder.argtypes
    assert len(replace_types) == 10 and replace_types[5] is ctypes.c_void_p
    assert all(getattr(order_module, "gOrderFunPtr_" + slot) is not order_module.brkOrderDummyFun
               for slot in SLOTS)


def test_working_folder_comes_back_when_creation_fails(order_module, tmp_path, monkeypatch):
    class FailingNew(object):
        argtypes = None
        restype = None

        def __call__(self):
            raise OSError("adapter refused")

    monkeypatch.setattr(order_module.libBrisko, "pyOrderAdapter_New", FailingNew())
    monkeypatch.chdir(str(tmp_path))
    with pytest.raises(OSError, match="adapter refused"):
        order_module.brkOrderAPI()
    assert os.getcwd() == str(tmp_path)


def test_earlier_gateway_keeps_its_callbacks_after_a_second_construction(order_module, recording_order,
                                                                         controls):
    first = recording_order()
    first_log, first_handle = first.log, first.Obj
    first_fill_slot = order_module.gOrderFunPtr_OnFill
    second = recording_order()
    assert order_module.gOrderFunPtr_OnFill is not first_fill_slot
    del first_fill_slot
    del first
    gc.collect()
    # The first adapter still calls the thunks it was given.
    order_module.libBrisko.pyOrderAdapter_Connect(first_handle, b"127.0.0.1", GATEWAY_PORT, 5)
    second.Connect("127.0.0.1", GATEWAY_PORT, 5)
    controls.lib.pyBriskoTest_WaitIdle(first_handle, 5000)
    controls.wait_idle(second)
    assert first_log.events == [("OnConnected",)]
    assert second.log.events == [("OnConnected",)]


def test_session_events_arrive_on_the_library_thread(recording_order, controls):
    gateway = recording_order()
    controls.set_credentials(gateway, "trader", "pa55-word")
    assert gateway.Connect("127.0.0.1", GATEWAY_PORT, 10) is None
    assert gateway.EnableCA(1, "CN=trader") is True
    assert gateway.EnableCA(0, "CN=trader") is False
    assert gateway.Logon("trader", "wrong", "A1") is None
    assert gateway.LogonProxy("trader", "pa55-word", "A1") is None
    assert gateway.SetAccount("TWSE", "9A95", "1234567") is None
    controls.wait_idle(gateway)
    assert gateway.IsConnected() is True
    assert gateway.Disconnect() is None
    assert gateway.Disconnect() is None
    controls.wait_idle(gateway)
    assert gateway.IsConnected() is False
    assert gateway.log.events == [
        ("OnConnected",),
        ("OnLogonResponse", False, "Logon failed: wrong ID or password"),
        ("OnLogonResponse", True, "Proxy logon succeeded"),
        ("OnDisconnected",),
    ]
    assert threading.get_ident() not in gateway.log.threads
    assert len(set(gateway.log.threads)) == 1


def test_connect_to_a_bad_port_reports_a_disconnect(recording_order, controls):
    gateway = recording_order()
    gateway.Connect("127.0.0.1", 70000, 10)
    controls.refuse_connections(gateway, True)
    gateway.Connect("127.0.0.1", GATEWAY_PORT, 10)
    controls.wait_idle(gateway)
    assert gateway.log.events == [("OnDisconnected",), ("OnDisconnected",)]
    assert gateway.IsConnected() is False


def test_new_order_reply_and_fills_carry_the_sent_values(logged_on_order, controls):
    gateway = logged_on_order
    controls.fill_slices(gateway, 2)
    nid = gateway.SendNewOrder("TWSE", "策略一", "2330", 600, "B", 3, "LMT", "ROD", "0")
    controls.wait_idle(gateway)
    log = gateway.log
    assert log.named("OnReplyNewOrder") == [(nid, "策略一", "2330", 600.0, "B", 3, "LMT", "ROD", "A0000001")]
    fills = log.named("OnFill")
    assert [(f[0], f[1], f[2], f[3], f[4], f[5]) for f in fills] == [
        (nid, "策略一", "A0000001", 1, 600.0, 2), (nid, "策略一", "A0000001", 2, 600.0, 1)]
    assert all(isinstance(f[6], str) and len(f[6]) == 12 for f in fills)
    assert [e[0] for e in log.events] == ["OnReplyNewOrder", "OnFill", "OnFill"]


def test_cancel_and_replace_reply_or_reject(logged_on_order, controls):
    gateway = logged_on_order
    controls.fill_slices(gateway, 0)
    gateway.SendNewOrder("TAIFEX", "u", "TXFA7", 18000, "S", 2, "LMT", "ROD", "")
    replace = gateway.SendReplaceOrder("TAIFEX", "r", "TXFA7", "A0000001", "S", 18101.0, 1, "LMT", "IOC")
    cancel = gateway.SendCancelOrder("TAIFEX", "c", "TXFA7", 18101.0, "S", "A0000001")
    cancel_again = gateway.SendCancelOrder("TAIFEX", "c", "TXFA7", 18101.0, "S", "A0000001")
    unknown = gateway.SendReplaceOrder("TAIFEX", "r", "TXFA7", "NOPE", "S", 18100, 1, "LMT", "ROD")
    controls.wait_idle(gateway)
    log = gateway.log
    assert log.named("OnReplyReplaceOrder") == [(replace, "r", "TXFA7", 18101.0, "S", 1, "LMT", "IOC", "A0000001")]
    assert log.named("OnReplyCancelOrder") == [(cancel, "c", "TXFA7", 18101.0, "S", "A0000001")]
    assert [r[:4] for r in log.named("OnRejectOrder")] == [
        (cancel_again, "c", "Cancel", "ORDER_FINISHED"), (unknown, "r", "Replace", "UNKNOWN_ORDER")]


@pytest.mark.parametrize("quantity, answer", [(2, "OnReplyReplaceOrder"), (1, "OnReplyReplaceOrder"),
                                              (3, "QTY_OUT_OF_RANGE"), (999, "QTY_OUT_OF_RANGE")])
def test_a_replace_may_keep_or_reduce_the_quantity_only(logged_on_order, controls, quantity, answer):
    gateway = logged_on_order
    controls.fill_slices(gateway, 0)
    gateway.SendNewOrder("TWSE", "u", "2330", 600, "B", 2, "LMT", "ROD", "")
    nid = gateway.SendReplaceOrder("TWSE", "r", "2330", "A0000001", "B", 600, quantity, "LMT", "ROD")
    controls.wait_idle(gateway)
    log = gateway.log
    if answer == "OnReplyReplaceOrder":
        assert [r[0] for r in log.named("OnReplyReplaceOrder")] == [nid] and log.named("OnRejectOrder") == []
        assert log.named("OnReplyReplaceOrder")[0][5] == quantity
        return
    [(rejected, udd, action, code, message)] = log.named("OnRejectOrder")
    assert (rejected, udd, action, code) == (nid, "r", "Replace", answer) and "reduce" in message
    # The order keeps its quantity: a cancel answers for the whole open order.
    gateway.SendCancelOrder("TWSE", "c", "2330", 600, "B", "A0000001")
    controls.wait_idle(gateway)
    assert len(log.named("OnReplyCancelOrder")) == 1


@pytest.mark.parametrize("overrides, code", [
    ({"Symbol": "9999"}, "UNKNOWN_SYMBOL"),
    ({"Price": 700}, "PRICE_OUT_OF_RANGE"),
    ({"OrderQty": 0}, "QTY_OUT_OF_RANGE"),
    ({"OrderQty": 1000}, "QTY_OUT_OF_RANGE"),
    ({"Side": "BUY"}, "BAD_SIDE"),
    ({"TimeInForce": "GTC"}, "BAD_TIME_IN_FORCE"),
])
def test_out_of_range_orders_are_rejected_with_a_text_code(logged_on_order, controls, overrides, code):
    order = dict(Market="TWSE", UDD="u", Symbol="2330", Price=600, Side="B", OrderQty=1, OrderType="LMT",
                 TimeInForce="ROD", TWSEOrdType="")
    order.update(overrides)
    nid = logged_on_order.SendNewOrder(**order)
    controls.wait_idle(logged_on_order)
    (reject,) = logged_on_order.log.named("OnRejectOrder")
    assert reject[:4] == (nid, "u", "New", code)
    assert isinstance(reject[4], str) and reject[4]


GOOD_ORDER = ("TWSE", "u", "2330", 600, "B", 1, "LMT", "ROD", "")


@pytest.mark.parametrize("position, value, error", [
    (2, b"2330", AttributeError),            # bytes are not passed through
    (0, None, AttributeError),
    (8, 0, AttributeError),                  # the last text, after the numbers
    (1, "\ud800", UnicodeEncodeError),
    (5, 1.0, ctypes.ArgumentError),          # a float quantity
    (3, "600", ctypes.ArgumentError),
    (5, 2 ** 32 + 1, ctypes.ArgumentError),  # would wrap to 1
    (5, -2 ** 31 - 1, ctypes.ArgumentError),
])
def test_bad_arguments_raise_before_the_library_is_called(logged_on_order, controls, position, value, error):
    gateway = logged_on_order
    before = gateway.SendNewOrder(*GOOD_ORDER)
    arguments = list(GOOD_ORDER)
    arguments[position] = value
    with pytest.raises(error):
        gateway.SendNewOrder(*arguments)
    # The library numbers every request it receives: none came in between.
    assert gateway.SendNewOrder(*GOOD_ORDER) == before + 1


MARKETS_TAKEN = "the gateway takes TWSE, TPEX, TAIFEX, spelt so"


@pytest.mark.parametrize("call, action, market", [
    # The quote contracts' spelling of the OTC market, the vendor feed's, a case slip.
    (lambda g: g.SendNewOrder("TPEx", "u", "6488", 400, "B", 1, "LMT", "ROD", ""), "New", "TPEx"),
    (lambda g: g.SendCancelOrder("OTC", "u", "6488", 400, "B", "A0000001"), "Cancel", "OTC"),
    (lambda g: g.SendReplaceOrder("taifex", "u", "TXF", "A0000001", "B", 600, 1, "LMT", "ROD"), "Replace", "taifex"),
])
def test_the_library_names_a_market_it_does_not_trade_and_those_it_takes(logged_on_order, controls, call, action,
                                                                         market):
    nid = call(logged_on_order)
    controls.wait_idle(logged_on_order)
    assert logged_on_order.log.named("OnRejectOrder") == [
        (nid, "u", action, "UNKNOWN_MARKET", "unknown market '%s': %s" % (market, MARKETS_TAKEN))]


def test_an_account_set_for_a_market_the_gateway_does_not_trade_is_named_by_the_order_that_lacks_one(
        recording_order, controls):
    order = recording_order()
    order.Connect("127.0.0.1", GATEWAY_PORT, 10)
    order.Logon("trader", "secret", "")  # no account at logon: each market's comes from SetAccount
    order.SetAccount("TSE", "9A95", "1234567")
    nid = order.SendNewOrder("TWSE", "u", "2330", 600, "B", 1, "LMT", "ROD", "")
    controls.wait_idle(order)
    assert order.log.named("OnRejectOrder") == [
        (nid, "u", "New", "NO_ACCOUNT", "no account is set for market TWSE; SetAccount was given the unknown market "
                                        "'TSE' (%s)" % MARKETS_TAKEN)]


@pytest.mark.parametrize("call, message", [
    (lambda g: g.SendNewOrder(None, "u", "2330", 600, "B", 1, "LMT", "ROD", ""),
     "Market: expected text (str), got NoneType None"),
    (lambda g: g.SetAccount(None, "9A00", "A1"), "Exchange: expected text (str), got NoneType None"),
    # An order id not yet known (the reply event has not come) is None in a script.
    (lambda g: g.SendReplaceOrder("TWSE", "u", "2330", None, "B", 600, 1, "LMT", "ROD"),
     "OrderID: expected text (str), got NoneType None"),
    (lambda g: g.SendCancelOrder("TWSE", "u", "2330", 600, "B", None),
     "OrderID: expected text (str), got NoneType None"),
    (lambda g: g.SendNewOrder("TWSE", "u", 2330, 600, "B", 1, "LMT", "ROD", ""),
     "Symbol: expected text (str), got int 2330"),
])
def test_a_missing_text_is_refused_by_name(logged_on_order, call, message):
    before = logged_on_order.SendNewOrder(*GOOD_ORDER)
    with pytest.raises(ctypes.ArgumentError) as raised:
        call(logged_on_order)
    assert str(raised.value) == message
    assert logged_on_order.SendNewOrder(*GOOD_ORDER) == before + 1  # the library saw nothing


def test_texts_are_encoded_before_an_out_of_range_quantity_is_refused(logged_on_order):
    with pytest.raises(AttributeError):
        logged_on_order.SendReplaceOrder("TWSE", "u", "2330", "A1", "B", 600, 2 ** 40, b"LMT", "ROD")


@pytest.mark.parametrize("call", [
    lambda g: g.Connect("127.0.0.1", 2 ** 32 + 7000, 10),
    lambda g: g.Connect("127.0.0.1", GATEWAY_PORT, 2 ** 31),
    lambda g: g.EnableCA(2 ** 32 + 1, "CN"),
    lambda g: g.SendReplaceOrder("TWSE", "u", "2330", "A0000001", "B", 600, 2 ** 32 + 2, "LMT", "ROD"),
])
def test_ints_that_ctypes_would_wrap_are_refused(recording_order, controls, call):
    gateway = recording_order()
    with pytest.raises(ctypes.ArgumentError, match="does not fit a 32-bit C int"):
        call(gateway)
    controls.wait_idle(gateway)
    assert gateway.log.events == []
    assert gateway.IsConnected() is False


def test_handler_failures_are_reported_and_later_events_still_arrive():
    script = (
        "import ctypes\n"
        "from pyBrisko import brkOrderAPI as m\n"
        "wait = m.libBrisko.pyBriskoTest_WaitIdle\n"
        "wait.argtypes, wait.restype = [ctypes.c_void_p, ctypes.c_int], ctypes.c_bool\n"
        "class G(m.brkOrderAPI):\n"
        "    def OnConnected(self):\n"
        "        raise RuntimeError('handler broke')\n"
        "    def OnLogonResponse(self, IsSucceed):\n"  # one parameter too few
        "        print('never runs')\n"
        "    def OnReplyNewOrder(self, *values):\n"
        "        print('reply', values[0], values[-1])\n"
        "g = G()\n"
        "g.OnFill = lambda *values: print('late handler')\n"
        "g.Connect('127.0.0.1', " + str(GATEWAY_PORT) + ", 5)\n"
        "g.Logon('trader', 'pw', 'A1')\n"
        "g.SendNewOrder('TWSE', 'u', '2330', 600, 'B', 1, 'LMT', 'ROD', '')\n"
        "print('idle', wait(g.Obj, 5000))\n")
    result = run_python(script)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-2:] == ["reply 1 A0000001", "idle True"]
    assert "never runs" not in result.stdout and "late handler" not in result.stdout
    assert "RuntimeError: handler broke" in result.stderr
    assert "TypeError" in result.stderr


class Lots:
    """A script's own integer type: anything with __index__ is a quantity."""

    def __index__(self):
        return 2


@pytest.mark.parametrize("quantity, price", [
    (numpy.int64(2), numpy.float64(105.5)),   # straight from a pandas table
    (numpy.int32(2), numpy.int64(105)),
    (Lots(), decimal.Decimal("105.5")),
    (2, fractions.Fraction(211, 2)),
])
def test_integer_like_quantities_and_real_prices_are_sent(logged_on_order, controls, quantity, price):
    arguments = list(GOOD_ORDER)
    # 2317 trades in steps of 0.5 at this price, so the half is on a step.
    arguments[2], arguments[3], arguments[5] = "2317", price, quantity
    nid = logged_on_order.SendNewOrder(*arguments)
    controls.wait_idle(logged_on_order)
    (reply,) = logged_on_order.log.named("OnReplyNewOrder")
    assert reply[0] == nid and reply[3] == float(price) and reply[5] == 2


@pytest.mark.parametrize("position, name, value, expected", [
    (5, "OrderQty", "1", "expected an int"), (5, "OrderQty", None, "expected an int"),
    (5, "OrderQty", b"1", "expected an int"), (5, "OrderQty", 1.5, "expected an int"),
    (5, "OrderQty", True, "expected an int, got bool"),
    (3, "Price", "abc", "expected a number, got str 'abc'"), (3, "Price", None, "expected a number"),
    (3, "Price", True, "expected a number, got bool"), (3, "Price", float("nan"), "not a finite number"),
    (3, "Price", float("inf"), "not a finite number"),
])
def test_a_quantity_or_price_of_another_kind_is_refused_by_name(logged_on_order, position, name, value, expected):
    arguments = list(GOOD_ORDER)
    arguments[position] = value
    before = logged_on_order.SendNewOrder(*GOOD_ORDER)
    with pytest.raises(ctypes.ArgumentError, match=re.escape(name + ": ") + ".*" + re.escape(expected)):
        logged_on_order.SendNewOrder(*arguments)
    assert logged_on_order.SendNewOrder(*GOOD_ORDER) == before + 1  # the library saw nothing


@pytest.mark.parametrize("call", [
    lambda g: g.SendCancelOrder("TWSE", "u", "2330", "abc", "B", "A0000001"),
    lambda g: g.SendReplaceOrder("TWSE", "u", "2330", "A0000001", "B", "abc", 1, "LMT", "ROD"),
])
def test_cancel_and_replace_check_the_price_too(logged_on_order, call):
    with pytest.raises(ctypes.ArgumentError, match="^Price: expected a number"):
        call(logged_on_order)


@pytest.mark.parametrize("setting, fills", [("0", 0), ("2", 2), (None, 1), ("  ", 1)])
def test_the_fill_setting_can_leave_orders_open_for_a_replace_and_a_cancel(recording_order, controls,
                                                                           monkeypatch, setting, fills):
    if setting is None:
        monkeypatch.delenv("BRISKO_STANDIN_FILL_SLICES", raising=False)
    else:
        monkeypatch.setenv("BRISKO_STANDIN_FILL_SLICES", setting)
    gateway = recording_order()
    gateway.Connect("127.0.0.1", GATEWAY_PORT, 10)
    gateway.Logon("trader", "secret", "A1")
    gateway.SendNewOrder("TWSE", "u", "2330", 600, "B", 4, "LMT", "ROD", "")
    controls.wait_idle(gateway)
    names = [event[0] for event in gateway.log.events]
    assert names.count("OnFill") == fills
    if fills == 0:
        order_id = [event for event in gateway.log.events if event[0] == "OnReplyNewOrder"][0][-1]
        gateway.SendReplaceOrder("TWSE", "u", "2330", order_id, "B", 610, 2, "LMT", "ROD")
        gateway.SendCancelOrder("TWSE", "u", "2330", 610, "B", order_id)
        controls.wait_idle(gateway)
        names = [event[0] for event in gateway.log.events]
        assert names[-2:] == ["OnReplyReplaceOrder", "OnReplyCancelOrder"] and "OnRejectOrder" not in names


@pytest.fixture
def gateway_listener():
    """The simulator's gateway with a short logon time-out and the secret the library sends."""
    listener = GatewayListener(logon_timeout=0.5, logon_secret=GATEWAY_SECRET).start()
    yield listener
    listener.stop()


NOT_PRIVATE = ("Logon failed: the gateway secret file is not private (BRISKO_GATEWAY_TOKEN_FILE must name a file "
               "of this account that no one else may read or write, mode 0600, not a link)")


def _closed_by_the_gateway(connection, deadline):
    connection.settimeout(max(deadline.remaining(), 0.01))
    return connection.recv(1) == b""


def test_idle_connections_of_another_account_do_not_lock_out_a_member_who_logs_on(gateway_listener,
                                                                                 recording_order, controls):
    listener, deadline = gateway_listener, Deadline(20)
    idle = [socket.create_connection((listener.host, listener.port), timeout=5) for _ in range(40)]
    try:
        # The 8 beyond the cap take the places of the 8 oldest, the 32 held are closed once their
        # logon time has passed.
        assert all(_closed_by_the_gateway(connection, deadline) for connection in idle)
        member = recording_order()
        member.Connect(listener.host, listener.port, 10)
        member.Logon("trader", "secret", "A1")
        controls.wait_idle(member)
        assert member.log.events == [("OnConnected",), ("OnLogonResponse", True, "Logon succeeded")]
        # A connection opened after the member's logon is closed for its idleness; the member's stays.
        late = socket.create_connection((listener.host, listener.port), timeout=5)
        idle.append(late)
        assert _closed_by_the_gateway(late, deadline)
        assert listener.connection_count() == 1 and member.IsConnected() is True
    finally:
        for connection in idle:
            connection.close()


class _ReconnectingAccount(threading.Thread):
    """Another local account that holds every place of the gateway: it keeps `count` connections
    open, none of them logging on, and opens a new one for each the gateway closes, looking every
    10 ms."""

    def __init__(self, listener, count):
        super().__init__(daemon=True)
        self.address, self.count = (listener.host, listener.port), count
        self.connections, self.stopping = [], threading.Event()

    def run(self):
        while not self.stopping.wait(0.01):
            for connection in [c for c in self.connections if _closed_now(c)]:
                self.connections.remove(connection)
                connection.close()
            while len(self.connections) < self.count:
                self.connections.append(socket.create_connection(self.address, timeout=5))

    def stop(self):
        self.stopping.set()
        self.join(10)
        for connection in self.connections:
            connection.close()


def _closed_now(connection):
    try:
        return connection.recv(1, socket.MSG_DONTWAIT | socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def test_an_account_that_reconnects_as_places_free_up_does_not_lock_out_a_member_who_logs_on(
        gateway_listener, recording_order, controls):
    listener, deadline = gateway_listener, Deadline(30)
    other = _ReconnectingAccount(listener, 32)
    other.start()
    try:
        while listener.connection_count() < 32 and not deadline.passed():
            time.sleep(0.01)
        assert listener.connection_count() == 32, "the other account holds every place"
        # The member's connection takes the place of the other account's oldest, and logs on.
        replies = []
        for _ in range(10):
            member = recording_order()
            member.Connect(listener.host, listener.port, 10)
            member.Logon("trader", "secret", "A1")
            controls.wait_idle(member)
            replies.append(member.log.events[-1])
            member.Disconnect()
        assert replies == [("OnLogonResponse", True, "Logon succeeded")] * 10
    finally:
        other.stop()


def test_a_logon_after_the_gateway_closed_the_idle_connection_fails_and_says_why(gateway_listener,
                                                                                recording_order, controls):
    listener, deadline = gateway_listener, Deadline(20)
    gateway = recording_order()
    gateway.Connect(listener.host, listener.port, 10)
    while listener.connection_count() != 1 and not deadline.passed():
        time.sleep(0.01)
    while listener.connection_count() != 0 and not deadline.passed():
        time.sleep(0.01)
    assert listener.connection_count() == 0, "the gateway did not close the idle connection"
    gateway.Logon("trader", "secret", "A1")
    controls.wait_idle(gateway)
    assert gateway.log.events == [("OnConnected",), ("OnLogonResponse", False, "Logon failed: the gateway closed "
                                                     "the connection (log on within a few seconds of connecting)")]
    assert gateway.IsConnected() is False


@pytest.mark.parametrize("secret_file, reply", [
    ("right", "Logon succeeded"),
    ("wrong", "Logon failed: the gateway refused the logon (not this run's gateway secret)"),
    ("missing", "Logon failed: no gateway secret (BRISKO_GATEWAY_TOKEN_FILE names no readable file)"),
    (None, "Logon failed: no gateway secret (BRISKO_GATEWAY_TOKEN_FILE names no readable file)"),
    # The right secret in a file others may read or write, or behind a link, is not taken.
    ("group-readable", NOT_PRIVATE),
    ("world-writable", NOT_PRIVATE),
    ("a link", NOT_PRIVATE),
    ("a folder", NOT_PRIVATE),
])
def test_a_logon_carries_the_runs_gateway_secret_and_a_refused_one_fails(gateway_listener, recording_order,
                                                                         controls, monkeypatch, tmp_path,
                                                                         secret_file, reply):
    secrets_by_file = {"right": GATEWAY_SECRET, "wrong": "another-runs-secret"}
    modes = {"group-readable": 0o640, "world-writable": 0o602}
    if secret_file is None:
        monkeypatch.delenv("BRISKO_GATEWAY_TOKEN_FILE")
    else:
        path = tmp_path / "secret"
        if secret_file in secrets_by_file or secret_file in modes:
            path.write_text(secrets_by_file.get(secret_file, GATEWAY_SECRET) + "\n")
            path.chmod(modes.get(secret_file, 0o600))
        elif secret_file == "a link":
            (tmp_path / "target").write_text(GATEWAY_SECRET + "\n")
            (tmp_path / "target").chmod(0o600)
            path.symlink_to(tmp_path / "target")
        elif secret_file == "a folder":
            path.mkdir(mode=0o700)
        monkeypatch.setenv("BRISKO_GATEWAY_TOKEN_FILE", str(path))
    gateway = recording_order()
    gateway.Connect(gateway_listener.host, gateway_listener.port, 10)
    gateway.Logon("trader", "secret", "A1")
    controls.wait_idle(gateway)
    succeeded = secret_file == "right"
    assert gateway.log.events == [("OnConnected",), ("OnLogonResponse", succeeded, reply)]
    # Only a logon with the secret keeps its place at the gateway.
    deadline = Deadline(20)
    while gateway_listener.connection_count() != int(succeeded) and not deadline.passed():
        time.sleep(0.01)
    assert gateway_listener.connection_count() == int(succeeded)
