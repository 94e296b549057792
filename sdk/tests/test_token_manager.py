"""The bearer token manager against the local token service: fetches, failures, expiry, threads."""
import os
import subprocess
import sys
import threading
import time

import pytest
import requests

from load_rule import Deadline
from simulator import auth_service
from tvkmaxpy import url

TOKEN_PATH = auth_service.TOKEN_PATH
LABEL = "青嶼"


def token_url(sim):
    return sim.http.base_url + TOKEN_PATH


def posts(sim):
    return sim.http.requests_to(TOKEN_PATH, "POST")


def manager(sim, appSecret=auth_service.APP_SECRET, **options):
    options.setdefault("auto_refresh_interval", 3600)
    return url.TokenManager(auth_service.APP_ID, appSecret, "tvk-member", token_url(sim), token_label=LABEL,
                            **options)


def wait_for_posts(sim, count, within=5.0):
    deadline = Deadline(within)
    while len(posts(sim)) < count and not deadline.passed():
        time.sleep(0.01)


def test_the_issued_token_opens_the_data_services_and_a_made_up_one_does_not(sim):
    reply = requests.post(token_url(sim), json={"appId": auth_service.APP_ID, "appSecret": auth_service.APP_SECRET,
                                                "uid": "u1"}, verify=sim.ca.ca_path, timeout=10)
    assert reply.status_code == 200
    token = reply.json()["token"]
    for service in (sim.tw_data, sim.us_data):
        path = service.base_url + "/api/no-such-route"
        good = requests.get(path, headers=service.headers(token), verify=sim.ca.ca_path, timeout=10)
        bad = requests.get(path, headers=service.headers("made-up-token"), verify=sim.ca.ca_path, timeout=10)
        assert (good.status_code, bad.status_code) == (404, 401)
    sim.auth.registry.lifetime = 0.0
    stale = requests.post(token_url(sim), json={"appId": auth_service.APP_ID, "appSecret": auth_service.APP_SECRET,
                                                "uid": "u1"}, verify=sim.ca.ca_path, timeout=10).json()["token"]
    assert stale not in sim.tw_data.issued


@pytest.mark.parametrize("body", [
    {"appId": auth_service.APP_ID, "appSecret": "wrong", "uid": "u1"},
    {"appId": "other", "appSecret": auth_service.APP_SECRET, "uid": "u1"},
    [1, 2],
])
def test_the_token_service_refuses_a_wrong_app(sim, body):
    reply = requests.post(token_url(sim), json=body, verify=sim.ca.ca_path, timeout=10)
    assert reply.status_code == 401 and "token" not in reply.json()


def test_the_first_get_token_waits_for_the_threads_fetch(sim, login_log):
    sim.http.scenario(TOKEN_PATH).delay = 0.3
    made = manager(sim)
    token = made.get_token()
    assert token and token in sim.tw_data.issued
    assert len(posts(sim)) == 1 and made.get_token() == token
    request = posts(sim)[0]
    assert request.body.decode() == '{"appId": "%s", "appSecret": "%s", "uid": "tvk-member"}' % (
        auth_service.APP_ID, auth_service.APP_SECRET)
    assert not any(name.lower() == "authorization" for name in request.headers)
    assert login_log.messages("INFO")[:3] == ["[v6.4.17]開始執行 TokenManager", "開始執行 青嶼 Token 取得流程",
                                                "成功取得 青嶼 Token"]
    assert made._token_expiry == pytest.approx(time.time() + 3540, abs=5)


@pytest.mark.parametrize("status, body, error", [
    (401, None, "青嶼 token 取得失敗，HTTP status: 401"),
    (201, None, "青嶼 token 取得失敗，HTTP status: 201"),
    (200, b'{"token": ""}', "青嶼 token 取得失敗，回傳內容無 token"),
    (200, b'{"token": null}', "青嶼 token 取得失敗，回傳內容無 token"),
    (200, b'{"other": 1}', "青嶼 token 取得失敗，回傳內容無 token"),
    (200, b"<html>busy</html>", "青嶼 token 取得失敗，JSON 解析錯誤"),
])
def test_a_failed_fetch_gives_the_empty_text_and_a_warning(sim, login_log, status, body, error):
    scenario = sim.http.scenario(TOKEN_PATH)
    scenario.status, scenario.body = status, body
    made = manager(sim)
    wait_for_posts(sim, 1)
    time.sleep(0.05)
    assert made.get_token() == "" and len(posts(sim)) == 2
    assert login_log.messages("ERROR") == [error, error]
    # The thread's failure adds no warning of its own; the reader's does.
    assert login_log.messages("WARNING") == ["無法刷新 青嶼 token，將使用過期或即將過期的舊 token"]


