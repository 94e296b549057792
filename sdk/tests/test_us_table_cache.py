"""The US table cache reader: `Strandor.getdata` with its index rules and one-step retry."""
import hashlib
import os
import socket

import numpy as np
import pandas as pd
import pytest

from simulator import tables
from simulator.fixtures import TEST_MARKET_END
from simulator.market import Market
from simulator.files import US_DATA
from tvkmaxpy.uskvtb import Strandor

DAILY, CLOSE = "US-10011a", "收盤價"
QUARTERLY = "US-10010a"
# The time the service's US tables carry: the close of the test market's last US trading day.
MTIME = tables.data_time(Market(end=TEST_MARKET_END), us=True)


def _name(table, column):
    return hashlib.md5((table + "_" + column).encode("utf-8")).hexdigest() + ".json.gz"


def _requests(sim, table, column):
    return [r.method for r in sim.http.requests if r.path.endswith("/" + _name(table, column))]


@pytest.mark.parametrize("table, column, first_label", [
    (DAILY, CLOSE, pd.Timestamp("2019-01-02")),
    ("US-03-00012", "net_flow", pd.Timestamp("2019-01-02")),
    ("US-10005a", "單季合併營收(千)", "2019-Q1"),
    ("US-10004a", "股利合計(元)", "2019-Y"),
])
def test_rows_follow_the_table_kind(sim, us_tables, table, column, first_label):
    got = Strandor.getdata(table, column, url=us_tables.url)
    expected, labels = sim.us_tables.frame(table, column)
    assert isinstance(got, Strandor.KestoDataFrame)
    assert got.index[0] == first_label and len(got.index) == len(labels)
    if isinstance(first_label, pd.Timestamp):
        assert got.index.name == "date"
    assert list(got.columns) == [s.code for s in sim.market.us_stocks]
    want, have = expected.to_numpy(float), got.to_numpy(float)
    assert set(got.dtypes) == {np.dtype("float64")}
    assert np.array_equal(np.isnan(want), np.isnan(have))
    assert np.array_equal(want[~np.isnan(want)], have[~np.isnan(have)])


@pytest.mark.parametrize("column", ["財報發布日", "公告日"])
def test_date_columns_hold_dates(sim, us_tables, column):
    got = Strandor.getdata(QUARTERLY, column, us_tables.url)
    expected, _ = sim.us_tables.frame(QUARTERLY, column)
    assert got.index[0] == "2019-Q1"
    assert all(dtype.kind == "M" for dtype in got.dtypes)
    assert got.shape == expected.shape
    assert got.iloc[-1, -1] == pd.Timestamp(expected.iloc[-1, -1])
    late = next(code for code in got.columns if sim.market.listing_day(code) is not None)
    assert pd.isna(got[late].iloc[0])  # a stock listed part-way: NaT


def test_warm_read_serves_the_held_frame_after_one_head(sim, us_tables):
    first = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    sim.http.reset()
    second = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    pd.testing.assert_frame_equal(second, first)
    assert [r.method for r in sim.http.requests] == ["HEAD"]


def test_a_frame_edited_in_place_leaves_later_reads_unchanged(sim, us_tables):
    first = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    expected = first.copy()
    assert first.isna().any().any()
    first.fillna(-1.0, inplace=True)
    first.iloc[0, 0] = 12345.0
    second = Strandor.getdata(DAILY, CLOSE, "", True)
    pd.testing.assert_frame_equal(second, expected)
    second.drop(columns=second.columns[0], inplace=True)
    pd.testing.assert_frame_equal(Strandor.getdata(DAILY, CLOSE, "", True), expected)


def test_changed_file_replaces_the_held_frame(sim, us_tables):
    first = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    frame, labels = sim.us_tables.frame(DAILY, CLOSE)
    sim.data_files.publish(US_DATA + _name(DAILY, CLOSE),
                           tables.cached_table_bytes(frame + 1, labels), MTIME + 60)
    second = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    assert second is not first
    pd.testing.assert_frame_equal(second, first + 1)


@pytest.mark.parametrize("damage", ["other key", "cut-off gzip", "broken deflate", "not JSON",
                                    "not the split layout"])
def test_damaged_file_is_fetched_again(sim, us_tables, capsys, damage):
    entry = sim.data_files.file(US_DATA + _name(DAILY, CLOSE))
    entry.send_length = False  # with the later local date, the local copy counts as current
    entry.send_last_modified = True
    us_tables.put_local(_name(DAILY, CLOSE), tables.damaged_table_files(b"{}")[damage], MTIME + 10)
    got = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    assert got.shape == sim.us_tables.frame(DAILY, CLOSE)[0].shape
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 1 and lines[0].startswith("讀取快取失敗：")
    assert lines[0].endswith("，刪除並重新下載")
    assert _requests(sim, DAILY, CLOSE) == ["HEAD", "HEAD", "GET"]


