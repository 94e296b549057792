"""Routes under "/test/" for the program's HTTP client tests, and "/_sim/" to
switch scenarios from a test that runs the simulator as a child process.

/test/echo                  the request as text: "METHOD raw-path", the header
                            lines, an empty line, the body (query `type` sets
                            the reply's Content-Type)
/test/status/CODE           that status, body "status CODE"
/test/slow/MS               waits MS milliseconds, then 200 "slow"
/test/large/N               N bytes (byte i is i % 251), octet-stream
/test/truncated/N/K         announces N bytes, sends K, drops the connection
/test/nolength/N            N bytes without Content-Length, then closes
/test/redirect/N            302 to /test/redirect/N-1; N = 0 answers 200
/test/redirect-to?url=U     302 to U
/test/attachment?name=N     a download: "attachment N" (UTF-8), offered under the
                            file name N as given (Content-Disposition)

/_sim/scenario (POST form: prefix, status, delay, cut_off_at, body)
/_sim/reset    (POST)       clears the switches and the request log
/_sim/requests?prefix=P     the logged requests under P, one "METHOD raw-path" a line
/_sim/bodies?prefix=P       the logged requests under P as JSON, oldest first:
                            [{"method", "path", "content_type", "authorization", "body"}]
                            (the body as UTF-8 text, undecodable bytes replaced)

Every route under "/_sim/" (these, and those other services add there) answers only a
request whose TOKEN_HEADER holds the run's control token (`guard_control_routes`); any
other gets 403. The routes switch what the services answer (the AI's backtest code among
it) and show the logged requests (bearer tokens and the app secret among them), so no
other account of the machine may reach them.
"""
import hmac
import json
import time
from urllib.parse import parse_qs, quote

from .http_server import METHODS, Response

PREFIX = "/test/"
CONTROL = "/_sim/"
# The header that carries the run's control token.
TOKEN_HEADER = "X-Sim-Token"


def pattern(size):
    """The bytes of /test/large/ and the other sized bodies."""
    return bytes(i % 251 for i in range(size))


def _numbers(request, prefix):
    tail = request.path[len(prefix):].strip("/")
    return [int(part) for part in tail.split("/") if part]


def _echo(request):
    lines = ["%s %s" % (request.method, request.raw_path)]
    lines += ["%s: %s" % (name, value) for name, value in request.headers.items()]
    text = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8") + request.body
    content_type = request.query.get("type", ["text/plain; charset=utf-8"])[0]
    return Response(200, text, {"Content-Type": content_type})


def _status(request):
    code = _numbers(request, PREFIX + "status/")[0]
    return Response(code, ("status %d" % code).encode("ascii"), {"Content-Type": "text/plain"})


def _slow(request):
    time.sleep(_numbers(request, PREFIX + "slow/")[0] / 1000.0)
    return Response(200, b"slow", {"Content-Type": "text/plain"})


def _large(request):
    size = _numbers(request, PREFIX + "large/")[0]
    return Response(200, pattern(size), {"Content-Type": "application/octet-stream"})


def _truncated(request):
    size, sent = _numbers(request, PREFIX + "truncated/")[:2]
    return Response(200, pattern(size), {"Content-Type": "application/octet-stream"}, cut_off_at=sent)


def _no_length(request):
    size = _numbers(request, PREFIX + "nolength/")[0]
    return Response(200, pattern(size), {"Content-Type": "application/octet-stream"}, send_length=False)


def _redirect(request):
    left = _numbers(request, PREFIX + "redirect/")[0]
    if left <= 0:
        return Response(200, b"redirected", {"Content-Type": "text/plain"})
    return Response(302, b"", {"Location": "%sredirect/%d" % (PREFIX, left - 1)})


def _redirect_to(request):
    return Response(302, b"", {"Location": request.query.get("url", ["/"])[0]})


def _attachment(request):
    name = request.query.get("name", ["attachment"])[0]
    disposition = "attachment; filename*=UTF-8''" + quote(name, safe="")
    return Response(200, ("attachment " + name).encode("utf-8"),
                    {"Content-Type": "application/octet-stream", "Content-Disposition": disposition})


def register(http):
    """Adds the test routes and the control routes to `http`."""
    http.route(METHODS, PREFIX + "echo", _echo)
    http.route(METHODS, PREFIX + "status/", _status)
    http.route(METHODS, PREFIX + "slow/", _slow)
    http.route(("GET", "POST"), PREFIX + "large/", _large)
    http.route(("GET", "POST"), PREFIX + "truncated/", _truncated)
    http.route(("GET", "POST"), PREFIX + "nolength/", _no_length)
    http.route(METHODS, PREFIX + "redirect/", _redirect)
    http.route(METHODS, PREFIX + "redirect-to", _redirect_to)
    http.route(("GET",), PREFIX + "attachment", _attachment)
    http.route(("POST",), CONTROL + "scenario", lambda request: _set_scenario(http, request))
    http.route(("POST",), CONTROL + "reset", lambda request: _reset(http))
    http.route(("GET",), CONTROL + "requests", lambda request: _requests(http, request))
    http.route(("GET",), CONTROL + "bodies", lambda request: _bodies(http, request))


def guard_control_routes(http, token):
    """Makes every route registered under CONTROL refuse (403) a request without `token`."""
    expected = token.encode("ascii")

    def guarded(handler):
        def answer(request):
            given = next((value for name, value in request.headers.items() if name.lower() == TOKEN_HEADER.lower()),
                         "")
            if not hmac.compare_digest(given.encode("utf-8", "replace"), expected):
                return Response(403, b"control token missing or wrong", {"Content-Type": "text/plain"})
            return handler(request)
        return answer

    http.wrap_routes(CONTROL, guarded)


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
