"""The Taiwan table cache reader: one column of one table from its enciphered cache file."""
import gzip
import hashlib
import io
import json
import os
import socket
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import pytest

from simulator import tables
from simulator.fixtures import TEST_MARKET_END
from simulator.market import Market
from simulator.files import PREFIX, TW_DATA
from tvkmaxpy import _tablecache

DAILY, CLOSE = "BU1-10001a", "收盤價"
# The time the service's Taiwan tables carry: the close of the test market's last trading day.
TABLE_MTIME = tables.data_time(Market(end=TEST_MARKET_END))


@pytest.fixture
def Haskin(tw_core):
    from tvkmaxpy.kvtb import Haskin
    return Haskin


def _name(table, column):
    return hashlib.md5((table + "_" + column).encode("utf-8")).hexdigest()


def _expected(sim, table, column):
    frame, labels = sim.tw_tables.frame(table, column)
    return frame, labels


def _table_requests(sim, table, column):
    name = _name(table, column)
    return [r.method for r in sim.http.requests if r.path.endswith("/" + name + ".json.gz")]


def _assert_same_values(got, expected):
    """Every float equal to the last bit, NaN where the file held null."""
    want = expected.to_numpy(dtype=float)
    have = got.to_numpy(dtype=float)
    assert np.array_equal(np.isnan(want), np.isnan(have))
    assert np.array_equal(want[~np.isnan(want)], have[~np.isnan(have)])


class TestFreshRead:
    def test_daily_column_keeps_codes_as_text_and_every_digit(self, sim, Haskin, tw_core):
        got = Haskin.getdata(DAILY, "融資成本(推估)", url=tw_core.url)
        expected, labels = _expected(sim, DAILY, "融資成本(推估)")
        assert type(got).__name__ == "KestoDataFrame"
        assert list(got.columns) == [s.code for s in sim.market.tw_stocks]
        assert {"0050", "0056", "00878"} <= set(got.columns)
        assert isinstance(got.index, pd.DatetimeIndex)
        assert list(got.index) == list(pd.to_datetime(labels))
        assert set(got.dtypes) == {np.dtype("float64")}
        _assert_same_values(got, expected)
        assert os.path.exists(tw_core.local(_name(DAILY, "融資成本(推估)") + ".json.gz"))
        assert _table_requests(sim, DAILY, "融資成本(推估)") == ["HEAD", "GET"]

    @pytest.mark.parametrize("table, column, first", [
        ("BU25-15026a", "稅後淨利", "2019-Q1"),
        ("BU1-12182a", "單月合併營收(千)", "2019-M01"),
        ("BU1-10011a", "現金股利合計(元)", "2019-Y"),
    ])
    def test_period_labels_stay_labels(self, sim, Haskin, tw_core, table, column, first):
        got = Haskin.getdata(table, column, tw_core.url)
        expected, labels = _expected(sim, table, column)
        assert list(got.index) == labels and got.index[0] == first
        _assert_same_values(got, expected)

    def test_disposition_flag_is_not_cast(self, sim, Haskin, tw_core):
        got = Haskin.getdata(DAILY, "處置股", tw_core.url)
        expected, _ = _expected(sim, DAILY, "處置股")
        assert got["0056"].dtype == bool
        assert got["00878"].dtype == object and got["00878"].iloc[0] is None  # listed part-way
        assert got.iloc[-1].tolist() == expected.iloc[-1].tolist()

    def test_market_totals_have_market_groups_as_columns(self, Haskin, tw_core):
        got = Haskin.getdata("BU1-10003a", "成交金額(百萬元)", tw_core.url)
        assert list(got.columns) == list(tables.MARKET_GROUPS)


