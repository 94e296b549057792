"""Core files and the index-futures file of the Taiwan data package."""
import json
import os

import pandas as pd
import pytest

from simulator.files import FUT_FILE, TW_DATA, TW_FUT
from tvkmaxpy.kvtb import download

T0 = 1_700_000_000.0


def _data(kvtb_dir, name):
    return os.path.join(kvtb_dir, "_data", name)


class TestEnsureCoreFiles:
    def test_fetches_the_three_files_then_rewrites_nothing(self, sim, kvtb_dir):
        url = sim.data_files.url(TW_DATA)
        assert download.ensure_core_files(url) is None
        with open(_data(kvtb_dir, "list.json"), encoding="utf-8") as source:
            lists = json.load(source)
        assert "0050" in lists["etf"]
        stats = {name: os.stat(_data(kvtb_dir, name))
                 for name in ("date_index.json", "list.json", "info.json")}
        sim.http.reset()
        download.ensure_core_files(url)
        assert [r.method for r in sim.http.requests] == ["HEAD"] * 3
        for name, before in stats.items():
            after = os.stat(_data(kvtb_dir, name))
            assert (after.st_ino, after.st_mtime) == (before.st_ino, before.st_mtime)

    def test_refused_list_stops_the_sequence(self, sim, kvtb_dir):
        sim.data_files.file(TW_DATA + "list.json").refused = True
        with pytest.raises(download.MembershipLevelError):
            download.ensure_core_files(sim.data_files.url(TW_DATA))
        assert os.path.exists(_data(kvtb_dir, "date_index.json"))
        requested = {r.path.rsplit("/", 1)[1] for r in sim.http.requests}
        assert requested == {"date_index.json", "list.json"}


@pytest.fixture
def fut(fut_files):
    """The published TXF.parquet stamped T0; returns (URL prefix, its entry, local path)."""
    entry = fut_files.sim.data_files.file(TW_FUT + FUT_FILE)
    entry.mtime = T0
    return fut_files.url, entry, fut_files.local(FUT_FILE)


class TestDownloadDataFut:
    def test_download_stamps_the_file_and_the_next_call_skips(self, sim, fut, capsys):
        url, entry, path = fut
        assert download.download_data_fut(url) is True
        assert capsys.readouterr().out.splitlines() == ["【進行下載】發現新版本，開始下載...",
                                                        "【下載成功】檔案已成功更新。"]
        assert os.path.getmtime(path) == T0
        assert len(pd.read_parquet(path)) > 1000
        assert sim.http.requests[1].query == {}  # no hour stamp on this file
        assert download.download_data_fut(url) is False
        assert capsys.readouterr().out == "【略過下載】本地檔案已是最新版本。\n"

    @pytest.mark.parametrize("local_mtime, expected", [
        (T0 - 2.0, False),  # server time equals local time + 2 s
        (T0 - 2.5, True),   # server time 2.5 s after the local time
    ])
    def test_two_second_tolerance(self, fut, fut_files, local_mtime, expected):
        url, entry, path = fut
        fut_files.put_local(FUT_FILE, b"old", local_mtime)
        assert download.download_data_fut(url) is expected

    def test_server_without_date_downloads_every_time(self, sim, fut):
        url, entry, path = fut
        entry.send_last_modified = False
        assert download.download_data_fut(url) is True
        assert download.download_data_fut(url) is True
        assert len(sim.http.requests_to("/upload/", "GET")) == 2

    def test_missing_file_on_server(self, sim, fut, capsys):
        url, entry, path = fut
        entry.refused = True
        assert download.download_data_fut(url) is False
        assert capsys.readouterr().out.splitlines() == [
            "【下載失敗】伺服器回應狀態碼: 404", "提示: 伺服器上找不到 'TXF.parquet' 檔案 (NoSuchKey)。"]
        assert [r.method for r in sim.http.requests] == ["HEAD"]

    @pytest.mark.parametrize("status", [403, 404, 500, 503])
    def test_an_error_page_on_get_is_never_saved(self, sim, fut, fut_files, capsys, status):
        url, entry, path = fut
        fut_files.put_local(FUT_FILE, b"previous", T0 - 100)
        entry.get_status = status
        assert download.download_data_fut(url) is False
        assert "【下載失敗】下載檔案時發生網路錯誤: " + str(status) in capsys.readouterr().out
        with open(path, "rb") as source:
            assert source.read() == b"previous"
        assert sorted(os.listdir(os.path.dirname(path))) == [FUT_FILE]

    @pytest.mark.parametrize("status", [204, 301, 403, 500])
    def test_a_head_answer_other_than_200_or_404_downloads_nothing(self, sim, fut, capsys, status):
        url, entry, path = fut
        entry.head_status = status
        assert download.download_data_fut(url) is False
        assert capsys.readouterr().out.splitlines() == ["【下載失敗】伺服器回應狀態碼: " + str(status)]
        assert [r.method for r in sim.http.requests] == ["HEAD"] and not os.path.exists(path)

    def test_empty_prefix_is_a_network_failure(self, kvtb_dir, capsys):
        assert download.download_data_fut("") is False
        assert capsys.readouterr().out.startswith("【網路連線失敗】無法發送 HEAD 請求。原因: ")

    def test_broken_body_keeps_the_old_file(self, fut, fut_files, capsys):
        url, entry, path = fut
        fut_files.put_local(FUT_FILE, b"previous", T0 - 100)
        entry.cut_off_at = 100
        assert download.download_data_fut(url) is False
        assert "【下載失敗】下載檔案時發生網路錯誤: " in capsys.readouterr().out
        with open(path, "rb") as source:
            assert source.read() == b"previous"
        assert os.listdir(os.path.dirname(path)) == [FUT_FILE]   # no partial file left

    def test_write_failure_is_raised_and_cleaned_up(self, fut, monkeypatch, capsys):
        url, entry, path = fut

        def full_disk(*args):
            raise OSError(28, "No space left on device")

        monkeypatch.setattr(os, "replace", full_disk)
        with pytest.raises(OSError, match="No space"):
            download.download_data_fut(url)
        assert "【下載失敗】寫入檔案時發生未知錯誤: " in capsys.readouterr().out
        assert os.listdir(os.path.dirname(path)) == []

    def test_malformed_date_is_raised(self, fut):
        url, entry, path = fut
        entry.last_modified_text = "not a date"
        with pytest.raises((ValueError, TypeError)):
            download.download_data_fut(url)
