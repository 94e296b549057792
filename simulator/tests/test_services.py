"""The local services on their own: TLS, routes and switches, data files, SFTP, start-up."""
import hashlib
import os
import socket
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.request

import paramiko
import pytest

from load_rule import Deadline, scaled, time_out
from simulator import Simulator
from simulator.state_lock import StateFolderInUse
from simulator.files import PREFIX, TW_DATA
from simulator.gateway import MAX_CONNECTIONS, GatewayListener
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


def _guarded(path):
    return path.startswith(("/test/", "/_sim/"))


def _open(sim, path, method="GET", host=None):
    url = sim.http.base_url + path
    if host:
        url = url.replace("127.0.0.1", host)
    request = urllib.request.Request(url, method=method, headers=sim.control_headers() if _guarded(path) else {})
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


@pytest.fixture
def open_umask():
    """Files and folders made while it holds would be open to every account unless made private."""
    saved = os.umask(0)
    yield
    os.umask(saved)


def test_the_key_is_private_from_its_first_byte_in_a_private_folder(tmp_path, open_umask, monkeypatch):
    import simulator.tls
    # No later chmod may be what closes the key: another account could read it before.
    monkeypatch.setattr(simulator.tls.os, "chmod", lambda *args: None)
    ca = TestCA(str(tmp_path / "state" / "tls"))
    assert os.stat(ca.key_path).st_mode & 0o777 == 0o600
    assert os.stat(ca.folder).st_mode & 0o777 == 0o700


def test_a_key_others_could_read_is_made_again_and_its_folder_closed(tmp_path):
    first = TestCA(str(tmp_path))
    with open(first.key_path, "rb") as key:
        before = key.read()
    os.chmod(first.key_path, 0o644)
    os.chmod(str(tmp_path), 0o755)
    again = TestCA(str(tmp_path))
    with open(again.key_path, "rb") as key:
        assert key.read() != before
    assert os.stat(again.key_path).st_mode & 0o777 == 0o600
    assert os.stat(str(tmp_path)).st_mode & 0o777 == 0o700


def test_the_state_folder_is_made_private_or_closed(tmp_path, open_umask):
    made, opened = tmp_path / "made" / "state", tmp_path / "opened"
    opened.mkdir(mode=0o755)
    for folder in (made, opened):
        sim = Simulator(str(folder))
        assert folder.stat().st_mode & 0o777 == 0o700
        assert (folder / "tls").stat().st_mode & 0o777 == 0o700
        assert os.stat(sim.ca.key_path).st_mode & 0o777 == 0o600


@pytest.mark.skipif(os.geteuid() != 0, reason="handing a folder to another account needs root")
def test_another_accounts_state_folder_is_refused(tmp_path):
    others = tmp_path / "others"
    others.mkdir(mode=0o700)
    os.chown(others, 65534, 65534)
    with pytest.raises(PermissionError):
        Simulator(str(others))


def _count_reaches(listener, count, deadline):
    while listener.connection_count() != count and not deadline.passed():
        time.sleep(0.01)
    return listener.connection_count() == count


def _logs_on(connection, deadline, secret=b"the-secret"):
    connection.sendall(b"LOGON " + secret + b"\n")
    connection.settimeout(max(deadline.remaining(), 0.01))
    return connection.recv(3) == b"OK\n"


def _closed(connection, deadline):
    connection.settimeout(max(deadline.remaining(), 0.01))
    return connection.recv(1) == b""


def test_the_gateway_holds_at_most_its_cap_of_connections():
    # Logons do not time out here: the connections may wait as long as the test takes.
    listener = GatewayListener(max_connections=3, logon_timeout=600, logon_secret="the-secret").start()
    clients = []

    def connect():
        clients.append(socket.create_connection((listener.host, listener.port), timeout=deadline.remaining()))
        return clients[-1]

    try:
        deadline = Deadline(10)
        assert _logs_on(connect(), deadline)
        for _ in range(4):
            connect()
        # Full, the gateway makes room for each newcomer by closing the oldest connection that has
        # not logged on; the one that logged on keeps its place.
        assert _closed(clients[1], deadline) and _closed(clients[2], deadline)
        assert _count_reaches(listener, 3, deadline)
        assert _logs_on(clients[3], deadline) and _logs_on(clients[4], deadline)
        # Every place held by a logon: a newcomer is closed at once.
        assert _closed(connect(), deadline) and listener.connection_count() == 3
        # A held connection that ends makes room for a new one.
        clients[0].close()
        assert _count_reaches(listener, 2, deadline)
        assert _logs_on(connect(), deadline) and _count_reaches(listener, 3, deadline)
    finally:
        for client in clients:
            client.close()
        listener.stop()


