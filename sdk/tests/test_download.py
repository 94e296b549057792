"""Freshness downloads of the Taiwan data package against the local download service."""
import logging
import os
import re
import socket
import subprocess
import sys
import time
import warnings

import pytest
import requests
from requests.exceptions import HTTPError

from simulator.files import TW_DATA
from tvkmaxpy import _datafiles
from tvkmaxpy.kvtb import download

DENIED = "Access denied: your membership level is not high enough to get"
HOUR_STAMP = re.compile(r"^\d{8}_\d{2}$")
T0 = 1_700_000_000.0


def test_missing_file_is_downloaded_and_takes_the_server_time(sim, tw_files, tw_log):
    tw_files("abc.json", b"fresh", T0)
    assert download.smart_download("abc.json", "col", tw_files.url) is True
    path = tw_files.local("abc.json")
    assert tw_files.read_local("abc.json") == b"fresh"
    assert os.path.getmtime(path) == T0
    assert os.listdir(os.path.dirname(path)) == ["abc.json"]   # no partial file left
    assert tw_log.messages("INFO")[-2:] == ["下載成功", "檢查服務器元數據…\t取得本地元數據…"]
    head, get = sim.http.requests_to("/upload/DataPackage/")
    assert (head.method, head.query) == ("HEAD", {})
    assert get.method == "GET" and HOUR_STAMP.match(get.query["_"][0])


@pytest.mark.parametrize("server_mtime, local_data, expected", [
    (T0, b"same-size", False),          # same size, same instant: kept
    (T0 + 1, b"same-size", True),       # one second newer: downloaded
    (T0 - 100, b"other size!", True),   # size differs: downloaded even though older
])
def test_freshness_by_size_then_date(tw_files, tw_log, server_mtime, local_data, expected):
    tw_files("t.json", b"same-size", server_mtime)
    tw_files.put_local("t.json", local_data, T0)
    assert download.smart_download("t.json", url=tw_files.url) is expected
    combined = tw_log.messages("INFO")[-1].split("\t")
    if expected:
        assert combined[-1] == "檢測到新資料，將下載"
        assert tw_files.read_local("t.json") == b"same-size"
    else:
        assert combined == ["檢查服務器元數據…", "取得本地元數據…", "跳過下載...   資料加載中"]


def test_answer_without_size_or_date_keeps_the_local_file(tw_files):
    entry = tw_files("t.json", b"server", T0 + 50)
    entry.send_length = entry.send_last_modified = False
    tw_files.put_local("t.json", b"local copy", T0)
    assert download.smart_download("t.json", url=tw_files.url) is False
    assert tw_files.read_local("t.json") == b"local copy"


def test_forced_download_still_asks_head(sim, tw_files, tw_log):
    tw_files("t.json", b"server", T0)
    tw_files.put_local("t.json", b"server", T0)
    assert download.smart_download("t.json", url=tw_files.url, force=True) is True
    assert [r.method for r in sim.http.requests] == ["HEAD", "GET"]
    assert tw_log.messages("INFO")[-1] == "檢查服務器元數據…\t取得本地元數據…"


@pytest.mark.parametrize("force", [False, True])
def test_refused_head_raises_membership_error_and_leaves_the_file(sim, tw_files, tw_log, force):
    tw_files("t.json").refused = True
    tw_files.put_local("t.json", b"old", T0)
    with pytest.raises(download.MembershipLevelError) as caught:
        download.smart_download("t.json", "日收盤價", tw_files.url, force=force)
    assert str(caught.value) == DENIED + "日收盤價"
    assert isinstance(caught.value, HTTPError) and caught.value.response.status_code == 404
    assert tw_log.messages("ERROR") == ["Access denied (404) for 日收盤價."]
    assert [r.method for r in sim.http.requests] == ["HEAD"]
    assert tw_files.read_local("t.json") == b"old"


