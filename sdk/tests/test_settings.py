"""The settings: each read by its form in one place, a wrong one refused in one line that names it and
its form, all of them checked before a session opens; a size cap takes a fraction of a MiB."""
import os
import re
import urllib.parse

import pytest

from test_entry import child_env, run_child
from test_failed_reads import STORES, _outside_lines

from tvkmaxpy import settings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MIB = 1 << 20

# setting -> (a wrong value, the reader that refuses it). A key's or a password's value is never shown.
WRONG = {
    "TVK_NET_TIMEOUT": ("abc", settings.network_timeout),
    "TVK_MAX_REPLY_MB": ("-1", settings.max_reply_bytes),
    "TVK_MAX_DOWNLOAD_MB": ("1e-9", settings.max_download_bytes),   # less than a byte
    "TVK_MAX_UNPACKED_MB": ("inf", settings.max_unpacked_bytes),
    "TVK_MAX_ARCHIVE_MB": ("2 GB", settings.max_archive_bytes),
    "TVK_MAX_EXTRACTED_MB": ("nan", settings.max_extracted_bytes),
    "TVK_SFTP_PORT": ("70000", settings.sftp_port),
    "TVK_TLS_VERIFY": ("flase", settings.tls_verify),
    "TVK_CA_BUNDLE": ("/nowhere/ca.pem", settings.tls_verify),
    "TVK_SFTP_KNOWN_HOSTS": ("/nowhere/known_hosts", settings.sftp_known_hosts),
    "TVK_TEST_SERVER": ("127.0.0.1:8443", settings.test_server),
    "TVK_TABLE_KEY": ("short-key", settings.table_key),
    "TVK_CONFIG_KEY": ("x" * 44, settings.config_key),
    "TVK_VENDOR_AES_KEY": ("zz" * 32, settings.vendor_aes_key),
}
SECRETS = {"TVK_TABLE_KEY", "TVK_CONFIG_KEY", "TVK_VENDOR_AES_KEY"}


@pytest.fixture
def clean_settings(monkeypatch):
    for name in settings._SETTINGS:
        if name not in ("TVK_LOG_DIR", "TVK_CA_BUNDLE"):
            monkeypatch.delenv(name, raising=False)
    monkeypatch.delenv("TVK_CA_BUNDLE", raising=False)
    return monkeypatch


@pytest.mark.parametrize("name", sorted(WRONG))
def test_a_wrong_setting_is_refused_in_one_line_naming_it_and_its_form(clean_settings, name):
    value, reader = WRONG[name]
    clean_settings.setenv(name, value)
    for read in (reader, settings.check_all):
        with pytest.raises(settings.SettingError) as caught:
            read()
        line = str(caught.value)
        assert "\n" not in line and caught.value.__cause__ is None
        assert caught.value.__context__ is None or caught.value.__suppress_context__   # no ValueError of its own
        assert line == settings.refusal(name, value)
        assert line.startswith("the setting " + name)
        assert line.endswith("it takes " + settings._SETTINGS[name].form)
        assert (value in line) == (name not in SECRETS), line


# Values of a setting's shape but past its range or holding more than it takes: each refused where it is read and
# before a session opens, not taken to fail later (1e10 seconds overflows a socket's time-out).
PAST_THE_RANGE = [
    ("TVK_NET_TIMEOUT", "1e10"), ("TVK_NET_TIMEOUT", "86400.5"),
    ("TVK_MAX_REPLY_MB", "1e13"), ("TVK_MAX_UNPACKED_MB", "1048577"),
    ("TVK_TEST_SERVER", "https://127.0.0.1:8443/upload"), ("TVK_TEST_SERVER", "https://127.0.0.1:8443/?a=1"),
    ("TVK_TEST_SERVER", "https://127.0.0.1:8443#top"), ("TVK_TEST_SERVER", "https://me@127.0.0.1:8443"),
]
READ_BY = {"TVK_NET_TIMEOUT": settings.network_timeout, "TVK_MAX_REPLY_MB": settings.max_reply_bytes,
           "TVK_MAX_UNPACKED_MB": settings.max_unpacked_bytes, "TVK_TEST_SERVER": settings.test_server,
           "TVK_LOG_DIR": settings.log_dir}