class TestWarmRead:
    def test_second_read_asks_once_and_reads_nothing(self, sim, Haskin, tw_core, capsys):
        first = Haskin.getdata(DAILY, CLOSE, url=tw_core.url)
        path = tw_core.local(_name(DAILY, CLOSE) + ".json.gz")
        # Same size and time but unreadable bytes: a second disk read would fail.
        tw_core.put_local(os.path.basename(path), b"x" * os.path.getsize(path), TABLE_MTIME)
        sim.http.reset()
        capsys.readouterr()
        second = Haskin.getdata(DAILY, CLOSE, url=tw_core.url)
        assert [r.method for r in sim.http.requests] == ["HEAD"]
        assert "讀取快取失敗" not in capsys.readouterr().out
        pd.testing.assert_frame_equal(first, second)
        assert second is not first  # cast anew on each call

    def test_new_version_on_the_server_is_loaded(self, sim, Haskin, tw_core):
        Haskin.getdata(DAILY, CLOSE, tw_core.url)
        frame, labels = _expected(sim, DAILY, CLOSE)
        sim.data_files.publish(TW_DATA + _name(DAILY, CLOSE) + ".json.gz",
                               tables.cached_table_bytes(frame * 2, labels), TABLE_MTIME + 60)
        _assert_same_values(Haskin.getdata(DAILY, CLOSE, tw_core.url), frame * 2)


def _serve_current_without_size(sim, tw_core, table, column, local_bytes):
    """The local copy counts as current: the server sends no size and an older date."""
    entry = sim.data_files.file(TW_DATA + _name(table, column) + ".json.gz")
    entry.send_length = False
    tw_core.put_local(_name(table, column) + ".json.gz", local_bytes, TABLE_MTIME + 10)
    return entry


DAMAGE = sorted(tables.damaged_table_files(b"{}"))


class TestDamagedFile:
    @pytest.mark.parametrize("damage", DAMAGE)
    def test_is_deleted_fetched_again_and_read(self, sim, Haskin, tw_core, capsys, damage):
        expected, _ = _expected(sim, DAILY, CLOSE)
        broken = tables.damaged_table_files(b"{}")[damage]
        _serve_current_without_size(sim, tw_core, DAILY, CLOSE, broken)
        got = Haskin.getdata(DAILY, CLOSE, tw_core.url)
        _assert_same_values(got, expected)
        out = capsys.readouterr().out.splitlines()
        failed = [line for line in out if line.startswith("讀取快取失敗")]
        assert len(failed) == 1 and failed[0].endswith(" 刪除並強制重新下載")
        assert _table_requests(sim, DAILY, CLOSE) == ["HEAD", "HEAD", "GET"]

    def test_message_carries_the_error_text(self, sim, Haskin, tw_core, capsys):
        broken = tables.damaged_table_files(b"{}")["not JSON"]
        _serve_current_without_size(sim, tw_core, DAILY, CLOSE, broken)
        Haskin.getdata(DAILY, CLOSE, tw_core.url)
        assert "讀取快取失敗Expecting value: line 1 column 14 (char 13) 刪除並強制重新下載" in \
            capsys.readouterr().out.splitlines()

    def test_damaged_new_copy_keeps_the_older_frame(self, sim, Haskin, tw_core):
        older = Haskin.getdata(DAILY, CLOSE, tw_core.url)
        path = TW_DATA + _name(DAILY, CLOSE) + ".json.gz"
        sim.data_files.publish(path, tables.damaged_table_files(b"{}")["other key"], TABLE_MTIME + 60)
        with pytest.raises(_tablecache.TableKeyError) as caught:   # fetched again, it fails alike: the key
            Haskin.getdata(DAILY, CLOSE, tw_core.url)
        assert "TVK_TABLE_KEY" in str(caught.value) and caught.value.__suppress_context__
        # The copy that failed is current now: the older frame is served again.
        pd.testing.assert_frame_equal(Haskin.getdata(DAILY, CLOSE, tw_core.url), older)

    def test_server_site_deletes_and_raises(self, sim, Haskin, tw_core, capsys):
        name = _name(DAILY, CLOSE) + ".json.gz"
        tw_core.put_local(name, b"garbage", TABLE_MTIME)
        sim.http.reset()
        with pytest.raises(Exception) as caught:
            Haskin.getdata(DAILY, CLOSE, server_site=True)
        assert type(caught.value).__name__ == "InvalidToken"
        assert capsys.readouterr().out.startswith("讀取快取失敗")
        assert not os.path.exists(tw_core.local(name))
        assert sim.http.requests == []