def test_refused_get_is_retried_then_raised_and_the_copy_the_member_may_no_longer_read_removed(tw_files, tw_log):
    tw_files("t.json", b"new").get_status = 404
    tw_files.put_local("t.json", b"old", T0 - 10)
    with pytest.raises(download.MembershipLevelError, match="^" + DENIED + "$"):
        download.smart_download("t.json", url=tw_files.url)
    assert tw_log.messages("ERROR") == ["Access denied (404) for . "] * 2
    warnings_logged = tw_log.messages("WARNING")
    assert [w.split("：")[0] for w in warnings_logged] == ["下載嘗試 1/2 失敗", "下載嘗試 2/2 失敗"]
    assert os.listdir(tw_files.data_dir) == []


@pytest.mark.parametrize("switch, value, error", [
    ("get_status", 503, HTTPError),
    ("cut_off_at", 100, requests.exceptions.ChunkedEncodingError),
])
def test_failed_download_of_a_newer_version_keeps_the_old_copy_whole(tw_files, switch, value, error):
    setattr(tw_files("t.json", b"n" * 50_000, T0 + 60), switch, value)
    tw_files.put_local("t.json", b"old copy", T0)
    with pytest.raises(error):
        download.smart_download("t.json", url=tw_files.url)
    assert tw_files.read_local("t.json") == b"old copy"
    assert os.path.getmtime(tw_files.local("t.json")) == T0
    assert os.listdir(tw_files.data_dir) == ["t.json"]


@pytest.mark.parametrize("switch, status, message", [
    ("head_status", 500, "HEAD request failed: 500"),
    ("head_status", 302, "HEAD request failed: 302"),
    ("get_status", 503, "Download failed: 503"),
])
def test_other_http_errors(tw_files, tw_log, switch, status, message):
    setattr(tw_files("t.json"), switch, status)
    with pytest.raises(HTTPError) as caught:
        download.smart_download("t.json", url=tw_files.url, retries=0)
    assert not isinstance(caught.value, download.MembershipLevelError)
    assert str(caught.value) == message
    assert tw_log.messages("ERROR") == [message]


def test_cut_off_body_fails_every_attempt_and_leaves_no_partial_file(sim, tw_files, tw_log):
    tw_files("t.json", b"x" * 200_000).cut_off_at = 1000
    with pytest.raises(requests.exceptions.RequestException):
        download.smart_download("t.json", url=tw_files.url, retries=2)
    assert len(tw_log.messages("WARNING")) == 3
    assert len(sim.http.requests_to("/upload/", "GET")) == 3
    assert os.listdir(os.path.dirname(tw_files.local("t.json"))) == []


def test_redirected_get_is_followed(sim, tw_files):
    tw_files("moved.json", b"moved-content", T0)
    tw_files("t.json", b"moved-content", T0).redirect_get = TW_DATA + "moved.json"
    assert download.smart_download("t.json", url=tw_files.url) is True
    assert tw_files.read_local("t.json") == b"moved-content"
    assert os.path.getmtime(tw_files.local("t.json")) == T0


@pytest.mark.parametrize("name, local_name", [
    ("list.json", "list.json"),
    ("LIST.JSON", "LIST.JSON"),
    ("Y9999_D", "Y9999_D.json.gz"),
    ("x.json.gz", "x.json.gz.json.gz"),
])
def test_file_name_gives_local_name_and_url(sim, tw_files, name, local_name):
    tw_files(local_name, b"data")
    assert download.smart_download(name, url=tw_files.url) is True
    assert os.path.exists(tw_files.local(local_name))
    assert sim.http.requests[0].path == "/upload/DataPackage/" + TW_DATA + local_name


@pytest.mark.parametrize("name", ["../escape.json", "sub/x.json", "sub\\x.json", "..", "/etc/passwd"])
def test_names_with_folders_are_refused_before_any_request(sim, tw_files, name):
    with pytest.raises(ValueError, match="內容錯誤"):
        download.smart_download(name, url=tw_files.url)
    assert sim.http.requests == []


@pytest.mark.parametrize("retries", [True, 1.0, "1", None])
def test_retries_must_be_an_int(sim, tw_files, retries):
    with pytest.raises(TypeError, match="retries"):
        download.smart_download("t.json", url=tw_files.url, retries=retries)
    assert sim.http.requests == []


