"""Vendor sign-on against the local sign-on and data services: settings, token, channels, contracts."""
import datetime
import json
import os
import pickle
import threading

import pytest
from cryptography.fernet import Fernet

from simulator import session_config as sim_config
from simulator import settings as sim_settings
from simulator.vendor_feed import decipher_sso_password
from simulator.vendor_signon import AUTH_PATH, CHANNELS_PATH
from quote_session import QuoteSession
from vendor_fixtures import PACKAGE_ROOT, Corvath, dv_log  # noqa: F401  (dv_log is a fixture)

SSO = sim_settings.vendor_sso()
UID = SSO["login_id"]
CONFIG_PATH = os.path.join(PACKAGE_ROOT, "tvkmaxpy", "config.enc")
CONTRACTS_PATH = "/quote/tw/api/data/BU1-10039b"


class Session:
    """The little of a session that the sign-on reads: an optional sign-on payload."""

    def __init__(self, payload=None):
        if payload is not None:
            self._dv_sso_payload = payload


def write_config(config):
    sim_config.write(CONFIG_PATH, config)


@pytest.fixture
def config(session_config):
    """The local services' configuration, written to config.enc; change it and call write_config."""
    return session_config


@pytest.fixture
def make_auth(config):
    def make(session=None, level="pro", uid=UID, **options):
        return Corvath.DVAuth(session or Session(), level=level, uid=uid, **options)
    return make


def signon_requests(sim):
    return sim.http.requests_to("/dv/")


def body(value):
    return json.dumps(value).encode("utf-8") if not isinstance(value, bytes) else value


# Settings.

def test_no_level_is_a_type_error_and_prints_nothing(config, capsys):
    with pytest.raises(TypeError, match="level"):
        Corvath.DVAuth(Session())
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("level, uid", [(1, UID), (b"pro", UID), ("pro", 5)])
def test_mistyped_level_or_uid_is_a_type_error(config, level, uid):
    with pytest.raises(TypeError, match="level" if type(level) is not str else "uid"):
        Corvath.DVAuth(Session(), level=level, uid=uid)


def test_unknown_level_prints_what_the_key_error_says(config, capsys):
    with pytest.raises(KeyError) as raised:
        Corvath.DVAuth(Session(), level="gold", uid=UID)
    message = raised.value.args[0]
    assert capsys.readouterr().out == message + "\n"
    assert message == ("[DVQuote] config error: level 'gold' not found. Available levels: "
                       + ", ".join(repr(key) for key in config))


@pytest.mark.parametrize("removed, emptied, listed", [
    ((), ("_dv_sso_password",), "password"),
    (("_dv_sso_url", "_dv_sso_customer_id"), (), "url, customer_id"),
    (("_dv_sso_appid",), ("_dv_sso_appsecret",), "app_id, app_secret"),
])
def test_missing_or_empty_settings_are_named_in_order(config, capsys, removed, emptied, listed):
    for key in removed:
        del config["pro"][key]
    for key in emptied:
        config["pro"][key] = ""
    write_config(config)
    with pytest.raises(KeyError) as raised:
        Corvath.DVAuth(Session(), level="pro", uid=UID)
    message = raised.value.args[0]
    assert message == "[DVQuote] config error: level 'pro' missing/empty SSO field(s): " + listed
    assert capsys.readouterr().out == message + "\n"


@pytest.mark.parametrize("url, refused", [
    ("http://quotes.example.com/dv", True),
    ("ftp://quotes.example.com/dv", True),
    ("quotes.example.com/dv", True),
    ("http://127.0.0.1:9/dv", False),
    ("http://localhost:9/dv", False),
    ("HTTPS://quotes.example.com/dv", False),
])
def test_sign_on_address_must_keep_its_secrets_off_plain_http(config, capsys, url, refused):
    config["pro"]["_dv_sso_url"] = url
    write_config(config)
    if not refused:
        assert Corvath.DVAuth(Session(), level="pro", uid=UID)._dv_base_url == url
        return
    with pytest.raises(ValueError, match="_dv_sso_url must be an https") as raised:
        Corvath.DVAuth(Session(), level="pro", uid=UID)
    assert capsys.readouterr().out == "[DVQuote] " + str(raised.value) + "\n"


