"""A read that fails with no copy on this machine says so in one line, on every data store: what could
not be read, which service (its address) failed how, and what to do. The attempts' own lines are
left out; a refusal for the member's level keeps its own error (sdk/tests/test_table_cache.py)."""
import contextlib
import hashlib
import io
import logging
import os
import socket
from urllib.parse import urlsplit

import pandas as pd
import pytest
import requests

from simulator.app import US_REMOTE_DIR
from simulator.files import FUT_FILE, TW_DATA, TW_FUT, US_DATA

TW_TABLE, US_TABLE, COLUMN = "BU1-10001a", "US-10011a", "收盤價"
# What each road does to the published file; "refused" asks a port that refuses connections instead.
ROADS = {
    "GET 503": ("get_status", 503),
    "HEAD 503": ("head_status", 503),
    # A failed answer in an encoding the SDK does not read is still the service's failure: its body is not judged.
    "GET 503 in br": ("get_status", 503, "br"),
    "HEAD 503 in br": ("head_status", 503, "br"),
    "cut off": ("cut_off_at", 100),
    "refused": None,
}
# The start of the one line, by road ({address} is the service's host:port) and its advice.
FAULTS = {
    "GET 503": "下載服務 {address} 回應失敗（Download failed: 503）",
    "HEAD 503": "下載服務 {address} 回應失敗（HEAD request failed: 503）",
    "GET 503 in br": "下載服務 {address} 回應失敗（Download failed: 503）",
    "HEAD 503 in br": "下載服務 {address} 回應失敗（HEAD request failed: 503）",
    "cut off": "下載服務 {address} 的下載中途中斷（",
    "refused": "無法連線到下載服務 {address}（ConnectionRefusedError: [Errno 111] Connection refused）",
}
ADVICE = {"GET 503": "請稍後再讀一次。", "HEAD 503": "請稍後再讀一次。", "GET 503 in br": "請稍後再讀一次。",
          "HEAD 503 in br": "請稍後再讀一次。", "cut off": "請稍後再讀一次。",
          "refused": "請確認服務已啟動、這台電腦可以連到該位址"}


def _file_name(table, column):
    return hashlib.md5((table + "_" + column).encode("utf-8")).hexdigest() + ".json.gz"


@pytest.fixture
def refusing_port():
    held = socket.socket()
    held.bind(("127.0.0.1", 0))   # bound without listening: every connection is refused
    yield held.getsockname()[1]
    held.close()


def _break(sim, path, url, road, port):
    """Sets the road's failure on the published file; returns the URL the read asks."""
    if ROADS[road] is None:
        parts = urlsplit(url)
        return parts._replace(netloc="127.0.0.1:%d" % port).geturl()
    switch, value, *encoding = ROADS[road]
    setattr(sim.data_files.file(path), switch, value)
    if encoding:
        sim.http.scenario(urlsplit(url).path + os.path.basename(path)).headers = {"Content-Encoding": encoding[0]}
    return url


def _read_tw_table(url):
    from tvkmaxpy.kvtb import Haskin
    return Haskin.getdata(TW_TABLE, COLUMN, url)


def _read_us_table(url):
    from tvkmaxpy.uskvtb import Strandor
    return Strandor.getdata(US_TABLE, COLUMN, url)


def _read_futures(url):
    from tvkmaxpy.kvtb import Haskin
    return Haskin.get_fut(url)


def _read_futures_of_the_store(url):
    """The store's road: its own address first, then the download service's futures folder."""
    from tvkmaxpy.kvtb import data
    data._Singleton._instances.clear()
    previous, data._client = data._client, None
    try:
        return data.get_kvtb_client(url)._fut_TXF
    finally:
        data._client = previous
        data._Singleton._instances.clear()


def _read_index_series(url):
    from tvkmaxpy.kvtb import Haskin
    return Haskin.getdapan("Y9999", "D", url)


# store -> (folder, file, what the line names, the read, whether the read raises)
STORES = {
    "Taiwan": (TW_DATA, _file_name(TW_TABLE, COLUMN), TW_TABLE + " " + COLUMN, _read_tw_table, True),
    "index series": (TW_DATA, "Y9999_D.json.gz", "Y9999_D", _read_index_series, True),
    "US": (US_DATA, _file_name(US_TABLE, COLUMN), US_TABLE + " " + COLUMN, _read_us_table, True),
    "futures": (TW_FUT, FUT_FILE, FUT_FILE, _read_futures, False),
    # The store's address is the table folder, which serves the futures file too.
    "futures of the store": (TW_DATA, FUT_FILE, FUT_FILE, _read_futures_of_the_store, False),
}
# Where the futures file's one line names it: "TXF.parquet 的快取", as Chinese follows a Latin name.
COPY_OF = {what: what + "的快取" for what in (TW_TABLE + " " + COLUMN, US_TABLE + " " + COLUMN)}
COPY_OF[FUT_FILE] = FUT_FILE + " 的快取"
COPY_OF["Y9999_D"] = "Y9999_D 的快取"