def test_single_attempt_and_negative_retries(sim, tw_files, tw_log):
    tw_files("t.json").get_status = 500
    with pytest.raises(HTTPError):
        download.smart_download("t.json", url=tw_files.url, retries=0)
    assert tw_log.messages("WARNING")[0].startswith("下載嘗試 1/1 失敗")
    sim.http.reset()
    with pytest.raises(TypeError):
        download.smart_download("t.json", url=tw_files.url, retries=-1)
    assert [r.method for r in sim.http.requests] == ["HEAD"]


def test_quiet_call_logs_no_info_but_keeps_warnings(tw_files, tw_log):
    tw_files("t.json", b"abc")
    assert download.smart_download("t.json", url=tw_files.url, verbose=False) is True
    assert tw_log.messages("INFO") == []
    tw_files("u.json").get_status = 500
    with pytest.raises(HTTPError):
        download.smart_download("u.json", url=tw_files.url, verbose=False, retries=0)
    assert len(tw_log.messages("WARNING")) == 1


@pytest.fixture(params=["tw", "us"])
def package(request, tw_files, us_files, tw_log, us_log):
    """(download module, its published folder, its log) of the Taiwan or US package; the module
    logger's level is put back after the test."""
    from tvkmaxpy.uskvtb import Strandor
    module, files, log = (download, tw_files, tw_log) if request.param == "tw" else (Strandor, us_files, us_log)
    level = module.logger.level
    yield module, files, log
    module.logger.setLevel(level)


def test_a_level_the_script_sets_on_the_logger_silences_every_later_call(package, capfd):
    module, files, log = package
    files("a.json", b"a" * 50_000)
    assert module.smart_download("a.json", url=files.url) is True       # the steps show by default
    assert "下載成功" in log.messages("INFO")
    logging.getLogger(module.__name__).setLevel(logging.WARNING)          # the script's choice
    log.lines.clear()
    capfd.readouterr()
    files("b.json", b"b" * 50_000)
    assert module.smart_download("b.json", url=files.url, verbose=True) is True
    assert files.read_local("b.json") == b"b" * 50_000
    assert log.messages("INFO") == [] and "正在下載" not in capfd.readouterr().err
    files("c.json").get_status = 500
    with pytest.raises(HTTPError):
        module.smart_download("c.json", url=files.url)
    assert "Download failed: 500" in log.messages("ERROR")                # failures still show


def test_empty_url_fails_in_the_head_step(sim, kvtb_dir):
    with pytest.raises(requests.exceptions.MissingSchema):
        download.smart_download("t.json")


def test_slow_server_times_out(sim, tw_files, monkeypatch):
    tw_files("t.json")
    monkeypatch.setenv("TVK_NET_TIMEOUT", "0.3")
    sim.http.scenario("/upload/").delay = 1.0
    with pytest.raises(requests.exceptions.Timeout):
        download.smart_download("t.json", url=tw_files.url)


class TestCertificates:
    def test_unknown_ca_is_refused_by_default(self, tw_files, monkeypatch):
        tw_files("t.json")
        monkeypatch.delenv("TVK_CA_BUNDLE")
        with pytest.raises(requests.exceptions.SSLError):
            download.smart_download("t.json", url=tw_files.url)

    def test_checked_requests_emit_no_warning(self, tw_files):
        tw_files("t.json")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            assert download.smart_download("t.json", url=tw_files.url) is True
        assert caught == []

    def test_checks_turned_off_work_without_the_ca_with_one_warning_of_ours(self, tw_files, monkeypatch, capfd):
        from tvkmaxpy import settings
        monkeypatch.setattr(settings, "_tls_off_warned", set())
        tw_files("t.json")
        monkeypatch.delenv("TVK_CA_BUNDLE")
        monkeypatch.setenv("TVK_TLS_VERIFY", "0")
        assert download.smart_download("t.json", url=tw_files.url) is True
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("default")
            assert download.smart_download("t.json", url=tw_files.url) is False
        assert [w for w in caught if "Unverified HTTPS" in str(w.message)] == []
        # urllib3's per-request warning gives way to one line per process that names the setting.
        warned = [line for line in capfd.readouterr().err.splitlines() if "certificate checks off" in line]
        assert len(warned) == 1 and "TVK_TLS_VERIFY=0" in warned[0]


