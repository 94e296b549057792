"""The session object: configuration, URLs, token, stores and their failures; the module's setup."""
import logging
import os
import pickle
import subprocess
import sys

import pytest
import requests
from cryptography.fernet import Fernet, InvalidToken

from simulator import auth_service, session_config
from tvkmaxpy import _config, url
from tvkmaxpy.kvtb import download
from tvkmaxpy.uskvtb import Mervale

URL_TYPES = ["tw_stock_ws", "tw_future_ws", "us_stock_ws", "tw_stock_rest", "tw_future_rest", "us_stock_rest"]


@pytest.fixture
def config_path(session_config):
    return os.path.join(os.path.dirname(os.path.abspath(url.__file__)), "config.enc")


def rewrite(path, config):
    session_config.write(path, config)


def test_a_session_serves_the_configured_values(session_config, no_stores, capsys):
    session = url.AutoRefresh("tvk-member", None)
    level = session_config["pro"]
    assert [session.get_url(kind) for kind in URL_TYPES] == [level["__" + kind + "_url"] for kind in URL_TYPES]
    assert session.host == session_config["simulation"]["host"] and session.level == "pro"
    assert session.appId == auth_service.APP_ID and session.uid == "tvk-member"
    assert session.max_topic == level["max_topic"] == session._AutoRefresh__max_topic
    assert (session.base_url, session.USbase_url) == (level["base_url"], level["USbase_url"])
    assert session._AutoRefresh__auth_url == level["__auth_url"]
    assert list(session._AutoRefresh__Data_table) == list(session_config["TABLE_MAP"])
    assert session._AutoRefresh__Data_table["日K"] == session_config["TABLE_MAP"]["日K"][1]
    assert session._kvtb is no_stores._client and session._kvtbUS is Mervale._client
    assert session._kvtb is not None and session._kvtbUS is not None
    assert not hasattr(session, "pwd") and capsys.readouterr().out == ""


def test_the_issued_token_opens_the_data_service(sim, session_config, no_stores):
    session = url.AutoRefresh("tvk-member", "pw")
    token = session.token
    assert token and token != "sim-data-token"
    reply = requests.get(session.base_url + "/api/no-such-route", headers={"Authorization": "Bearer " + token},
                         verify=os.environ["TVK_CA_BUNDLE"], timeout=10)
    assert reply.status_code == 404


@pytest.mark.parametrize("simulation, section", [
    (0, "formal"), ("", "formal"), (None, "formal"), (False, "formal"),
    (1, "simulation"), ("no", "simulation"), (True, "simulation"),
])
def test_simulation_truthiness_picks_the_section(sim, config_path, session_config, no_stores,
                                                 simulation, section):
    config = dict(session_config)
    config["formal"] = dict(config["formal"], host="formal-host")
    config["simulation"] = dict(config["simulation"], host="simulation-host")
    rewrite(config_path, config)
    assert url.AutoRefresh("u", "p", simulation=simulation).host == section + "-host"


def test_get_url_refuses_unknown_types_and_non_texts(session_config, no_stores):
    session = url.AutoRefresh("u", "p")
    for text in ("TW_STOCK_WS", "auth", "", " tw_stock_ws"):
        with pytest.raises(ValueError, match="^Unknown URL type: " + text + "$"):
            session.get_url(text)
    for value in (None, 1, b"tw_stock_ws"):
        with pytest.raises(TypeError, match="url_type"):
            session.get_url(value)


def test_token_without_a_manager_is_the_empty_text(session_config, no_stores):
    session = url.AutoRefresh("u", "p")
    del session._manager
    assert session.token == ""


class Boom:
    """An object whose pickle names a global: loading it would call os.system."""

    def __reduce__(self):
        return (os.system, ("echo crafted",))


@pytest.mark.parametrize("content, error", [
    (lambda key: b"", InvalidToken),
    (lambda key: Fernet(Fernet.generate_key()).encrypt(pickle.dumps({})), InvalidToken),
    (lambda key: Fernet(key).encrypt(b"no pickle"), pickle.UnpicklingError),
    (lambda key: Fernet(key).encrypt(pickle.dumps(Boom())), pickle.UnpicklingError),
    (lambda key: Fernet(key).encrypt(pickle.dumps(["a", "list"])), ValueError),
    (lambda key: Fernet(key).encrypt(pickle.dumps({"TABLE_MAP": {}})), KeyError),
])
def test_a_bad_configuration_leaves_the_constructor(config_path, content, error):
    from tvkmaxpy import settings
    with open(config_path, "wb") as out:
        out.write(content(settings.config_key()))
    with pytest.raises(error):
        url.AutoRefresh("u", "p")