def _outside_lines(capsys, *logs):
    """What the read said: its lines on standard output but the futures file's load line, and the lines of
    the download loggers above INFO."""
    printed = [out for out in capsys.readouterr().out.splitlines() if not out.startswith("【快取成功】")]
    return printed + [text for log in logs for level, text in log.lines if level != "INFO"]


@pytest.mark.parametrize("road", sorted(ROADS))
@pytest.mark.parametrize("store", sorted(STORES))
def test_a_failed_read_with_no_copy_is_one_line_naming_the_table_the_service_and_what_to_do(
        sim, tw_core, us_tables, tw_log, us_log, capsys, refusing_port, monkeypatch, store, road):
    from tvkmaxpy import _freshness
    monkeypatch.setenv("TVK_NET_TIMEOUT", "5")
    # The download service's own futures folder, which the store asks after its own address, fails alike.
    monkeypatch.setenv("TVK_TEST_SERVER", "https://127.0.0.1:%d" % refusing_port if road == "refused"
                       else sim.http.base_url)
    folder, name, what, read, raises = STORES[store]
    url = _break(sim, folder + name, sim.data_files.url(folder), road, refusing_port)
    address = "127.0.0.1:%d" % urlsplit(url).port
    if raises:
        with pytest.raises(_freshness.DataServiceError) as caught:
            read(url)
        line = str(caught.value)
        assert caught.value.__suppress_context__
        # A failed answer is an HTTPError, with the service's answer, as it was before; only a service not
        # reached (or a body cut off) is a ConnectionError.
        answered = "503" in road
        assert isinstance(caught.value, requests.HTTPError) == answered == (caught.value.response is not None)
        assert isinstance(caught.value, requests.ConnectionError) == (not answered) == _freshness.is_unreached(
            caught.value)
        assert type(caught.value) is (_freshness.DataServiceFailed if answered else _freshness.DataServiceUnreachable)
        printed = _outside_lines(capsys, tw_log, us_log)
    else:
        assert read(url) is None
        printed = _outside_lines(capsys, tw_log, us_log)
        assert len(printed) == 1, printed
        line = printed.pop()
        assert line.startswith("【讀取快取失敗】")
        line = line[len("【讀取快取失敗】"):]
    assert "\n" not in line and line.startswith(FAULTS[road].format(address=address)), line
    assert "，本機也沒有 " + COPY_OF[what] + "。" + ADVICE[road] in line
    assert printed == []


def _copy_on_disk(read, url):
    """Reads once, which puts the copy on disk, then forgets the frames held: as in a new process, the copy on
    disk is all there is. Returns what the read gave."""
    from tvkmaxpy.kvtb import Haskin
    from tvkmaxpy.uskvtb import Strandor
    first = read(url)
    Haskin.dic.clear()
    Strandor.dic.clear()
    return first


def _said_from_here(capsys, *logs):
    """Forgets what was said so far, on standard output and in the download loggers."""
    capsys.readouterr()
    for log in logs:
        log.lines.clear()


@pytest.mark.parametrize("road", sorted(ROADS))
@pytest.mark.parametrize("store", sorted(STORES))
def test_a_failed_read_with_a_copy_on_disk_reads_it_after_one_line_naming_the_service_and_the_copy(
        sim, tw_core, us_tables, tw_log, us_log, capsys, refusing_port, monkeypatch, store, road):
    from tvkmaxpy import _faultlog, _freshness
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    folder, name, what, read, _ = STORES[store]
    first = _copy_on_disk(read, sim.data_files.url(folder))
    sim.data_files.file(folder + name).mtime += 60   # a newer version, to be fetched
    monkeypatch.setenv("TVK_NET_TIMEOUT", "5")
    url = _break(sim, folder + name, sim.data_files.url(folder), road, refusing_port)
    address = "127.0.0.1:%d" % urlsplit(url).port
    _said_from_here(capsys, tw_log, us_log)
    pd.testing.assert_frame_equal(read(url), first)
    said = _outside_lines(capsys, tw_log, us_log)
    assert len(said) == 1, said
    line = said[0][len("【沿用快取】"):] if said[0].startswith("【沿用快取】") else said[0]
    assert line.startswith(FAULTS[road].format(address=address)), line
    assert "：沿用本機快取的 " + what + "（資料時間 " in line and line.endswith("），可能不是最新的")
    assert "HTTPSConnectionPool" not in line and " object at 0x" not in line