def test_documentation_strings():
    assert download.log_combined.__doc__ == "Helper to join messages with tabs and emit a single INFO log."
    assert download.configure_logging.__doc__ == (
        "\n    Set the logger level to INFO if verbose=True, otherwise WARNING.\n    ")
    assert download.smart_download.__doc__.startswith("\n    智慧下載器：")
    assert "\n        Exception: 重試後仍然下載失敗\n    " in download.smart_download.__doc__
    assert download.MembershipLevelError.__doc__ == (
        "Raised when a user’s membership level is insufficient to access a resource.")


@pytest.mark.parametrize("cut_off", [False, True], ids=["complete", "cut off"])
@pytest.mark.parametrize("which", ["table", "futures"])
def test_a_download_never_touches_the_partial_file_of_another_process(tw_files, fut_files, which, cut_off):
    """Another process refreshing the same file has its partial file beside it: ours is our own."""
    from simulator.files import FUT_FILE, TW_FUT
    if which == "table":
        entry, name = tw_files("t.json", b"n" * 50_000, T0 + 60), "t.json"
        fetch = lambda: download.smart_download("t.json", url=tw_files.url, retries=0)
    else:
        entry, name = tw_files.sim.data_files.file(TW_FUT + FUT_FILE), FUT_FILE
        fetch = lambda: download.download_data_fut(fut_files.url)
    os.makedirs(tw_files.data_dir, exist_ok=True)
    theirs = os.path.join(tw_files.data_dir, name + ".part")
    with open(theirs, "wb") as partial:
        partial.write(b"another process's first half")
    entry.cut_off_at = 100 if cut_off else None
    try:
        fetch()
    except requests.exceptions.RequestException:
        assert cut_off
    with open(theirs, "rb") as partial:
        assert partial.read() == b"another process's first half"
    expected = [name + ".part"] + ([] if cut_off else [name])
    assert sorted(os.listdir(tw_files.data_dir)) == sorted(expected)


def _ended_pid():
    child = subprocess.Popen([sys.executable, "-c", ""])
    child.wait()
    return child.pid


DAY = 24 * 3600
# (partial file, by name pattern, seconds since it was last written, left after the next download).
# {n} is the file's name, {here} this host, boot and pid namespace as a partial file names them, {host},
# {boot} and {ns} each alone, {dead} a process that has ended, {alive} one that runs (the test's parent).
LEFTOVER_PARTIALS = [
    ("{n}.{here}.{dead}.k1lled_a.part", 0, False),      # its download was killed mid-way
    ("{n}.{here}.{alive}.runs_now.part", 0, True),      # a download in progress in another process
    ("{n}.{here}.{alive}.stalled_.part", 2 * DAY, False),
    # A download on another host sharing the folder (even one of the same name, whose initial pid
    # namespace has the same inode), in another pid namespace (a container) or of an earlier boot: its
    # pid means nothing here, so only its age tells.
    ("{n}.other-host.{boot}-{ns}.{dead}.elsewhe.part", 0, True),
    ("{n}.{host}.{other_boot}-{ns}.{dead}.samenam.part", 0, True),
    ("{n}.{host}.{boot}-{other_ns}.{dead}.contain.part", 0, True),
    ("{n}.{host}.{other_boot}-{ns}.{dead}.stalled.part", 2 * DAY, False),
    # Older versions' names: no boot id (nor host), age alone.
    ("{n}.{host}.{ns}.{dead}.noboot_.part", 0, True),
    ("{n}.{host}.{ns}.{dead}.noboot2.part", 2 * DAY, False),
    ("{n}.{dead}.oldpid_.part", 0, True),
    ("{n}.{dead}.oldpid2.part", 2 * DAY, False),
    ("{n}.oldstyle.part", 0, True),
    ("{n}.oldstyle2.part", 2 * DAY, False),
    ("{n}.part", 2 * DAY, False),
    ("other.json.{here}.{dead}.k1lled_b.part", 0, True),   # another file's: not this download's business
]


def _boot_id():
    with open("/proc/sys/kernel/random/boot_id") as text:
        return text.read().strip().replace("-", "")


