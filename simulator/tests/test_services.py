"""The local services on their own: TLS, routes and switches, data files, SFTP, start-up."""
import os
import subprocess
import sys
import urllib.error
import urllib.request

import paramiko
import pytest

from simulator import Simulator
from simulator.files import PREFIX, TW_DATA
from simulator.tls import TestCA

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("sim"))) as sim:
        yield sim


@pytest.fixture
def fresh(running):
    running.reset()
    return running


def _open(sim, path, method="GET", host=None):
    url = sim.http.base_url + path
    if host:
        url = url.replace("127.0.0.1", host)
    request = urllib.request.Request(url, method=method)
    return urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=5)


@pytest.mark.parametrize("host", ["127.0.0.1", "localhost"])
def test_certificate_checks_pass_with_the_test_ca(fresh, host):
    with _open(fresh, PREFIX + TW_DATA + "list.json", host=host) as answer:
        assert answer.status == 200
        assert "0050" in answer.read().decode("utf-8")


def test_certificate_is_refused_without_the_test_ca(fresh):
    import ssl
    with pytest.raises(urllib.error.URLError) as caught:
        urllib.request.urlopen(fresh.http.base_url + "/", context=ssl.create_default_context(),
                               timeout=5)
    assert isinstance(caught.value.reason, ssl.SSLCertVerificationError)


def test_ca_files_are_reused_while_current(tmp_path):
    first = TestCA(str(tmp_path))
    with open(first.ca_path, "rb") as pem:
        before = pem.read()
    with open(TestCA(str(tmp_path)).ca_path, "rb") as pem:
        assert pem.read() == before


def test_requests_are_recorded_and_scenarios_override_routes(fresh):
    fresh.http.scenario(PREFIX + TW_DATA).status = 503
    with pytest.raises(urllib.error.HTTPError) as caught:
        _open(fresh, PREFIX + TW_DATA + "info.json?_=20250131_14")
    assert caught.value.code == 503
    recorded = fresh.http.requests[-1]
    assert (recorded.method, recorded.path, recorded.query) == (
        "GET", PREFIX + TW_DATA + "info.json", {"_": ["20250131_14"]})
    fresh.http.reset()
    with _open(fresh, PREFIX + TW_DATA + "info.json") as answer:
        assert answer.status == 200
    with pytest.raises(urllib.error.HTTPError) as caught:
        _open(fresh, "/no/such/route")
    assert caught.value.code == 404


def test_data_file_versions_and_switches(fresh):
    files = fresh.data_files
    first = files.publish("x/a.json", b"one").mtime
    assert files.publish("x/a.json", b"two").mtime > first
    entry = files.file("x/a.json")
    with _open(fresh, PREFIX + "x/a.json", "HEAD") as answer:
        assert answer.headers["Content-Length"] == "3" and answer.headers["Last-Modified"]
    entry.send_last_modified = entry.send_length = False
    with _open(fresh, PREFIX + "x/a.json", "HEAD") as answer:
        assert answer.headers["Content-Length"] is None and answer.headers["Last-Modified"] is None
    with _open(fresh, PREFIX + "x/a.json") as answer:
        assert answer.read() == b"two"
    entry.refused = True
    with pytest.raises(urllib.error.HTTPError) as caught:
        _open(fresh, PREFIX + "x/a.json")
    assert caught.value.code == 404


def test_redirect_keeps_the_query(fresh):
    fresh.data_files.publish("b.json", b"target")
    fresh.data_files.publish("a.json", b"source").redirect_get = "b.json"
    with _open(fresh, PREFIX + "a.json?_=20250101_00") as answer:
        assert answer.read() == b"target"
    assert fresh.http.requests[-1].query == {"_": ["20250101_00"]}


def _sftp(sim, password):
    client = paramiko.SSHClient()
    client.load_host_keys(sim.known_hosts_file())
    client.set_missing_host_key_policy(paramiko.RejectPolicy())
    client.connect("127.0.0.1", port=sim.sftp.port, username=sim.sftp_user, password=password,
                   look_for_keys=False, allow_agent=False, timeout=5)
    return client