@pytest.mark.parametrize("first", [
    b"LOGON\n",                          # the bare word
    b"LOGON wrong-secret\n",             # another run's secret
    b"LOGON " + b"s" * 43 + b"\n",        # a guess of the secret's length
    b"LOGON the-secret-and-more\n",      # the secret with more after it
    b"LOGON THE-SECRET\n",
    b"GET / HTTP/1.0\r\n\r\n",
])
def test_the_gateway_keeps_a_connection_that_logs_on_with_the_runs_secret_and_closes_the_others(first):
    listener = GatewayListener(logon_timeout=0.5, logon_secret="the-secret").start()
    deadline = Deadline(10)
    member, stranger, idle = (socket.create_connection((listener.host, listener.port), timeout=5) for _ in range(3))
    try:
        member.sendall(b"LOG")
        member.sendall(b"ON the-sec")
        member.sendall(b"ret\n")  # the logon line may come in parts
        member.settimeout(max(deadline.remaining(), 0.01))
        assert member.recv(3) == b"OK\n"
        stranger.sendall(first)
        for closed in (stranger, idle):
            closed.settimeout(max(deadline.remaining(), 0.01))
            assert closed.recv(1) == b""
        assert listener.connection_count() == 1
        member.setblocking(False)
        with pytest.raises(BlockingIOError):  # still open, nothing to read
            member.recv(1)
    finally:
        for connection in (member, stranger, idle):
            connection.close()
        listener.stop()


def test_connections_without_the_secret_cannot_hold_the_places_of_a_member_who_has_it():
    listener = GatewayListener(logon_timeout=600, logon_secret="the-secret").start()
    deadline = Deadline(10)
    others = []
    try:
        # Another account sends what a logon looked like without a secret on more connections than
        # the gateway holds: none of them keeps a place, long as the logon time-out is.
        for _ in range(MAX_CONNECTIONS + 8):
            other = socket.create_connection((listener.host, listener.port), timeout=deadline.remaining())
            other.sendall(b"LOGON\n")
            others.append(other)
        for other in others:
            other.settimeout(max(deadline.remaining(), 0.01))
            assert other.recv(1) == b""
        member = socket.create_connection((listener.host, listener.port), timeout=deadline.remaining())
        others.append(member)
        member.sendall(b"LOGON the-secret\n")
        member.settimeout(max(deadline.remaining(), 0.01))
        assert member.recv(3) == b"OK\n" and _count_reaches(listener, 1, deadline)
    finally:
        for connection in others:
            connection.close()
        listener.stop()


def test_each_run_has_a_gateway_secret_of_its_own_in_a_private_file(tmp_path):
    secrets_seen = []
    for name in ("a", "b"):
        with Simulator(str(tmp_path / name)) as run:
            path = run.client_env()["BRISKO_GATEWAY_TOKEN_FILE"]
            assert os.stat(path).st_mode & 0o777 == 0o600
            with open(path) as secret:
                secrets_seen.append(secret.read().strip())
            assert secrets_seen[-1] == run.gateway.logon_secret and len(secrets_seen[-1]) >= 32
    assert secrets_seen[0] != secrets_seen[1]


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
        headers = sim.control_headers() if _guarded(path) else {}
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


def _answer(sim, path, method="GET", body=None):
    """(status, headers, body) of a test route over plain HTTP, redirects not followed."""
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", sim.plain_http.port, timeout=5)
    try:
        connection.request(method, path, body=body, headers=sim.control_headers())
        reply = connection.getresponse()
        return reply.status, reply.headers, reply.read()
    finally:
        connection.close()