# A newer copy not taken for what the service sent: road -> (what is set on the published file, the settings,
# the cause the one line names). Each is refused once, and not asked for again in that read, but a body that
# does not unpack (it may be damaged on the way), which is tried again as a cut-off one is.
REFUSED_COPIES = {
    "stacked encoding": ({"content_encoding": "gzip, gzip"}, {}, "which is not read: one encoding of gzip, deflate"),
    "unknown encoding": ({"content_encoding": "br"}, {}, "is sent with Content-Encoding 'br'"),
    "past TVK_MAX_DOWNLOAD_MB": ({}, {"TVK_MAX_DOWNLOAD_MB": "0.0001"},
                                "is larger than TVK_MAX_DOWNLOAD_MB allows (104 bytes)"),
    # Above what the copies on disk unpack to, which are read under the same cap.
    "past TVK_MAX_UNPACKED_MB": ({"content_encoding": "gzip", "data": b"\0" * (16 << 20)},
                                {"TVK_MAX_UNPACKED_MB": "8"}, "is larger than TVK_MAX_UNPACKED_MB allows (8388608 bytes)"),
    # Said to be gzip, sent as it is.
    "a body that does not unpack": ({"headers": {"Content-Encoding": "gzip"}, "data": b"plain bytes, not packed"}, {},
                                    "the body does not unpack: "),
}


@pytest.mark.parametrize("road", sorted(REFUSED_COPIES))
@pytest.mark.parametrize("store", sorted(STORES))
def test_a_newer_copy_refused_for_what_was_sent_leaves_the_copy_on_disk_in_use_after_one_line(
        sim, tw_core, us_tables, tw_log, us_log, capsys, monkeypatch, store, road):
    """One rule for every cause: an encoding not read or a cap is a failed refresh like a 503, not an end."""
    from tvkmaxpy import _faultlog, _freshness
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    folder, name, what, read, _ = STORES[store]
    url = sim.data_files.url(folder)
    first = _copy_on_disk(read, url)
    switches, cap, cause = REFUSED_COPIES[road]
    entry = sim.data_files.file(folder + name)
    entry.mtime += 60
    for switch, value in switches.items():
        if switch == "headers":
            sim.http.scenario(urlsplit(url).path + name).headers = value
        else:
            setattr(entry, switch, value)
    for setting, value in cap.items():
        monkeypatch.setenv(setting, value)
    _said_from_here(capsys, tw_log, us_log)
    pd.testing.assert_frame_equal(read(url), first)
    said = _outside_lines(capsys, tw_log, us_log)
    assert len(said) == 1, said
    line = said[0].removeprefix("【沿用快取】")
    assert line.startswith("下載服務 127.0.0.1:%d 送來的檔案未被採用（" % sim.http.port), line
    assert cause in line and "：沿用本機快取的 " + what + "（資料時間 " in line, line
    if "headers" not in switches:
        assert len(sim.http.requests_to(urlsplit(url).path + name, "GET")) == 2   # the first read's, then one


# A refusal for the member's level: (store, whom the service refuses) -> whether the copy on disk is left.
# Taiwan deletes it when the download itself is refused, after the question said there is a newer version;
# the US store's read is one attempt that removes nothing.
REFUSALS = {
    ("Taiwan", "the question"): True,
    ("Taiwan", "the download"): False,
    ("US", "the question"): True,
    ("US", "the download"): True,
}


@pytest.mark.parametrize("store, refused", sorted(REFUSALS))
def test_a_refusal_for_the_members_level_ends_the_read_and_deletes_the_copy_only_where_documented(
        sim, tw_core, us_tables, store, refused):
    from tvkmaxpy.kvtb import Haskin, download
    from tvkmaxpy.uskvtb import Strandor
    folder, name, _, read, _ = STORES[store]
    read(sim.data_files.url(folder))
    Haskin.dic.clear()
    Strandor.dic.clear()
    entry = sim.data_files.file(folder + name)
    entry.mtime += 60   # a newer version, whose download is asked for
    if refused == "the question":
        entry.refused = True
    else:
        entry.get_status = 404
    with pytest.raises((download.MembershipLevelError, Strandor.MembershipLevelError)) as caught:
        read(sim.data_files.url(folder))
    assert caught.value.response.status_code == 404
    data_dir = os.path.dirname(download.__file__ if store == "Taiwan" else Strandor.__file__)
    assert os.path.exists(os.path.join(data_dir, "_data", name)) == REFUSALS[store, refused]