def test_sftp_serves_read_only_inside_its_root(fresh):
    with _sftp(fresh, fresh.sftp_password) as client, client.open_sftp() as sftp:
        assert sftp.stat("archives/kvtb/data.zip").st_mtime == 1704153600
        with pytest.raises(FileNotFoundError):
            sftp.stat("../../../../etc/passwd")
        with pytest.raises(PermissionError):
            sftp.open("archives/new.zip", "w")
    with pytest.raises(paramiko.AuthenticationException):
        _sftp(fresh, "wrong")
    assert fresh.sftp.logins == [(fresh.sftp_user, True), (fresh.sftp_user, False)]


def test_runs_as_a_program(tmp_path):
    process = subprocess.Popen(
        [sys.executable, "-m", "simulator", "--http-port", "0", "--sftp-port", "0",
         "--state-dir", str(tmp_path)], cwd=ROOT, stdout=subprocess.PIPE, text=True)
    try:
        lines = []
        for line in process.stdout:
            lines.append(line)
            if line.startswith("simulator: ready"):
                break
        assert any("TVK_CA_BUNDLE=" + str(tmp_path) in line for line in lines)
        assert os.path.exists(tmp_path / "tls" / "ca.pem")
    finally:
        process.terminate()
        process.wait(timeout=10)
    assert process.returncode == 0


def _plain(sim, path, method="GET", body=None, headers=None):
    if headers is None:
        headers = sim.control_headers() if path.startswith("/_sim/") else {}
    request = urllib.request.Request(sim.plain_http.base_url + path, data=body, method=method, headers=headers)
    return urllib.request.urlopen(request, timeout=5)


def test_test_routes_answer_over_https_and_plain_http_alike(fresh):
    from http.client import IncompleteRead
    from simulator.testroutes import pattern
    with _plain(fresh, "/test/echo?type=text/html", "POST", b"a=1") as answer:
        text = answer.read()
        assert answer.headers["Content-Type"] == "text/html"
    assert text.startswith(b"POST /test/echo?type=text/html\r\n") and text.endswith(b"\r\n\r\na=1")
    with _open(fresh, "/test/large/70000") as answer:
        assert answer.read() == pattern(70000)
    with _plain(fresh, "/test/nolength/5000") as answer:
        assert answer.headers["Content-Length"] is None and answer.read() == pattern(5000)
    with _open(fresh, "/test/redirect/2") as answer:
        assert answer.read() == b"redirected"
    with pytest.raises(urllib.error.HTTPError) as caught:
        _plain(fresh, "/test/status/418")
    assert caught.value.code == 418
    with _plain(fresh, "/test/truncated/100/40") as answer, pytest.raises(IncompleteRead):
        answer.read()
    # One request log for both servers.
    assert [r.path for r in fresh.http.requests_to("/test/")] == [
        "/test/echo", "/test/large/70000", "/test/nolength/5000", "/test/redirect/2", "/test/redirect/1",
        "/test/redirect/0", "/test/status/418", "/test/truncated/100/40"]


def test_control_routes_set_switches_and_read_the_log(fresh):
    form = b"prefix=/test/echo&status=503&delay=0.01"
    with _plain(fresh, "/_sim/scenario", "POST", form) as answer:
        assert answer.read() == b"ok"
    with pytest.raises(urllib.error.HTTPError) as caught:
        _open(fresh, "/test/echo")
    assert caught.value.code == 503
    with _plain(fresh, "/_sim/requests?prefix=/test/") as answer:
        assert answer.read() == b"GET /test/echo\n"
    with _plain(fresh, "/_sim/reset", "POST", b""):
        pass
    with _open(fresh, "/test/echo") as answer:
        assert answer.status == 200


