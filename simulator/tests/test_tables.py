"""The data service's cached-table and market-index files."""
import gzip
import hashlib
import json
import time
import urllib.error
import urllib.request
from email.utils import formatdate, parsedate_to_datetime
from zoneinfo import ZoneInfo

import numpy as np
import pandas as pd
import pytest
from cryptography.fernet import Fernet

from simulator import Simulator, settings, tables
from simulator.files import FUT_FILE, PREFIX, TW_DATA, TW_FUT, US_DATA
from simulator.market import ETF_RULES, Market


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("sim"))) as sim:
        yield sim


def _get(sim, path):
    request = urllib.request.Request(sim.http.base_url + PREFIX + path)
    with urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=10) as answer:
        return answer.read(), answer.headers


def test_cached_table_file_is_fernet_over_gzip_over_split_json(running):
    running.reset()
    name = hashlib.md5("BU25-15026a_稅後淨利".encode("utf-8")).hexdigest() + ".json.gz"
    body, headers = _get(running, TW_DATA + name)
    document = json.loads(gzip.decompress(Fernet(settings.table_key()).decrypt(body)))
    assert set(document) == {"columns", "index", "data"}
    assert document["index"][:2] == ["2019-Q1", "2019-Q2"]
    assert document["columns"][:3] == ["0050", "0056", "00878"]
    frame, _ = running.tw_tables.frame("BU25-15026a", "稅後淨利")
    assert document["data"][-1][-1] == frame.iloc[-1, -1]
    assert document["data"][0][0] is None  # listed part-way: null


@pytest.mark.parametrize("path, zone", [
    (TW_DATA + tables.table_file_name("BU1-10001a", "收盤價") + ".json.gz", "Asia/Taipei"),
    (TW_DATA + "Y9999_D.json.gz", "Asia/Taipei"),
    (US_DATA + tables.table_file_name("US-10011a", "收盤價") + ".json.gz", "America/New_York"),
    # The core files and the index-futures file, in both its folders.
    (TW_DATA + "date_index.json", "Asia/Taipei"),
    (TW_DATA + "info.json", "Asia/Taipei"),
    (TW_DATA + "list.json", "Asia/Taipei"),
    (TW_DATA + FUT_FILE, "Asia/Taipei"),
    (TW_FUT + FUT_FILE, "Asia/Taipei"),
])
def test_a_file_carries_the_time_of_the_data_it_holds(running, path, zone):
    """Last-Modified is the close of the last trading day the file holds, in its market's zone."""
    running.reset()
    _, headers = _get(running, path)
    stamp = parsedate_to_datetime(headers["Last-Modified"])
    if zone == "America/New_York":
        # The last day, or the one before it while New York still trades the last one.
        days = running.market.us_trading_days
        assert stamp.astimezone(ZoneInfo(zone)).date() in (days[-1].date(), days[-2].date())
    else:
        # Taipei's last day (the day before today) has always closed.
        closed = pd.Timestamp(running.market.trading_days[-1].date()).tz_localize(zone) + pd.Timedelta("14:30:00")
        assert stamp == closed
    assert stamp.timestamp() <= time.time()


# A small market that ended long ago: its files' times are far from any start's clock.
SMALL_MARKET = dict(tw_count=6, us_count=2, start="2024-01-02", end="2024-03-29")
CORE_FILES = ("date_index.json", "list.json", "info.json")


