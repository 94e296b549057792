"""Shared fixtures for the gateway wrapper tests.

The tests import the pyBrisko package as users get it: the wrappers compiled
into build/KestoLocal by sdk/build.py, beside the native library, seen through
the private package root of the test process (see the top conftest.py). With
TVK_TEST_SOURCES=1 they use the sources in pyBrisko/ instead, beside the
library of the newest C++ build.
"""
import ctypes
import importlib
import importlib.machinery
import os
import subprocess
import sys
import threading

import pytest

from gateway_address import GATEWAY_PORT

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FROM_SOURCES = os.environ.get("TVK_TEST_SOURCES") == "1"
PACKAGE_ROOT = os.environ["TVK_TEST_PACKAGE_ROOT"]
PACKAGE_DIR = os.path.join(PACKAGE_ROOT, "pyBrisko")
LIBRARY = os.path.join(PACKAGE_DIR, "pyBriskoAPI_64.so")

if not os.path.exists(LIBRARY):
    raise RuntimeError(LIBRARY + " is missing: build the C++ tree and run sdk/build.py (scripts/test.sh does)")


def run_python(code, cwd=None):
    """Runs code in a fresh interpreter that imports pyBrisko from the tested root."""
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT, PYTHONIOENCODING="utf-8")
    return subprocess.run([sys.executable, "-c", code], cwd=cwd or PACKAGE_ROOT, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=60)


class GatewayControls(object):
    """The library's test exports: scenarios and waiting for quiet."""

    def __init__(self):
        lib = ctypes.CDLL(LIBRARY)
        signatures = {
            "pyBriskoTest_WaitIdle": ([ctypes.c_void_p, ctypes.c_int], ctypes.c_bool),
            "pyBriskoTest_SetCredentials": ([ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p], None),
            "pyBriskoTest_SetConnectRefused": ([ctypes.c_void_p, ctypes.c_bool], None),
            "pyBriskoTest_SetFillSlices": ([ctypes.c_void_p, ctypes.c_int], None),
            "pyBriskoTest_CreationFolder": ([ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int], ctypes.c_int),
            "pyBriskoTest_SetStreamInterval": ([ctypes.c_void_p, ctypes.c_int], None),
            "pyBriskoTest_PublishTrades": ([ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int],
                                           ctypes.c_int),
            "pyOrderAdapter_Delete": ([ctypes.c_void_p], None),
            "pyQuoteAdapter_Delete": ([ctypes.c_void_p], None),
        }
        for name, (argtypes, restype) in signatures.items():
            getattr(lib, name).argtypes = argtypes
            getattr(lib, name).restype = restype
        self.lib = lib

    def wait_idle(self, gateway, timeout_ms=5000):
        assert self.lib.pyBriskoTest_WaitIdle(gateway.Obj, timeout_ms), "gateway did not go quiet"

    def set_credentials(self, gateway, user, password):
        self.lib.pyBriskoTest_SetCredentials(gateway.Obj, user.encode(), password.encode())

    def refuse_connections(self, gateway, refused):
        self.lib.pyBriskoTest_SetConnectRefused(gateway.Obj, refused)

    def fill_slices(self, gateway, slices):
        self.lib.pyBriskoTest_SetFillSlices(gateway.Obj, slices)

    def creation_folder(self, gateway):
        buffer = ctypes.create_string_buffer(4096)
        self.lib.pyBriskoTest_CreationFolder(gateway.Obj, buffer, len(buffer))
        return buffer.value.decode()

    def stream_interval(self, gateway, interval_ms):
        self.lib.pyBriskoTest_SetStreamInterval(gateway.Obj, interval_ms)

    def publish_trades(self, gateway, exchange, symbol, count):
        return self.lib.pyBriskoTest_PublishTrades(gateway.Obj, exchange.encode(), symbol.encode(), count)


@pytest.fixture(scope="session")
def controls():
    return GatewayControls()


