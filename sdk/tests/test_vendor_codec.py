"""Corvath's set-up and sign-on codec: payload texts, sign-on passwords, constants, import."""
import base64
import datetime
import json
import os
import shutil
import subprocess
import sys

import pytest

from simulator import settings as sim_settings
from simulator.vendor_feed import decipher_sso_password, logon_refusal
from tvkmaxpy import settings
from tvkmaxpy.vendorfeed.delvane import dv_client, dv_quotedata
from vendor_fixtures import PACKAGE_ROOT, Corvath

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIELDS = ("uid", "customer_id", "level", "date", "app_id", "app_secret")


class Text(str):
    pass


@pytest.mark.parametrize("values", [
    ("u1", "C001", "pro", "20240102", "app", "secret"),
    ("使用者", "客戶", "專業", "2024-01-02", "應用", "密鑰=/+"),
    ("", "", "", "", "", ""),
])
def test_payload_round_trip(values):
    payload = Corvath.encode(*values)
    assert payload == base64.b64encode("|".join(values).encode("utf-8")).decode("ascii")
    assert Corvath.decode_payload(payload) == dict(zip(FIELDS, values))


def test_six_empty_fields_encode_five_separators():
    assert Corvath.encode("", "", "", "", "", "") == base64.b64encode(b"|||||").decode("ascii")


@pytest.mark.parametrize("text, expected", [
    ("a|b|c|d|e", dict(zip(FIELDS[:5], "abcde"))),
    ("a|b|c|d|e|f|g", dict(zip(FIELDS, "abcdef"))),
    # A payload made elsewhere with a "|" inside the secret: the secret is cut at it.
    ("u|c|pro|20240102|app|sec|ret", dict(zip(FIELDS, ("u", "c", "pro", "20240102", "app", "sec")))),
    ("only", {"uid": "only"}),
])
def test_decode_pairs_fields_by_position(text, expected):
    token = base64.b64encode(text.encode("utf-8")).decode("ascii")
    assert Corvath.decode_payload(token) == expected
    assert list(Corvath.decode_payload(token)) == list(expected)


@pytest.mark.parametrize("field", FIELDS)
def test_encode_refuses_a_separator_inside_a_field(field):
    values = dict(zip(FIELDS, ("u", "c", "pro", "20240102", "app", "secret")))
    values[field] = "x|y"
    with pytest.raises(ValueError, match=field):
        Corvath.encode(*values.values())


@pytest.mark.parametrize("call, name", [
    (lambda: Corvath.decode_payload(b"dTE="), "token"),
    (lambda: Corvath.decode_payload(None), "token"),
    (lambda: Corvath.encode("u", Text("c"), "pro", "d", "a", "s"), "customer_id"),
    (lambda: Corvath.encode("u", "c", "pro", None, "a", "s"), "date"),
    (lambda: Corvath.make_sso_password(None, "id", "pw"), "customer_id"),
    (lambda: Corvath.make_sso_password("c", "id", b"pw"), "password"),
    (lambda: Corvath.make_sso_password("c", "id", "pw", 20240102), "date"),
])
def test_wrong_types_raise_type_error_naming_the_parameter(call, name):
    with pytest.raises(TypeError, match=name):
        call()


def test_wrong_argument_counts_raise_type_error():
    with pytest.raises(TypeError):
        Corvath.encode("u", "c", "pro", "d", "a")
    with pytest.raises(TypeError):
        Corvath.make_sso_password("c", "id")
    with pytest.raises(TypeError):
        Corvath.decode_payload("dTE=", "extra")


def test_decode_errors_propagate():
    with pytest.raises(ValueError):
        Corvath.decode_payload("dTE")  # padding wrong
    with pytest.raises(UnicodeDecodeError):
        Corvath.decode_payload(base64.b64encode(b"\xff\xfe|x").decode("ascii"))
    # Characters outside the alphabet are skipped.
    assert Corvath.decode_payload("d*T*E=") == {"uid": "u1"}


def test_lone_surrogates_cannot_be_encoded():
    with pytest.raises(UnicodeEncodeError):
        Corvath.encode("\ud800", "", "", "", "", "")
    with pytest.raises(UnicodeEncodeError):
        Corvath.make_sso_password("c", "\ud800", "pw")