@pytest.mark.parametrize("body", [b"[1, 2]", b"42"])
def test_a_json_reply_that_is_no_object_is_an_exception(sim, login_log, body):
    sim.http.scenario(TOKEN_PATH).body = body
    made = manager(sim)
    assert made.get_token() == ""
    assert "青嶼 token 取得發生例外" in login_log.messages("ERROR")


def test_a_refused_connection_is_logged_as_an_exception(login_log):
    made = url.TokenManager("a", "b", "c", "https://127.0.0.1:9/auth/api/token", token_label=LABEL)
    assert made.get_token() == ""
    assert "青嶼 token 取得發生例外" in login_log.messages("ERROR")


def test_a_failed_refresh_keeps_the_old_token_until_and_after_its_expiry(sim, login_log, monkeypatch):
    made = manager(sim)
    token = made.get_token()
    sim.http.scenario(TOKEN_PATH).status = 500
    assert made.get_token() == token and len(posts(sim)) == 1
    clock = FrozenClock(made._token_expiry)  # now equal to the expiry counts as expired
    monkeypatch.setattr(url, "time", clock)
    assert made.get_token() == token and len(posts(sim)) == 2
    assert made._token_expiry == clock.now
    assert login_log.messages("WARNING") == ["無法刷新 青嶼 token，將使用過期或即將過期的舊 token"]


def test_a_short_lifetime_fetches_on_every_call(sim):
    made = manager(sim, token_valid_seconds=60)
    first = made.get_token()
    second = made.get_token()
    assert first and second and first != second and len(posts(sim)) == 3


def test_eight_threads_on_an_expired_token_send_one_request(sim):
    made = manager(sim)
    made.get_token()
    sim.http.scenario(TOKEN_PATH).delay = 0.3
    made._token_expiry = 0
    results = []
    threads = [threading.Thread(target=lambda: results.append(made.get_token())) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(10)
    assert len(posts(sim)) == 2 and len(set(results)) == 1 and results[0] == made._token


def test_a_stopped_manager_ends_its_thread_and_still_fetches_on_demand(sim):
    before = set(threading.enumerate())
    made = manager(sim, auto_refresh_interval=0.05)
    try:
        # The simulator's request threads may start meanwhile: only the refresh loop counts.
        started = [thread for thread in set(threading.enumerate()) - before
                   if "_start_auto_refresh" in getattr(getattr(thread, "_target", None), "__qualname__", "")]
        assert len(started) == 1
        wait_for_posts(sim, 2)
    finally:
        made.stop()
    started[0].join(5)
    assert not started[0].is_alive()
    sent = len(posts(sim))
    made._token_expiry = 0
    assert made.get_token() and len(posts(sim)) == sent + 1


class FrozenClock:
    """Stands in for the module `time` in `url`: a fixed clock, real sleeps."""

    def __init__(self, now):
        self.now = now

    def time(self):
        return self.now

    @staticmethod
    def sleep(seconds):
        time.sleep(seconds)


_CHILD = """
import sys, time
from tvkmaxpy import url
url.TokenManager("%s", "%s", "child", sys.argv[1], auto_refresh_interval=0.25)
time.sleep(1.1)
"""


def test_the_refresh_thread_fetches_at_its_interval(sim):
    env = dict(os.environ, PYTHONPATH=os.environ["TVK_TEST_PACKAGE_ROOT"])
    code = _CHILD % (auth_service.APP_ID, auth_service.APP_SECRET)
    subprocess.run([sys.executable, "-c", code, token_url(sim)], env=env, check=True, timeout=60,
                   capture_output=True)
    # Fetches at about 0, 0.25, 0.5, 0.75 and 1.0 s (fewer when each fetch is slow under load):
    # the loop repeats, waits between passes and ends with the process.
    assert 2 <= len(posts(sim)) <= 6