@pytest.mark.parametrize("path,status", [
    # The reply types are a fixed few; a line break in one never becomes a header.
    ("/test/echo?type=text/plain%0d%0aSet-Cookie:%20a=1", 400),
    ("/test/echo?type=image/svg%2Bxml", 400),
    # Redirects stay on loopback hosts; a Location with a line break is not sent.
    ("/test/redirect-to?url=https://example.com/", 400),
    ("/test/redirect-to?url=//example.com/x", 400),
    ("/test/redirect-to?url=javascript:alert(1)", 400),
    ("/test/redirect-to?url=/test/echo%0d%0aSet-Cookie:%20a=1", 400),
    # A host that clients read two ways: a browser and urllib3 go to "evil", urllib.parse reads 127.0.0.1.
    ("/test/redirect-to?url=http://evil%5C@127.0.0.1/", 400), ("/test/redirect-to?url=/x%5C@evil/", 400),
    ("/test/redirect-to?url=http://evil@127.0.0.1/", 400), ("/test/redirect-to?url=http://%2531%2532%2537.0.0.1/", 400),
    ("/test/redirect-to?url=http://[::1%25lo]/", 400), ("/test/redirect-to?url=http://[127.0.0.1]/", 400),
    ("/test/redirect-to?url=http://127.0.0.1%09@evil/", 400), ("/test/redirect-to?url=http://2130706433/", 400),
    ("/test/redirect-to?url=http://localhost:1/test/echo", 302),
    ("/test/redirect-to?url=http://[::1]:1/test/echo", 302),
    ("/test/redirect-to?url=/test/echo", 302),
    # Sizes, delays and statuses within their bounds.
    ("/test/large/16777217", 400), ("/test/nolength/99999999999", 400), ("/test/truncated/16777217/1", 400),
    ("/test/slow/60001", 400), ("/test/slow/x", 400), ("/test/status/1000", 400), ("/test/status/99", 400),
    ("/test/large/", 400), ("/test/redirect/101", 400),
    # A download offers a plain file name only.
    ("/test/attachment?name=../x.txt", 400), ("/test/attachment?name=a/b", 400), ("/test/attachment?name=a%5Cb", 400),
    ("/test/attachment?name=a%0d%0ab", 400), ("/test/attachment?name=..", 400),
    ("/test/attachment?name=" + "a" * 256, 400),
    ("/test/attachment?name=.hidden%20name.txt", 200), ("/test/attachment?name=" + "a" * 255, 200),
])
def test_test_routes_refuse_what_they_do_not_serve(fresh, path, status):
    code, headers, _ = _answer(fresh, path)
    assert code == status
    assert "Set-Cookie" not in headers
    if code == 302:
        assert headers["Location"] == path.split("url=", 1)[1]


def test_the_echo_shows_the_request_as_text_even_as_html(fresh):
    script = b"<script>alert(1)</script>"
    code, headers, body = _answer(fresh, "/test/echo?type=text/html&q=%3Cb%3E", "POST", script)
    assert code == 200 and headers["Content-Type"] == "text/html"
    assert headers["X-Content-Type-Options"] == "nosniff"
    assert b"<script>" not in body and body.endswith(b"&lt;script&gt;alert(1)&lt;/script&gt;")
    code, headers, body = _answer(fresh, "/test/echo?q=%3Cb%3E", "POST", script)
    assert headers["Content-Type"] == "text/plain; charset=utf-8" and body.endswith(script)


def test_the_server_writes_no_header_holding_a_line_break(fresh):
    from simulator.http_server import Response
    for value in ("a\r\nSet-Cookie: b=1", "a\nb", "a\rb", "a\0b"):
        fresh.http.route(("GET",), "/test/bad-header", lambda request, v=value: Response(200, b"x", {"X-Any": v}))
        code, headers, body = _answer(fresh, "/test/bad-header")
        assert (code, headers["X-Any"], headers["Set-Cookie"]) == (500, None, None), value
        assert body.startswith(b"refused to send")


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