@pytest.mark.parametrize("which", ["table", "futures"])
def test_a_download_first_removes_the_partial_files_no_living_download_writes(tw_files, fut_files, which):
    from simulator.files import FUT_FILE, TW_FUT
    if which == "table":
        tw_files("t.json", b"n" * 50_000, T0 + 60)
        name, fetch = "t.json", lambda: download.smart_download("t.json", url=tw_files.url, retries=0)
    else:
        name, fetch = FUT_FILE, lambda: download.download_data_fut(fut_files.url)
    os.makedirs(tw_files.data_dir, exist_ok=True)
    host, boot, namespace = socket.gethostname(), _boot_id(), os.stat("/proc/self/ns/pid").st_ino
    other_boot = ("f" if boot[0] != "f" else "e") + boot[1:]
    names = {"n": name, "here": "%s.%s-%d" % (host, boot, namespace), "host": host, "boot": boot,
             "other_boot": other_boot, "ns": namespace, "other_ns": namespace + 1, "dead": _ended_pid(),
             "alive": os.getppid()}
    now = time.time()
    for pattern, idle, _ in LEFTOVER_PARTIALS:
        path = tw_files.local(pattern.format(**names))
        with open(path, "wb") as partial:
            partial.write(b"half")
        os.utime(path, (now - idle, now - idle))
    assert fetch() is True
    kept = [pattern.format(**names) for pattern, _, stays in LEFTOVER_PARTIALS if stays]
    assert sorted(os.listdir(tw_files.data_dir)) == sorted(kept + [name])


def test_a_partial_file_names_the_host_the_boot_the_pid_namespace_and_the_process_writing_it(tmp_path):
    from tvkmaxpy import _private
    path, out = _private.new_partial_file(str(tmp_path / "t.json"))
    out.close()
    host, place, pid, _ = os.path.basename(path)[len("t.json."):-len(".part")].rsplit(".", 3)
    boot, namespace = place.split("-")
    assert (host, boot, int(namespace), int(pid)) == (socket.gethostname(), _boot_id(),
                                                       os.stat("/proc/self/ns/pid").st_ino, os.getpid())


def test_a_system_without_a_boot_id_judges_every_partial_file_by_its_age(tmp_path, monkeypatch):
    """Where the boot id cannot be read nothing tells two hosts of one name apart: a partial file of an
    ended pid may be a live download elsewhere."""
    from tvkmaxpy import _private
    monkeypatch.setattr(_private, "_BOOT_ID", str(tmp_path / "no-boot-id"))
    host, boot, namespace = _private.process_place()
    assert boot == "0" * 32
    target = tmp_path / "t.json"
    (tmp_path / ("t.json.%s.%s-%d.%d.k1lled_a.part" % (host, boot, namespace, _ended_pid()))).write_bytes(b"half")
    assert _private.remove_stale_partials(str(target)) == []
    assert _private.remove_stale_partials(str(target), now=time.time() + 2 * DAY) != []

MIB = 1 << 20


@pytest.mark.parametrize("data, switches, setting", [
    (b"d" * (2 * MIB + 1), {}, "TVK_MAX_DOWNLOAD_MB"),                        # Content-Length past the cap
    (b"d" * (2 * MIB + 1), {"send_length": False}, "TVK_MAX_DOWNLOAD_MB"),    # no length: counted as it comes
    (b"\0" * (3 * MIB), {"content_encoding": "gzip"}, "TVK_MAX_UNPACKED_MB"),       # a few kilobytes that unpack to 3 MiB
    (b"d" * (2 * MIB + 1), {"chunked": True}, "TVK_MAX_DOWNLOAD_MB"),         # in chunks: counted as they come too
    (b"\0" * (3 * MIB), {"chunked": True, "content_encoding": "gzip"}, "TVK_MAX_UNPACKED_MB"),
], ids=["declared", "streamed", "gzip bomb", "chunked", "chunked gzip bomb"])
def test_a_download_past_a_size_cap_stops_with_one_line_and_keeps_the_old_copy(
        sim, tw_files, tw_log, monkeypatch, data, switches, setting):
    monkeypatch.setenv(setting, "2")
    entry = tw_files("t.json", data, T0 + 60)
    for name, value in switches.items():
        setattr(entry, name, value)
    tw_files.put_local("t.json", b"old copy", T0)
    with pytest.raises(_datafiles.DataTooLarge) as caught:
        download.smart_download("t.json", "日收盤價", tw_files.url, retries=2)
    assert str(caught.value) == ("日收盤價 (t.json) is larger than %s allows (%d bytes); it was not kept and the "
                                 "local copy stays as it was" % (setting, 2 * MIB))
    assert tw_log.messages("WARNING") == [download.NOT_TRIED_AGAIN % caught.value]   # not tried again, no 1/3
    assert len(sim.http.requests_to("/upload/", "GET")) == 1
    assert tw_files.read_local("t.json") == b"old copy"
    assert os.listdir(tw_files.data_dir) == ["t.json"]   # nothing half written


