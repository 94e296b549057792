"""Pieces shared by the REST modules of the Taiwan and US data services.

The script-argument checks with the SDK's messages, the certificate setting of
every request, the encoding of script arguments placed in a URL path, and the
secure-address rule that every address carrying the token or market data
passes (https or wss, plain http or ws only to a loopback host, and in either
case one plain reading of the host and port that every parser on the road
shares). `_http` applies the rule to every request the SDK makes, redirects
included.
"""
import ipaddress
import re
from urllib.parse import quote, urlsplit

import urllib3

from . import settings

SECURE_SCHEMES = ("https", "wss")
PLAIN_SCHEMES = ("http", "ws")
CARRIES_TOKEN = "it carries the token"
CARRIES_DATA = ("the market data read from it steer backtests and orders, and anyone on the way "
                "could replace them")


DEFAULT_PORTS = {"http": 80, "https": 443, "ws": 80, "wss": 443}
# Whitespace, control characters and the backslash, anywhere in an address: the parsers on the road
# (urllib.parse, urllib3, websockets, a browser) drop, keep or turn them into a slash each their own way.
_UNSAFE_CHARACTERS = re.compile(r"[\x00-\x20\x7f\\]")
# The host and port of an address as written here: a name or an IPv4 address of letters, digits,
# dots, dashes and underscores, or an IPv6 address in brackets; a port of digits. A user name ("@"),
# a percent-encoded or non-ASCII host and an IPv6 zone are refused: each is a way to make one
# parser read another host than the next.
_PLAIN_AUTHORITY = re.compile(r"(?:[A-Za-z0-9._-]+|\[[0-9A-Fa-f:.]+\])(?::[0-9]{1,5})?")


def address_origin(address):
    """(scheme, host, port) of `address` in lower case, the port filled in from the scheme, when the
    address is one plain reading: urllib.parse (which this rule and websockets use) and urllib3
    (which the HTTP client connects with) read the same host and port, and nothing in it is read
    differently by another parser. None for anything else."""
    if not isinstance(address, str) or _UNSAFE_CHARACTERS.search(address):
        return None
    try:
        parts = urlsplit(address)
        if not _PLAIN_AUTHORITY.fullmatch(parts.netloc):
            return None
        port = parts.port
        connected = urllib3.util.parse_url(address)
    except ValueError:  # urllib3's LocationParseError is one
        return None
    host = parts.hostname or ""
    if (connected.host or "").strip("[]").lower() != host or connected.port != port:
        return None
    scheme = parts.scheme.lower()
    return scheme, host, port or DEFAULT_PORTS.get(scheme)


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def is_secure_address(address):
    """True for a plain reading (`address_origin`) of an https or wss address, or of an http or ws one
    whose host is a loopback host."""
    read = address_origin(address)
    if read is None:
        return False
    scheme, host, _ = read
    return scheme in SECURE_SCHEMES or (scheme in PLAIN_SCHEMES and is_loopback(host))


def insecure_address_message(name, address, why=CARRIES_TOKEN, source=""):
    """The refusal of an address that fails the secure-address rule, naming `name` after `source`."""
    return (source + name + " must be an https or wss address (plain http or ws only to a loopback host) "
            "with a plain host and port (no user name, backslash, percent sign, whitespace or control "
            "character), because " + why + ": " + repr(address))


def require_secure_address(name, address, why=CARRIES_TOKEN, source=""):
    """Raises ValueError, naming `name` (after `source`, e.g. "config.enc: "), unless `address`
    passes the secure-address rule. Called before anything is sent to the address."""
    if not is_secure_address(address):
        raise ValueError(insecure_address_message(name, address, why, source))


def _check_str(symbol, msg="symbol"):
    if not isinstance(symbol, str):
        raise TypeError("型別錯誤：'" + str(msg) + "' 必須是字串 (str)，required: '" + str(msg) + "'")
    if not symbol.strip():
        raise ValueError("內容錯誤：required: '" + str(msg) + "' ")


def _check_int(minutes, msg="minutes"):
    if not isinstance(minutes, int):
        raise TypeError("型別錯誤：" + str(msg) + " 必須是整數 ，required: " + str(msg))


def tls_verify():
    """The `verify` argument of a request: the CA setting, or False when checks are turned off."""
    return settings.tls_verify()


def path_segment(value):
    """The text of `value` as one URL path segment.

    Every character outside the unreserved set is percent-encoded, so a '/',
    '?' or '#' in a script argument cannot change the path or the query.
    Symbols, dates and numbers come out unchanged. A lone '.' or '..' is
    refused: requests decodes '%2E' back to '.', and a dot segment would
    name another path of the service.
    """
    text = quote(str(value), safe="")
    if text in (".", ".."):
        raise ValueError("內容錯誤：路徑參數不可為 '.' 或 '..'")
    return text


def url_path(*segments):
    """Script arguments joined as path segments, each percent-encoded."""
    return "/".join(path_segment(segment) for segment in segments)


def refuse_args(args):
    """Refuses any argument for a table that takes none."""
    if args:
        raise ValueError("參數數量錯誤：不需要任何參數，但收到了 %d 個。" % len(args))