GUARDED_ROUTES = [("POST", "/_sim/scenario"), ("POST", "/_sim/reset"), ("GET", "/_sim/requests?prefix=/"),
                  ("GET", "/_sim/bodies?prefix=/"), ("POST", "/_sim/ai"), ("GET", "/_sim/management"),
                  ("POST", "/_sim/management"), ("GET", "/_sim/quote/subscribers?destination=x"),
                  ("POST", "/_sim/quote/switch"), ("GET", "/test/echo?x=1"), ("POST", "/test/status/200"),
                  ("GET", "/test/redirect/1"), ("GET", "/test/attachment?name=a.txt"),
                  ("GET", "/test/added-later")]


@pytest.fixture
def added_later(fresh):
    """A route registered under /test/ after the services started: the token closes it too."""
    from simulator.http_server import Response
    fresh.http.route(("GET",), "/test/added-later", lambda request: Response(200, b"added"))
    return fresh


@pytest.mark.parametrize("method,path", GUARDED_ROUTES)
def test_control_and_test_routes_answer_only_the_runs_token(added_later, method, path):
    fresh = added_later
    fresh.http.reset()
    separator = "&" if "?" in path else "?"
    token = fresh.control_token
    for headers, query in (({}, ""), ({"X-Sim-Token": "wrong"}, ""), ({"X-Sim-Token": token[:-1]}, ""),
                           ({"X-Sim-Token": token + "x"}, ""), ({"Authorization": "Bearer " + token}, ""),
                           ({}, "sim_token=" + token[:-1]), ({"X-Sim-Token": "wrong"}, "sim_token=" + token)):
        with pytest.raises(urllib.error.HTTPError) as caught:
            _plain(fresh, path + (separator + query if query else ""), method, b"" if method == "POST" else None,
                   headers=headers)
        assert caught.value.code == 403, (headers, query)
    assert fresh.http.requests == []  # a refused request reaches no route and no log
    # The header's name in any case, as clients write it; the query parameter for a web view.
    for headers, query in (({"x-sim-token": token}, ""), ({}, separator + "sim_token=" + token)):
        try:
            _plain(fresh, path + query, method, b"" if method == "POST" else None, headers=headers).close()
        except urllib.error.HTTPError as error:  # opened: the route's own answer, never 403
            assert error.code != 403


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