@pytest.mark.parametrize("switches", [{"content_encoding": "gzip"}, {"content_encoding": "gzip", "chunked": True},
                                      {"content_encoding": "deflate"}], ids=["gzip", "chunked gzip", "deflate"])
def test_a_download_within_the_caps_is_unpacked_as_sent(tw_files, monkeypatch, switches):
    # The download cap counts the bytes as sent: 2 MiB of zeros are sent in a few kilobytes.
    monkeypatch.setenv("TVK_MAX_DOWNLOAD_MB", "1")
    monkeypatch.setenv("TVK_MAX_UNPACKED_MB", "2")
    entry = tw_files("t.json", b"\0" * (2 * MIB), T0)
    for name, value in switches.items():
        setattr(entry, name, value)
    assert download.smart_download("t.json", url=tw_files.url) is True
    assert tw_files.read_local("t.json") == b"\0" * (2 * MIB)


@pytest.mark.parametrize("encoding", ["gzip, gzip", "deflate, gzip", "br", "compress"])
def test_a_download_in_a_stacked_or_unknown_encoding_is_refused_once_and_keeps_the_old_copy(
        sim, tw_files, tw_log, encoding):
    from tvkmaxpy import _replybody
    tw_files("t.json", b"\0" * (4 * MIB), T0 + 60).content_encoding = encoding
    tw_files.put_local("t.json", b"old copy", T0)
    with pytest.raises(_replybody.RefusedEncoding) as caught:
        download.smart_download("t.json", "日收盤價", tw_files.url, retries=2)
    assert str(caught.value) == ("the reply of %st.json is sent with Content-Encoding %r, which is not read: one "
                                 "encoding of gzip, deflate, or none, is taken" % (tw_files.url, encoding))
    assert tw_log.messages("WARNING") == [download.NOT_TRIED_AGAIN % caught.value]   # not tried again, no 1/3
    assert len(sim.http.requests_to("/upload/", "GET")) == 1
    assert tw_files.read_local("t.json") == b"old copy"
    assert os.listdir(tw_files.data_dir) == ["t.json"]   # nothing half written


def test_a_futures_file_past_the_cap_is_not_kept(tw_files, fut_files, monkeypatch, capsys):
    from simulator.files import FUT_FILE, TW_FUT
    monkeypatch.setenv("TVK_MAX_DOWNLOAD_MB", "1")
    entry = tw_files.sim.data_files.file(TW_FUT + FUT_FILE)
    entry.data, entry.send_length = b"p" * (MIB + 1), False
    os.makedirs(tw_files.data_dir, exist_ok=True)
    with open(os.path.join(tw_files.data_dir, FUT_FILE), "wb") as old:
        old.write(b"old futures")
    os.utime(os.path.join(tw_files.data_dir, FUT_FILE), (T0, T0))
    assert download.download_data_fut(fut_files.url) is False
    lines = capsys.readouterr().out.splitlines()
    assert lines[-1] == ("【下載失敗】the index-futures file (TXF.parquet) is larger than TVK_MAX_DOWNLOAD_MB allows (%d bytes); "
                         "it was not kept and the local copy stays as it was" % MIB)
    with open(os.path.join(tw_files.data_dir, FUT_FILE), "rb") as kept:
        assert kept.read() == b"old futures"
    assert os.listdir(tw_files.data_dir) == [FUT_FILE]
