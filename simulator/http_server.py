"""A small HTTPS server with route registration, scenario switches and a request log.

Services register handlers by method and path prefix (the longest prefix
wins). A handler gets a `Request` and returns a `Response`. Tests switch a
route's behaviour through `scenario(prefix)` (status, delay, cut-off or
replaced body, a body sent in chunks or in a Content-Encoding) and read what
arrived in `requests`.

Paths under a prefix given to `require_token` answer only a request that
carries the token (in a header, or in the query for a browser that cannot
send one); the server checks it before any route, so a route added under
such a prefix later is closed too. No header the server writes may hold a
line break: a reply that would is answered with 500 instead.
"""
import gzip
import hmac
import ipaddress
import socket
import ssl
import threading
import time
import zlib
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

METHODS = ("GET", "HEAD", "POST", "PUT", "DELETE")


@dataclass
class Request:
    method: str
    path: str
    query: dict
    headers: dict
    body: bytes
    raw_path: str


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    headers: dict = field(default_factory=dict)
    send_length: bool = True
    # Send only this many bytes of the body, then drop the connection.
    cut_off_at: int = None
    # Send the body in chunks ("Transfer-Encoding: chunked"), with no Content-Length.
    chunked: bool = False


# The encodings `encoded` packs a body in; another name leaves it as it is.
_PACKERS = {"gzip": lambda data: gzip.compress(data, mtime=0), "deflate": zlib.compress}
CHUNK_SIZE = 1 << 16


def encoded(response, encoding):
    """`response` sent with the Content-Encoding `encoding` ("gzip", or stacked: "gzip, gzip"): its body
    packed by each encoding listed, in order (an unknown one leaves it as it is)."""
    for name in encoding.split(","):
        response.body = _PACKERS.get(name.strip().lower(), bytes)(response.body)
    response.headers = dict(response.headers, **{"Content-Encoding": encoding})
    return response


@dataclass
class Scenario:
    """Switches that override what a route answers."""
    status: int = None
    delay: float = 0.0
    cut_off_at: int = None
    body: bytes = None
    # Sent in this Content-Encoding (see `encoded`), or in chunks.
    content_encoding: str = None
    chunked: bool = False
    # Headers added to the reply as they stand (a body packed by the test itself, say).
    headers: dict = None

    def apply(self, response):
        if self.status is not None:
            response.status = self.status
        if self.body is not None:
            response.body = self.body
        if self.headers is not None:
            response.headers = dict(response.headers, **self.headers)
        if self.content_encoding is not None:
            encoded(response, self.content_encoding)
        if self.chunked:
            response.chunked = True
        if self.cut_off_at is not None:
            response.cut_off_at = self.cut_off_at
        return response


def is_loopback(host):
    """True for "localhost" and the loopback addresses (127.0.0.0/8, ::1)."""
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class _TokenRule:
    """The token that opens the paths under its prefixes (none: every path is open)."""

    def __init__(self):
        self.prefixes = ()
        self.token = b""
        self.header = ""
        self.query = ""

    def refuses(self, request):
        if not self.prefixes or not request.path.startswith(self.prefixes):
            return False
        given = next((value for name, value in request.headers.items() if name.lower() == self.header.lower()),
                     None)
        if given is None:
            given = (request.query.get(self.query) or [""])[0]
        return not hmac.compare_digest(given.encode("utf-8", "replace"), self.token)


def _unsafe_header(name, value):
    """Why a header may not be written as it stands ("" when it may): a line break or NUL in the
    name or the value would end the header early and start one the reply never meant to send."""
    for part in (str(name), str(value)):
        if any(c in part for c in "\r\n\0"):
            return "a line break or NUL in the header " + repr(str(name))
    if not str(name) or any(c in str(name) for c in " \t:"):
        return "the header name %r is not a token" % str(name)
    return ""


