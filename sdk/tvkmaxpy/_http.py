"""The one road of every request the SDK makes to a service.

HTTP requests go through `request`, websocket connections through
`open_websocket`. Both apply the secure-address rule of `_rest`:

- the address must be https or wss, or plain http or ws to a loopback host,
  and read alike by every parser on the road: a user name, a backslash, a
  percent-encoded or non-ASCII host, whitespace or a control character is
  refused outright (`urlsplit` and urllib3 read `http://a\\@127.0.0.1/` as two
  hosts). Such an address, or a plain one to another host, is refused with
  `InsecureAddress` before anything is sent; an HTTP request is judged once
  more as requests prepares it and urllib3 reads it to connect. An address of
  another scheme or of none is refused by the client itself, which sends
  nothing;
- a redirect is followed only to such an address and never from https down to
  plain http, and a request that carries credentials (a body, such as the app
  secret of a token request, or an Authorization header) is never redirected
  to another origin (scheme, host and port): `InsecureRedirect` is raised
  before the redirect is followed, so nothing reaches its target;
- a websocket connection follows no redirect at all: the bearer token travels
  in its first frame, which would go wherever the redirect led.

Every reply is read under caps (`_replybody`): a successful reply the caller
does not stream (the REST tables, the token, the quote services' tables) is
read here, up to TVK_MAX_REPLY_MB (`ReplyTooLarge` past it); a streamed one is
read by its caller through `_replybody.blocks` with caps of its own. The body of
an error and of a redirect (which requests reads to follow it) is only a
message: its first bytes are read here, as sent and once unpacked
(`_replybody.message`), and the caller meets the status. Every request says it
takes gzip or deflate, and a successful reply whose body is read in a stacked or
unknown encoding is refused (`_replybody.RefusedEncoding`) before its body is
read; the answer to a HEAD, an error or a redirect is not judged, so its status
is what the caller meets.

These exceptions are `requests.RequestException`s, so the callers' handling of
a failed request covers them; `InsecureAddress` is a ValueError too.
"""
import socket
from urllib.parse import urljoin, urlsplit

import requests
import urllib3
from websockets.sync.client import connect as _websocket_connect

from . import _replybody, settings
from ._rest import (CARRIES_TOKEN, DEFAULT_PORTS, PLAIN_SCHEMES, SECURE_SCHEMES, address_origin,
                    insecure_address_message, is_loopback, is_secure_address)

class InsecureAddress(requests.exceptions.InvalidURL):
    """An address that is neither https/wss nor plain http/ws to a loopback host; nothing was sent."""


class InsecureRedirect(requests.exceptions.RequestException):
    """A reply redirected a request where the secure-address rule does not let it go; not followed."""


class ReplyTooLarge(requests.exceptions.RequestException):
    """A reply larger than TVK_MAX_REPLY_MB allows, as sent or once unpacked; its reading stopped there."""


def origin(address):
    """(scheme, host, port) of an address, the port filled in from the scheme; None for an address
    that parsers could read two ways (which the rule refuses)."""
    return address_origin(address)


def carries_credentials(prepared):
    """Whether a prepared request holds a body or an Authorization header."""
    return prepared.body is not None or "Authorization" in prepared.headers


def redirect_refusal(source, target, prepared=None):
    """Why the rule does not let a request to `source` (as `prepared` holds it) follow a redirect to
    `target`; "" when it does."""
    if origin(target) is None:
        return "the address could be read as two different hosts"
    if urlsplit(source).scheme.lower() == "https" and urlsplit(target).scheme.lower() != "https":
        return "it leaves https"
    if not is_secure_address(target):
        return "plain http only to a loopback host"
    if prepared is not None and carries_credentials(prepared) and origin(target) != origin(source):
        return "the request carries credentials, which never go to another origin"
    return ""


def _refuse_unsafe_redirect(response, **_):
    """A requests response hook: raises `InsecureRedirect` before a redirect the rule refuses is followed."""
    if not response.is_redirect:
        return response
    target = urljoin(response.url, response.headers.get("location", ""))
    reason = redirect_refusal(response.url, target, response.request)
    if reason:
        response.close()
        raise InsecureRedirect("refused a redirect from %s to %s: %s" % (response.url, target, reason),
                               request=response.request)
    return response


