"""A read that fails with no copy on this machine says so in one line, on every data store: what could
not be read, which service (its address) failed how, and what to do. The attempts' own lines are
left out; a refusal for the member's level keeps its own error (sdk/tests/test_table_cache.py)."""
import hashlib
import os
import socket
from urllib.parse import urlsplit

import pytest
import requests

from simulator.app import US_REMOTE_DIR
from simulator.files import FUT_FILE, TW_DATA, TW_FUT, US_DATA

TW_TABLE, US_TABLE, COLUMN = "BU1-10001a", "US-10011a", "收盤價"
# What each road does to the published file; "refused" asks a port that refuses connections instead.
ROADS = {
    "GET 503": ("get_status", 503),
    "HEAD 503": ("head_status", 503),
    "cut off": ("cut_off_at", 100),
    "refused": None,
}
# The start of the one line, by road ({address} is the service's host:port) and its advice.
FAULTS = {
    "GET 503": "下載服務 {address} 回應失敗（Download failed: 503）",
    "HEAD 503": "下載服務 {address} 回應失敗（HEAD request failed: 503）",
    "cut off": "下載服務 {address} 的下載中途中斷（",
    "refused": "無法連線到下載服務 {address}（ConnectionRefusedError: [Errno 111] Connection refused）",
}
ADVICE = {"GET 503": "請稍後再讀一次。", "HEAD 503": "請稍後再讀一次。", "cut off": "請稍後再讀一次。",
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
    switch, value = ROADS[road]
    setattr(sim.data_files.file(path), switch, value)
    return url


def _read_tw_table(tw_core, us_tables, url):
    from tvkmaxpy.kvtb import Haskin
    Haskin.getdata(TW_TABLE, COLUMN, url)


def _read_us_table(tw_core, us_tables, url):
    from tvkmaxpy.uskvtb import Strandor
    Strandor.getdata(US_TABLE, COLUMN, url)


def _read_futures(tw_core, us_tables, url):
    from tvkmaxpy.kvtb import Haskin
    assert Haskin.get_fut(url) is None


# store -> (folder, file, what the line names, the read, whether the read raises)
STORES = {
    "Taiwan": (TW_DATA, _file_name(TW_TABLE, COLUMN), TW_TABLE + " " + COLUMN, _read_tw_table, True),
    "US": (US_DATA, _file_name(US_TABLE, COLUMN), US_TABLE + " " + COLUMN, _read_us_table, True),
    "futures": (TW_FUT, FUT_FILE, FUT_FILE, _read_futures, False),
}


@pytest.mark.parametrize("road", sorted(ROADS))
@pytest.mark.parametrize("store", sorted(STORES))
def test_a_failed_read_with_no_copy_is_one_line_naming_the_table_the_service_and_what_to_do(
        sim, tw_core, us_tables, tw_log, us_log, capsys, refusing_port, monkeypatch, store, road):
    from tvkmaxpy import _freshness
    monkeypatch.setenv("TVK_NET_TIMEOUT", "5")
    folder, name, what, read, raises = STORES[store]
    url = _break(sim, folder + name, sim.data_files.url(folder), road, refusing_port)
    address = "127.0.0.1:%d" % urlsplit(url).port
    if raises:
        with pytest.raises(_freshness.DataServiceUnreachable) as caught:
            read(tw_core, us_tables, url)
        line = str(caught.value)
        assert caught.value.__suppress_context__
        # A failed answer is an HTTPError too, with the service's answer, as it was before.
        assert isinstance(caught.value, requests.HTTPError) == road.endswith("503")
        printed = capsys.readouterr().out.splitlines()
    else:
        read(tw_core, us_tables, url)
        printed = [out for out in capsys.readouterr().out.splitlines() if not out.startswith("【進行下載】")]
        assert len(printed) == 1, printed
        line = printed.pop()
        assert line.startswith("【讀取快取失敗】")
        line = line[len("【讀取快取失敗】"):]
    assert "\n" not in line and line.startswith(FAULTS[road].format(address=address)), line
    assert "，本機也沒有 " + what + " 的快取。" + ADVICE[road] in line
    assert printed == []
    assert [(level, text) for level, text in tw_log.lines + us_log.lines if level != "INFO"] == []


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