def import_wrapper(name):
    """Imports pyBrisko.<name> and checks that it is the module under test.

    pytest imports the source package's __init__ on its own (pyBrisko is a
    package below the rootdir) and puts the rootdir first on sys.path, which
    would shadow the compiled build: the tested root goes first again and a
    package imported from elsewhere is dropped.
    """
    if sys.path[0] != PACKAGE_ROOT:
        sys.path.insert(0, PACKAGE_ROOT)
    package = sys.modules.get("pyBrisko")
    if package is not None and os.path.dirname(os.path.abspath(package.__file__)) != PACKAGE_DIR:
        for loaded in [m for m in sys.modules if m == "pyBrisko" or m.startswith("pyBrisko.")]:
            del sys.modules[loaded]
    module = importlib.import_module("pyBrisko." + name)
    assert os.path.dirname(os.path.abspath(module.__file__)) == PACKAGE_DIR, module.__file__
    compiled = isinstance(module.__spec__.loader, importlib.machinery.ExtensionFileLoader)
    assert compiled != FROM_SOURCES, module.__file__ + " is not the build under test (run sdk/build.py)"
    return module


@pytest.fixture(scope="session")
def order_module():
    return import_wrapper("brkOrderAPI")


@pytest.fixture(scope="session")
def quote_module():
    return import_wrapper("brkQuoteAPI")


class EventLog(object):
    """Events as (name, values...) tuples, with the thread each arrived on."""

    def __init__(self):
        self.events = []
        self.threads = []

    def add(self, *event):
        self.events.append(event)
        self.threads.append(threading.get_ident())

    def named(self, name):
        return [event[1:] for event in self.events if event[0] == name]


class RecordsSessionEvents(object):
    """Mixin for recording gateways: the log exists before the base class
    registers its callbacks, and the three session events are recorded."""

    def __init__(self):
        self.log = EventLog()
        super(RecordsSessionEvents, self).__init__()

    def OnConnected(self):
        self.log.add("OnConnected")

    def OnDisconnected(self):
        self.log.add("OnDisconnected")

    def OnLogonResponse(self, IsSucceed, ReplyString):
        self.log.add("OnLogonResponse", IsSucceed, ReplyString)


def _gateway_factory(gateway_class, delete, prepare=lambda gateway: None):
    """A maker of gateways whose native adapters are deleted after the test."""
    made = []

    def make():
        gateway = gateway_class()
        prepare(gateway)
        made.append(gateway.Obj)
        return gateway

    yield make
    for handle in made:
        delete(handle)


@pytest.fixture
def recording_order(order_module, controls):
    class RecordingOrder(RecordsSessionEvents, order_module.brkOrderAPI):
        def OnReplyNewOrder(self, *values):
            self.log.add("OnReplyNewOrder", *values)

        def OnReplyCancelOrder(self, *values):
            self.log.add("OnReplyCancelOrder", *values)

        def OnReplyReplaceOrder(self, *values):
            self.log.add("OnReplyReplaceOrder", *values)

        def OnRejectOrder(self, *values):
            self.log.add("OnRejectOrder", *values)

        def OnFill(self, *values):
            self.log.add("OnFill", *values)

    for make in _gateway_factory(RecordingOrder, controls.lib.pyOrderAdapter_Delete):
        yield make


@pytest.fixture
def logged_on_order(recording_order, controls):
    gateway = recording_order()
    gateway.Connect("127.0.0.1", GATEWAY_PORT, 10)
    gateway.Logon("trader", "secret", "A1")
    controls.wait_idle(gateway)
    del gateway.log.events[:]
    return gateway


@pytest.fixture
def recording_quote(quote_module, controls):
    class RecordingQuote(RecordsSessionEvents, quote_module.brkQuoteAPI):
        def OnContractDownloadComplete(self):
            self.log.add("OnContractDownloadComplete", len(self.Stocks), len(self.Futures), len(self.Options))

        def OnOrderBook(self, Exchange, Symbol, MsgTime, Msg):
            self.log.add("OnOrderBook", Exchange, Symbol, MsgTime, Msg)

        def OnTrade(self, *values):
            self.log.add("OnTrade", *values)

    # Streams stay quiet unless a test publishes trades.
    for make in _gateway_factory(RecordingQuote, controls.lib.pyQuoteAdapter_Delete,
                                 lambda gateway: controls.stream_interval(gateway, 0)):
        yield make