def _read_reply(response, stream=False, **_):
    """A requests response hook: reads the body of a reply that the caller does not stream, and of a
    redirect (requests reads it to follow it); `response.content` then holds it. A successful body
    is read whole under TVK_MAX_REPLY_MB, its encoding judged; any other only as far as its message
    (`_replybody.body`). A streamed reply is left to its caller."""
    if stream and not response.is_redirect:
        return response
    limit = settings.max_reply_bytes()

    def past_the_cap(_):
        return ReplyTooLarge("the reply of %s is larger than TVK_MAX_REPLY_MB allows (%d bytes); it was not read"
                             % (_replybody.reply_address(response), limit), response=response)

    try:
        response._content = _replybody.body(response, limit, past_the_cap)
    except BaseException:
        response.close()
        raise
    response._content_consumed = True
    return response


def _check_address(name, address, why):
    """Refuses a plain http or ws address of another host than a loopback one, and a web address that
    parsers could read two ways. An address of no scheme or of one the clients do not speak goes on
    to them, which refuse it with their own error (`requests.exceptions.MissingSchema` and the like)
    and send nothing."""
    try:
        scheme = urlsplit(address).scheme.lower() if isinstance(address, str) else ""
    except ValueError:  # brackets that hold no IPv6 address and the like
        scheme = None
    if scheme in (None,) + PLAIN_SCHEMES + SECURE_SCHEMES and not is_secure_address(address):
        raise InsecureAddress(insecure_address_message(name, address, why))


def _check_prepared_address(name, address, why):
    """Judges the address where the HTTP client will connect: the URL as requests prepares it, read
    by urllib3 as its connection pool reads it. It must be the host and port the rule judged (the
    redirect checks compare origins by that reading), and a plain http one a loopback host."""
    prepared = requests.models.PreparedRequest()
    prepared.prepare_url(address, None)
    connected = urllib3.util.parse_url(prepared.url)
    scheme = (connected.scheme or "").lower()
    if scheme not in ("http", "https"):
        return  # requests refuses it itself
    host = (connected.host or "").strip("[]").lower()
    if ((scheme, host, connected.port or DEFAULT_PORTS[scheme]) != origin(address)
            or (scheme == "http" and not is_loopback(host))):
        raise InsecureAddress(insecure_address_message(name, address, why))


def request(method, url, *, name="url", why=CARRIES_TOKEN, session=None, **options):
    """`requests`' request of `method` to `url` with `options` (headers, json, params, timeout,
    verify, stream, allow_redirects...), sent on `session` when given, under the rule above.

    `name` and `why` name the address and the reason in an `InsecureAddress` refusal. Returns the
    `requests.Response`; raises what requests raises, `InsecureAddress` and `InsecureRedirect`.
    """
    _check_address(name, url, why)
    _check_prepared_address(name, url, why)
    sender = requests if session is None else session
    headers = dict(options.pop("headers", None) or {})
    if not any(key.lower() == "accept-encoding" for key in headers):
        headers["Accept-Encoding"] = _replybody.ACCEPT_ENCODING
    return sender.request(method, url, headers=headers, hooks={"response": [_refuse_unsafe_redirect, _read_reply]},
                          **options)


def open_websocket(url, *, open_timeout, **options):
    """websockets' synchronous client connection to `url` (its keyword `options` as `connect` takes
    them), under the rule above: the TCP connection is opened here, so websockets follows no
    redirect, and a redirecting server is refused with `InsecureRedirect`."""
    _check_address("url", url, CARRIES_TOKEN)
    read = origin(url)
    if read is None:
        raise InsecureAddress(insecure_address_message("url", url, CARRIES_TOKEN))
    _, host, port = read
    raw = socket.create_connection((host, port), timeout=open_timeout)
    raw.settimeout(None)
    try:
        return _websocket_connect(url, sock=raw, open_timeout=open_timeout, **options)
    except Exception as error:
        # websockets closes the socket of a connection that failed on its way; closing again is harmless.
        raw.close()
        reply = _redirect_reply(error)
        if reply is None:
            raise
        target = urljoin(url, reply.headers.get("Location", ""))
        raise InsecureRedirect("refused a redirect of the websocket from %s to %s: a websocket follows no "
                               "redirect" % (url, target)) from error
    except BaseException:
        raw.close()
        raise


def _redirect_reply(error):
    """The redirect reply behind a failed websocket handshake (websockets refuses to follow it with an
    error of its own, chained to the reply's), or None."""
    seen = set()
    while error is not None and id(error) not in seen:
        seen.add(id(error))
        reply = getattr(error, "response", None)
        if 300 <= getattr(reply, "status_code", 0) < 400:
            return reply
        error = error.__cause__ or error.__context__
    return None
