"""The download helpers that the Taiwan and US data packages each carry in their own namespace.

`module_helpers(logger)` makes them around one module's logger, with the help
texts they document; the modules bind them under their public names.
`fresh_or_cached` runs a table reader's freshness check and, when the download
service cannot be reached, lets the reader go on with its cached copy.
`archive_sync_help` gives each package's SFTP archive sync `downloadX` its help.
"""
import functools
import logging
import os
import threading
import time
from urllib.parse import urlsplit

import requests

from . import _datafiles, _faultlog, _http, _neterror, _private


# Help texts of the helpers, as the modules document them.
_DOCS = {
    "configure_logging": """
    Set the logger level to INFO if verbose=True, otherwise WARNING.
    """,
    "get_server_metadata": """
    發送 HEAD 請求以取得伺服器端檔案的 metadata。

    Args:
        url (str): 檔案的下載網址。

    Returns:
        tuple: (伺服器檔案大小 (int 或 None), Last-Modified 時間字串 (str 或 None))

    Raises:
        Exception: 若伺服器回應非 200 則拋出例外。
    """,
    "get_local_metadata": """
    取得本地端檔案的 metadata，包括檔案大小與最後修改時間。

    Args:
        file_path (str): 本地檔案路徑。

    Returns:
        tuple: (本地檔案大小 (int 或 None), 最後修改時間 (float 或 None))
    """,
    "download_file": """
    從伺服器下載檔案，並保留 Last-Modified 時間。

    Args:
        download_url (str): 檔案下載連結。
        file_path (str): 要儲存的本地檔案路徑。
        col_name (str): 顯示用欄位名稱。
        server_last_modified (str): 伺服器回傳的 Last-Modified 字串。
    """,
}


def module_helpers(logger, module_name):
    """(log_combined, configure_logging, get_server_metadata, get_local_metadata, download_file)."""

    def log_combined(*msgs):
        """Helper to join messages with tabs and emit a single INFO log."""
        _datafiles.log_combined(logger, msgs)

    def configure_logging(verbose):
        _datafiles.configure_logging(logger, verbose)

    def get_server_metadata(url, col_name):
        return _datafiles.server_metadata(logger, url, col_name)

    def get_local_metadata(file_path):
        return _datafiles.local_metadata(file_path)

    def download_file(download_url, file_path, col_name, server_last_modified):
        _datafiles.fetch_file(logger, download_url, file_path, col_name, server_last_modified)

    helpers = (log_combined, configure_logging, get_server_metadata, get_local_metadata, download_file)
    for helper in helpers:
        helper.__module__ = module_name
        helper.__qualname__ = helper.__name__
        helper.__doc__ = _DOCS.get(helper.__name__, helper.__doc__)
    return helpers


def accepting_verbose(download_file):
    """`download_file` that also takes a fifth argument `verbose` (default True) and ignores it."""
    def wrapper(download_url, file_path, col_name, server_last_modified, verbose=True):
        download_file(download_url, file_path, col_name, server_last_modified)
    functools.update_wrapper(wrapper, download_file)
    del wrapper.__wrapped__  # its own signature, with `verbose`
    return wrapper


def file_states(module_file, file_name, url, col_name, server_metadata, local_metadata):
    """(local path, download URL, server's (size, Last-Modified), local (size, mtime)) of one data file.

    The `_data` folder beside `module_file` is made when missing; the server is asked first.
    """
    data_dir = _private.private_folder(_datafiles.data_dir_of(module_file))
    file_path, download_url = _datafiles.file_target(data_dir, file_name, url)
    server = server_metadata(download_url, col_name)
    local = local_metadata(file_path)
    return file_path, download_url, server, local


# ---------------------------------------------------------------------------
# A freshness check that cannot reach the download service.

SERVICE_NAME = "下載服務"
# What to do after a read that had no cached copy to fall back on.
_CONFIGURED_ADDRESS = "連線設定檔 config.enc（設定 TVK_CONFIG_FILE）中的資料檔位址"
CHECK_SERVICE = ("請確認服務已啟動、這台電腦可以連到該位址，並檢查" + _CONFIGURED_ADDRESS
                 + "；本機的模擬服務以 .venv/bin/python -m simulator 啟動。")
READ_AGAIN = "請稍後再讀一次。"
CHECK_ADDRESS = "請檢查" + _CONFIGURED_ADDRESS + "。"
RAISE_CAP = "檔案確實這麼大時，請調高上面所說的設定再讀一次。"
# At most one warning line per service and minute: a script reads many fields in a row.
_UNREACHED_LINES = _faultlog.FaultLog()


class DataServiceError(requests.exceptions.RequestException):
    """A read of a data file that the download service failed, with no cached copy on this machine to
    go on with: the common base of `DataServiceUnreachable` and `DataServiceFailed`, so a script
    catches both with one clause."""


