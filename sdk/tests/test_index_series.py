"""Market-index series and the index-futures series of the Taiwan table reader."""
import inspect
import os
from urllib.parse import urlsplit

import numpy as np
import pandas as pd
import pytest

from simulator import tables
from simulator.files import FUT_FILE, TW_DATA, TW_FUT


@pytest.fixture
def Haskin(tw_core):
    from tvkmaxpy.kvtb import Haskin
    return Haskin


def _index_requests(sim):
    return [(r.method, r.path.rsplit("/", 1)[1]) for r in sim.http.requests_to("/upload/")]


class TestGetdapan:
    def test_defaults_serve_the_daily_listed_index(self, sim, Haskin, tw_core):
        sim.http.reset()
        got = Haskin.getdapan(url=tw_core.url)
        assert _index_requests(sim) == [("HEAD", "Y9999_D.json.gz"), ("GET", "Y9999_D.json.gz")]
        expected, labels = tables.market_index_frame(sim.market, "Y9999", "D")
        assert isinstance(got.index, pd.DatetimeIndex)
        assert list(got.index) == list(pd.to_datetime(labels))
        assert list(got.columns) == list(tables.INDEX_COLUMNS)
        # every digit kept; the indicators are empty until their windows fill
        assert np.array_equal(got.to_numpy(float), expected.to_numpy(float), equal_nan=True)

    @pytest.mark.parametrize("symbol, freq", [("OTC99", "W"), ("Y9999", "M")])
    def test_weekly_and_monthly_series(self, sim, Haskin, tw_core, symbol, freq):
        got = Haskin.getdapan(symbol, freq, tw_core.url, False)
        expected, labels = tables.market_index_frame(sim.market, symbol, freq)
        assert list(got.index) == list(pd.to_datetime(labels))
        assert len(got) < len(sim.market.trading_days) // 4

    def test_newer_file_is_fetched_but_the_held_frame_is_returned(self, sim, Haskin, tw_core):
        first = Haskin.getdapan("Y9999", "D", tw_core.url)
        frame, labels = tables.market_index_frame(sim.market, "Y9999", "D")
        sim.data_files.publish(TW_DATA + "Y9999_D.json.gz",
                               tables.gzip_bytes(tables.split_json(frame * 2, labels)),
                               tables.data_time(sim.market) + 60)
        sim.http.reset()
        assert Haskin.getdapan("Y9999", "D", tw_core.url) is first
        assert [method for method, _ in _index_requests(sim)] == ["HEAD", "GET"]

    def test_server_site_reads_local_file_without_asking(self, sim, Haskin, tw_core):
        entry = sim.data_files.file(TW_DATA + "OTC99_D.json.gz")
        tw_core.put_local("OTC99_D.json.gz", entry.data, entry.mtime)
        sim.http.reset()
        got = Haskin.getdapan("OTC99", "D", server_site=True)
        assert isinstance(got.index, pd.DatetimeIndex) and len(got) == len(sim.market.trading_days)
        assert sim.http.requests == []

    def test_server_site_missing_file_raises(self, Haskin, tw_core):
        with pytest.raises(FileNotFoundError):
            Haskin.getdapan("OTC99", "M", server_site=True)
        assert Haskin.dic == {}

    @pytest.mark.parametrize("symbol, freq", [
        ("../../../settings", "D"), ("Y9999", "D/../../x"), ("..\\x", "D"), ("a\x00b", "D"),
    ])
    @pytest.mark.parametrize("server_site", [False, True])
    def test_names_with_paths_are_refused(self, sim, Haskin, tw_core, symbol, freq, server_site):
        sim.http.reset()
        with pytest.raises(ValueError, match="file_name 必須是單純的檔名"):
            Haskin.getdapan(symbol, freq, tw_core.url, server_site)
        assert sim.http.requests == []


@pytest.fixture
def fut(sim, tw_core, fut_files):
    entry = sim.data_files.file(TW_FUT + FUT_FILE)
    return fut_files.url, entry, tw_core.local(FUT_FILE)