def test_a_second_start_serves_the_files_a_client_has_as_current(tmp_path, monkeypatch):
    """A start stamps nothing with its own clock: the SDK's copies of the core files and the
    index-futures file, fetched from one start, are current on the next."""
    from tvkmaxpy.kvtb import download
    stamps = []
    for start in ("first", "second"):
        with Simulator(str(tmp_path), market=Market(**SMALL_MARKET)) as sim:
            monkeypatch.setenv("TVK_CA_BUNDLE", sim.ca.ca_path)
            url = sim.data_files.url(TW_DATA)
            stamps.append([_get(sim, TW_DATA + name)[1]["Last-Modified"] for name in CORE_FILES + (FUT_FILE,)])
            sim.http.reset()
            download.ensure_core_files(url)
            download.download_data_fut(url)
            fetched = [request.path for request in sim.http.requests if request.method == "GET"]
        if start == "first":
            assert len(fetched) == 4, fetched
        else:
            assert fetched == []
    closed = formatdate(pd.Timestamp("2024-03-29 14:30", tz="Asia/Taipei").timestamp(), usegmt=True)
    assert stamps == [[closed] * 4] * 2


def _new_york(day, hour):
    return pd.Timestamp(day + " %02d:00" % hour, tz="America/New_York").timestamp()


@pytest.mark.parametrize("now_hour, closed_day", [
    (10, "2024-12-30"),   # the last day still trading: the close of the day before it
    (15, "2024-12-30"),
    (17, "2024-12-31"),   # once it has closed, its own close
])
def test_the_us_files_carry_the_close_of_the_last_complete_day(now_hour, closed_day):
    """The US files' time never follows the clock, so a second start of the services serves the same
    Last-Modified and a client's copy on disk stays current."""
    market = Market(end="2024-12-31")   # 31 December: New York trades until 16:00 its time
    made_at = tables.data_time(market, us=True, now=_new_york("2024-12-31", now_hour))
    assert made_at == _new_york(closed_day, 16)
    later_start = tables.data_time(market, us=True, now=_new_york("2024-12-31", now_hour) + 1800)
    assert later_start == made_at


def test_unknown_name_is_refused_and_made_files_take_switches(running):
    running.reset()
    with pytest.raises(urllib.error.HTTPError) as caught:
        _get(running, US_DATA + "0" * 32 + ".json.gz")
    assert caught.value.code == 404
    name = tables.table_file_name("US-10011a", "收盤價") + ".json.gz"
    running.data_files.file(US_DATA + name).refused = True
    with pytest.raises(urllib.error.HTTPError):
        _get(running, US_DATA + name)


def test_market_index_files_are_gzip_only(running):
    running.reset()
    body, _ = _get(running, TW_DATA + "OTC99_W.json.gz")
    document = json.loads(gzip.decompress(body))
    assert document["columns"] == list(tables.INDEX_COLUMNS)
    assert document["index"][0] == "2019-01-04"  # the week's last trading day


def test_generated_data_is_deterministic():
    first = tables.TableSource(Market(), tables.US_TABLES).frame("US-10010a", "財報發布日")[0]
    second = tables.TableSource(Market(), tables.US_TABLES).frame("US-10010a", "財報發布日")[0]
    assert first.equals(second)


@pytest.fixture(scope="module")
def small_tw():
    market = Market(tw_count=12, us_count=2, start="2021-01-04", end="2023-12-29")
    return tables.TableSource(market, tables.TW_TABLES)


def test_taiwan_catalogue_holds_the_stores_column_texts(small_tw):
    pairs = set(small_tw.names().values())
    for pair in [("BU1-10013a", "1 -5  張(人數)"), ("BU1-10013a", "1000張以上  (比率)"),
                 ("BU1-10001a", "保力加通道\u2013頂部(20)"), ("BU1-12181a", "週DIF-週MACD"),
                 ("BU25-15026a", "出售投資 - CFI"), ("BU25-15026a", "折舊費用,攤銷費用"),
                 ("BU1-10011a", "Q1_現金股利,Q2_現金股利,Q3_現金股利,Q4_現金股利"),
                 ("BU1-12191a", "單月合併營收創歷史新高"), ("BU1-10007a", "CAPM_Beta 五年"),
                 ("BU1-12189a", "240日籌碼集中(張數)"), ("BU1-10023a", "成交量")]:
        assert pair in pairs, pair
    weekly = small_tw.frame("BU1-10013a", "集保總人數")[1]
    assert weekly[0] == "2021-01-08"  # the week's last trading day
    assert small_tw.frame("BU1-10011a", "Q3_殖利率")[1] == ["2021-Y", "2022-Y", "2023-Y"]


