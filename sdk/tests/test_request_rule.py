"""Every call of the SDK that talks to a service goes through one request rule: a redirect to plain
http, or off the loopback hosts, is refused, and credentials (a body, a bearer header, the
websocket's first frame) never follow a redirect to another origin.

A stand-in answers every request 307 to the same path on a plain-http stand-in of its own, the
trap; each call is tried against it, and nothing may reach the trap."""
import contextlib
import email.utils
import os
import re
import socket
import time

import pytest
import requests

from quote_session import QuoteSession
from rest_fixtures import us_cache  # noqa: F401  (fixture)
from simulator import auth_service
from simulator import session_config as sim_config
from simulator.http_server import METHODS, HttpServer, Response
from tvkmaxpy import Ossmere, Pellith, Wendrel, _http, _rest, quote, url
from tvkmaxpy.kvtb import download
from tvkmaxpy.quote_data import marketdata_client
from tvkmaxpy.quote_data.basic_quote import MarketDataClient
from tvkmaxpy.quote_data.quotedata import QuoteData
from tvkmaxpy.uskvtb import Strandor
from vendor_fixtures import PACKAGE_ROOT, Corvath

BEARER = {"Authorization": "Bearer member-token"}
TRAP_REPLY = b'{"token": "trap-token", "Title": ["x"], "Data": [], "ranking": "pro"}'


class Redirector:
    """An HTTPS stand-in (and the same routes over plain HTTP) that answers every request 307 to the
    same path and query on `trap`, a plain-http stand-in that logs what reaches it and answers
    what a service would (a token, an empty table). With `head_ok`, a HEAD gets 200 with a size and
    a date, so a data-file download reaches its GET."""

    def __init__(self, sim):
        self.trap = HttpServer(None).start()
        self.trap.route(METHODS, "/", lambda request: Response(200, TRAP_REPLY, {"Content-Type": "application/json"}))
        self.https = HttpServer(sim.ca.server_context())
        self.plain = HttpServer(None, shared=self.https)
        self.https.route(METHODS, "/", self._answer)
        self.https.start()
        self.plain.start()
        self.head_ok = False
        self.target = self.trap.base_url

    def _answer(self, request):
        if request.method == "HEAD" and self.head_ok:
            return Response(200, b"abc", {"Last-Modified": email.utils.formatdate(time.time(), usegmt=True)})
        target = self.target
        if any(value.lower() == "websocket" for name, value in request.headers.items() if name.lower() == "upgrade"):
            target = target.replace("http", "ws", 1)
        return Response(307, b"", {"Location": target + request.raw_path})

    def received(self):
        return list(self.https.requests)

    def stop(self):
        for server in (self.https, self.plain, self.trap):
            server.stop()


@pytest.fixture
def redirector(sim):
    made = Redirector(sim)
    yield made
    made.stop()


@pytest.fixture
def vendor_config(session_config):
    """Writes config.enc with the vendor sign-on at `base`."""
    def write(base):
        session_config["pro"]["_dv_sso_url"] = base + "/dv"
        sim_config.write(os.path.join(PACKAGE_ROOT, "tvkmaxpy", "config.enc"), session_config)
    return write


def _quote_session(base):
    urls = {kind: base.replace("http", "ws", 1) + "/ws" for kind in ("tw_stock_ws", "tw_future_ws", "us_stock_ws")}
    urls.update({kind: base + "/quote" for kind in ("tw_stock_rest", "tw_future_rest", "us_stock_rest")})
    return QuoteSession(urls)


def _token_manager(base, sim, fixtures):
    manager = url.TokenManager(auth_service.APP_ID, auth_service.APP_SECRET, "tvk-member",
                               base + auth_service.TOKEN_PATH, token_label="青嶼", auto_refresh_interval=3600)
    try:
        return manager.get_token()
    finally:
        manager.stop()


def _ranking(token_base, login_base):
    return url._get_ranking(auth_service.APP_ID, auth_service.APP_SECRET, token_base + auth_service.MEMBER_TOKEN_PATH,
                            login_base + auth_service.LOGIN_PATH, auth_service.MEMBER_ID,
                            auth_service.MEMBER_PASSWORD)