@pytest.mark.parametrize("uid", ["", None])
def test_no_login_id_is_logged_and_raised(make_auth, dv_log, uid):
    with pytest.raises(ValueError) as raised:
        make_auth(uid=uid)
    message = raised.value.args[0]
    assert message == ("[DVQuote] auth error: missing uid. Pass uid=... when creating DelvaneQuoteAPI/DVQuote, "
                       "or provide auth.uid.")
    assert dv_log.texts("ERROR") == [message]


def test_config_pickle_runs_no_code(config, tmp_path):
    marker = tmp_path / "ran"

    class Crafted:
        def __reduce__(self):
            return (os.system, ("touch " + str(marker),))

    crafted = {"pro": Crafted()}
    with open(CONFIG_PATH, "wb") as out:
        out.write(Fernet(sim_settings.config_key()).encrypt(pickle.dumps(crafted)))
    with pytest.raises(pickle.UnpicklingError):
        Corvath.DVAuth(Session(), level="pro", uid=UID)
    assert not marker.exists()


def test_construction_requests_nothing_and_holds_no_token(sim, make_auth, dv_log):
    auth = make_auth()
    assert signon_requests(sim) == []
    assert (auth.dv_token, auth.channel_count(), auth.channels, auth.uid) == (None, 0, [], UID)
    assert auth._sso == {} and dv_log.lines == []


def test_trailing_slashes_of_the_service_url_all_go(sim, config, make_auth):
    config["pro"]["_dv_sso_url"] += "///"
    write_config(config)
    assert make_auth().next_channel()["channel_id"] == "CH01"
    assert [request.path for request in signon_requests(sim)] == [AUTH_PATH, CHANNELS_PATH]


def test_each_password_read_is_fresh_and_deciphers_to_the_same_fields(make_auth):
    auth = make_auth()
    first, second = auth.password, auth.password
    assert first != second
    today = datetime.date.today().strftime("%Y%m%d")
    expected = (SSO["customer_id"], UID, today, SSO["password"])
    assert decipher_sso_password(first) == decipher_sso_password(second) == expected


def test_sign_on_payload_is_decoded_and_a_bad_one_logged_once(make_auth, dv_log):
    payload = Corvath.encode(UID, "C9", "pro", "20240102", "app", "secret")
    assert make_auth(Session(payload))._sso["customer_id"] == "C9"
    assert dv_log.lines == []
    assert make_auth(Session("@@not base64@"))._sso == {}
    assert len(dv_log.texts("ERROR")) == 1
    assert dv_log.texts("ERROR")[0].startswith("Delvane sso payload decode failed: ")


# Token and channel replies.

LONG = "x" * 1000
CHANNEL = {"channel_id": "CHX", "ip": "127.0.0.1", "port": 9, "online_amount": 1, "max_amount": 5}

# (path, status, body, channels, log lines as (level, text or prefix + "*"), channel request made)
REPLIES = [
    (AUTH_PATH, 200, {"other": 1}, [],
     [("INFO", "Delvane auth succeeded")], False),
    (AUTH_PATH, 503, LONG.encode(), [],
     [("ERROR", "Delvane auth failed: HTTP 503 " + LONG[:200])], False),
    (AUTH_PATH, 200, b"<html>", [],
     [("ERROR", "Delvane auth exception: *")], False),
    (CHANNELS_PATH, 200, {"Result": False, "ResultCode": 401, "ResultMessage": "denied"}, [],
     [("INFO", "Delvane auth succeeded"), ("ERROR", "Delvane getCustomerChannels rejected: 401 denied")], True),
    (CHANNELS_PATH, 200, {"result": "False", "resultCode": 7, "channels": [CHANNEL]}, [],
     [("INFO", "Delvane auth succeeded"), ("ERROR", "Delvane getCustomerChannels rejected: 7 None")], True),
    (CHANNELS_PATH, 200, {"Result": None, "result": False, "channels": [CHANNEL]}, [CHANNEL],
     [("INFO", "Delvane auth succeeded"), ("INFO", "Delvane getCustomerChannels: 1 channel(s)")], True),
    (CHANNELS_PATH, 200, {"Result": True, "Channels": []}, [],
     [("INFO", "Delvane auth succeeded"), ("INFO", "Delvane getCustomerChannels: 0 channel(s)")], True),
    (CHANNELS_PATH, 200, {"Result": True, "Channels": {"a": 1, "b": 2}}, [],
     [("INFO", "Delvane auth succeeded"), ("INFO", "Delvane getCustomerChannels: 2 channel(s)"),
      ("ERROR", "Delvane getCustomerChannels exception: *")], True),
    (CHANNELS_PATH, 503, LONG.encode(), [],
     [("INFO", "Delvane auth succeeded"), ("ERROR", "Delvane getCustomerChannels failed: HTTP 503 " + LONG[:200])],
     True),
    (CHANNELS_PATH, 200, b"not json", [],
     [("INFO", "Delvane auth succeeded"), ("ERROR", "Delvane getCustomerChannels exception: *")], True),
]