def test_taiwan_values_have_their_shapes(small_tw):
    flags = small_tw.frame("BU1-12191a", "單月合併營收創歷史新高")[0].to_numpy(dtype=float)
    assert set(np.unique(flags[~np.isnan(flags)])) == {-1.0, 0.0, 1.0} and np.isnan(flags).any()
    limits = small_tw.frame("BU1-10002a", "融資限額")[0]
    assert (limits["0050"].dropna() == 0).all() and (limits.to_numpy() > 0).any()
    volume = small_tw.frame("BU1-10001a", "成交量")[0]
    assert volume["0056"].isna().any() and not volume["0056"].isna().all()
    dates = small_tw.frame("BU1-10011a", "Q3_除息日")[0]
    paid = dates.stack()
    assert len(paid) > 0 and paid.dtype == float
    for (year_end, code), value in paid.items():
        # YYYYMMDD as a number: companies go ex in September, 0050 in July, 0056 and 00878 in Q3 months.
        text = str(value)
        months = ("07", "08", "09") if code in ETF_RULES else ("09",)
        assert text.endswith(".0") and text[:4] == str(year_end.year) and text[4:6] in months, (code, text)
    quarters = [small_tw.frame("BU1-10011a", "Q%d_現金股利" % q)[0] for q in (1, 2, 3, 4)]
    annual = small_tw.frame("BU1-10011a", "Q1_現金股利,Q2_現金股利,Q3_現金股利,Q4_現金股利")[0]
    expected = sum(q.fillna(0) for q in quarters).where(~np.logical_and.reduce([q.isna() for q in quarters]))
    assert np.allclose(annual.to_numpy(), expected.to_numpy(), equal_nan=True)


# ---------------------------------------------------------------------------
# Periodic figures are served once they are out: the month's revenue by the 10th of the next month,
# Taiwan's statements by their legal deadlines, US quarters after their filing lag.

def due_day(label):
    """When a period label's figures are out, by the rules a trader knows."""
    if "-M" in label:
        month = pd.Period(label.replace("-M", "-"), freq="M") + 1
        return month.to_timestamp() + pd.Timedelta(days=9)
    if "-Q" in label:
        year, quarter = int(label[:4]), int(label[-1])
        month, day = {1: (5, 15), 2: (8, 14), 3: (11, 14), 4: (3, 31)}[quarter]
        return pd.Timestamp(year + (quarter == 4), month, day)
    end = pd.Timestamp(label)  # a US quarter's last day
    return end + pd.Timedelta(days=90 if end.quarter == 4 else 45)