def _permissions(base, sim, fixtures):
    fixtures["monkeypatch"].setattr(quote, "WICK_URL", quote._WICKURL(_quote_session(base)))
    return quote.fetch_permissions("Websocket", _quote_session(base))


def _static_contracts(base, sim, fixtures):
    client = quote.TWStockStaticDataClient(QuoteData.MarketType.TWStock, None, _quote_session(base), base + "/quote",
                                           "/api/stock/mk/", "/api/v2/stock/matchDetails/")
    try:
        return client.get_contracts()
    finally:
        client.stop()


def _vendor_token(base, sim, fixtures):
    fixtures["vendor_config"](base)
    return Corvath.DVAuth(object(), level="pro", uid=auth_service.MEMBER_ID)._DVAuth__auth()


def _vendor_channels(base, sim, fixtures):
    fixtures["vendor_config"](base)
    signon = Corvath.DVAuth(object(), level="pro", uid=auth_service.MEMBER_ID)
    signon._DVAuth__token = "vendor-token"
    return signon.get_customer_channels()


def _websocket(base, sim, fixtures):
    client = MarketDataClient(name="TWStock", url=base.replace("http", "ws", 1) + "/ws/tw",
                              auth=_quote_session(base), api_id="api-1")
    try:
        # The one connection attempt of the client's transport (its reconnect loop repeats it).
        return marketdata_client._Transport(client)._open()
    finally:
        client.stop()


def _data_file(module, head_ok):
    def call(base, sim, fixtures):
        fixtures["redirector"].head_ok = head_ok
        return module.smart_download("t.json", url=base + "/upload/")
    return call


def _futures_file(head_ok):
    def call(base, sim, fixtures):
        fixtures["redirector"].head_ok = head_ok
        return download.download_data_fut(base + "/upload/")
    return call


REFUSED = requests.RequestException
# (call, what it gives when refused: a value, or the exception class it raises, whether it
# carries credentials).
CALLS = {
    "url.TokenManager": (_token_manager, "", True),
    "url._get_ranking, app token": (lambda base, sim, fixtures: _ranking(base, base), "", True),
    "url._get_ranking, member login": (lambda base, sim, fixtures: _ranking(sim.http.base_url, base), "", True),
    "Pellith._get_basic": (lambda base, sim, fixtures: Pellith._get_basic("BU1-10001a", base, BEARER, "0050"),
                           REFUSED, True),
    "Wendrel._get_basic": (lambda base, sim, fixtures: Wendrel._get_basic("US-10015b", base, BEARER), REFUSED, True),
    "Wendrel.api_get": (lambda base, sim, fixtures: Wendrel.api_get(base + "/api/data/US-10015b", BEARER),
                        REFUSED, True),
    "Wendrel.api_post": (lambda base, sim, fixtures: Wendrel.api_post(base + "/api/stock/snapshot", BEARER,
                                                                      {"symbols": ["AAPL"]}), REFUSED, True),
    "Ossmere._get": (lambda base, sim, fixtures: Ossmere._get("美股產業對照表", base, BEARER), REFUSED, True),
    "quote.fetch_permissions": (_permissions, None, True),
    "TWStockStaticDataClient.get_contracts": (_static_contracts, {}, True),
    "Corvath._fetch_tw_stock_contracts": (
        lambda base, sim, fixtures: Corvath._fetch_tw_stock_contracts(_quote_session(base)), {}, True),
    "DVAuth token": (_vendor_token, None, True),
    "DVAuth.get_customer_channels": (_vendor_channels, [], True),
    "MarketDataClient websocket": (_websocket, REFUSED, True),
    "download.smart_download, HEAD": (_data_file(download, False), REFUSED, False),
    "download.smart_download, GET": (_data_file(download, True), REFUSED, False),
    "Strandor.smart_download, GET": (_data_file(Strandor, True), REFUSED, False),
    "download.download_data_fut, HEAD": (_futures_file(False), False, False),
    "download.download_data_fut, GET": (_futures_file(True), False, False),
}


def _outcome(call, base, sim, fixtures):
    try:
        return call(base, sim, fixtures)
    except Exception as error:  # the refusal of the calls that raise it
        return error


def _check_refused(name, outcome, refused):
    if isinstance(refused, type):
        assert isinstance(outcome, refused), (name, outcome)
    else:
        assert outcome == refused, (name, outcome)