@pytest.mark.parametrize("path, status, reply, channels, lines, asked", REPLIES)
def test_token_and_channel_replies(sim, make_auth, dv_log, path, status, reply, channels, lines, asked):
    scenario = sim.http.scenario(path)
    scenario.status, scenario.body = status, body(reply)
    auth = make_auth()
    assert auth.get_customer_channels() == channels
    assert len(dv_log.lines) == len(lines)
    for (level, text, show_console), (want_level, want) in zip(dv_log.lines, lines):
        assert level == want_level
        assert text.startswith(want[:-1]) if want.endswith("*") else text == want
        if text.startswith("Delvane auth"):
            assert show_console is False
    assert bool(sim.http.requests_to(CHANNELS_PATH)) == asked


def test_a_stale_token_is_kept_and_the_service_refuses_it(sim, make_auth, dv_log):
    auth = make_auth()
    auth._DVAuth__token = "stale-token"
    assert auth.get_customer_channels() == []
    assert dv_log.texts("ERROR")[0].startswith("Delvane getCustomerChannels failed: HTTP 401 ")
    assert auth.dv_token == "stale-token" and sim.http.requests_to(AUTH_PATH) == []


def test_the_channel_request_carries_the_token_and_customer(sim, make_auth):
    auth = make_auth()
    assert [channel["channel_id"] for channel in auth.get_customer_channels()] == ["CH01", "CH02", "CH03"]
    request = sim.http.requests_to(CHANNELS_PATH)[-1]
    assert request.headers["Authorization"] == "Bearer " + auth.dv_token
    assert json.loads(request.body) == {"customer_id": SSO["customer_id"]}
    assert make_auth().get_customer_channels("someone-else") == []
    with pytest.raises(TypeError, match="customer_id"):
        auth.get_customer_channels(7)


def test_channels_sort_least_loaded_first_and_keep_ties_in_order(sim, make_auth):
    entries = [{"channel_id": "A", "online_amount": 7, "max_amount": 9},
               {"channel_id": "B", "ip": "h", "port": 1, "online_amount": 3},
               {"channel_id": "C", "online_amount": 3, "max_amount": None},
               {"channel_id": "D", "online_amount": None},
               {"channel_id": "E"}]
    sim.http.scenario(CHANNELS_PATH).body = body({"Result": True, "Channels": entries})
    records = make_auth()._fetch_sorted_channels()
    assert [record["channel_id"] for record in records] == ["D", "E", "B", "C", "A"]
    assert records[2] == {"channel_id": "B", "ip": "h", "port": 1, "online_amount": 3, "max_amount": 0}
    assert all(list(record) == ["channel_id", "ip", "port", "online_amount", "max_amount"] for record in records)


@pytest.mark.parametrize("entries, error", [([["not", "a", "mapping"]], AttributeError),
                                            ([{"online_amount": 1}, {"online_amount": "2"}], TypeError)])
def test_unusable_entries_raise(sim, make_auth, entries, error):
    sim.http.scenario(CHANNELS_PATH).body = body({"Result": True, "Channels": entries})
    with pytest.raises(error):
        make_auth().next_channel()


# Rotation.

def handed(auth, count):
    return [auth.next_channel()["channel_id"] for _ in range(count)]


def test_rotation_refreshes_after_the_last_channel(sim, make_auth):
    auth = make_auth()
    assert handed(auth, 3) == ["CH01", "CH02", "CH03"]
    assert len(sim.http.requests_to(CHANNELS_PATH)) == 1 and len(sim.http.requests_to(AUTH_PATH)) == 1
    sim.vendor_feed.channel("CH01").online_amount = 99
    assert handed(auth, 3) == ["CH02", "CH03", "CH01"]
    assert len(sim.http.requests_to(CHANNELS_PATH)) == 2 and len(sim.http.requests_to(AUTH_PATH)) == 1