class TestServerSite:
    def test_reads_the_local_file_once_without_asking(self, sim, Haskin, tw_core):
        Haskin.getdata(DAILY, CLOSE, tw_core.url)  # puts the file in place
        Haskin.dic.clear()
        sim.http.reset()
        first = Haskin.getdata(DAILY, CLOSE, server_site=True)
        name = _name(DAILY, CLOSE) + ".json.gz"
        tw_core.put_local(name, b"unreadable", TABLE_MTIME)
        pd.testing.assert_frame_equal(Haskin.getdata(DAILY, CLOSE, "", True), first)
        assert sim.http.requests == []

    def test_missing_file_raises_without_asking(self, sim, Haskin, tw_core, capsys):
        sim.http.reset()
        with pytest.raises(FileNotFoundError):
            Haskin.getdata(DAILY, CLOSE, server_site=True)
        assert sim.http.requests == [] and capsys.readouterr().out == ""


@pytest.fixture
def out_of_reach(monkeypatch):
    """(URL, address) of a download service that does not answer: a port that refuses connections,
    or a listener that never answers within the network time-out. Both ports stay held by the test,
    so nothing else can take them. The warnings' once-a-minute limit starts afresh."""
    from tvkmaxpy import _faultlog, _freshness
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    refusing, silent = socket.socket(), socket.socket()
    refusing.bind(("127.0.0.1", 0))  # bound without listening: every connection is refused
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)  # connections wait in its queue, never accepted: the TLS hello gets no answer

    def address(kind):
        # From here on the local services are not asked: a short time-out serves the silent listener.
        monkeypatch.setenv("TVK_NET_TIMEOUT", "0.5")
        port = (refusing if kind == "refused" else silent).getsockname()[1]
        return "https://127.0.0.1:%d%s%s" % (port, PREFIX, TW_DATA), "127.0.0.1:%d" % port
    yield address
    refusing.close()
    silent.close()


class TestServiceOutOfReach:
    @pytest.mark.parametrize("kind, cause", [("refused", "ConnectionRefusedError"), ("silent", "timed out")])
    @pytest.mark.parametrize("held", ["in memory", "on disk only"])
    def test_a_field_read_before_is_served_from_the_cache_with_one_warning_line(
            self, sim, Haskin, tw_core, tw_log, out_of_reach, kind, cause, held):
        first = Haskin.getdata(DAILY, CLOSE, tw_core.url)
        index = Haskin.getdapan(url=tw_core.url)
        if held == "on disk only":
            Haskin.dic.clear()   # a new process: the files are all there is
        url, address = out_of_reach(kind)
        again = [Haskin.getdata(DAILY, CLOSE, url) for _ in range(3)]
        for frame in again:
            pd.testing.assert_frame_equal(frame, first)
        pd.testing.assert_frame_equal(Haskin.getdapan(url=url), index)
        warned = tw_log.messages("WARNING")
        assert len(warned) == 1 and "\n" not in warned[0], warned   # one line for the reads of the minute
        assert warned[0].startswith("無法連線到下載服務 %s（" % address) and cause in warned[0]
        assert warned[0].endswith("）：沿用本機快取的 BU1-10001a 收盤價（資料時間 %s），可能不是最新的"
                                  % time.strftime("%Y-%m-%d %H:%M", time.localtime(TABLE_MTIME)))

    def test_with_no_cached_copy_one_error_line_names_the_service_and_what_to_do(self, Haskin, tw_core, out_of_reach):
        import requests
        url, address = out_of_reach("refused")
        with pytest.raises(Haskin.DataServiceUnreachable) as caught:
            Haskin.getdata(DAILY, CLOSE, url)
        message = str(caught.value)
        assert isinstance(caught.value, requests.ConnectionError) and "\n" not in message
        assert message.startswith("無法連線到下載服務 %s（ConnectionRefusedError: [Errno 111] Connection refused），"
                                  "本機也沒有 BU1-10001a 收盤價的快取。請確認服務已啟動" % address)
        assert "config.enc" in message and ".venv/bin/python -m simulator" in message
        assert caught.value.__suppress_context__ and "HTTPSConnectionPool" not in message
        assert Haskin.dic == {}

    def test_other_failures_still_reach_the_caller(self, sim, Haskin, tw_core, tw_log):
        Haskin.getdata(DAILY, CLOSE, tw_core.url)
        sim.data_files.file(TW_DATA + _name(DAILY, CLOSE) + ".json.gz").refused = True
        from tvkmaxpy.kvtb import download
        with pytest.raises(download.MembershipLevelError):   # a refusal is an answer, not an outage
            Haskin.getdata(DAILY, CLOSE, tw_core.url)
        assert tw_log.messages("WARNING") == []


