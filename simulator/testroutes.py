"""Routes under "/test/" for the program's HTTP client tests, and "/_sim/" to
switch scenarios from a test that runs the simulator as a child process.

/test/echo                  the request as text: "METHOD raw-path", the header
                            lines, an empty line, the body; query `type` picks the
                            reply's Content-Type among ECHO_TYPES (as text/html the
                            text is HTML-escaped, so nothing echoed becomes markup)
/test/status/CODE           that status (100-599), body "status CODE"
/test/slow/MS               waits MS milliseconds (at most MAX_DELAY_MS), then 200 "slow"
/test/large/N               N bytes (byte i is i % 251, N at most MAX_BODY_BYTES), octet-stream
/test/truncated/N/K         announces N bytes, sends K, drops the connection
/test/nolength/N            N bytes without Content-Length, then closes
/test/redirect/N            302 to /test/redirect/N-1 (the query kept); N = 0 answers 200
/test/redirect-to?url=U     302 to U: a path on this server, or an http(s) address of a
                            loopback host with a plain host and port (no user name,
                            backslash, percent sign, whitespace or control character;
                            anything else: 400)
/test/attachment?name=N     a download: "attachment N" (UTF-8), offered under the
                            plain file name N (no folder, no control character, at
                            most 255 bytes; others: 400)

/_sim/scenario (POST form: prefix, status, delay, cut_off_at, body,
               content_encoding ("gzip", stacked "gzip, gzip"), chunked=1)
/_sim/reset    (POST)       clears the switches and the request log
/_sim/requests?prefix=P     the logged requests under P, one "METHOD raw-path" a line
/_sim/bodies?prefix=P       the logged requests under P as JSON, oldest first:
                            [{"method", "path", "content_type", "authorization", "body"}]
                            (the body as UTF-8 text, undecodable bytes replaced)

Every path under "/test/" and "/_sim/" (these routes, those other services add there, and
any added later) answers only a request that carries the run's token (`guard_routes`):
in the TOKEN_HEADER header, or, for a web view that cannot send a header, in the query
parameter TOKEN_QUERY; any other gets 403. The control routes switch what the services
answer (the AI's backtest code among it) and show the logged requests (bearer tokens and
the app secret among them); the test routes send what a caller chooses to whoever asks.
No other account of the machine may reach either.
"""
import html
import json
import re
import time
from urllib.parse import parse_qs, quote, urlsplit

from .http_server import METHODS, Response, is_loopback

PREFIX = "/test/"
CONTROL = "/_sim/"
# The header that carries the run's token, and the query parameter a web view uses instead.
TOKEN_HEADER = "X-Sim-Token"
TOKEN_QUERY = "sim_token"
# The reply types /test/echo offers; the first is its default.
ECHO_TYPES = ("text/plain; charset=utf-8", "text/plain", "text/html", "application/json",
              "application/octet-stream")
# Bounds of the sized and the slow routes: enough for every test, no more.
MAX_BODY_BYTES = 16 * 1024 * 1024
MAX_DELAY_MS = 60000
MAX_NAME_BYTES = 255
# A redirect target is read alike by every client only without whitespace, control characters and
# backslashes, and with a host and port of plain characters: a browser or urllib3 reads
# "http://evil\\@127.0.0.1/" as the host evil where urllib.parse reads 127.0.0.1, and a user name
# ("@"), a percent-encoded host or an IPv6 zone gives parsers the same room.
_UNSAFE_CHARACTERS = re.compile(r"[\x00-\x20\x7f\\]")
_PLAIN_AUTHORITY = re.compile(r"(?:[A-Za-z0-9._-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?")


class _Refused(ValueError):
    """A test route's argument it does not serve: answered with 400 and the reason."""


def pattern(size):
    """The bytes of /test/large/ and the other sized bodies."""
    return bytes(i % 251 for i in range(size))