def test_a_failed_refresh_gives_the_first_channel_of_the_old_list_again(sim, make_auth):
    auth = make_auth()
    assert handed(auth, 3) == ["CH01", "CH02", "CH03"]
    sim.http.scenario(CHANNELS_PATH).status = 500
    assert handed(auth, 2) == ["CH01", "CH02"]
    assert auth.channel_count() == 3


def test_build_channel_list_installs_even_an_empty_list_and_returns_a_copy(sim, make_auth):
    auth = make_auth()
    copy = auth.build_channel_list()
    copy.pop()
    assert auth.channel_count() == 3 and len(auth.channels) == 3
    auth.channels.pop()
    assert auth.channel_count() == 2
    sim.http.scenario(CHANNELS_PATH).status = 500
    assert auth.build_channel_list() == [] and auth.channel_count() == 0
    assert auth.next_channel() is None


def test_an_unreachable_service_gives_no_channel_and_one_line(config, make_auth, dv_log):
    config["pro"]["_dv_sso_url"] = "https://127.0.0.1:9/dv"
    write_config(config)
    assert make_auth().next_channel() is None
    assert len(dv_log.lines) == 1 and dv_log.texts("ERROR")[0].startswith("Delvane auth exception: ")


def test_certificate_checks_stay_on_unless_turned_off(sim, make_auth, monkeypatch, dv_log):
    monkeypatch.delenv("TVK_CA_BUNDLE")
    assert make_auth().next_channel() is None
    assert "certificate" in dv_log.texts("ERROR")[0].lower()
    assert make_auth(use_ssl_verify=False).next_channel()["channel_id"] == "CH01"
    assert make_auth(use_ssl_verify=sim.ca.ca_path).next_channel()["channel_id"] == "CH01"
    for setting in (0, "", None):  # once read as "off"
        with pytest.raises((TypeError, ValueError), match="use_ssl_verify"):
            make_auth(use_ssl_verify=setting)