NEWER_FAILS = {"503": {"get_status": 503}, "cut off": {"cut_off_at": 100}}
# What the warning says of each: the service answered both times, so neither is "無法連線".
NEWER_FAULTS = {"503": " 回應失敗（Download failed: 503）：", "cut off": " 的下載中途中斷（"}


def _read_in_new_process(script):
    source = os.environ["TVK_TEST_PACKAGE_ROOT"]
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=source), timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


@pytest.mark.parametrize("failure", sorted(NEWER_FAILS))
def test_a_newer_version_that_fails_to_download_leaves_the_copy_on_disk_in_use(
        sim, Haskin, tw_core, tw_log, monkeypatch, failure):
    from tvkmaxpy import _faultlog, _freshness
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    first = Haskin.getdata(DAILY, CLOSE, tw_core.url)
    name = _name(DAILY, CLOSE) + ".json.gz"
    on_disk = tw_core.read_local(name)
    frame, labels = _expected(sim, DAILY, CLOSE)
    entry = sim.data_files.publish(TW_DATA + name, tables.cached_table_bytes(frame * 2, labels), TABLE_MTIME + 60)
    for switch, value in NEWER_FAILS[failure].items():
        setattr(entry, switch, value)
    Haskin.dic.clear()   # a new process: the file is all there is
    tw_log.lines.clear()
    pd.testing.assert_frame_equal(Haskin.getdata(DAILY, CLOSE, tw_core.url), first)
    assert len(_table_requests(sim, DAILY, CLOSE)) > 2   # the newer version was asked for
    assert tw_core.read_local(name) == on_disk
    assert not [left for left in os.listdir(tw_core.data_dir) if left.endswith(".part")]
    assert [level for level, _ in tw_log.lines if level != "INFO"] == ["WARNING"], tw_log.lines
    warned = tw_log.messages("WARNING")[0]
    assert warned.startswith("下載服務 ") and NEWER_FAULTS[failure] in warned
    assert "沿用本機快取的 BU1-10001a 收盤價（資料時間 " in warned
    # A later process, told nothing new, reads the same copy from disk.
    value = _read_in_new_process(
        "from tvkmaxpy.kvtb import Haskin\n"
        "print(repr(Haskin.getdata(%r, %r, server_site=True).iloc[-1].sum()))\n" % (DAILY, CLOSE))
    assert value == [repr(first.iloc[-1].sum())]


def test_a_cut_off_download_with_no_cached_copy_says_it_broke_off(sim, Haskin, tw_core):
    sim.data_files.file(TW_DATA + _name(DAILY, CLOSE) + ".json.gz").cut_off_at = 100
    with pytest.raises(Haskin.DataServiceUnreachable) as caught:
        Haskin.getdata(DAILY, CLOSE, tw_core.url)
    message = str(caught.value)
    assert message.startswith("下載服務 127.0.0.1:%d 的下載中途中斷（" % sim.http.port) and "無法連線" not in message
    assert message.endswith("本機也沒有 BU1-10001a 收盤價的快取。請稍後再讀一次。")


def test_refused_column_raises_membership_error(sim, Haskin, tw_core):
    sim.data_files.file(TW_DATA + _name(DAILY, CLOSE) + ".json.gz").refused = True
    from tvkmaxpy.kvtb import download
    with pytest.raises(download.MembershipLevelError):
        Haskin.getdata(DAILY, CLOSE, tw_core.url)
    assert Haskin.dic == {}


