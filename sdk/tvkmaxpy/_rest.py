"""Pieces shared by the REST modules of the Taiwan and US data services.

The script-argument checks with the SDK's messages, the certificate setting of
every request, and the encoding of script arguments placed in a URL path.
"""
from urllib.parse import quote

from . import settings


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
