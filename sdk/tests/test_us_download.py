"""Freshness downloads of the US data package."""
import os

import pytest
import requests

from tvkmaxpy.uskvtb import Strandor

T0 = 1_700_000_000.0
FIRST = ["檢查服務器元數據…", "取得本地元數據…"]


def test_default_url_follows_the_test_server_setting_at_each_use(us_files, monkeypatch):
    us_files("abc.json.gz", b"zipped", T0)
    monkeypatch.setenv("TVK_TEST_SERVER", "https://127.0.0.1:9/")
    assert Strandor.default_url() == "https://127.0.0.1:9/upload/DataPackage/_data/"
    with pytest.raises(requests.ConnectionError):
        Strandor.smart_download("abc")
    monkeypatch.setenv("TVK_TEST_SERVER", us_files.url[:-len("/upload/DataPackage/_data/")])
    assert Strandor.default_url() == us_files.url
    assert Strandor.smart_download("abc") is True


def test_missing_copy_logs_its_reason_before_downloading(us_files, us_log):
    us_files("abc.json.gz", b"zipped", T0)
    assert Strandor.smart_download("abc", "col", us_files.url) is True
    assert us_log.messages("INFO") == ["\t".join(FIRST + ["無 cache，將下載"]), "下載成功"]
    assert us_files.read_local("abc.json.gz") == b"zipped"
    assert os.path.getmtime(us_files.local("abc.json.gz")) == T0


@pytest.mark.parametrize("send_length, send_date, local_mtime, expected, reason", [
    (True, False, T0, True, None),              # no date: downloads every time
    (False, True, T0, False, "已有最新資料"),     # no size, date not later: kept
    (False, True, T0 - 1, True, "檢測到新資料，將下載"),
    (False, False, T0, True, None),             # neither header: downloads
])
def test_decision(us_files, us_log, send_length, send_date, local_mtime, expected, reason):
    entry = us_files("t.json", b"same-size", T0)
    entry.send_length, entry.send_last_modified = send_length, send_date
    us_files.put_local("t.json", b"same-size", local_mtime)
    assert Strandor.smart_download("t.json", url=us_files.url) is expected
    combined = us_log.messages("INFO")[0].split("\t")
    assert combined == FIRST + ([reason] if reason else []) + ([] if expected else ["跳過下載"])


def test_mixed_case_json_name_is_kept(sim, us_files):
    us_files("Data.Json")
    assert Strandor.smart_download("Data.Json", url=us_files.url) is True
    assert os.path.exists(us_files.local("Data.Json"))
    assert sim.http.requests[0].path.endswith("/_data/Data.Json")


def test_quiet_call_still_downloads(us_files, us_log):
    us_files("t.json")
    assert Strandor.smart_download("t.json", url=us_files.url, verbose=False) is True
    assert us_log.messages("INFO") == []


def test_refused_file_raises_and_writes_nothing(sim, us_files):
    us_files("t.json").refused = True
    with pytest.raises(Strandor.MembershipLevelError, match="level is not high enough to getcol$"):
        Strandor.smart_download("t.json", "col", us_files.url)
    assert not os.path.exists(us_files.local("t.json"))
    assert [r.method for r in sim.http.requests] == ["HEAD"]


def test_failed_download_is_not_retried_and_keeps_the_old_copy(sim, us_files):
    us_files("t.json", b"y" * 100_000, T0 + 10).cut_off_at = 500
    us_files.put_local("t.json", b"previous", T0)
    with pytest.raises(requests.exceptions.RequestException):
        Strandor.smart_download("t.json", url=us_files.url)
    assert len(sim.http.requests_to("/upload/", "GET")) == 1
    assert us_files.read_local("t.json") == b"previous"
    assert os.listdir(us_files.data_dir) == ["t.json"]   # no partial file left


def test_names_with_folders_are_refused(sim, uskvtb_dir):
    with pytest.raises(ValueError):
        Strandor.smart_download("../x.json", url="https://127.0.0.1:1/")
    assert sim.http.requests == []


def test_download_file_accepts_and_ignores_verbose(us_files):
    us_files("t.json", b"direct", T0)
    path = us_files.local("t.json")
    os.makedirs(os.path.dirname(path))
    Strandor.download_file(us_files.url + "t.json", path, "c", None, verbose=False)
    assert us_files.read_local("t.json") == b"direct"