def test_eight_threads_share_the_rotation(sim, make_auth):
    auth = make_auth()
    auth.build_channel_list()
    known = {channel["channel_id"]: channel for channel in auth.channels}
    results, errors = [], []
    start = threading.Barrier(8)

    def take():
        try:
            start.wait()
            for _ in range(30):
                results.append(auth.next_channel())
        except Exception as error:  # pragma: no cover - reported below
            errors.append(error)

    threads = [threading.Thread(target=take) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert errors == [] and len(results) == 240
    assert all(record is not None and record == known[record["channel_id"]] for record in results)
    assert 0 <= auth._chan_idx <= auth.channel_count() == 3
    # Each pass hands out every channel once; refreshes only start passes over.
    assert results.count(known["CH03"]) <= results.count(known["CH02"]) <= results.count(known["CH01"])


# Secrets.

def test_sign_on_secrets_never_logged(sim, make_auth, dv_log, capsys):
    secrets = [SSO["app_secret"], SSO["password"]]
    sim.http.scenario(AUTH_PATH).status = 503
    sim.http.scenario(AUTH_PATH).body = ("refused app %s / %s" % tuple(secrets)).encode()
    auth = make_auth()
    assert auth.next_channel() is None
    sim.http.reset()
    auth.next_channel()
    token = auth.dv_token
    assert token
    secrets.append(token)
    sim.http.scenario(CHANNELS_PATH).status = 503
    sim.http.scenario(CHANNELS_PATH).body = ("bad token %s for %s" % (token, SSO["app_secret"])).encode()
    auth.build_channel_list()
    sim.http.scenario(CHANNELS_PATH).status = 200
    sim.http.scenario(CHANNELS_PATH).body = body({"Result": False, "ResultCode": 1, "ResultMessage": token})
    auth.build_channel_list()
    written = [text for _, text, _ in dv_log.lines] + capsys.readouterr().out.splitlines()
    assert sum("***" in text for text in written) == 3
    assert not [text for text in written for secret in secrets if secret in text]


# The Taiwan stock contract table.

@pytest.fixture
def quote_session(sim):
    return QuoteSession.for_simulator(sim)


def test_contracts_are_the_service_table(sim, quote_session, dv_log):
    table = Corvath._fetch_tw_stock_contracts(quote_session)
    served = sim.quote_rest.contracts.table("BU1-10039b")
    assert list(table) == [row[0] for row in served["Data"]]
    titles = served["Title"]
    row = dict(zip(titles, served["Data"][0]))
    record = table[row["股票代號"]]
    assert list(record) == ["symbol", "name", "update_date", "exchange", "category", "limit_up", "limit_down",
                            "reference", "margin_trading_balance", "short_selling_balance", "day_trade"]
    assert (record["name"], record["exchange"], record["limit_up"], record["short_selling_balance"]) == (
        row["股票名稱"], row["交易所"], float(row["次日漲停價"]), float(row["融券餘額(張)"]))
    assert {record["day_trade"] for record in table.values()} == {"Yes", "No", "OnlyBuy", "OnlySell"}
    request = sim.http.requests_to(CONTRACTS_PATH)[-1]
    assert request.headers["Authorization"] == "Bearer " + quote_session.token
    assert quote_session.url_requests == ["tw_stock_rest"] and dv_log.lines == []


TITLES = ["股票代號", "股票名稱", "次日漲停價", "當日禁止當沖標的", "可先買後賣當沖標的", "可先賣後買當沖標的"]


@pytest.mark.parametrize("rows, expected, errors", [
    ([["2330", "台積電", "1100.5", "N", "Y", "Y"]], {"2330": (1100.5, "Yes")}, 0),
    ([["2330", "a", 5, "Y", "Y", "Y"], ["2317", "b", "", "N", "Y", "N"], ["2454", "c", None, "", "", "Y"],
      ["1101", "d", 0, "N", "y", "y"]],
     {"2330": (5.0, "No"), "2317": (0.0, "OnlyBuy"), "2454": (0.0, "OnlySell"), "1101": (0.0, "No")}, 0),
    ([["", "a", 1], [None, "b", 2], ["2330", "c", "abc"], ["2317"]], {"2317": (0.0, "No")}, 1),
    ([["2330", "first", 1], ["2317", "x", 2], ["2330", "second", 3]], {"2330": (3.0, "No"), "2317": (2.0, "No")}, 0),
])
def test_contract_rows(sim, quote_session, dv_log, rows, expected, errors):
    sim.http.scenario(CONTRACTS_PATH).body = body({"Title": TITLES, "Data": rows})
    table = Corvath._fetch_tw_stock_contracts(quote_session)
    assert {code: (record["limit_up"], record["day_trade"]) for code, record in table.items()} == expected
    assert list(table) == list(expected)
    assert len(dv_log.lines) == errors
    assert all(text.startswith("get_tw_stock_contracts parse error: ") for text in dv_log.texts())


def test_a_short_row_reads_its_missing_columns_as_absent(sim, quote_session):
    sim.http.scenario(CONTRACTS_PATH).body = body({"Title": TITLES + ["交易所", "融資餘額(千元)"],
                                                   "Data": [["2330", "n"]]})
    record = Corvath._fetch_tw_stock_contracts(quote_session)["2330"]
    assert (record["exchange"], record["category"], record["margin_trading_balance"]) == (None, None, 0.0)


@pytest.mark.parametrize("status, reply, line", [
    (404, b"{}", "get_tw_stock_contracts failed: HTTP 404"),
    (200, b"<html>", "get_tw_stock_contracts exception: *"),
    (200, b"{}", None),
    (200, b'{"Title": []}', None),
    (200, b"null", None),
])
def test_failed_or_empty_replies_give_an_empty_table(sim, quote_session, dv_log, status, reply, line):
    scenario = sim.http.scenario(CONTRACTS_PATH)
    scenario.status, scenario.body = status, reply
    assert Corvath._fetch_tw_stock_contracts(quote_session) == {}
    if line is None:
        assert dv_log.lines == []
    else:
        [(level, text, _)] = dv_log.lines
        assert level == "ERROR" and (text.startswith(line[:-1]) if line.endswith("*") else text == line)


def test_a_stalled_service_times_out_into_an_empty_table(sim, quote_session, dv_log, monkeypatch):
    monkeypatch.setenv("TVK_NET_TIMEOUT", "0.3")
    sim.http.scenario(CONTRACTS_PATH).delay = 2.0
    assert Corvath._fetch_tw_stock_contracts(quote_session) == {}
    assert dv_log.texts("ERROR")[0].startswith("get_tw_stock_contracts exception: ")


def test_an_unknown_url_type_is_raised(quote_session):
    class Broken(QuoteSession):
        def get_url(self, url_type):
            raise ValueError("Unknown URL type: " + url_type)

    with pytest.raises(ValueError, match="Unknown URL type"):
        Corvath._fetch_tw_stock_contracts(Broken({}))