def _start_refused(tmp_path, *options):
    """The exit status and standard error of a start with `options` that must end at once (its input
    is empty, so a start that went on would stop there too)."""
    started = subprocess.run([sys.executable, "-m", "simulator", "--stop-on-stdin-eof", "--state-dir", str(tmp_path),
                              "--sftp-port", "0", "--gateway-port", "0"] + list(options), cwd=ROOT,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    return started.returncode, started.stderr


def test_a_busy_or_twice_asked_port_ends_the_start_in_one_line(tmp_path):
    with socket.create_server(("127.0.0.1", 0)) as taken:
        port = taken.getsockname()[1]
        code, error = _start_refused(tmp_path, "--http-port", str(port))
        # A port given beside --port 0 is the one used, not a free one in its place.
        beside_free, beside_free_error = _start_refused(tmp_path, "--port", "0", "--http-port", str(port))
    assert code == 1 and error == ("simulator: cannot listen on 127.0.0.1 port %d (--http-port): Address already in "
                                   "use; name another port with --http-port, or --port 0 for free ports\n" % port)
    assert beside_free == 1 and beside_free_error == error
    code, error = _start_refused(tmp_path, "--http-port", str(port), "--ws-port", str(port))
    assert code == 1 and error == ("simulator: --http-port and --ws-port both ask for port %d; give each service a "
                                   "port of its own\n" % port)
    # One port for every service could never be had: --port takes 0 only.
    code, error = _start_refused(tmp_path, "--port", str(port))
    assert code == 2 and error.splitlines()[-1] == ("python -m simulator: error: argument --port: invalid choice: "
                                                    "%d (choose from 0)" % port)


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
        # A process's control and test routes open with the token of its state folder's 0600 file.
        token_file = tmp_path / "control-token"
        assert token_file.stat().st_mode & 0o777 == 0o600
        test_route = "http://127.0.0.1:%s/test/status/200" % fields["http_port"]
        with urllib.request.urlopen(urllib.request.Request(test_route, headers={"X-Sim-Token": token_file.read_text()}),
                                    timeout=5) as answer:
            assert answer.read() == b"status 200"
        assert int(fields["https_port"]) > 0 and int(fields["sftp_port"]) > 0 and int(fields["ws_port"]) > 0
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


def test_a_state_folder_belongs_to_one_running_start(tmp_path):
    first = Simulator(str(tmp_path))
    try:
        with pytest.raises(StateFolderInUse) as refused:
            Simulator(str(tmp_path))
        assert str(refused.value) == ("the state folder %s belongs to the local services running as process %d "
                                      "(HTTPS on %s) until they stop" % (tmp_path, os.getpid(), first.http.base_url))
        with open(first.control_token_file, encoding="ascii") as stored:
            assert stored.read() == first.control_token
    finally:
        first.stop()
    with Simulator(str(tmp_path)) as again:  # a stopped start lets the folder go
        assert again.control_token != first.control_token


# The first start's wait, and each other start's, on a quiet machine.
START_SECONDS = 120
# The services' files their clients read: none may change while they run.
CLIENT_FILES = ("control-token", "config.enc", "gateway-token", "known_hosts", os.path.join("tls", "server.key"))
RUN_SCRIPT = """
import os
config = os.environ["TVK_CONFIG_FILE"]
print("config " + config if os.path.isfile(config) else "no config")
"""


def _digests(folder):
    return {name: hashlib.sha256((folder / name).read_bytes()).hexdigest() for name in CLIENT_FILES}


def _start_beside(tmpdir, options):
    return subprocess.run([sys.executable, "-m", "simulator"] + options, cwd=ROOT, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=scaled(START_SECONDS),
                          env=dict(os.environ, TMPDIR=str(tmpdir)))


# Five waits of a start: the first, three beside it, and the first's end.
@pytest.mark.timeout(time_out(5 * START_SECONDS + 30))
def test_a_start_beside_running_services_leaves_their_state_to_them(tmp_path):
    state, tmpdir, script = tmp_path / "state", tmp_path / "tmp", tmp_path / "script.py"
    tmpdir.mkdir()
    script.write_text(RUN_SCRIPT)
    first = subprocess.Popen([sys.executable, "-m", "simulator", "--port", "0", "--stop-on-stdin-eof", "--state-dir",
                              str(state)], cwd=ROOT, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        exports = {}
        for line in first.stdout:
            if line.startswith("simulator: export "):
                name, value = line[len("simulator: export "):].rstrip("\n").split("=", 1)
                exports[name] = value
            if line.startswith("simulator: ready"):
                break
        held_by = "process %d (HTTPS on %s)" % (first.pid, exports["TVK_TEST_SERVER"])
        before = _digests(state)
        refusal = ("simulator: the state folder %s belongs to the local services running as %s until they stop: "
                   "give this start a folder of its own with --state-dir, or stop them\n" % (state, held_by))
        for options in (["--port", "0", "--state-dir", str(state)],
                        ["--state-dir", str(state), "--run", str(script)]):
            refused = _start_beside(tmpdir, options)
            assert (refused.returncode, refused.stderr, refused.stdout) == (1, refusal, ""), options
        # --run without a folder keeps its state in a private temporary one, gone when it ends.
        ran = _start_beside(tmpdir, ["--run", str(script)])
        assert ran.returncode == 0 and ran.stdout.startswith("config " + str(tmpdir)), ran.stdout + ran.stderr
        assert os.listdir(tmpdir) == []
        assert _digests(state) == before
        # The first start's clients still reach it: its control token, its gateway secret.
        control = exports["TVK_TEST_SERVER"] + "/_sim/requests?prefix=/test/"
        request = urllib.request.Request(control, headers={"X-Sim-Token": (state / "control-token").read_text()})
        with urllib.request.urlopen(request, context=ssl.create_default_context(cafile=exports["TVK_CA_BUNDLE"]),
                                    timeout=scaled(10)) as answer:
            assert answer.status == 200
        with socket.create_connection(("127.0.0.1", int(exports["BRISKO_GATEWAY_PORT"])), timeout=10) as gateway:
            secret = (state / "gateway-token").read_bytes()
            assert _logs_on(gateway, Deadline(10), secret)
        first.stdin.close()
        assert first.wait(timeout=scaled(START_SECONDS)) == 0
    finally:
        first.kill()
        first.wait()
