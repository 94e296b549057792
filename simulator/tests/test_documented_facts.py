"""What docs/local-services.md and the SFTP sync's help say of the local services, checked on them:
the holes in the Taiwan volume tables, the US session of the last day, the codes the market has,
where `python -m simulator` runs from, and `downloadX`'s example under `--run`."""
import datetime
import inspect
import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

from simulator import calendars, tables
from simulator.fixtures import TEST_MARKET_END
from simulator.market import Market

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SMALL = dict(tw_count=40, us_count=6, start="2023-01-02", end="2023-12-29")


def volume_and_close(source, table):
    volume = source.frame(table, "成交量")[0].astype(float)
    close = source.frame(table, "收盤價")[0].astype(float)
    return volume, close


def test_about_one_taiwan_volume_cell_in_twenty_is_empty_so_a_month_is_not_the_sum_of_its_days():
    market = Market(**SMALL)
    taiwan = tables.TableSource(market, tables.TW_TABLES)
    masks = []
    for table in ("BU1-10001a", "BU1-10021a", "BU1-12181a", "BU1-12179a"):  # daily twice, weekly, monthly
        volume, close = volume_and_close(taiwan, table)
        traded = close.notna()  # the days after listing
        empty = volume.isna() & traded
        assert 0.03 < empty.to_numpy().sum() / traded.to_numpy().sum() < 0.07, table
        masks.append(empty)
    assert not masks[0].equals(masks[1])  # each table has holes of its own
    daily = volume_and_close(taiwan, "BU1-10001a")[0]
    for table, period in (("BU1-12181a", "W"), ("BU1-12179a", "M")):
        longer = volume_and_close(taiwan, table)[0]
        periods = daily.index.to_period(period)
        summed = daily.groupby(periods).sum(min_count=1)
        whole = daily.notna().groupby(periods).all()
        longer.index = pd.DatetimeIndex(longer.index).to_period(period)
        summed, whole = summed.reindex(longer.index), whole.reindex(longer.index)
        same = np.isclose(summed.to_numpy(), longer.to_numpy())
        served = longer.notna().to_numpy() & summed.notna().to_numpy()
        assert same[served & whole.to_numpy()].all(), table  # the period's whole volume
        with_a_hole = served & ~whole.to_numpy()
        assert with_a_hole.sum() > 50 and same[with_a_hole].mean() < 0.01, table
    us = tables.TableSource(market, tables.US_TABLES)
    for table in ("US-10011a", "US-10013a"):
        volume, close = volume_and_close(us, table)
        assert not (volume.isna() & close.notna()).to_numpy().any(), table


def test_the_last_us_session_may_still_be_trading():
    # 02:00 in Taipei on a Tuesday: the market ends on Monday, whose New York session closes at 05:00 Taipei.
    now = datetime.datetime(2024, 12, 17, 2, 0, tzinfo=calendars.TAIPEI)
    market = Market(tw_count=3, us_count=2, start="2024-11-01", end=calendars.yesterday(now))
    last = market.us_trading_days[-1]
    assert last == pd.Timestamp("2024-12-16")
    close = pd.Timestamp("2024-12-16 16:00", tz="America/New_York")
    assert close == pd.Timestamp("2024-12-17 05:00", tz="Asia/Taipei") > now
    closes = tables.TableSource(market, tables.US_TABLES).frame("US-10011a", "收盤價")[0]
    assert closes.index[-1] == last and closes.iloc[-1].notna().all()  # the whole day is served


def test_the_local_market_has_the_etfs_but_not_2330_nor_the_help_examples_miss():
    from tvkmaxpy import quote
    codes = {stock.code for stock in Market(end=TEST_MARKET_END).tw_stocks}
    assert "2330" not in codes and {"0050", "0056", "00878"} <= codes
    examples = re.findall(r'subscribe_tick\("(\w+)"', inspect.getdoc(quote.TWStockQuote.subscribe_tick)
                          + inspect.getdoc(quote.KestoQuoteAPI) + inspect.getdoc(quote.KestoQuoteAPI.QuoteData))
    assert examples and set(examples) <= codes


def test_the_contract_tables_list_every_code_of_the_market():
    from simulator.app import Simulator
    from simulator.contract_tables import TW_STOCK_TABLE, US_STOCK_TABLE
    market = Market(tw_count=10, us_count=3, start="2024-01-02", end="2024-03-29")
    with Simulator(market=market) as sim:
        for table, stocks in ((TW_STOCK_TABLE, market.tw_stocks), (US_STOCK_TABLE, market.us_stocks)):
            listed = [row[0] for row in sim.quote_rest.contracts.table(table)["Data"]]
            assert sorted(listed) == sorted(stock.code for stock in stocks)


def test_python_m_simulator_runs_from_the_repository_top_folder():
    command = [sys.executable, "-m", "simulator", "--help"]
    top = subprocess.run(command, cwd=ROOT, capture_output=True, text=True, timeout=120)
    assert top.returncode == 0 and top.stdout.startswith("usage: python -m simulator")
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    elsewhere = subprocess.run(command, cwd=os.path.join(ROOT, "docs"), capture_output=True, text=True,
                               timeout=120, env=env)
    assert elsewhere.returncode == 1 and "No module named simulator" in elsewhere.stderr


def example_of(function):
    return textwrap.dedent(inspect.getdoc(function).split("Example::", 1)[1])


@pytest.mark.timeout(300)
def test_the_sftp_sync_example_runs_under_simulator_run(tmp_path):
    """`--run` names the SFTP server's key in TVK_SFTP_KNOWN_HOSTS: the help's examples, as they stand,
    log in and install both archives."""
    from tvkmaxpy.kvtb import download
    from tvkmaxpy.uskvtb import Strandor
    script = tmp_path / "sync.py"
    script.write_text(example_of(download.downloadX) + example_of(Strandor.downloadX))
    home = tmp_path / "home"
    home.mkdir()  # no known_hosts of the user's
    env = dict(os.environ, HOME=str(home))
    for name in ("TVK_SFTP_KNOWN_HOSTS", "TVK_SFTP_PORT"):
        env.pop(name, None)
    run = subprocess.run([sys.executable, "-m", "simulator", "--sdk-path", os.environ["TVK_TEST_PACKAGE_ROOT"],
                          "--run", str(script)], cwd=ROOT, capture_output=True, text=True, timeout=240, env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    updated = [line for line in run.stdout.splitlines() if line.startswith("Updated record time: ")]
    assert len(updated) == 2 and "error" not in run.stdout, run.stdout
