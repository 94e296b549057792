"""Runs the trading SDK's data road against the local services.

Starts the simulator in this process (HTTPS with its own test CA, certificate
checks on), brings the Taiwan core files up to date, then reads a table column
from the enciphered cache, a market-index series, a US table column and a
Taiwan data-service table, printing a glimpse of each; then opens a session
and runs a backtest through the package entry, writing its HTML report. Then
the live roads: a quote session subscribes a Taiwan stock, a future and a US
stock and prints their first ticks, the vendor feed logs on and prints a few
records, and the broker gateway stand-in places, amends and cancels one order.
The script ends by itself: no quote thread keeps it alive. Everything it writes
outside the SDK's own data folders (the services' TLS key, tokens and config.enc,
the report) lies in one private temporary folder that it removes when it ends,
also when it fails or is interrupted (Ctrl-C, SIGTERM).
"""
import argparse
import os
import queue
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sdk_path():
    """Where the SDK is imported from: `--sdk-path DIR`, else the compiled build."""
    about = "Runs the SDK's roads against the local services."
    parser = argparse.ArgumentParser(description=about)
    compiled = os.path.join(ROOT, "build", "KestoLocal")
    parser.add_argument("--sdk-path", metavar="DIR", default=compiled,
                        help="import tvkmaxpy and pyBrisko from DIR (%(default)s)")
    return os.path.abspath(parser.parse_args().sdk_path)


sys.path[:0] = [sdk_path(), ROOT]

from simulator import scratch  # noqa: E402
from simulator.app import Simulator  # noqa: E402
from simulator.files import TW_DATA, US_DATA  # noqa: E402


def show(title, frame):
    print("\n== " + title)
    print(frame.iloc[-3:, :5].to_string() if hasattr(frame, "iloc") else frame)


def main():
    scratch.interrupt_on_sigterm()
    with scratch.scratch_folder("tarnwick-run-") as run:
        demo(run)


def demo(run):
    """Every road in turn against services whose state folder, like the
    report, lies in `run`."""
    with Simulator(os.path.join(run, "services")) as sim:
        os.environ.update(sim.client_env())
        print("local services on " + sim.http.base_url)

        from tvkmaxpy.kvtb import download
        download.ensure_core_files(sim.data_files.url(TW_DATA))

        from tvkmaxpy.kvtb import Haskin
        show("Taiwan daily close (cache BU1-10001a)",
             Haskin.getdata("BU1-10001a", "收盤價", url=sim.data_files.url(TW_DATA)))
        show("TAIEX weekly (Y9999_W)",
             Haskin.getdapan("Y9999", "W", url=sim.data_files.url(TW_DATA)))

        from tvkmaxpy.uskvtb import Strandor
        show("US daily close (cache US-10011a)",
             Strandor.getdata("US-10011a", "收盤價", sim.data_files.url(US_DATA)))

        from tvkmaxpy import Pellith
        tw, code = sim.tw_data, sim.market.tw_stocks[-1].code
        show("Taiwan data service BU1-10001a for " + code,
             Pellith._get_basic("BU1-10001a", tw.base_url, tw.headers(), code))

        open_session()
        robot = run_backtest(os.path.join(run, "report"))
        live_quotes(sim, robot)
        vendor_feed(sim, robot)
        broker_order(sim)


def open_session():
    """A session over config.enc for these services (TVK_CONFIG_FILE of the
    services' settings): its token, a Taiwan and a US store field."""
    from tvkmaxpy import url
    from simulator import auth_service
    api = url.AutoRefresh(auth_service.MEMBER_ID, auth_service.MEMBER_PASSWORD)
    token = "issued" if api.token else "missing"
    print("\n== session: level " + api.level + ", token " + token
          + ", Taiwan REST " + api.get_url("tw_stock_rest"))
    show("session Taiwan store: 日_K Close", api._kvtb.日_K.Close)
    show("session US store: 日_K Close", api._kvtbUS.日_K.Close)


def run_backtest(work):
    """A backtest script's road: tvk.Robot() from the settings, a monthly
    position, the HTML report."""
    import tvkmaxpy as tvk
    api = tvk.Robot()
    close = api.KVTB.日_K.adj_Close
    above = close > close.rolling(60).mean()
    position = above.groupby(above.index.to_period("M")).transform("first")
    rp = api.backtest(position, name="示範：月換股均線策略")
    figures = rp.figures
    print("\n== backtest %s to %s: CAGR %.2f%%, max drawdown %.2f%%, %d trades"
          % (figures["start"].date(), figures["end"].date(), figures["cagr"] * 100,
             figures["max_drawdown"] * 100, figures["trade_count"]))
    # The report goes under report/ in the working folder: `work` here.
    here = os.getcwd()
    os.makedirs(work)
    os.chdir(work)
    try:
        rp.dashboard(view=None)
    finally:
        os.chdir(here)
    return api


TICKS_PER_MARKET = 3
LIVE_SECONDS = 30.0