CONTROL_ROUTES = [("POST", "/_sim/scenario"), ("POST", "/_sim/reset"), ("GET", "/_sim/requests?prefix=/"),
                  ("GET", "/_sim/bodies?prefix=/"), ("POST", "/_sim/ai"), ("GET", "/_sim/management"),
                  ("POST", "/_sim/management"), ("GET", "/_sim/quote/subscribers?destination=x"),
                  ("POST", "/_sim/quote/switch")]


@pytest.mark.parametrize("method,path", CONTROL_ROUTES)
def test_control_routes_answer_only_the_runs_token(fresh, method, path):
    fresh.http.reset()
    for headers in ({}, {"X-Sim-Token": "wrong"}, {"X-Sim-Token": fresh.control_token[:-1]},
                    {"X-Sim-Token": fresh.control_token + "x"}, {"Authorization": "Bearer " + fresh.control_token}):
        with pytest.raises(urllib.error.HTTPError) as caught:
            _plain(fresh, path, method, b"" if method == "POST" else None, headers=headers)
        assert caught.value.code == 403, headers
    # The header's name in any case, as clients write it.
    with _plain(fresh, "/_sim/requests?prefix=/test/", headers={"x-sim-token": fresh.control_token}) as answer:
        assert answer.status == 200


def test_the_control_token_is_random_per_start_and_private(tmp_path):
    tokens = []
    for name in ("one", "two"):
        with Simulator(str(tmp_path / name)) as sim:
            with open(sim.control_token_file, encoding="ascii") as stored:
                tokens.append(stored.read())
            assert tokens[-1] == sim.control_token and len(tokens[-1]) >= 32
            assert os.stat(sim.control_token_file).st_mode & 0o777 == 0o600
    assert tokens[0] != tokens[1]


@pytest.mark.parametrize("host", ["0.0.0.0", "192.168.1.5", "::", "example.com"])
def test_a_host_that_is_not_loopback_is_refused(tmp_path, host):
    with pytest.raises(ValueError):
        Simulator(str(tmp_path), host=host)
    refused = subprocess.run([sys.executable, "-m", "simulator", "--port", "0", "--host", host, "--state-dir",
                              str(tmp_path)], cwd=ROOT, capture_output=True, text=True, timeout=60)
    assert refused.returncode == 2 and "--host must be a loopback address" in refused.stderr
    assert not (tmp_path / "tls").exists()


def test_free_ports_are_printed_and_it_stops_when_its_input_ends(tmp_path):
    process = subprocess.Popen(
        [sys.executable, "-m", "simulator", "--port", "0", "--stop-on-stdin-eof", "--state-dir", str(tmp_path)],
        cwd=ROOT, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        endpoints = None
        for line in process.stdout:
            if line.startswith("simulator: endpoints "):
                endpoints = line.rstrip("\n")
            if line.startswith("simulator: ready"):
                break
        fields = dict(word.split("=", 1) for word in endpoints.split(" ca_file=")[0].split()[2:])
        assert endpoints.split(" ca_file=")[1] == str(tmp_path / "tls" / "ca.pem")
        with urllib.request.urlopen("http://127.0.0.1:%s/test/status/200" % fields["http_port"],
                                    timeout=5) as answer:
            assert answer.read() == b"status 200"
        assert int(fields["https_port"]) > 0 and int(fields["sftp_port"]) > 0 and int(fields["ws_port"]) > 0
        # A process's control routes open with the token of its state folder's 0600 file.
        token_file = tmp_path / "control-token"
        assert token_file.stat().st_mode & 0o777 == 0o600
        control = "http://127.0.0.1:%s/_sim/requests?prefix=/test/" % fields["http_port"]
        with pytest.raises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(control, timeout=5)
        assert caught.value.code == 403
        with urllib.request.urlopen(urllib.request.Request(control, headers={"X-Sim-Token": token_file.read_text()}),
                                    timeout=5) as answer:
            assert answer.read() == b"GET /test/status/200\n"
        process.stdin.close()
        assert process.wait(timeout=10) == 0
    finally:
        process.kill()
        process.wait(timeout=10)