def test_sign_on_password_deciphers_to_its_fields_in_the_simulator():
    sso = sim_settings.vendor_sso()
    text = Corvath.make_sso_password(sso["customer_id"], sso["login_id"], sso["password"], "20240102")
    assert decipher_sso_password(text) == (sso["customer_id"], sso["login_id"], "20240102", sso["password"])
    today = Corvath.make_sso_password(sso["customer_id"], sso["login_id"], sso["password"])
    assert logon_refusal(sso["login_id"], today) is None
    assert decipher_sso_password(today)[2] == datetime.date.today().strftime("%Y%m%d")


def test_hyphenated_date_is_used_unchanged():
    assert decipher_sso_password(Corvath.make_sso_password("c", "l", "p", "2024-01-02")) == ("c", "l", "2024-01-02", "p")


@pytest.mark.parametrize("plain_bytes, decoded_bytes", [(15, 32), (16, 48), (31, 48), (32, 64)])
def test_sign_on_password_length_follows_the_padding(plain_bytes, decoded_bytes):
    # "c|l|" + 8 date digits + "|" leaves the rest to the password.
    password = "p" * (plain_bytes - len("c|l|20240102|"))
    text = Corvath.make_sso_password("c", "l", password, "20240102")
    assert len(base64.b64decode(text)) == decoded_bytes
    assert decipher_sso_password(text)[3] == password


def test_every_call_draws_a_fresh_iv():
    first = Corvath.make_sso_password("c", "l", "p", "20240102")
    second = Corvath.make_sso_password("c", "l", "p", "20240102")
    assert first != second
    assert base64.b64decode(first)[:16] != base64.b64decode(second)[:16]


def test_documentation_strings():
    assert Corvath.make_sso_password.__doc__ == (
        "Return base64(IV[16] + AES-256-CBC(customer_id|login_id|YYYYMMDD|password)).\n\n"
        "    date: 'YYYYMMDD' string, defaults to today. A fresh random IV is used on each\n"
        "    call, so the output differs every time even for the same inputs.\n    ")
    assert Corvath.encode.__doc__ is None
    assert Corvath.decode_payload.__doc__ is None


def test_constants_and_vendor_names():
    assert Corvath.dv_quote_version == "1.0.0.0"
    assert Corvath._FIELDS == FIELDS and type(Corvath._FIELDS) is tuple
    assert Corvath._DEFAULT_RULE == {"mode": "whitelist", "whitelist": ["*"]}
    assert list(Corvath._DEFAULT_RULE) == ["mode", "whitelist"]
    assert Corvath._ENCRYPT_KEY_HEX == settings.vendor_aes_key().hex()
    assert len(Corvath._ENCRYPT_KEY_HEX) == 64
    assert Corvath.DVMarketDataClient is dv_client.DVMarketDataClient
    assert Corvath.DVDataType is dv_quotedata.DVDataType
    assert type(Corvath.DEFAULT_QUEUE_SIZE) is int
    assert type(Corvath.subscription_rules) is dict


def test_no_key_literal_in_the_module_source():
    with open(os.path.join(ROOT, "sdk", "tvkmaxpy", "vendorfeed", "Corvath.py"), encoding="utf-8") as source:
        text = source.read().lower()
    assert settings._DEFAULT_VENDOR_AES_KEY.lower() not in text


def _python(script, env=None, path=None):
    environment = dict(os.environ)
    environment.update(env or {})
    environment["PYTHONPATH"] = path or PACKAGE_ROOT
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                          env=environment, cwd=ROOT)


_IMPORT_WATCHED = r"""
import json, logging, socket, sys
records, connections = [], []
class Keep(logging.Handler):
    def emit(self, record):
        records.append(record.getMessage())
logging.getLogger().addHandler(Keep(logging.DEBUG))
logging.getLogger().setLevel(logging.DEBUG)
real_connect = socket.socket.connect
def connect(self, address):
    connections.append(str(address))
    return real_connect(self, address)
socket.socket.connect = connect
socket.getaddrinfo = lambda *a, **k: connections.append(str(a)) or []
from tvkmaxpy.vendorfeed import Corvath
sys.stdout.write(json.dumps({"records": records, "connections": connections,
                             "key": Corvath._ENCRYPT_KEY_HEX, "loader": type(Corvath.__spec__.loader).__name__}))
"""


def test_import_logs_nothing_and_makes_no_request():
    done = _python(_IMPORT_WATCHED)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    seen = json.loads(done.stdout)
    assert seen["records"] == [] and seen["connections"] == []


def test_the_key_is_bound_from_the_settings_at_import():
    other = "00112233445566778899aabbccddeeff" * 2
    done = _python(_IMPORT_WATCHED, env={"TVK_VENDOR_AES_KEY": other})
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["key"] == other