def _numbers(request, prefix, count, limits):
    """The first `count` numbers of the path after `prefix`, each within its (low, high) limits."""
    parts = [part for part in request.path[len(prefix):].strip("/").split("/") if part]
    if len(parts) < count or not all(part.isdigit() for part in parts[:count]):
        raise _Refused("%s needs %d number(s) in its path" % (prefix, count))
    numbers = [int(part) for part in parts[:count]]
    for number, (low, high) in zip(numbers, limits):
        if not low <= number <= high:
            raise _Refused("%s takes %d to %d, not %d" % (prefix, low, high, number))
    return numbers


def _sized(request, prefix):
    return _numbers(request, prefix, 1, [(0, MAX_BODY_BYTES)])[0]


def _text(status, text):
    return Response(status, text.encode("utf-8"), {"Content-Type": "text/plain; charset=utf-8"})


def _refusing(handler):
    """The handler, with an argument it does not serve answered by 400 naming why."""
    def answer(request):
        try:
            response = handler(request)
        except _Refused as refused:
            return _text(400, str(refused))
        # A test route's reply is never sniffed into another type than it names.
        response.headers.setdefault("X-Content-Type-Options", "nosniff")
        return response
    return answer


def _echo(request):
    content_type = request.query.get("type", [ECHO_TYPES[0]])[0]
    if content_type not in ECHO_TYPES:
        raise _Refused("type must be one of " + ", ".join(ECHO_TYPES))
    lines = ["%s %s" % (request.method, request.raw_path)]
    lines += ["%s: %s" % (name, value) for name, value in request.headers.items()]
    head = "\r\n".join(lines) + "\r\n\r\n"
    if content_type == "text/html":
        # The caller's path, headers and body shown as text, never as markup or script.
        head = html.escape(head)
        body = html.escape(request.body.decode("utf-8", "replace")).encode("utf-8")
    else:
        body = request.body
    return Response(200, head.encode("utf-8") + body, {"Content-Type": content_type})


def _status(request):
    code = _numbers(request, PREFIX + "status/", 1, [(100, 599)])[0]
    return Response(code, ("status %d" % code).encode("ascii"), {"Content-Type": "text/plain"})


def _slow(request):
    time.sleep(_numbers(request, PREFIX + "slow/", 1, [(0, MAX_DELAY_MS)])[0] / 1000.0)
    return Response(200, b"slow", {"Content-Type": "text/plain"})


def _large(request):
    return Response(200, pattern(_sized(request, PREFIX + "large/")), {"Content-Type": "application/octet-stream"})


def _truncated(request):
    size, sent = _numbers(request, PREFIX + "truncated/", 2, [(0, MAX_BODY_BYTES), (0, MAX_BODY_BYTES)])
    return Response(200, pattern(size), {"Content-Type": "application/octet-stream"}, cut_off_at=sent)


def _no_length(request):
    return Response(200, pattern(_sized(request, PREFIX + "nolength/")), {"Content-Type": "application/octet-stream"},
                    send_length=False)


def _redirect(request):
    left = _numbers(request, PREFIX + "redirect/", 1, [(0, 100)])[0]
    if left <= 0:
        return Response(200, b"redirected", {"Content-Type": "text/plain"})
    query = request.raw_path.partition("?")[2]
    return Response(302, b"", {"Location": "%sredirect/%d" % (PREFIX, left - 1) + ("?" + query if query else "")})


def _plain_redirect_target(target):
    """Whether `target` is a path of this server or an http(s) address of a loopback host that every
    client reads alike."""
    if _UNSAFE_CHARACTERS.search(target):
        return False
    try:
        parts = urlsplit(target)
    except ValueError:  # brackets that hold no IPv6 address
        return False
    if not (parts.scheme or parts.netloc):
        return target.startswith("/") and not target.startswith("//")
    return (parts.scheme in ("http", "https") and _PLAIN_AUTHORITY.fullmatch(parts.netloc) is not None
            and is_loopback(parts.hostname or ""))