SFTP_ROADS = ["refused", "wrong password", "no archive"]


@pytest.mark.parametrize("road", SFTP_ROADS)
def test_a_failed_archive_sync_is_one_line_naming_the_archive_the_server_and_what_to_do(
        sim, uskvtb_dir, capsys, refusing_port, monkeypatch, tmp_path, road):
    from tvkmaxpy.uskvtb import Strandor
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("TVK_SFTP_KNOWN_HOSTS", sim.known_hosts_file())
    monkeypatch.setenv("TVK_NET_TIMEOUT", "5")
    password, remote_dir, port = sim.sftp_password, US_REMOTE_DIR, sim.sftp.port
    if road == "refused":
        port = refusing_port
    elif road == "wrong password":
        password = "wrong"
    else:
        remote_dir = "nowhere/"
    monkeypatch.setenv("TVK_SFTP_PORT", str(port))
    assert Strandor.downloadX("127.0.0.1", sim.sftp_user, password, remote_dir) is None
    printed = capsys.readouterr().out.splitlines()
    assert len(printed) == 1, printed
    assert printed[0].startswith("An error occurred during SFTP download: 無法從 SFTP 伺服器 127.0.0.1:%d 同步 %s（"
                                 % (port, remote_dir + "dataUS.zip"))
    assert printed[0].endswith("再同步一次。")
    assert not os.path.exists(os.path.join(uskvtb_dir, "_data"))


@pytest.mark.parametrize("store", ["Taiwan", "US"])
def test_the_copy_in_use_line_goes_to_the_standard_error_a_script_redirected(sim, tw_core, us_tables, monkeypatch,
                                                                            capfd, store):
    """A script that redirects standard error (contextlib.redirect_stderr) receives the line there, on both
    stores, not on the process's standard error."""
    from tvkmaxpy import _faultlog, _freshness
    from tvkmaxpy.kvtb import Haskin
    from tvkmaxpy.uskvtb import Strandor
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    monkeypatch.setattr(logging.root, "handlers", [])   # a script that set up no logging of its own
    folder, name, what, read, _ = STORES[store]
    read(sim.data_files.url(folder))
    Haskin.dic.clear()
    Strandor.dic.clear()
    entry = sim.data_files.file(folder + name)
    entry.mtime += 60
    entry.get_status = 503
    capfd.readouterr()
    redirected = io.StringIO()
    with contextlib.redirect_stderr(redirected):
        read(sim.data_files.url(folder))
    assert "：沿用本機快取的 " + what + "（資料時間 " in redirected.getvalue()
    assert "沿用本機快取" not in capfd.readouterr().err


@pytest.mark.parametrize("copies", [True, False], ids=["copies on disk", "no copies"])
def test_the_core_files_a_store_fetches_follow_the_one_rule(sim, tw_files, tw_log, monkeypatch, copies):
    """With copies a failed question leaves them in use after one warning; with none, one line that names the
    address and what to do, not the bare "HEAD request failed: 503" and its error."""
    from tvkmaxpy import _faultlog, _freshness
    from tvkmaxpy.kvtb import download
    monkeypatch.setattr(_freshness, "_UNREACHED_LINES", _faultlog.FaultLog())
    url = sim.data_files.url(TW_DATA)
    if copies:
        download.ensure_core_files(url)
    sim.data_files.file(TW_DATA + "list.json").head_status = 503
    tw_log.lines.clear()
    fault = "下載服務 127.0.0.1:%d 回應失敗（HEAD request failed: 503）" % sim.http.port
    if copies:
        assert download.ensure_core_files(url) is None
        said = [text for level, text in tw_log.lines if level != "INFO"]
        assert len(said) == 1 and said[0].startswith(fault + "：沿用本機快取的 list.json（資料時間 "), said
    else:
        with pytest.raises(_freshness.DataServiceFailed) as caught:
            download.ensure_core_files(url)
        assert str(caught.value) == fault + "，本機也沒有 list.json 的快取。請稍後再讀一次。"
        assert [text for level, text in tw_log.lines if level != "INFO"] == []


