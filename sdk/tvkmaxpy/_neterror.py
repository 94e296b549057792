"""What a failed request says in one line: the address it went to and the error at its root.

requests wraps the socket's error in urllib3's, and those in its own, so the
text of a refused connection runs to several hundred characters of pool and
object names. `root_cause` follows the chain to the error that started it
("ConnectionRefusedError: [Errno 111] Connection refused"), `address` gives
the host and port the request went to, and `is_network_error` tells such a
failure (nothing answered, the answer was cut, the certificate did not check)
from a fault of the code, whose traceback is worth showing.
"""
import ssl
from urllib.parse import urlsplit

import requests

_DEFAULT_PORTS = {"https": 443, "http": 80, "wss": 443, "ws": 80}
_LINE_LIMIT = 200


def is_network_error(error):
    """Whether `error` is a failure of the network or of the service, not of the code."""
    return isinstance(error, (requests.RequestException, OSError))


def is_certificate_error(error):
    """Whether `error` (or what caused it) is a failed certificate check."""
    return isinstance(error, requests.exceptions.SSLError) or isinstance(root_cause(error), ssl.SSLError)


def root_cause(error):
    """The error at the root of `error`'s chain of causes (itself when it has none)."""
    seen = set()
    while id(error) not in seen:
        seen.add(id(error))
        inner = error.__cause__ or getattr(error, "reason", None)
        if not isinstance(inner, BaseException) and error.args and isinstance(error.args[0], BaseException):
            inner = error.args[0]
        if not isinstance(inner, BaseException):
            inner = None if error.__suppress_context__ else error.__context__
        if inner is None:
            break
        error = inner
    return error


def one_line(error):
    """The root error as "Type: text", on one line and at most 200 characters."""
    root = root_cause(error)
    text = " ".join(str(root).split())
    line = type(root).__name__ + (": " + text if text else "")
    return line if len(line) <= _LINE_LIMIT else line[:_LINE_LIMIT] + "..."


def address(error):
    """(host, port) of the request that failed, or None when the error does not carry one."""
    request = getattr(error, "request", None)
    url = getattr(request, "url", None)
    if not isinstance(url, str):
        return None
    parts = urlsplit(url)
    try:
        port = parts.port or _DEFAULT_PORTS.get(parts.scheme.lower())
    except ValueError:
        port = None
    return parts.hostname or "", port