def test_import_needs_list_json_and_dataframe_reads_nothing(kvtb_dir):
    """Importing dataframe reads no data file; importing Haskin without list.json fails."""
    script = (
        "import sys\n"
        "import tvkmaxpy.kvtb.dataframe as d\n"
        "try:\n"
        "    d.INDEX\n"
        "except FileNotFoundError:\n"
        "    print('no calendar yet')\n"
        "try:\n"
        "    import tvkmaxpy.kvtb.Haskin\n"
        "except FileNotFoundError as error:\n"
        "    print('import failed', error.filename.endswith('list.json'))\n"
    )
    source = os.environ["TVK_TEST_PACKAGE_ROOT"]
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=dict(os.environ, PYTHONPATH=source), timeout=60)
    assert result.stdout.splitlines() == ["no calendar yet", "import failed True"], result.stderr


@pytest.mark.parametrize("labels", [
    [2023, 2024],                              # years
    [20240102, 20240103],                      # day numbers
    [1704153600000, 1704240000000],            # epoch milliseconds
    [1704153600, 1704240000],                  # epoch seconds
    [5, 1704153600000],                        # not all above a year in seconds
], ids=["years", "day numbers", "epoch ms", "epoch s", "mixed"])
def test_integer_row_labels_read_as_pandas_json_reader_reads_them(labels):
    document = json.dumps({"columns": ["2330"], "index": labels, "data": [[1.0]] * len(labels)})
    expected = pd.read_json(io.StringIO(document), orient="split").index
    got = _tablecache.as_row_labels(pd.Index(labels, dtype=object))
    assert list(got) == list(expected)
    assert isinstance(got, pd.DatetimeIndex) == isinstance(expected, pd.DatetimeIndex)


@pytest.mark.parametrize("enciphered", [True, False], ids=["table file", "market-index file"])
def test_a_file_that_unpacks_past_the_cap_is_refused_and_not_taken_for_a_damaged_one(tmp_path, monkeypatch,
                                                                                       enciphered):
    from cryptography.fernet import Fernet
    from tvkmaxpy import _datafiles
    monkeypatch.setenv("TVK_MAX_UNPACKED_MB", "1")
    fernet = Fernet(_tablecache.encryption_key())
    document = b'{"columns": [], "index": [], "data": []}'

    def read(size):
        packed = gzip.compress(document.ljust(size))   # blanks after the JSON, a few kilobytes packed
        path = tmp_path / "file.json.gz"
        path.write_bytes(fernet.encrypt(packed) if enciphered else packed)
        return _tablecache.read_table_file(fernet, str(path)) if enciphered else _tablecache.read_gzip_json(str(path))

    assert read(1 << 20).empty   # at the cap it reads
    with pytest.raises(_datafiles.DataTooLarge) as caught:
        read((1 << 20) + 1)
    assert not isinstance(caught.value, _tablecache.DAMAGED_FILE_ERRORS)   # fetching it again gives the same
    assert str(caught.value) == ("the table file (file.json.gz) is larger than TVK_MAX_UNPACKED_MB allows "
                                 "(1048576 bytes); it was not read")


# A packed market-index file as the one unpacking road reads it: what follows a whole gzip member is left out, as
# for a download; a stream that is not gzip or breaks off is a damaged file.
DOCUMENT = b'{"columns": ["a"], "index": ["2024-01-02"], "data": [[1.5]]}'
PACKED_FILES = {
    "zero padding after it": (gzip.compress(DOCUMENT) + b"\0" * 16, None),
    "two members": (gzip.compress(DOCUMENT[:9]) + gzip.compress(DOCUMENT[9:]), None),
    "not gzip": (DOCUMENT, _tablecache.DAMAGED_FILE_ERRORS),
    "cut short": (gzip.compress(DOCUMENT)[:-12], _tablecache.DAMAGED_FILE_ERRORS),
}


@pytest.mark.parametrize("shape", list(PACKED_FILES))
def test_a_packed_file_is_read_as_a_download_is_unpacked(tmp_path, shape):
    packed, damaged = PACKED_FILES[shape]
    path = tmp_path / "Y9999_D.json.gz"
    path.write_bytes(packed)
    if damaged:
        with pytest.raises(damaged):
            _tablecache.read_gzip_json(str(path))
    else:
        assert _tablecache.read_gzip_json(str(path)).loc["2024-01-02", "a"] == 1.5
