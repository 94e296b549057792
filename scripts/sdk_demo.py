"""Runs the trading SDK's data road against the local services.

Starts the simulator in this process (HTTPS with its own test CA, certificate
checks on), brings the Taiwan core files up to date, then reads a table column
from the enciphered cache, a market-index series, a US table column and a
Taiwan data-service table, printing a glimpse of each; then opens a session
and runs a backtest through the package entry, writing its HTML report.
"""
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "build", "KestoLocal"), ROOT]

from simulator.app import Simulator  # noqa: E402
from simulator.files import TW_DATA, US_DATA  # noqa: E402


def show(title, frame):
    print("\n== " + title)
    print(frame.iloc[-3:, :5].to_string() if hasattr(frame, "iloc") else frame)


def main():
    with Simulator(tempfile.mkdtemp(prefix="tarnwick-run-")) as sim:
        os.environ.update(sim.client_env())
        print("local services on " + sim.http.base_url)

        from tvkmaxpy.kvtb import download
        download.ensure_core_files(sim.data_files.url(TW_DATA))

        from tvkmaxpy.kvtb import Haskin
        show("Taiwan daily close (cache BU1-10001a)",
             Haskin.getdata("BU1-10001a", "收盤價", url=sim.data_files.url(TW_DATA)))
        show("TAIEX weekly (Y9999_W)", Haskin.getdapan("Y9999", "W", url=sim.data_files.url(TW_DATA)))

        from tvkmaxpy.uskvtb import Strandor
        show("US daily close (cache US-10011a)",
             Strandor.getdata("US-10011a", "收盤價", sim.data_files.url(US_DATA)))

        from tvkmaxpy import Pellith
        tw, code = sim.tw_data, sim.market.tw_stocks[-1].code
        show("Taiwan data service BU1-10001a for " + code,
             Pellith._get_basic("BU1-10001a", tw.base_url, tw.headers(), code))

        open_session(sim)
        run_backtest()


def open_session(sim):
    """A session over config.enc for these services: its token, a Taiwan and a US store field."""
    from tvkmaxpy import url
    from simulator import auth_service
    config_path = os.path.join(os.path.dirname(os.path.abspath(url.__file__)), "config.enc")
    sim.write_session_config(config_path)
    try:
        api = url.AutoRefresh(auth_service.MEMBER_ID, auth_service.MEMBER_PASSWORD)
        print("\n== session: level " + api.level + ", token " + ("issued" if api.token else "missing")
              + ", Taiwan REST " + api.get_url("tw_stock_rest"))
        show("session Taiwan store: 日_K Close", api._kvtb.日_K.Close)
        show("session US store: 日_K Close", api._kvtbUS.日_K.Close)
    finally:
        os.remove(config_path)


def run_backtest():
    """A backtest script's road: tvk.Robot() from the settings, a monthly position, the HTML report."""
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
    # The report goes under report/ in the working folder: a fresh one here.
    here = os.getcwd()
    os.chdir(tempfile.mkdtemp(prefix="tarnwick-report-"))
    try:
        rp.dashboard(view=None)
    finally:
        os.chdir(here)


if __name__ == "__main__":
    main()