class TestGetFut:
    def test_first_read_loads_and_later_reads_serve_the_same_frame(self, sim, Haskin, fut, capsys):
        url, entry, path = fut
        first = Haskin.get_fut(url)
        out = capsys.readouterr().out.splitlines()
        assert out[-1] == "【快取成功】成功讀取 Parquet 並載入記憶體。"
        pd.testing.assert_frame_equal(first, sim.market.txf_bars())
        assert Haskin.get_fut(url) is first
        assert "【快取成功】" not in capsys.readouterr().out
        assert Haskin.get_fut(url, server_site=True) is first

    def test_new_copy_replaces_the_frame(self, sim, Haskin, fut):
        url, entry, path = fut
        Haskin.get_fut(url)
        bars = sim.market.txf_bars().iloc[:10]
        sim.data_files.publish(TW_FUT + FUT_FILE, _parquet(bars), entry.mtime + 60)
        pd.testing.assert_frame_equal(Haskin.get_fut(url), bars)

    def test_without_url_uses_the_configured_servers_futures_folder(self, sim, Haskin, fut):
        sim.http.reset()
        assert Haskin.get_fut() is not None
        assert [r.path for r in sim.http.requests] == ["/upload/DataPackage/kvtbTW/_temp/A_plus/"
                                                       + FUT_FILE] * 2

    def test_missing_file_reports_and_returns_none(self, Haskin, fut, capsys):
        url, entry, path = fut
        assert Haskin.get_fut(url, server_site=True) is None
        assert capsys.readouterr().out == "【讀取快取失敗】找不到本地檔案: " + path + "\n"

    def test_absent_on_the_server_reports_and_returns_none(self, Haskin, fut, capsys):
        url, entry, path = fut
        entry.refused = True
        assert Haskin.get_fut(url) is None
        assert capsys.readouterr().out.splitlines() == [
            "【讀取快取失敗】下載服務 127.0.0.1:%d 回應失敗（HEAD request failed: 404），本機也沒有 TXF.parquet 的快取。"
            "請檢查連線設定檔 config.enc（設定 TVK_CONFIG_FILE）中的資料檔位址。" % urlsplit(url).port]

    def test_damaged_file_reports_and_keeps_the_older_frame(self, Haskin, fut, fut_files, capsys):
        url, entry, path = fut
        older = Haskin.get_fut(url)
        entry.data = b"PAR1 not really parquet PAR1"
        entry.mtime += 60
        capsys.readouterr()
        assert Haskin.get_fut(url) is None
        assert capsys.readouterr().out.splitlines()[-1].startswith(
            "【讀取快取失敗】解析 Parquet 檔案出錯。原因: ")
        assert Haskin.get_fut(url, server_site=True) is older
        assert os.path.getsize(path) == len(entry.data)


def _parquet(frame):
    import io
    out = io.BytesIO()
    frame.to_parquet(out)
    return out.getvalue()


def test_an_index_file_past_the_download_cap_is_named_in_its_one_line(sim, Haskin, tw_core, monkeypatch):
    """A market-index file is downloaded with no column name: its cap line still names what it is."""
    from tvkmaxpy import _datafiles
    monkeypatch.setenv("TVK_MAX_DOWNLOAD_MB", "1")
    sim.data_files.file(TW_DATA + "Y9999_D.json.gz").data = b"x" * ((1 << 20) + 1)
    with pytest.raises(_datafiles.DataTooLarge) as caught:
        Haskin.getdapan("Y9999", "D", tw_core.url)
    assert str(caught.value) == ("the data file (Y9999_D.json.gz) is larger than TVK_MAX_DOWNLOAD_MB allows (1048576 "
                                 "bytes); it was not kept and the local copy stays as it was")


def test_help_of_getdapan_describes_every_argument(Haskin):
    from test_docstrings import documented_arguments
    text = inspect.getdoc(Haskin.getdapan)
    assert set(documented_arguments(text)) == {"symbol", "freq", "url", "server_site"}
    assert "the series read first in this process" in text