@pytest.mark.parametrize("end, month, quarter, us_quarter", [
    ("2024-11-12", "2024-M10", "2024-Q2", "2024-06-30"),   # mid-month, mid-quarter: Q3 not yet out
    ("2024-11-15", "2024-M10", "2024-Q3", "2024-09-30"),   # the day after Q3's deadline
    ("2024-12-09", "2024-M10", "2024-Q3", "2024-09-30"),   # November's revenue is out on the 10th
    ("2024-12-31", "2024-M11", "2024-Q3", "2024-09-30"),   # the year's last day: December has not ended
    ("2025-03-28", "2025-M02", "2024-Q3", "2024-09-30"),   # the annual statements are due on March 31
])
def test_periods_are_served_once_their_figures_are_out(end, month, quarter, us_quarter):
    market = Market(tw_count=6, us_count=2, start="2023-01-03", end=end)
    tw, us = tables.TableSource(market, tables.TW_TABLES), tables.TableSource(market, tables.US_TABLES)
    last_day = market.trading_days[-1]
    assert tw.frame("BU1-12182a", "單月合併營收年成長(%)")[1][-1] == month
    assert tw.frame("BU1-12191a", "單月合併營收創歷史新高")[1][-1] == month
    assert tw.frame("BU25-15026a", "每股盈餘")[1][-1] == quarter
    for column in ("單季合併營收(千)", "公告日", "財報發布日"):
        assert us.frame("US-10005a" if column == "單季合併營收(千)" else "US-10010a", column)[1][-1] == us_quarter
    # A US quarter's filing and release dates are the day it is first served (the cases above serve it
    # from that day on), so no company's release date names a day the table lacked its quarter.
    for column in ("公告日", "財報發布日"):
        dates = us.frame("US-10010a", column)[0]
        for end, row in dates.iterrows():
            assert set(row.dropna()) == {due_day(end.strftime("%Y-%m-%d")).strftime("%Y-%m-%d")}, (column, end)
    assert due_day(us_quarter) <= market.us_trading_days[-1]

    # Every period served is out by the last day, and the next one is not (below).
    for table, column in (("BU1-12182a", "單月合併營收年成長(%)"), ("BU25-15026a", "每股盈餘")):
        assert max(due_day(label) for label in tw.frame(table, column)[1]) <= last_day
    following = pd.Period(quarter.replace("-", ""), freq="Q") + 1
    assert due_day("%d-Q%d" % (following.year, following.quarter)) > last_day >= due_day(quarter)
    assert due_day(str(pd.Period(month.replace("-M", "-"), freq="M") + 1).replace("-", "-M")) > last_day


def test_the_announced_quarters_drive_the_daily_valuations():
    """PE on a day uses the trailing earnings of the quarters out by then, and moves only with the
    price between two deadlines."""
    market = Market(tw_count=6, us_count=2, start="2023-01-03", end="2024-11-29")
    tw = tables.TableSource(market, tables.TW_TABLES)
    code = next(s.code for s in market.tw_stocks if s.code not in ETF_RULES)
    pe, close = tw.frame("BU1-10017a", "本益比")[0][code], tw.frame("BU1-10001a", "收盤價")[0][code]
    eps = (close / pe).round(6)
    assert eps["2024-11-13"] == eps["2024-08-14"] != eps["2024-08-13"]
    assert eps["2024-11-14"] != eps["2024-11-13"]


# ---------------------------------------------------------------------------
# The fundamental tables agree with each other and with the prices, as real ones do.

@pytest.fixture(scope="module")
def tw(running):
    def column(table, name):
        return running.tw_tables.frame(table, name)[0]
    return column


@pytest.fixture(scope="module")
def us(running):
    def column(table, name):
        return running.us_tables.frame(table, name)[0]
    return column


def close_enough(left, right, rtol=1e-9):
    both = left.notna() & right.notna()
    assert both.to_numpy().sum() > 100  # the identity is checked on real cells, not on holes
    np.testing.assert_allclose(left[both].stack().to_numpy(), right[both].stack().to_numpy(), rtol=rtol)


def test_daily_valuations_follow_price_shares_earnings_and_book(tw):
    close = tw("BU1-10001a", "收盤價")
    market_value = tw("BU1-10017a", "市值(個股/大盤/ETF)")
    capital = tw("BU1-10001a", "股本(百萬)")
    pe, pb = tw("BU1-10017a", "本益比"), tw("BU1-10017a", "股價淨值比")
    net, book = tw("BU1-10017a", "淨利(個股/大盤/ETF)"), tw("BU1-10017a", "淨值(個股/大盤/ETF)")
    assert (market_value.stack() > 0).all()
    # market value = close x shares, shares = capital / NT$10 face value
    close_enough(market_value, close * capital / 10.0)
    close_enough(market_value, tw("BU1-10001a", "市值(百萬元)"))
    # PE = market value / trailing net income (= price / trailing EPS); PB likewise
    close_enough(pe, market_value / net)
    close_enough(pb, market_value / book)
    assert ((pe < 0) == (net < 0))[pe.notna()].all().all()
    share_negative = float((pe.stack() < 0).mean())
    assert 0.0 < share_negative < 0.3 and float(pe.stack().median()) == pytest.approx(18, abs=10)
    # Between two reports only the price moves the PE: trailing earnings change at most 4 times a year.
    changes = (net.diff().abs() > 0).sum()
    years = len(net) / 250
    assert int(changes.max()) <= 4 * years + 4


