"""Freshness downloads of the US data package."""
import os

import pytest
import requests

from simulator.files import US_DATA
from tvkmaxpy.uskvtb import Strandor

T0 = 1_700_000_000.0
FIRST = ["檢查服務器元數據…", "取得本地元數據…"]


@pytest.fixture
def us(sim, uskvtb_dir):
    def publish(name, data=b"us-bytes", mtime=T0):
        return sim.data_files.publish(US_DATA + name, data, mtime)
    publish.url = sim.data_files.url(US_DATA)
    publish.local = lambda name: os.path.join(uskvtb_dir, "_data", name)
    return publish


def _local(path, data, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    os.utime(path, (mtime, mtime))


def _read(path):
    with open(path, "rb") as source:
        return source.read()


def test_default_url_is_the_test_servers_data_folder(sim):
    assert Strandor.DEFAULT_URL.endswith("/upload/DataPackage/_data/")
    assert Strandor.smart_download.__defaults__[1] == Strandor.DEFAULT_URL


def test_missing_copy_logs_its_reason_before_downloading(us, us_log):
    us("abc.json.gz", b"zipped", T0)
    assert Strandor.smart_download("abc", "col", us.url) is True
    assert us_log.messages("INFO") == ["\t".join(FIRST + ["無 cache，將下載"]), "下載成功"]
    assert _read(us.local("abc.json.gz")) == b"zipped"
    assert os.path.getmtime(us.local("abc.json.gz")) == T0


@pytest.mark.parametrize("send_length, send_date, local_mtime, expected, reason", [
    (True, False, T0, True, None),              # no date: downloads every time
    (False, True, T0, False, "已有最新資料"),     # no size, date not later: kept
    (False, True, T0 - 1, True, "檢測到新資料，將下載"),
    (False, False, T0, True, None),             # neither header: downloads
])
def test_decision(us, us_log, send_length, send_date, local_mtime, expected, reason):
    entry = us("t.json", b"same-size", T0)
    entry.send_length, entry.send_last_modified = send_length, send_date
    _local(us.local("t.json"), b"same-size", local_mtime)
    assert Strandor.smart_download("t.json", url=us.url) is expected
    combined = us_log.messages("INFO")[0].split("\t")
    assert combined == FIRST + ([reason] if reason else []) + ([] if expected else ["跳過下載"])


def test_mixed_case_json_name_is_kept(sim, us):
    us("Data.Json")
    assert Strandor.smart_download("Data.Json", url=us.url) is True
    assert os.path.exists(us.local("Data.Json"))
    assert sim.http.requests[0].path.endswith("/_data/Data.Json")


def test_quiet_call_still_downloads(us, us_log):
    us("t.json")
    assert Strandor.smart_download("t.json", url=us.url, verbose=False) is True
    assert us_log.messages("INFO") == []


def test_refused_file_raises_and_writes_nothing(sim, us):
    us("t.json").refused = True
    with pytest.raises(Strandor.MembershipLevelError, match="level is not high enough to getcol$"):
        Strandor.smart_download("t.json", "col", us.url)
    assert not os.path.exists(us.local("t.json"))
    assert [r.method for r in sim.http.requests] == ["HEAD"]


def test_failed_download_is_not_retried_and_keeps_the_old_copy(sim, us):
    us("t.json", b"y" * 100_000, T0 + 10).cut_off_at = 500
    _local(us.local("t.json"), b"previous", T0)
    with pytest.raises(requests.exceptions.RequestException):
        Strandor.smart_download("t.json", url=us.url)
    assert len(sim.http.requests_to("/upload/", "GET")) == 1
    assert _read(us.local("t.json")) == b"previous"
    assert not os.path.exists(us.local("t.json") + ".part")


def test_names_with_folders_are_refused(sim, uskvtb_dir):
    with pytest.raises(ValueError):
        Strandor.smart_download("../x.json", url="https://127.0.0.1:1/")
    assert sim.http.requests == []


def test_download_file_accepts_and_ignores_verbose(us):
    us("t.json", b"direct", T0)
    path = us.local("t.json")
    os.makedirs(os.path.dirname(path))
    Strandor.download_file(us.url + "t.json", path, "c", None, verbose=False)
    assert _read(path) == b"direct"