@pytest.mark.parametrize("name, value", PAST_THE_RANGE)
def test_a_setting_past_its_range_is_refused_in_one_line_naming_it(clean_settings, name, value):
    clean_settings.setenv(name, value)
    for read in (READ_BY[name], settings.check_all):
        with pytest.raises(settings.SettingError) as caught:
            read()
        assert str(caught.value) == settings.refusal(name, value)


@pytest.mark.parametrize("place", ["a file", "below a file"])
def test_a_log_folder_that_cannot_hold_the_logs_is_refused_before_anything_is_logged(clean_settings, tmp_path, place):
    (tmp_path / "taken").write_text("not a folder")
    value = str(tmp_path / "taken") if place == "a file" else str(tmp_path / "taken" / "log")
    clean_settings.setenv("TVK_LOG_DIR", value)
    for read in (settings.log_dir, settings.check_all):
        with pytest.raises(settings.SettingError) as caught:
            read()
        assert str(caught.value) == settings.refusal("TVK_LOG_DIR", value)
    clean_settings.setenv("TVK_LOG_DIR", str(tmp_path / "new" / "log"))   # missing folders are made when a log opens
    assert settings.log_dir() == str(tmp_path / "new" / "log")


# setting -> [(text, what its reader gives)]
TAKEN = {
    "TVK_MAX_REPLY_MB": [("0.5", MIB // 2), (" 256 ", 256 * MIB), ("", 256 * MIB), ("1e-6", 1)],
    "TVK_MAX_DOWNLOAD_MB": [("0.5", MIB // 2), ("2", 2 * MIB)],
    "TVK_NET_TIMEOUT": [("2.5", 2.5), ("  ", 30.0), ("86400", 86400.0)],
    "TVK_SFTP_PORT": [("2222", 2222)],
    "TVK_TLS_VERIFY": [("YES", True), ("1", True)],
    "TVK_TEST_SERVER": [("https://127.0.0.1:9/", "https://127.0.0.1:9")],
}
READERS = {"TVK_MAX_REPLY_MB": settings.max_reply_bytes, "TVK_MAX_DOWNLOAD_MB": settings.max_download_bytes,
           "TVK_NET_TIMEOUT": settings.network_timeout, "TVK_SFTP_PORT": settings.sftp_port,
           "TVK_TLS_VERIFY": settings.tls_verify, "TVK_TEST_SERVER": settings.test_server}


@pytest.mark.parametrize("name", sorted(TAKEN))
def test_a_setting_of_its_form_is_taken_a_size_in_fractions_of_a_mib_too(clean_settings, name):
    for text, value in TAKEN[name]:
        clean_settings.setenv(name, text)
        assert READERS[name]() == value, text
        settings.check_all()


def test_check_all_names_every_wrong_setting_in_one_line(clean_settings):
    clean_settings.setenv("TVK_NET_TIMEOUT", "abc")
    clean_settings.setenv("TVK_SFTP_PORT", "ssh")
    with pytest.raises(settings.SettingError) as caught:
        settings.check_all()
    assert str(caught.value) == (settings.refusal("TVK_SFTP_PORT", "ssh") + "; "
                                 + settings.refusal("TVK_NET_TIMEOUT", "abc"))


def test_the_settings_table_says_each_form_as_the_refusal_does():
    with open(os.path.join(ROOT, "docs", "sdk.md"), encoding="utf-8") as source:
        rows = re.findall(r"^\| `(TVK_[A-Z_]+)` \| .*? \| (.*?) \| [^|]* \|$", source.read(), flags=re.M)
    assert dict(rows) == {name: setting.form for name, setting in settings._SETTINGS.items()}


@pytest.mark.parametrize("setting, value", [("TVK_NET_TIMEOUT", "abc"), ("TVK_MAX_REPLY_MB", "half"),
                                            ("TVK_NET_TIMEOUT", "1e10"), ("TVK_LOG_DIR", "/dev/null")])
def test_a_script_with_a_wrong_setting_stops_at_its_session_in_one_line(sim, tmp_path, setting, value):
    code = "import tvkmaxpy as tvk\napi = tvk.Robot()\nprint('made')\n"
    done = run_child(["-c", code], tmp_path, child_env(sim, **dict({"TVK_LOG_DIR": str(tmp_path)}, **{setting: value})))
    err = done.stderr.decode("utf-8")
    assert done.returncode == 1 and done.stdout == b""   # no store banners, nothing made
    assert err.rstrip().splitlines()[-1] == "tvkmaxpy.SessionError: " + settings.refusal(setting, value)
    assert err.count("Traceback") == 1 and "ValueError" not in err
    assert sim.http.requests_to("/") == []   # refused before any request


def test_a_token_reply_past_the_reply_cap_ends_the_login_naming_the_cap(sim, tmp_path):
    done = run_child(["-c", "import tvkmaxpy as tvk\ntvk.Robot()\n"], tmp_path,
                     child_env(sim, TVK_LOG_DIR=str(tmp_path), TVK_MAX_REPLY_MB="0.00001"))   # 10 bytes
    last = done.stderr.decode("utf-8").rstrip().splitlines()[-1]
    assert re.fullmatch(r"tvkmaxpy\.SessionError: 登入失敗（帳號 tvk-member）：the reply of https://\S+/token is "
                        r"larger than TVK_MAX_REPLY_MB allows \(10 bytes\); it was not read", last), last


def test_a_token_reply_in_an_encoding_not_read_ends_the_login_naming_it_not_an_unreached_service(sim, tmp_path):
    sim.http.scenario("/auth/api/token").content_encoding = "gzip, gzip"
    done = run_child(["-c", "import tvkmaxpy as tvk\ntvk.Robot()\n"], tmp_path,
                     child_env(sim, TVK_LOG_DIR=str(tmp_path)))
    last = done.stderr.decode("utf-8").rstrip().splitlines()[-1]
    assert re.fullmatch(r"tvkmaxpy\.SessionError: 登入失敗（帳號 tvk-member）：the reply of https://\S+/token is sent "
                        r"with Content-Encoding 'gzip, gzip', which is not read: one encoding of gzip, deflate, or "
                        r"none, is taken", last), last


@pytest.mark.parametrize("store", sorted(STORES))
def test_a_file_past_a_fractional_download_cap_is_refused_once_in_one_line_naming_the_cap(
        sim, tw_core, us_tables, tw_log, us_log, capsys, monkeypatch, store):
    folder, name, _, read, raises = STORES[store]
    monkeypatch.setenv("TVK_MAX_DOWNLOAD_MB", "0.0001")   # 104 bytes: every table and the futures file is larger
    limit = "TVK_MAX_DOWNLOAD_MB allows (104 bytes)"
    capsys.readouterr()
    if raises:
        from tvkmaxpy._datafiles import DataTooLarge
        with pytest.raises(DataTooLarge) as caught:
            read(sim.data_files.url(folder))
        said = [str(caught.value)]
    else:
        assert read(sim.data_files.url(folder)) is None   # the store's futures read too: None, not an error
        said = [line.removeprefix("【讀取快取失敗】") for line in _outside_lines(capsys, tw_log, us_log)]
    assert len(said) == 1 and "(" + name + ") is larger than " + limit in said[0], said
    path = urllib.parse.urlsplit(sim.data_files.url(folder)).path + name
    assert len(sim.http.requests_to(path, "GET")) == 1   # not asked again


@pytest.mark.parametrize("name, value", [("TVK_SFTP_PORT", "ssh"), ("TVK_SFTP_KNOWN_HOSTS", "/nowhere/known_hosts"),
                                         ("TVK_NET_TIMEOUT", "0")])
def test_an_archive_sync_with_a_wrong_setting_prints_its_one_failure_line_naming_it(sim, uskvtb_dir, capsys,
                                                                                     monkeypatch, name, value):
    from simulator.app import US_REMOTE_DIR
    from tvkmaxpy.uskvtb import Strandor
    monkeypatch.setenv(name, value)
    assert Strandor.downloadX("127.0.0.1", sim.sftp_user, sim.sftp_password, US_REMOTE_DIR) is None
    printed = capsys.readouterr().out.splitlines()
    assert len(printed) == 1 and printed[0].startswith("An error occurred during SFTP download: "), printed
    assert settings.refusal(name, value) in printed[0]
    assert sim.sftp.requests == []