def _redirect_to(request):
    """302 to a path of this server or an http(s) address of a loopback host: the tests' redirects
    between the HTTPS and the plain port, never one that sends a caller elsewhere."""
    target = request.query.get("url", ["/"])[0]
    if not _plain_redirect_target(target):
        raise _Refused("url must be a path here or an http(s) address of a loopback host, with no user name, "
                       "backslash, percent sign, whitespace or control character in its host")
    return Response(302, b"", {"Location": target})


def _attachment(request):
    name = request.query.get("name", ["attachment"])[0]
    if (name in ("", ".", "..") or "/" in name or "\\" in name or any(ord(c) < 32 or ord(c) == 127 for c in name)
            or len(name.encode("utf-8")) > MAX_NAME_BYTES):
        raise _Refused("name must be a plain file name of at most %d bytes" % MAX_NAME_BYTES)
    disposition = "attachment; filename*=UTF-8''" + quote(name, safe="")
    return Response(200, ("attachment " + name).encode("utf-8"),
                    {"Content-Type": "application/octet-stream", "Content-Disposition": disposition})


def register(http):
    """Adds the test routes and the control routes to `http`."""
    for methods, path, handler in ((METHODS, "echo", _echo), (METHODS, "status/", _status),
                                   (METHODS, "slow/", _slow), (("GET", "POST"), "large/", _large),
                                   (("GET", "POST"), "truncated/", _truncated),
                                   (("GET", "POST"), "nolength/", _no_length), (METHODS, "redirect/", _redirect),
                                   (METHODS, "redirect-to", _redirect_to), (("GET",), "attachment", _attachment)):
        http.route(methods, PREFIX + path, _refusing(handler))
    http.route(("POST",), CONTROL + "scenario", lambda request: _set_scenario(http, request))
    http.route(("POST",), CONTROL + "reset", lambda request: _reset(http))
    http.route(("GET",), CONTROL + "requests", lambda request: _requests(http, request))
    http.route(("GET",), CONTROL + "bodies", lambda request: _bodies(http, request))


def guard_routes(http, token):
    """Closes every path under PREFIX and CONTROL, those of routes registered later included, to a
    request without `token` (403)."""
    http.require_token((PREFIX, CONTROL), token, TOKEN_HEADER, TOKEN_QUERY)


def _set_scenario(http, request):
    form = {name: values[0] for name, values in parse_qs(request.body.decode("utf-8"), keep_blank_values=True).items()}
    if "prefix" not in form:
        return Response(400, b"prefix missing")
    scenario = http.scenario(form["prefix"])
    if form.get("status"):
        scenario.status = int(form["status"])
    if form.get("delay"):
        scenario.delay = float(form["delay"])
    if form.get("cut_off_at"):
        scenario.cut_off_at = int(form["cut_off_at"])
    if "body" in form:
        scenario.body = form["body"].encode("utf-8")
    if form.get("content_encoding"):
        scenario.content_encoding = form["content_encoding"]
    if form.get("chunked"):
        scenario.chunked = form["chunked"] == "1"
    return Response(200, b"ok", {"Content-Type": "text/plain"})


def _reset(http):
    http.reset()
    return Response(200, b"ok", {"Content-Type": "text/plain"})


def _requests(http, request):
    prefix = request.query.get("prefix", ["/"])[0]
    lines = ["%s %s" % (r.method, r.raw_path) for r in http.requests_to(prefix)]
    return Response(200, "".join(line + "\n" for line in lines).encode("utf-8"), {"Content-Type": "text/plain"})


def _bodies(http, request):
    prefix = request.query.get("prefix", ["/"])[0]
    entries = [{"method": r.method, "path": r.path, "content_type": r.headers.get("Content-Type", ""),
                "authorization": r.headers.get("Authorization", ""), "body": r.body.decode("utf-8", "replace")}
               for r in http.requests_to(prefix)]
    return Response(200, json.dumps(entries, ensure_ascii=False).encode("utf-8"),
                    {"Content-Type": "application/json; charset=utf-8"})