@pytest.mark.parametrize("copy", [True, False], ids=["a copy", "no copy"])
def test_a_futures_address_refused_before_sending_is_one_line_like_any_failed_read(tw_core, fut_files, capsys, copy):
    """Plain http to a host that is not a loopback one is never sent to: the copy serves under 【沿用快取】."""
    from tvkmaxpy.kvtb import Haskin
    Haskin.dic.clear()
    if copy:
        first = Haskin.get_fut(fut_files.url)
        Haskin.dic.clear()
    capsys.readouterr()
    result = Haskin.get_fut("http://203.0.113.9/futures/")
    printed = [line for line in capsys.readouterr().out.splitlines() if not line.startswith("【快取成功】")]
    assert len(printed) == 1, printed
    fault = "下載服務 203.0.113.9 的請求未送出（"
    if copy:
        pd.testing.assert_frame_equal(result, first)
        assert printed[0].startswith("【沿用快取】" + fault) and "：沿用本機快取的 TXF.parquet（資料時間 " in printed[0]
    else:
        assert result is None
        assert printed[0].startswith("【讀取快取失敗】" + fault) and printed[0].endswith("的資料檔位址。")


@pytest.mark.parametrize("store", ["Taiwan", "US"])
def test_a_wrong_table_key_is_one_line_naming_the_setting_and_the_copy_is_left(sim, tw_core, us_tables, capsys,
                                                                               monkeypatch, store):
    """A well-formed key that is not the one the tables were enciphered with: not a damaged file to delete and
    fetch again, but the setting to mend."""
    from cryptography.fernet import Fernet
    from tvkmaxpy import _tablecache
    from tvkmaxpy.kvtb import Haskin, download
    from tvkmaxpy.uskvtb import Strandor
    folder, name, _, read, _ = STORES[store]
    url = sim.data_files.url(folder)
    _copy_on_disk(read, url)
    module = Haskin if store == "Taiwan" else Strandor
    path = os.path.join(os.path.dirname((download if store == "Taiwan" else Strandor).__file__), "_data", name)
    with open(path, "rb") as copy:
        before = copy.read()
    key = Fernet.generate_key()
    monkeypatch.setenv("TVK_TABLE_KEY", key.decode("ascii"))
    monkeypatch.setattr(module, "fernet", Fernet(key))   # as an import under that setting makes it
    capsys.readouterr()
    with pytest.raises(_tablecache.TableKeyError) as caught:
        read(url)
    assert str(caught.value) == (
        "the table file %s does not open with the key of TVK_TABLE_KEY (the key set): set TVK_TABLE_KEY to the key "
        "the data service enciphers its tables with, or unset it for the built-in one; the file was left as it is"
        % name)
    assert caught.value.__suppress_context__ and capsys.readouterr().out == ""   # no "讀取快取失敗：，刪除並重新下載"
    with open(path, "rb") as copy:
        assert copy.read() == before


@pytest.mark.parametrize("store", ["Taiwan", "US", "index series"])
def test_a_copy_on_disk_past_the_unpacked_cap_is_named_by_its_field(sim, tw_core, us_tables, monkeypatch, store):
    from tvkmaxpy import _datafiles
    folder, name, what, read, _ = STORES[store]
    _copy_on_disk(read, sim.data_files.url(folder))
    monkeypatch.setenv("TVK_MAX_UNPACKED_MB", "0.0001")   # 104 bytes, past every copy's unpacked size
    with pytest.raises(_datafiles.DataTooLarge) as caught:
        read(sim.data_files.url(folder))
    assert str(caught.value) == "%s (%s) is larger than TVK_MAX_UNPACKED_MB allows (104 bytes); it was not read" % (
        what, name)


def test_a_script_with_a_wrong_table_key_hears_one_whole_line_naming_it_from_each_store(sim, tmp_path, tw_core,
                                                                                       us_tables):
    """The US store reads a table as it is made: its failure report ends in the one line, not a traceback."""
    from cryptography.fernet import Fernet
    from test_entry import child_env, run_child
    code = "import tvkmaxpy as tvk\napi = tvk.Robot()\napi.KVTB.日_K.adj_Close\n"
    done = run_child(["-c", code], tmp_path, child_env(sim, TVK_LOG_DIR=str(tmp_path),
                                                       TVK_TABLE_KEY=Fernet.generate_key().decode("ascii")))
    err = done.stderr.decode("utf-8").splitlines()
    named = [line for line in err if "TVK_TABLE_KEY" in line]
    ending = "or unset it for the built-in one; the file was left as it is"
    assert len(named) == 2 and all(line.endswith(ending) for line in named), named
    assert named[0].startswith("TableKeyError: the table file ")   # the US store's report, whole
    assert err[-1] == named[1] and named[1].startswith("tvkmaxpy._tablecache.TableKeyError: ")
    assert sum(line.startswith("Traceback") for line in err) == 1   # the script's own uncaught error only
