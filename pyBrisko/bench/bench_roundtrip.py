"""Benchmarks of the gateway wrappers over the simulated library.

1. Order round trip: SendNewOrder -> OnReplyNewOrder on the library's thread,
   through the brkOrderAPI wrapper and through a bare ctypes binding of the
   same library (the peer), p50/p99 of send -> callback entry and of
   send -> main thread woken again. The main thread idles in a wait.
2. Sustained trade-callback rate through brkQuoteAPI.OnTrade and through a
   bare ctypes callback.

Run after building the library (scripts/test.sh or cmake --build):
    .venv/bin/python pyBrisko/bench/bench_roundtrip.py [--orders N] [--trades N]
Times the compiled wrappers in build/KestoLocal (made by sdk/build.py), beside
the gateway library that sdk/build.py ships there.
"""
import argparse
import contextlib
import ctypes
import io
import os
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


sys.path.insert(0, os.path.join(REPO, "build", "KestoLocal"))
with contextlib.redirect_stdout(io.StringIO()):
    from pyBrisko import brkOrderAPI, brkQuoteAPI

# The peer: the same library bound directly, without the wrapper classes.
LIB = ctypes.CDLL(os.path.join(os.path.dirname(brkOrderAPI.__file__), "pyBriskoAPI_64.so"))
_P, _S, _I, _B, _D = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_bool, ctypes.c_double
for name, argtypes, restype in [
        ("pyOrderAdapter_New", [], _P),
        ("pyOrderAdapter_Connect", [_P, _S, _I, _I], None),
        ("pyOrderAdapter_Logon", [_P, _S, _S, _S], None),
        ("pyOrderAdapter_SendNewOrder", [_P, _S, _S, _S, _D, _S, _I, _S, _S, _S], _I),
        ("pyOrderAdapter_RegEvents", [_P] * 9, None),
        ("pyQuoteAdapter_New", [], _P),
        ("pyQuoteAdapter_Logon", [_P, _S, _I, _S, _S, _B], None),
        ("pyQuoteAdapter_Subscribe", [_P, _S, _S], _B),
        ("pyQuoteAdapter_RegEvents", [_P] * 8, None),
        ("pyBriskoTest_SetFillSlices", [_P, _I], None),
        ("pyBriskoTest_SetStreamInterval", [_P, _I], None),
        ("pyBriskoTest_WaitIdle", [_P, _I], _B),
        ("pyBriskoTest_PublishTrades", [_P, _S, _S, _I], _I)]:
    getattr(LIB, name).argtypes = argtypes
    getattr(LIB, name).restype = restype


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class RoundTrip(object):
    """Times each send until its reply callback runs and until the sender wakes."""

    def __init__(self):
        self.replied = threading.Event()
        self.callback_at = 0.0

    def on_reply(self, *values):
        self.callback_at = time.perf_counter()
        self.replied.set()

    def measure(self, send, count):
        to_callback, to_wake = [], []
        for _ in range(count):
            self.replied.clear()
            start = time.perf_counter()
            send()
            self.replied.wait()
            woke = time.perf_counter()
            to_callback.append(self.callback_at - start)
            to_wake.append(woke - start)
        return to_callback, to_wake


def ready_order_adapter(handle):
    LIB.pyOrderAdapter_Connect(handle, b"127.0.0.1", 7000, 10)
    LIB.pyOrderAdapter_Logon(handle, b"trader", b"pw", b"A1")
    LIB.pyBriskoTest_SetFillSlices(handle, 0)  # only the reply answers each order
    LIB.pyBriskoTest_WaitIdle(handle, 5000)


def wrapper_round_trips(count):
    timer = RoundTrip()

    class Gateway(brkOrderAPI.brkOrderAPI):
        def OnReplyNewOrder(self, *values):
            timer.on_reply()

    with contextlib.redirect_stdout(io.StringIO()):
        gateway = Gateway()
    ready_order_adapter(gateway.Obj)
    return timer.measure(lambda: gateway.SendNewOrder("TWSE", "bench", "2330", 600, "B", 1, "LMT", "ROD", ""),
                         count)


def bare_round_trips(count):
    timer = RoundTrip()
    handle = LIB.pyOrderAdapter_New()
    reply = brkOrderAPI.Def_pyOrderOnReplyNewOrder(lambda *values: timer.on_reply())
    LIB.pyOrderAdapter_RegEvents(handle, None, None, None, reply, None, None, None, None)
    ready_order_adapter(handle)
    send = LIB.pyOrderAdapter_SendNewOrder
    return timer.measure(lambda: send(handle, b"TWSE", b"bench", b"2330", 600.0, b"B", 1, b"LMT", b"ROD", b""),
                         count)


def trade_rate(handle, count):
    LIB.pyBriskoTest_SetStreamInterval(handle, 0)
    LIB.pyQuoteAdapter_Logon(handle, b"127.0.0.1", 7001, b"trader", b"pw", False)
    LIB.pyQuoteAdapter_Subscribe(handle, b"TWSE", b"2330")
    LIB.pyBriskoTest_WaitIdle(handle, 5000)
    start = time.perf_counter()
    LIB.pyBriskoTest_PublishTrades(handle, b"TWSE", b"2330", count)
    LIB.pyBriskoTest_WaitIdle(handle, 600000)
    return count / (time.perf_counter() - start)


def wrapper_trade_rate(count):
    received = [0]

    class Quotes(brkQuoteAPI.brkQuoteAPI):
        def OnTrade(self, Exchange, Symbol, MatchTime, MatchPrice, MatchQty, IsTestMatch):
            received[0] += 1

    quotes = Quotes()
    rate = trade_rate(quotes.Obj, count)
    assert received[0] == count + 1, received[0]  # the subscription's first trade as well
    return rate


def bare_trade_rate(count):
    received = [0]

    def on_trade(*values):
        received[0] += 1

    handle = LIB.pyQuoteAdapter_New()
    trade = brkQuoteAPI.Def_pyQuoteOnTrade(on_trade)
    LIB.pyQuoteAdapter_RegEvents(handle, None, None, None, None, None, None, trade)
    rate = trade_rate(handle, count)
    assert received[0] == count + 1, received[0]
    return rate


def micros(seconds):
    return "%7.1f us" % (seconds * 1e6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orders", type=int, default=20000)
    parser.add_argument("--trades", type=int, default=200000)
    args = parser.parse_args()

    print("order round trip, %d orders (send -> reply callback | send -> sender woken)" % args.orders)
    wrapper_trips, bare_trips = wrapper_round_trips(args.orders), bare_round_trips(args.orders)
    for name, (to_callback, to_wake) in (("brkOrderAPI", wrapper_trips), ("bare ctypes", bare_trips)):
        print("  %-12s p50 %s p99 %s | p50 %s p99 %s" % (
            name, micros(percentile(to_callback, 0.5)), micros(percentile(to_callback, 0.99)),
            micros(percentile(to_wake, 0.5)), micros(percentile(to_wake, 0.99))))
    print("  wrapper / bare, p50 send -> callback: %.2f" % (
        percentile(wrapper_trips[0], 0.5) / percentile(bare_trips[0], 0.5)))

    print("trade callbacks, %d trades in one burst" % args.trades)
    wrapper_rate, bare_rate = wrapper_trade_rate(args.trades), bare_trade_rate(args.trades)
    print("  brkQuoteAPI.OnTrade %10.0f callbacks/s" % wrapper_rate)
    print("  bare ctypes         %10.0f callbacks/s" % bare_rate)
    print("  wrapper / bare: %.2f" % (wrapper_rate / bare_rate))


if __name__ == "__main__":
    main()