@pytest.mark.parametrize("value", ["00112233445566778899aabbccddeeff", "zz" * 32, "00" * 33, "0" * 63])
def test_a_key_setting_of_the_wrong_form_is_refused_at_first_use_naming_the_setting(value):
    done = _python("from tvkmaxpy.vendorfeed import Corvath\n"
                   "print('imported')\n"
                   "try:\n"
                   "    Corvath.make_sso_password('c', 'l', 'p')\n"
                   "except ValueError as error:\n"
                   "    print(error)\n", env={"TVK_VENDOR_AES_KEY": value})
    assert done.returncode == 0, done.stderr
    imported, refusal = done.stdout.splitlines()
    assert imported == "imported"
    assert "TVK_VENDOR_AES_KEY" in refusal and "64 hexadecimal digits" in refusal and value not in refusal


def test_import_fails_without_the_vendor_package(tmp_path):
    target = tmp_path / "tvkmaxpy"
    shutil.copytree(os.path.join(PACKAGE_ROOT, "tvkmaxpy"), target, ignore=shutil.ignore_patterns("delvane", "__pycache__", "_data*",
                                                                   "_us_cache", "kvtb", "uskvtb"))
    assert not (target / "vendorfeed" / "delvane").exists()
    done = _python("import sys\n"
                   "try:\n"
                   "    from tvkmaxpy.vendorfeed import Corvath\n"
                   "except ImportError as error:\n"
                   "    print(type(error).__name__, error.name, 'tvkmaxpy.vendorfeed.Corvath' in sys.modules)\n",
                   path=str(tmp_path))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["ModuleNotFoundError", "tvkmaxpy.vendorfeed.delvane", "False"]


@pytest.mark.parametrize("env, prefix, expected", [
    ({}, "/usr", (False, "")),
    ({"CONDA_DEFAULT_ENV": "quant"}, "/usr", (True, "quant")),
    ({"CONDA_PREFIX": "/opt/env"}, "/usr", (True, "")),
    ({}, "/home/u/MiniConda3", (True, "")),
])
def test_detect_conda_environment(monkeypatch, env, prefix, expected):
    for name in ("CONDA_DEFAULT_ENV", "CONDA_PREFIX"):
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    monkeypatch.setattr(sys, "prefix", prefix)
    assert Corvath.detect_conda_environment() == expected


def _fake_ipython(shell_class_name=None, raises=False):
    module = type(sys)("IPython")

    def get_ipython():
        if raises:
            raise RuntimeError("no kernel")
        return None if shell_class_name is None else type(shell_class_name, (), {})()
    module.get_ipython = get_ipython
    return module


@pytest.mark.parametrize("module, expected", [
    (_fake_ipython(None), False),
    (_fake_ipython("TerminalInteractiveShell"), False),
    (_fake_ipython("ZMQInteractiveShell"), True),
    (_fake_ipython(raises=True), False),
    (None, False),  # IPython missing
])
def test_detect_jupyter_shell(monkeypatch, module, expected):
    monkeypatch.setitem(sys.modules, "IPython", module)
    assert Corvath.detect_jupyter_shell() is expected


def test_a_changed_key_constant_is_used_by_the_next_password(monkeypatch):
    other = bytes(range(32))
    monkeypatch.setattr(Corvath, "_ENCRYPT_KEY_HEX", other.hex())
    text = Corvath.make_sso_password("c", "l", "p", "20240102")
    assert decipher_sso_password(text, key=other) == ("c", "l", "20240102", "p")
    with pytest.raises(ValueError):
        decipher_sso_password(text)  # not under the shared default key


def test_the_key_setting_is_read_when_each_password_is_made(monkeypatch):
    """A setting changed after the import holds for the next password, as every setting does; a wrong one is the
    settings' one line naming it."""
    other = bytes(range(32))
    monkeypatch.setenv("TVK_VENDOR_AES_KEY", other.hex())
    text = Corvath.make_sso_password("c", "l", "p", "20240102")
    assert decipher_sso_password(text, key=other) == ("c", "l", "20240102", "p")
    monkeypatch.setenv("TVK_VENDOR_AES_KEY", "zz" * 32)
    with pytest.raises(settings.SettingError) as caught:
        Corvath.make_sso_password("c", "l", "p")
    assert str(caught.value) == settings.refusal("TVK_VENDOR_AES_KEY", "zz" * 32)