def _longest_prefix(table, path):
    matches = [prefix for prefix in table if path.startswith(prefix)]
    return max(matches, key=len) if matches else None


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def log_message(self, *args):
        pass

    def _dispatch(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parts = urlsplit(self.path)
        request = Request(self.command, parts.path, parse_qs(parts.query, keep_blank_values=True),
                          dict(self.headers.items()), body, self.path)
        self._write(self.server.owner.handle(request))

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = _dispatch

    def _write(self, response):
        unsafe = next((why for why in (_unsafe_header(n, v) for n, v in response.headers.items()) if why), "")
        if unsafe:
            response = Response(500, ("refused to send " + unsafe).encode("utf-8"), {"Content-Type": "text/plain"})
        self.send_response(response.status)
        for name, value in response.headers.items():
            self.send_header(name, value)
        if response.chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif response.send_length:
            self.send_header("Content-Length", str(len(response.body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        body = response.body if response.cut_off_at is None else response.body[:response.cut_off_at]
        if response.chunked:
            self._write_chunks(body, ended=response.cut_off_at is None)
        else:
            self.wfile.write(body)
        self.wfile.flush()
        if response.cut_off_at is not None:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)


    def _write_chunks(self, body, ended):
        for start in range(0, len(body), CHUNK_SIZE):
            chunk = body[start:start + CHUNK_SIZE]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        if ended:
            self.wfile.write(b"0\r\n\r\n")


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, owner, tls):
        self.owner = owner
        self.tls = tls
        super().__init__(address, _Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a stalled
        # client never blocks the accept loop.
        if self.tls is not None:
            request.settimeout(_Handler.timeout)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        finally:
            request.close()

    def handle_error(self, request, client_address):
        pass


class HttpServer:
    """HTTPS (or plain HTTP when `tls` is None) server on 127.0.0.1.

    With `shared`, the server answers from that server's routes, switches and
    request log (the same services over a second port or scheme).
    """

    def __init__(self, tls=None, host="127.0.0.1", port=0, shared=None):
        if shared is None:
            self._routes = {}
            self._scenarios = {}
            self._lock = threading.Lock()
            self.requests = []
            # Called by reset(): services clear their own logs with the request log.
            self.reset_hooks = []
            self._token_rule = _TokenRule()
        else:
            self._routes = shared._routes
            self._scenarios = shared._scenarios
            self._lock = shared._lock
            self.requests = shared.requests
            self.reset_hooks = shared.reset_hooks
            self._token_rule = shared._token_rule
        self._server = _Server((host, port), self, tls)
        self.host, self.port = self._server.server_address[:2]
        self.scheme = "https" if tls is not None else "http"
        self._thread = None

    @property
    def base_url(self):
        return "%s://%s:%d" % (self.scheme, self.host, self.port)

    def route(self, methods, prefix, handler):
        """Registers `handler(request) -> Response` for paths starting with `prefix`."""
        for method in methods:
            self._routes.setdefault(method, {})[prefix] = handler

    def require_token(self, prefixes, token, header, query):
        """Every path under `prefixes` (on this server and those sharing it) answers 403, and is not
        logged, unless the request carries `token` in the header `header` (any case) or, without
        that header, in the query parameter `query`; compared in constant time."""
        rule = self._token_rule
        rule.prefixes, rule.token = tuple(prefixes), token.encode("ascii")
        rule.header, rule.query = header, query

    def scenario(self, prefix):
        """The switches of the routes under `prefix`, created on first use."""
        with self._lock:
            return self._scenarios.setdefault(prefix, Scenario())

    def reset(self):
        """Clears the scenario switches and the request log."""
        with self._lock:
            self._scenarios.clear()
            self.requests.clear()
        for hook in self.reset_hooks:
            hook()

    def requests_to(self, prefix, method=None):
        with self._lock:
            return [r for r in self.requests
                    if r.path.startswith(prefix) and (method is None or r.method == method)]

    def handle(self, request):
        if self._token_rule.refuses(request):
            return Response(403, b"control token missing or wrong", {"Content-Type": "text/plain"})
        with self._lock:
            self.requests.append(request)
            scenario_key = _longest_prefix(self._scenarios, request.path)
            scenario = self._scenarios.get(scenario_key)
        if scenario is not None and scenario.delay:
            time.sleep(scenario.delay)
        routes = self._routes.get(request.method, {})
        prefix = _longest_prefix(routes, request.path)
        response = routes[prefix](request) if prefix is not None else Response(404, b"not found")
        return scenario.apply(response) if scenario is not None else response

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, name="sim-http",
                                        kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        # shutdown() waits for the serving loop to end: one never started would be waited for ever.
        if self._thread is not None:
            self._server.shutdown()
            self._thread.join(timeout=5)
        self._server.server_close()
