"""The account level query against the local account services: the level, each refusal and failure."""
import json
import warnings

import pytest
import urllib3

from simulator import auth_service
from tvkmaxpy import url

TOKEN_PATH = auth_service.MEMBER_TOKEN_PATH
LOGIN_PATH = auth_service.LOGIN_PATH
UID = auth_service.MEMBER_ID


def ranking(sim, app_secret=auth_service.APP_SECRET, pwd=auth_service.MEMBER_PASSWORD, **options):
    base = sim.http.base_url
    return url._get_ranking(auth_service.APP_ID, app_secret, base + TOKEN_PATH, base + LOGIN_PATH, UID, pwd,
                            **options)


def authorization(request):
    return {name.lower(): value for name, value in request.headers.items()}.get("authorization")


def test_the_member_gets_its_level_with_checks_on(sim, login_log):
    assert ranking(sim) == "pro"
    assert login_log.messages("INFO") == ["Successfully obtained ranking token for uid: " + UID,
                                        "Successfully retrieved ranking for uid: " + UID + ", level: pro"]
    token_request, = sim.http.requests_to(TOKEN_PATH)
    login_request, = sim.http.requests_to(LOGIN_PATH)
    assert authorization(token_request) is None
    assert authorization(login_request) == "Bearer " + sim.auth.member_tokens.issued()[0]
    assert list(json.loads(token_request.body)) == ["appId", "appSecret", "person_id"]
    assert list(json.loads(login_request.body)) == ["person_id", "pwd"]


def test_a_refused_app_sends_no_login(sim, login_log):
    assert ranking(sim, app_secret="wrong") == ""
    assert login_log.messages("ERROR") == [
        '異常 - Failed to get auth token for uid: %s, status: 401, response: {"message": "Invalid app credentials"}'
        % UID]
    assert sim.http.requests_to(LOGIN_PATH) == []


def test_a_wrong_password_is_a_failed_login(sim, login_log):
    assert ranking(sim, pwd="wrong") == ""
    assert login_log.messages("ERROR") == [
        '異常 - Failed to login for uid: %s, status: 401, response: {"message": "Wrong member id or password"}' % UID]


@pytest.mark.parametrize("body", [b'{"token": ""}', b'{"token": null}', b"{}"])
def test_a_token_reply_without_token_sends_no_login(sim, login_log, body):
    sim.http.scenario(TOKEN_PATH).body = body
    assert ranking(sim) == ""
    assert login_log.messages("ERROR") == ["異常 - No token in auth response for uid: %s, response: %s"
                                         % (UID, body.decode())]
    assert sim.http.requests_to(LOGIN_PATH) == []


def test_reply_excerpts_are_cut_to_200_characters_and_mask_secrets(sim, login_log):
    secret = "s3cr3t-value"
    body = json.dumps({"token": secret, "appSecret": secret, "password": secret, "note": "界" * 300},
                      ensure_ascii=False)
    scenario = sim.http.scenario(TOKEN_PATH)
    scenario.status, scenario.body = 500, body.encode("utf-8")
    assert ranking(sim) == ""
    message, = login_log.messages("ERROR")
    excerpt = message.split(", response: ", 1)[1]
    assert len(excerpt) == 200 and excerpt.endswith("界") and secret not in message
    assert excerpt.startswith('{"token": "***", "appSecret": "***", "password": "***", "note": "界')


@pytest.mark.parametrize("body, level, shown", [
    (b"{}", "", ""),
    (b'{"ranking": null}', None, "None"),
    (b'{"ranking": 3}', 3, "3"),
])
def test_the_level_is_taken_as_the_reply_gives_it(sim, login_log, body, level, shown):
    sim.http.scenario(LOGIN_PATH).body = body
    assert ranking(sim) == level
    assert login_log.messages("INFO")[-1] == "Successfully retrieved ranking for uid: %s, level: %s" % (UID, shown)


@pytest.mark.parametrize("path, body, start", [
    (LOGIN_PATH, b"<html>", "異常 - JSON parse error in _get_ranking for uid: "),
    (TOKEN_PATH, b"not json", "異常 - JSON parse error in _get_ranking for uid: "),
    (TOKEN_PATH, b"[1]", "異常 - Unexpected error in _get_ranking for uid: "),
])
def test_unreadable_replies_give_the_empty_text(sim, login_log, path, body, start):
    sim.http.scenario(path).body = body
    assert ranking(sim) == ""
    message, = login_log.messages("ERROR")
    assert message.startswith(start + UID + ", error: ")


def test_network_failures_are_logged(sim, login_log):
    assert url._get_ranking("a", "b", "https://127.0.0.1:9/t", "https://127.0.0.1:9/l", "u", "p") == ""
    assert login_log.messages("ERROR")[0].startswith("異常 - Network error in _get_ranking for uid: u, error: ")
    sim.http.scenario(TOKEN_PATH).delay = 0.5
    assert ranking(sim, timeout=0.1) == ""
    assert login_log.messages("ERROR")[1].startswith("異常 - Network error in _get_ranking for uid: ")
    assert url._get_ranking("a", "b", "nothttp://x", "nothttp://y", "u", "p") == ""
    assert login_log.messages("ERROR")[2].startswith("異常 - Request error in _get_ranking for uid: u, error: ")


def test_certificate_checks_follow_the_setting_and_explicit_values(sim, login_log, monkeypatch):
    monkeypatch.delenv("TVK_CA_BUNDLE")
    assert ranking(sim) == ""  # the system store does not know the test CA
    assert "CERTIFICATE_VERIFY_FAILED" in login_log.messages("ERROR")[0]
    assert ranking(sim, verify=sim.ca.ca_path) == "pro"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert ranking(sim, verify=False) == "pro"
    assert not [w for w in caught if issubclass(w.category, urllib3.exceptions.InsecureRequestWarning)]


def test_no_credential_or_token_reaches_a_log_or_the_console(sim, login_log, capsys):
    assert ranking(sim) == "pro"
    sim.http.scenario(LOGIN_PATH).status = 403
    assert ranking(sim) == ""
    manager = url.TokenManager(auth_service.APP_ID, auth_service.APP_SECRET, UID,
                               sim.http.base_url + auth_service.TOKEN_PATH)
    token = manager.get_token()
    assert token
    out = capsys.readouterr()
    written = "\n".join([message for _, message in login_log.lines] + [out.out, out.err])
    secrets = [auth_service.APP_SECRET, auth_service.MEMBER_PASSWORD, token] + sim.auth.member_tokens.issued()
    assert len(secrets) >= 5 and not [secret for secret in secrets if secret in written]