def test_statements_add_up(tw, us):
    for column, assets, liabilities, equity in (
            (tw, ("BU25-15026a", "資產(千)"), ("BU25-15026a", "負債(千)"), ("BU25-15026a", "股東權益(千)")),
            (us, ("US-10010a", "資產(千)"), ("US-10010a", "負債(千)"), ("US-10010a", "股東權益(千)"))):
        close_enough(column(*assets), column(*liabilities) + column(*equity))
    net, eps = tw("BU25-15026a", "稅後純益(千)"), tw("BU25-15026a", "公告EPS(元)")
    capital = tw("BU25-15026a", "普通股股本(千)")
    close_enough(eps, net / (capital / 10.0))
    close_enough(tw("BU25-15026a", "毛利率(%)"),
                 tw("BU25-15026a", "營業毛利(千)") / tw("BU25-15026a", "營業收入(千)") * 100)
    close_enough(us("US-10010a", "市值"), us("US-10010a", "股價") * us("US-10010a", "股數（千）"))
    close_enough(us("US-10006a", "每股稅後盈餘(元)"), us("US-10010a", "公告EPS(元)"))
    # A quarter's revenue is the sum of its months.
    months = tw("BU1-12182a", "單月合併營收(千)")
    quarters = months.groupby(months.index.to_period("Q")).sum(min_count=3)
    quarterly = tw("BU25-15026a", "營業收入(千)")
    quarters.index = quarters.index.to_timestamp(how="end").normalize()
    both = quarters.index.intersection(quarterly.index)  # the months of a quarter not yet out come first
    assert len(both) == len(quarterly)
    close_enough(quarters.loc[both], quarterly.loc[both])


def test_dividends_come_from_earnings_and_yields_from_prices(tw):
    companies = [code for code in tw("BU1-10011a", "Q3_現金股利").columns if code not in ETF_RULES]
    cash = tw("BU1-10011a", "Q3_現金股利")[companies]
    total = tw("BU1-10011a", "現金股利合計(元)")
    close_enough(total[companies], cash)  # companies pay once a year, in the third quarter
    assert tw("BU1-10011a", "Q1_現金股利")[companies].isna().all().all()
    # The ETFs distribute several times a year: the year's total is the sum of its quarters.
    quarters = [tw("BU1-10011a", "Q%d_現金股利" % q)[list(ETF_RULES)] for q in (1, 2, 3, 4)]
    assert quarters[0]["0050"].notna().sum() >= 5 and quarters[1]["0056"].notna().sum() >= 5
    np.testing.assert_allclose(total[list(ETF_RULES)].to_numpy(),
                               sum(q.fillna(0) for q in quarters).where(total[list(ETF_RULES)].notna()).to_numpy())
    reference, yield_ = tw("BU1-10011a", "Q3_除息參考價")[companies], tw("BU1-10011a", "Q3_殖利率")[companies]
    stock = tw("BU1-10011a", "Q3_股票股利")[companies].fillna(0.0)
    # The yield is on the close before: reference x (1 + stock / 10) + cash, up to the price step.
    close_enough(yield_, cash / (reference * (1 + stock / 10.0) + cash) * 100, rtol=1e-2)
    assert (cash.stack() > 0).all() and float(yield_.stack().median()) < 10
    daily_yield = tw("BU1-10017a", "殖利率(%)")
    assert (daily_yield.stack() >= 0).all() and float(daily_yield.stack().median()) < 10
