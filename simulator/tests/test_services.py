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