class DataServiceUnreachable(DataServiceError, requests.exceptions.ConnectionError):
    """The download service could not be reached (or its download broke off), and this machine holds
    no cached copy of the file."""


class DataServiceFailed(DataServiceError, requests.exceptions.HTTPError):
    """The download service answered with a failure (a status other than 200, and other than the 404
    that refuses the member's level), and this machine holds no cached copy of the file. An
    `HTTPError`, which the service's answer raised before, with that answer as `response`; not a
    `ConnectionError`, since the service was reached."""


def is_unreached(error):
    """Whether `error` says the download service was not reached (no connection, no answer in time,
    the connection cut off), rather than that it answered, refused, or failed a certificate check."""
    if _neterror.is_certificate_error(error):
        return False
    return isinstance(error, (requests.exceptions.ConnectionError, requests.exceptions.Timeout,
                              requests.exceptions.ChunkedEncodingError))


def is_cut_off(error):
    """Whether `error` says the service answered but the body broke off before its end."""
    return isinstance(error, requests.exceptions.ChunkedEncodingError)


def is_refused_as_sent(error):
    """Whether `error` says the service sent the file, but not as it is taken: past a size cap
    (TVK_MAX_DOWNLOAD_MB, TVK_MAX_UNPACKED_MB) or in an encoding that is not read."""
    return isinstance(error, _datafiles.REFUSED_AS_SENT)


def is_unread_body(error):
    """Whether `error` says the service sent the file but it was not taken: refused as sent (see
    `is_refused_as_sent`), or a body that does not unpack in the encoding it names."""
    return is_refused_as_sent(error) or isinstance(error, requests.exceptions.ContentDecodingError)


def is_unsent(error):
    """Whether `error` says the request was refused before it was sent: an address the SDK does not
    send to (plain http to another host than a loopback one, one read two ways)."""
    return isinstance(error, _http.InsecureAddress)


def is_failed_answer(error):
    """Whether `error` says the download service answered but could not give the file (a status other
    than 200, and other than the 404 that refuses the member's level)."""
    return isinstance(error, requests.exceptions.HTTPError) and not isinstance(error, _datafiles.MembershipLevelError)


def _service_address(url, error):
    where = _neterror.address(error)
    if where is None:
        parts = urlsplit(url if isinstance(url, str) else "")
        try:
            where = (parts.hostname or "", parts.port)
        except ValueError:
            where = (parts.hostname or "", None)
    host, port = where
    return host + (":%s" % port if port else "") if host else str(url)


def _copy_time(since):
    if not since:
        return "此程序先前讀入的版本"
    return "資料時間 " + time.strftime("%Y-%m-%d %H:%M", time.localtime(since))


class _HeldLines(logging.Filter):
    """Holds the warnings and errors this thread writes to `logger` while a freshness check runs.

    On leaving, the held lines are written as they were, unless `drop()` was called: a check whose
    fault the cached copy covers shows one line of its own instead of every attempt's.
    """

    def __init__(self, logger):
        super().__init__()
        self._logger = logger
        self._thread = threading.get_ident()
        self._records = []

    def filter(self, record):
        if record.levelno >= logging.WARNING and record.thread == self._thread:
            self._records.append(record)
            return False
        return True

    def drop(self):
        self._records = []

    def __enter__(self):
        self._logger.addFilter(self)
        return self

    def __exit__(self, *exc):
        self._logger.removeFilter(self)
        for record in self._records:
            self._logger.handle(record)
        return False


def fresh_or_cached(logger, check, cached_since, url, what):
    """The result of the freshness check `check()` (True when it wrote a new copy).

    When the download service cannot be reached, or answers with a failure (a 503 to the HEAD or to
    the download of a newer version, whose failed attempts leave the copy on disk whole), the cached
    copy serves: `cached_since()` gives its time (POSIX seconds; 0 for a copy held only in memory)
    or None when there is none. With a copy, one warning line names the service and its address (at
    most one a minute per service; the attempts' own lines are left out) and False is returned.
    Without one, DataServiceUnreachable (DataServiceFailed for a failed answer) says in one line
    what could not be read, where the service was looked for and what to do; the attempts' lines
    are left out too. Other errors pass unchanged, after the attempts' lines.
    """
    with _HeldLines(logger) as held:
        try:
            return check()
        except Exception as error:
            since = cached_since()
            if not serves_cached_copy(error):
                raise
            held.drop()
            if since is None:
                if is_refused_as_sent(error):
                    raise   # its own line names the file, the cap or the encoding, and the address
                raise no_copy_error(error, url, what) from None
            line = copy_in_use_line(error, url, what, since)
    if line is not None:
        logger.warning(line)
    return False