@pytest.mark.parametrize("key, address, refused", [
    ("base_url", "http://data.example.com/api", True),
    ("url", "http://10.0.0.8/token", True),
    ("__tw_stock_ws_url", "ws://quotes.example.com/ws", True),
    ("__auth_url", "ftp://127.0.0.1/x", True),
    ("USbase_url", "http://127.0.0.1:8080/us", False),
    ("__us_stock_ws_url", "ws://[::1]:9000/ws", False),
    ("base_url", "http://localhost/api", False),
    ("__tw_stock_rest_url", "HTTPS://data.example.com/rest", False),
    # The data files: a plain address lets anyone on the way forge the market data.
    ("kvtb", "http://files.example.com/upload/DataPackage/kvtbTW/", True),
    ("kvtbus", "http://10.0.0.9/upload/DataPackage/", True),
    ("kvtbus", "http://127.0.0.1:9/upload/DataPackage/", False),
])
def test_token_and_data_addresses_must_be_secure_except_on_loopback(config_path, session_config, no_stores,
                                                           key, address, refused):
    config = dict(session_config)
    config["pro"] = dict(config["pro"], **{key: address})
    rewrite(config_path, config)
    if refused:
        with pytest.raises(ValueError, match="config.enc: " + key + " must be an https or wss address"):
            url.AutoRefresh("u", "p")
    else:
        assert url.AutoRefresh("u", "p") is not None


def test_a_missing_configuration_raises_file_not_found(sim):
    with pytest.raises(FileNotFoundError):
        url.AutoRefresh("u", "p")


def test_a_short_table_entry_raises_index_error(config_path, session_config):
    rewrite(config_path, dict(session_config, USTABLE_MAP={"日_K": ("only",)}))
    with pytest.raises(IndexError):
        url.AutoRefresh("u", "p")


def test_the_plain_loader_keeps_plain_values():
    value = {"a": [1, 2.5, None, True], "b": ("x", b"y"), "c": {1, 2}, "d": {"e": -3}}
    assert _config.loads_plain(pickle.dumps(value)) == value


def test_failing_stores_are_none_with_their_reports(sim, session_config, no_stores, capsys,
                                                    monkeypatch):
    def refused(address):
        raise RuntimeError("core files refused")

    monkeypatch.setattr(url, "ensure_core_files", refused)
    monkeypatch.setattr(url, "get_kvtbus_client", lambda *args: (_ for _ in ()).throw(OSError("us down")))
    session = url.AutoRefresh("u", "p")
    assert session._kvtb is None and session._kvtbUS is None
    out = capsys.readouterr()
    assert out.out.splitlines() == [
        "========未成功加載KVTB========", "錯誤類型: RuntimeError", "錯誤訊息: core files refused", "詳細 traceback：",
        "=======未成功加載USKVTB=======", "錯誤類型: OSError", "錯誤訊息: us down", "詳細 traceback："]
    assert "Traceback" in out.err and "core files refused" in out.err
    assert session.get_url("tw_stock_rest") == session_config["pro"]["__tw_stock_rest_url"]


def test_a_second_session_reuses_the_stores_and_retries_a_failed_one(sim, session_config, no_stores, monkeypatch, capsys):
    real_getdata = Mervale.getdata
    monkeypatch.setattr(Mervale, "getdata", lambda *a, **k: (_ for _ in ()).throw(RuntimeError("no US")))
    first = url.AutoRefresh("u", "p")
    assert first._kvtb is not None and first._kvtbUS is None
    monkeypatch.setattr(Mervale, "getdata", real_getdata)
    second = url.AutoRefresh("u", "p")
    assert second is not first and second._manager is not first._manager
    assert second._kvtb is first._kvtb and second._kvtbUS is not None
    assert "=======未成功加載USKVTB=======" in capsys.readouterr().out


def test_get_table_prints_titles_and_first_elements(session_config, no_stores, capsys):
    session = url.AutoRefresh("u", "p")
    capsys.readouterr()
    session._get_table()
    lines = capsys.readouterr().out.splitlines()
    assert lines[:3] == ["=== 價量 ===", "'日K': Close", "'週K': Close"]
    session._AutoRefresh__USData_table = {}
    assert session._get_UStable() is None and capsys.readouterr().out == ""


def test_importing_url_loaded_download_and_mervale_and_one_logger():
    assert sys.modules["tvkmaxpy.kvtb.download"] is download
    assert "tvkmaxpy.uskvtb.Strandor" in sys.modules
    handlers = logging.getLogger("tvkmaxpy.Login").handlers
    assert len([h for h in handlers if getattr(h, "_tvk_console", False)]) == 1


_IMPORT_CHILD = """
import sys, warnings, urllib3
from tvkmaxpy import url
ignored = any(f[0] == "ignore" and f[2] is urllib3.exceptions.InsecureRequestWarning for f in warnings.filters)
print(ignored, "tvkmaxpy.kvtb.data" in sys.modules, "tvkmaxpy.uskvtb.Mervale" in sys.modules)
"""


@pytest.mark.parametrize("checks, silenced", [("1", "False"), ("0", "True")])
def test_importing_url_silences_the_insecure_warning_only_with_checks_off(checks, silenced):
    env = dict(os.environ, PYTHONPATH=os.environ["TVK_TEST_PACKAGE_ROOT"], TVK_TLS_VERIFY=checks)
    done = subprocess.run([sys.executable, "-c", _IMPORT_CHILD], env=env, capture_output=True, text=True,
                          timeout=60, check=True)
    assert done.stdout.split() == [silenced, "False", "True"]