@pytest.fixture
def fixtures(redirector, vendor_config, monkeypatch, us_cache, kvtb_dir, uskvtb_dir):  # noqa: F811
    return {"redirector": redirector, "vendor_config": vendor_config, "monkeypatch": monkeypatch}


def _refused_and_nothing_reached_the_trap(name, base, sim, redirector, fixtures):
    call, refused, _ = CALLS[name]
    outcome = _outcome(call, base, sim, fixtures)
    _check_refused(name, outcome, refused)
    assert redirector.received(), "the call never reached the stand-in"
    assert redirector.trap.requests == []


@pytest.mark.parametrize("name", sorted(CALLS))
def test_no_call_follows_a_redirect_from_https_to_plain_http(sim, redirector, fixtures, name):
    _refused_and_nothing_reached_the_trap(name, redirector.https.base_url, sim, redirector, fixtures)


CREDENTIAL_CALLS = sorted(name for name, (_, _, credentials) in CALLS.items() if credentials)


@pytest.mark.parametrize("name", CREDENTIAL_CALLS)
def test_credentials_never_follow_a_redirect_to_another_origin(sim, redirector, fixtures, name):
    # Plain http between two loopback ports passes the address rule; the other port is another origin.
    _refused_and_nothing_reached_the_trap(name, redirector.plain.base_url, sim, redirector, fixtures)


def test_the_rule_refuses_plain_http_off_loopback_and_follows_what_it_allows(sim, redirector):
    # A plain address elsewhere is refused before anything is sent.
    with pytest.raises(_http.InsecureAddress, match="url must be an https or wss address"):
        _http.request("GET", "http://data.example.com/x", timeout=5)
    with pytest.raises(ValueError):
        _http.request("POST", "ws://10.1.2.3/x", timeout=5)
    # A redirect from loopback http to plain http elsewhere is refused before it is followed.
    redirector.target = "http://data.example.com"
    with pytest.raises(_http.InsecureRedirect, match="plain http only to a loopback host"):
        _http.request("GET", redirector.plain.base_url + "/x", timeout=5)
    # Without credentials a loopback redirect is followed; with them, within one origin.
    redirector.target = redirector.trap.base_url
    reply = _http.request("GET", redirector.plain.base_url + "/data.json", timeout=5)
    assert reply.status_code == 200 and [r.path for r in redirector.trap.requests] == ["/data.json"]
    redirector.https.route(("POST",), "/moved/", lambda request: Response(307, b"", {"Location": "/same/"}))
    redirector.https.route(("POST",), "/same/", lambda request: Response(200, request.body))
    reply = _http.request("POST", redirector.plain.base_url + "/moved/", json={"appSecret": "s"}, timeout=5)
    assert reply.status_code == 200 and reply.content == b'{"appSecret": "s"}'


@pytest.fixture
def lookups(monkeypatch):
    """Every host the process looks up to connect to while the test runs (urllib3 and the websocket
    road both look the host up first). A host other than a loopback one is refused here, so even a
    broken rule sends nothing off this machine, not even a name query."""
    seen = []
    real = socket.getaddrinfo

    def getaddrinfo(host, *args, **options):
        seen.append(host)
        if not _rest.is_loopback(host.decode() if isinstance(host, bytes) else str(host)):
            raise socket.gaierror(socket.EAI_NONAME, "test guard: only loopback hosts are looked up")
        return real(host, *args, **options)
    monkeypatch.setattr(socket, "getaddrinfo", getaddrinfo)
    return seen


@pytest.fixture
def listener():
    """A plain-http stand-in on 127.0.0.1 that answers a token; a parser that read a loopback host in
    a refused address would reach it."""
    server = HttpServer(None).start()
    server.route(METHODS, "/", lambda request: Response(200, TRAP_REPLY, {"Content-Type": "application/json"}))
    yield server
    server.stop()


def _token_over(address):
    manager = url.TokenManager(auth_service.APP_ID, auth_service.APP_SECRET, "tvk-member", address,
                               token_label="青嶼", auto_refresh_interval=3600)
    try:
        return manager.get_token()
    finally:
        manager.stop()