def copy_in_use_line(error, url, what, since):
    """The line of a read of `what` that the cached copy of time `since` (see `fresh_or_cached`) served
    after `error` at the download service `url`; None when that service's line of this minute was
    already given."""
    return _UNREACHED_LINES.line(_service_address(url, error), fault_text(error, url) + "：沿用本機快取的 "
                                 + what + "（" + _copy_time(since) + "），可能不是最新的")


def serves_cached_copy(error):
    """Whether a cached copy may stand in after `error`: the service was not reached, its download
    broke off, it answered with a failure, or what it sent was not taken (past a cap, in an encoding
    not read, a body that does not unpack)."""
    return is_unreached(error) or is_failed_answer(error) or is_unread_body(error)


def fault_text(error, url):
    """What went wrong with the download service at `url`, in one line, naming its address."""
    address = _service_address(url, error)
    if is_cut_off(error):
        return SERVICE_NAME + " " + address + " 的下載中途中斷（" + _neterror.one_line(error) + "）"
    if is_unreached(error):
        return "無法連線到" + SERVICE_NAME + " " + address + "（" + _neterror.one_line(error) + "）"
    if is_unread_body(error):
        return SERVICE_NAME + " " + address + " 送來的檔案未被採用（" + str(error) + "）"
    if is_unsent(error):
        return SERVICE_NAME + " " + address + " 的請求未送出（" + str(error) + "）"
    return SERVICE_NAME + " " + address + " 回應失敗（" + str(error) + "）"


def no_copy_message(error, url, what):
    """The one line of a read of `what` that failed with `error` with no cached copy: the fault, the
    missing copy and what to do."""
    answered = getattr(getattr(error, "response", None), "status_code", None)
    if is_unreached(error) and not is_cut_off(error):
        advice = CHECK_SERVICE
    elif answered == 404 or is_unsent(error):   # an address that holds no such file, or is not sent to
        advice = CHECK_ADDRESS                  # (the tables' 404 is a refusal, not this)
    elif isinstance(error, _datafiles.DataTooLarge):
        advice = RAISE_CAP
    else:
        advice = READ_AGAIN
    return fault_text(error, url) + "，本機也沒有 " + _before_chinese(what) + "的快取。" + advice


def _before_chinese(what):
    """`what` as Chinese text follows it: a blank after a Latin letter, digit or sign ("TXF.parquet 的"),
    none after a Chinese character ("BU1-10001a 收盤價的")."""
    return what + " " if what[-1:].isascii() else what


def no_copy_error(error, url, what):
    """The error of a read of `what` that failed with `error` and has no cached copy to go on with."""
    message = no_copy_message(error, url, what)
    if is_unreached(error):
        return DataServiceUnreachable(message)
    return DataServiceFailed(message, response=getattr(error, "response", None))


def cached_since(path, held):
    """The time of the cached copy at `path` (its file's time, or 0 when only `held` in memory), or
    None when there is none."""
    try:
        return os.path.getmtime(path)
    except OSError:
        return 0.0 if held else None



# The help of both data packages' `downloadX`, filled in per package by `archive_sync_help`.
_ARCHIVE_SYNC_HELP = """Replaces this package's whole `_data` folder with the SFTP server's "{archive}" when the
server's copy is newer than the one installed last.

The archive's members under "_data/" become the new folder (other members are left out), so no
file of the old `_data` folder survives an update, tables fetched by other means included. The
new folder is unpacked aside and swapped in whole; its ".last_update" holds the archive's
modification time, and the archive is fetched again only once that time grows.

Args:
    host: the SFTP server's host name or address; the port is TVK_SFTP_PORT (22 by default).
    username, password: the login. The local services' SFTP server takes "kesto" with the
        password "kesto-sftp".
    remote_dir: the server's folder that holds "{archive}" (on the local services "{remote}").

Returns:
    None. It reports by lines printed on standard output; a failure prints one line starting
    "An error occurred during SFTP download: " and leaves the installed `_data` folder as it was.

The server's host key must be known before the password is sent: in the system's or the user's
known_hosts file, or in the known_hosts file that TVK_SFTP_KNOWN_HOSTS names. The local services
write theirs into their state folder and name it in TVK_SFTP_KNOWN_HOSTS among the settings that
`python -m simulator --run` sets and `python -m simulator` prints. An unknown key is refused in
that failure line, which says how to trust it.

Example::

    from {module} import {name}
    {name}.downloadX("127.0.0.1", "kesto", "kesto-sftp", "{remote}")
"""


def archive_sync_help(archive, remote_dir, module, name):
    """Gives a data package's `downloadX` its help: `archive` is the archive's name, `remote_dir` its
    folder on the local services, `module` and `name` where a script imports the download module from."""
    def document(function):
        function.__doc__ = _ARCHIVE_SYNC_HELP.format(archive=archive, remote=remote_dir, module=module, name=name)
        return function
    return document