def live_quotes(sim, robot):
    """Live ticks of a Taiwan stock, a future and a US stock on the local
    feed, then unsubscribed."""
    from tvkmaxpy import quote
    from simulator.contract_tables import TW_FUTURE_TABLE, US_STOCK_TABLE
    symbols = {"Taiwan stock": sim.market.tw_stocks[0].code,
               "Taiwan future": sim.quote_rest.contracts.table(TW_FUTURE_TABLE)["Data"][0][0],
               "US stock": sim.quote_rest.contracts.table(US_STOCK_TABLE)["Data"][0][0]}
    api = quote.KestoQuoteAPI(robot, need_record_log=False, show_env_log_info=False)
    ticks = queue.Queue()
    targets = (("Taiwan stock", api.Quote), ("Taiwan future", api.FutQuote),
               ("US stock", api.USQuote))
    for market, target in targets:
        # The record is updated in place by the symbol's next message: keep a copy, not the record.
        target.set_on_tick_callback(
            lambda tick, market=market: ticks.put((market, tick.to_dict())))
    api.Quote.subscribe_tick(symbols["Taiwan stock"])
    api.FutQuote.subscribe_tick(symbols["Taiwan future"])
    api.USQuote.subscribe_tick(symbols["US stock"])
    print("\n== live quotes: " + ", ".join("%s %s" % item for item in symbols.items()))
    sim.quote_feed.start_stream(0.2)
    counts = dict.fromkeys(symbols, 0)
    deadline = time.monotonic() + LIVE_SECONDS
    try:
        while min(counts.values()) < TICKS_PER_MARKET and time.monotonic() < deadline:
            try:
                market, tick = ticks.get(timeout=0.5)
            except queue.Empty:
                continue
            counts[market] += 1
            if counts[market] <= TICKS_PER_MARKET:
                print("  %-13s %-8s close %10.2f  volume %6d  at %s"
                      % (market, tick["symbol"], tick["close"], tick["volume"],
                         tick["datetime"]))
    finally:
        sim.quote_feed.stop_stream()
        api.unsubscribe_All()
        api.stop()
    print("  subscriptions after unsubscribing: %s" % (api.get_subscriptions(),))


def vendor_feed(sim, robot):
    """The vendor facade on the same session: logon, a few records of one stock, stop."""
    from tvkmaxpy.vendorfeed.Corvath import DelvaneQuoteAPI
    code = sim.market.tw_stocks[0].code
    records = queue.Queue()
    print("\n== vendor feed: TSE " + code)
    with DelvaneQuoteAPI(auth=robot) as api:
        api.set_cb_marketdata(records.put)
        if not api.connect(10):
            print("  the vendor logon failed")
            return
        api.subscribe("TSE", code)
        for _ in range(3):
            try:
                record = records.get(timeout=10)
            except queue.Empty:
                break
            print("  %s.%s price %.2f bid %.2f ask %.2f volume %d seq %d"
                  % (record.exchange, record.symbol, record.price, record.bid,
                     record.ask, record.volume, record.seq))
        api.unsubscribeAll()


def broker_order(sim):
    """The broker gateway stand-in: one order placed, amended and cancelled,
    with its events."""
    print("\n== broker gateway stand-in: one order")
    # The stand-in fills an order at once; 0 fill parts leaves it open to amend and cancel.
    os.environ.setdefault("BRISKO_STANDIN_FILL_SLICES", "0")
    from pyBrisko import brkOrderAPI as order_module

    done = threading.Event()

    class Gateway(order_module.brkOrderAPI):
        def OnConnected(self):
            print("  event: connected")

        def OnLogonResponse(self, IsSucceed, ReplyString):
            answer = "accepted" if IsSucceed else "refused"
            print("  event: logon %s (%s)" % (answer, ReplyString))

        def OnReplyNewOrder(self, NID, UDD, Symbol, Price, Side, OrderQty,
                            OrderType, TimeInForce, OrderID):
            print("  event: new order %s: %s %s %d @ %.2f %s/%s"
                  % (OrderID, Side, Symbol, OrderQty, Price, OrderType, TimeInForce))

        def OnReplyReplaceOrder(self, NID, UDD, Symbol, Price, Side, OrderQty,
                                OrderType, TimeInForce, OrderID):
            print("  event: amended %s: %d @ %.2f" % (OrderID, OrderQty, Price))

        def OnReplyCancelOrder(self, NID, UDD, Symbol, Price, Side, OrderID):
            print("  event: cancelled %s" % OrderID)
            done.set()

        def OnRejectOrder(self, NID, UDD, ActionFrom, ErrCode, ErrMsg):
            print("  event: %s rejected: %s %s" % (ActionFrom, ErrCode, ErrMsg))
            done.set()

        def OnFill(self, NID, UDD, OrderID, ReportSequence,
                   FillPrice, FillQty, FillTime):
            print("  event: fill %s %d @ %.1f" % (OrderID, FillQty, FillPrice))

    # The day's reference price of 0050 and the price one step below it (ETF steps: 0.01 below 50, else 0.05).
    from simulator.gateway import contract_rows
    rows = contract_rows(sim.market, sim.quote_rest.contracts)
    row = next(row for row in rows if row[1] == "0050")
    price, low, high = row[6], row[8], row[7]
    lower = round(price - (0.01 if price - 0.001 < 50 else 0.05), 2)
    print("  0050 reference %.2f, limits %.2f to %.2f" % (price, low, high))
    gateway = Gateway()
    gateway.Connect("127.0.0.1", sim.gateway.port, 5)
    gateway.Logon("demo", "demo-pass", "A1")
    gateway.SendNewOrder("TWSE", "demo", "0050", price, "B", 2, "LMT", "ROD", "0")
    gateway.SendReplaceOrder("TWSE", "demo", "0050", "A0000001",
                             "B", lower, 2, "LMT", "ROD")
    gateway.SendCancelOrder("TWSE", "demo", "0050", lower, "B", "A0000001")
    if not done.wait(10):
        print("  no answer to the cancel within 10 s")
    gateway.Disconnect()


if __name__ == "__main__":
    main()