def _websocket_over(address):
    try:
        _http.open_websocket(re.sub("(?i)http", "ws", address, count=1), open_timeout=5).close()
    except Exception as error:  # a handshake with the http stand-in fails after reaching it
        return error
    return None


# Addresses whose host is read two ways by the parsers on the road, or is a loopback host only in a
# form some parser does not take for one; {port} is the stand-in's. 192.0.2.2 is a documentation
# address: the guard above keeps every road to it shut.
TWO_READINGS = [
    "http://192.0.2.2:{port}\\@127.0.0.1:{port}/t",   # urllib3 connects to 192.0.2.2, urlsplit reads 127.0.0.1
    "https://192.0.2.2:{port}\\@127.0.0.1:{port}/t",  # the same over https (a redirect's origin check read it)
    "http://127.0.0.1:{port}\\@192.0.2.2/t",
    "http://192.0.2.2@127.0.0.1:{port}/t",            # a user name before the host
    "http://192.0.2.2%40127.0.0.1:{port}/t",
    "http://%31%32%37.0.0.1:{port}/t",                # a percent-encoded host
    "http://[::1%25lo]:{port}/t",                     # an IPv6 zone
    "http://[127.0.0.1]:{port}/t",                    # IPv4 in IPv6 brackets
    "http://[::ffff:192.0.2.2]:{port}/t",
    "http://127.0.0.1.:{port}/t",                     # trailing dots
    "http://localhost.:{port}/t",
    "http://2130706433:{port}/t",                     # decimal, octal, hexadecimal and short IPv4 forms
    "http://3221225986:{port}/t",
    "http://0177.0.0.1:{port}/t",
    "http://0xc0.0.2.2:{port}/t",
    "http://127.1:{port}/t",
    "http://１２７.0.0.1:{port}/t",                    # a non-ASCII (full-width) host
    " http://192.0.2.2:{port}/t",                     # whitespace and control characters
    "http://192.0.2.2\t@127.0.0.1:{port}/t",
    "http://127.0.0.1:{port} @192.0.2.2/t",
    "http://127.0.0.1:{port}/t\r\nX-Injected: 1",
    "http://127.0.0.1:{port}\x00@192.0.2.2/t",
]
PLAIN_LOOPBACK = ["http://127.0.0.1:{port}/t", "HTTP://LOCALHOST:{port}/t"]


@pytest.mark.parametrize("template", TWO_READINGS + PLAIN_LOOPBACK)
def test_an_address_read_two_ways_is_refused_on_every_road_before_any_connection(listener, lookups, template):
    address = template.format(port=listener.port)
    refused = template in TWO_READINGS
    assert _rest.is_secure_address(address) is not refused
    with pytest.raises(_http.InsecureAddress) if refused else contextlib.nullcontext():
        assert _http.request("POST", address, json={"appSecret": "s"}, timeout=5).status_code == 200
    assert _token_over(address) == ("" if refused else "trap-token")
    assert isinstance(_websocket_over(address), _http.InsecureAddress) is refused
    if refused:
        assert lookups == [] and listener.requests == []
    else:
        assert [request.path for request in listener.requests] == ["/t"] * 3


def test_a_redirect_read_two_ways_is_not_followed(redirector, lookups, listener):
    # The stand-in answers 307 to an address that urlsplit reads as the listener and urllib3 as 192.0.2.2.
    redirector.target = "http://192.0.2.2:%d\\@127.0.0.1:%d" % (listener.port, listener.port)
    with pytest.raises(_http.InsecureRedirect, match="could be read as two different hosts"):
        _http.request("GET", redirector.plain.base_url + "/x", timeout=5)
    assert [r.path for r in redirector.received()] == ["/x"]
    assert lookups == ["127.0.0.1"] and listener.requests == []


def test_the_address_urllib3_connects_to_is_judged_on_its_own(monkeypatch, listener, lookups):
    # With the first reading out of the way, the check of the prepared request still refuses the host
    # urllib3 would connect to (192.0.2.2) before any lookup.
    monkeypatch.setattr(_http, "_check_address", lambda *args: None)
    with pytest.raises(_http.InsecureAddress):
        _http.request("POST", "http://192.0.2.2:%d\\@127.0.0.1:%d/t" % (listener.port, listener.port),
                      json={"appSecret": "s"}, timeout=5)
    assert lookups == [] and listener.requests == []