def test_damaged_file_in_server_site_mode_is_deleted_then_missing(sim, us_tables, capsys):
    us_tables.put_local(_name(DAILY, CLOSE), b"garbage", MTIME)
    with pytest.raises(FileNotFoundError):
        Strandor.getdata(DAILY, CLOSE, server_site=True)
    assert capsys.readouterr().out.startswith("讀取快取失敗：")
    assert not os.path.exists(us_tables.local(_name(DAILY, CLOSE)))
    assert sim.http.requests == []


def test_server_site_reads_once_without_asking(sim, us_tables):
    entry = sim.data_files.file(US_DATA + _name(DAILY, CLOSE))
    us_tables.put_local(_name(DAILY, CLOSE), entry.data, entry.mtime)
    sim.http.reset()
    first = Strandor.getdata(DAILY, CLOSE, "", True)
    us_tables.put_local(_name(DAILY, CLOSE), b"unreadable", MTIME)
    pd.testing.assert_frame_equal(Strandor.getdata(DAILY, CLOSE, "", True), first)
    assert sim.http.requests == []


def test_unknown_table_raises_key_error_after_the_download(sim, us_tables):
    frame, labels = sim.us_tables.frame(DAILY, CLOSE)
    sim.data_files.publish(US_DATA + _name("US-99999a", "x"), tables.cached_table_bytes(frame, labels),
                           MTIME)
    with pytest.raises(KeyError):
        Strandor.getdata("US-99999a", "x", us_tables.url)
    assert os.path.exists(us_tables.local(_name("US-99999a", "x")))
    assert Strandor.dic == {}


def test_refused_column_raises_membership_error(sim, us_tables):
    sim.data_files.file(US_DATA + _name(DAILY, CLOSE)).refused = True
    with pytest.raises(Strandor.MembershipLevelError):
        Strandor.getdata(DAILY, CLOSE, us_tables.url)


def test_with_the_service_out_of_reach_a_read_uses_the_cached_copy_or_says_what_to_do(sim, us_tables, us_log,
                                                                                         monkeypatch):
    from tvkmaxpy import _faultlog, _freshness
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    first = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    with socket.socket() as refusing:
        refusing.bind(("127.0.0.1", 0))  # bound without listening: every connection is refused
        port = refusing.getsockname()[1]
        down = "https://127.0.0.1:%d/upload/DataPackage/_data/" % port
        for held in (True, False):   # the frame in memory, then only the file (a new process)
            if not held:
                Strandor.dic.clear()
            pd.testing.assert_frame_equal(Strandor.getdata(DAILY, CLOSE, down), first)
        warned = us_log.messages("WARNING")
        assert len(warned) == 1 and warned[0].startswith("無法連線到下載服務 127.0.0.1:%d（ConnectionRefusedError" % port)
        assert "沿用本機快取的 US-10011a 收盤價" in warned[0]
        with pytest.raises(Strandor.DataServiceUnreachable, match=r"本機也沒有 US-10011a 開盤價的快取。請確認服務已啟動"):
            Strandor.getdata(DAILY, "開盤價", down)


@pytest.mark.parametrize("failure", [{"get_status": 503}, {"cut_off_at": 100}], ids=["503", "cut off"])
def test_a_newer_version_that_fails_to_download_leaves_the_copy_on_disk_in_use(sim, us_tables, us_log,
                                                                                monkeypatch, failure):
    from tvkmaxpy import _faultlog, _freshness
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    first = Strandor.getdata(DAILY, CLOSE, us_tables.url)
    on_disk = us_tables.read_local(_name(DAILY, CLOSE))
    frame, labels = sim.us_tables.frame(DAILY, CLOSE)
    entry = sim.data_files.publish(US_DATA + _name(DAILY, CLOSE), tables.cached_table_bytes(frame * 2, labels),
                                   MTIME + 60)
    for switch, value in failure.items():
        setattr(entry, switch, value)
    for held in (True, False):   # the frame in memory, then only the file (a new process)
        if not held:
            Strandor.dic.clear()
        pd.testing.assert_frame_equal(Strandor.getdata(DAILY, CLOSE, us_tables.url), first)
    assert _requests(sim, DAILY, CLOSE).count("GET") == 3
    assert us_tables.read_local(_name(DAILY, CLOSE)) == on_disk
    assert not [left for left in os.listdir(us_tables.data_dir) if left.endswith(".part")]
    warned = [message for level, message in us_log.lines if level != "INFO"]
    assert len(warned) == 1 and "沿用本機快取的 US-10011a 收盤價" in warned[0], us_log.lines
