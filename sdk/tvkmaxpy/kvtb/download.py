"""Data files of the Taiwan data package.

Keeps the files of the `_data` folder beside this module in step with the
download service (`smart_download`, `ensure_core_files`, `download_data_fut`)
or with the SFTP archive (`downloadX`).
"""
import logging
import os

import requests

from .. import _datafiles, _freshness, _http, _private, _rest
from .._datafiles import MembershipLevelError  # noqa: F401  (part of this module's interface)
from ..log._log import StderrHandler

ARCHIVE_NAME = "data.zip"
CORE_FILES = ("date_index.json", "list.json", "info.json")
FUT_FILE_NAME = "TXF.parquet"
FUT_TOL = 2
FUT_TIMEOUT = 20
FUT_CHUNK_SIZE = 1048576
# How a cap line names the futures file.
FUT_WHAT = "the index-futures file"
FIRST_MESSAGE = "檢查服務器元數據…"
LOCAL_MESSAGE = "取得本地元數據…"
NEWER_MESSAGE = "檢測到新資料，將下載"
KEPT_MESSAGE = "跳過下載...   資料加載中"
# A download refused for what the service sent (past a cap, in an encoding not read), not tried again.
NOT_TRIED_AGAIN = "下載失敗，不再重試（服務會送出同樣的內容）：%s"

# Certificate checks stay on unless the settings turn them off; only then is
# urllib3's insecure-request warning silenced.
_datafiles.tls_verify()


@_freshness.archive_sync_help(ARCHIVE_NAME, "archives/kvtb/", "tvkmaxpy.kvtb", "download")
def downloadX(host, username, password, remote_dir):
    return _datafiles.sync_archive(__file__, ARCHIVE_NAME, host, username, password, remote_dir)


logger = logging.getLogger(__name__)
# On standard error as it is at each line, so that a script's redirect_stderr receives the lines.
handler = StderrHandler()
formatter = logging.Formatter("%(message)s")
handler.setFormatter(formatter)
logger.addHandler(handler)
logger.propagate = False


# The helpers both data packages carry, bound to this module's logger.
(log_combined, configure_logging, get_server_metadata, get_local_metadata,
 download_file) = _freshness.module_helpers(logger, __name__)


def _needs_newer(server_size, server_last_modified, local_size, local_mtime):
    """Whether the server's copy differs in size or is newer than the local one."""
    if server_size is not None and server_size != local_size:
        return True
    if server_last_modified is not None:
        server_ts = _datafiles.http_date_seconds(server_last_modified)
        return local_mtime is None or server_ts > local_mtime
    return False


def smart_download(file_name, col_name="", url="", verbose: bool = True, force: bool = False,
                   retries: int = 1):
    """
    智慧下載器：根據本地與伺服器 metadata 判斷是否需要重新下載檔案。

    Returns:
        True  : 成功下載新檔案
        False : 無需下載（已是最新）
    Raises:
        Exception: 重試後仍然下載失敗
    """
    if type(retries) is not int:
        raise TypeError("型別錯誤：retries 必須是 int，收到 " + type(retries).__name__)
    configure_logging(verbose)
    file_path, download_url, (server_size, server_last_modified), (local_size, local_mtime) = \
        _freshness.file_states(__file__, file_name, url, col_name, get_server_metadata, get_local_metadata)
    msgs = [FIRST_MESSAGE, LOCAL_MESSAGE]

    download_required = True if force else local_size is None
    if not download_required and _needs_newer(server_size, server_last_modified,
                                              local_size, local_mtime):
        msgs.append(NEWER_MESSAGE)
        download_required = True
    if not download_required:
        msgs.append(KEPT_MESSAGE)
        log_combined(*msgs)
        return False

    attempt = 0
    last_err = None
    while attempt <= retries:
        try:
            download_file(download_url, file_path, col_name, server_last_modified)
            log_combined(*msgs)
            return True
        except Exception as error:
            last_err = error
            refused = isinstance(error, _datafiles.REFUSED_AS_SENT)
            if refused:   # no attempt follows: the count would promise one
                logger.warning(NOT_TRIED_AGAIN, error)
            else:
                logger.warning("下載嘗試 %d/%d 失敗：%s", attempt + 1, retries + 1, error)
            # The body goes to a partial file of the attempt's own that replaces the local copy only
            # once complete, so a failed attempt (a 5xx, a body cut off) leaves the previous copy
            # whole. A refusal for the member's level removes it: the member may no longer read it.
            if isinstance(error, MembershipLevelError):
                _datafiles.remove_quietly(file_path)
            if refused:
                break  # the service would send the same again
            attempt += 1
    if last_err is None:
        raise TypeError("型別錯誤：retries 小於 0，沒有進行任何下載嘗試")
    raise last_err


def ensure_core_files(url):
    """
    確保核心檔案都已存在或為最新版本。
    若本地不存在或伺服器端版本較新則自動下載。
    """
    # As for a table: a service that fails leaves a copy on disk in use after one warning line;
    # with no copy, one line says what failed where and what to do.
    data_dir = _datafiles.data_dir_of(__file__)
    for name in CORE_FILES:
        path = os.path.join(data_dir, name)
        _freshness.fresh_or_cached(logger, lambda name=name: smart_download(name, url=url, verbose=False),
                                   lambda path=path: _freshness.cached_since(path, False), url, name)


def download_data_fut(url):
    """檢查伺服器是否有更新，需要時才下載 TXF.parquet。回傳 True=有下載 / False=略過。"""
    downloaded, failure = refresh_fut(url)
    if failure is not None:
        print(failure.report)
    return downloaded


class FutFailure:
    """A failed refresh of the futures file: the lines `download_data_fut` prints for it (`report`)
    and the error that says what went wrong in one line (`error`; an HTTP status is an HTTPError
    "HEAD request failed: 503" or "Download failed: 503", as for the tables)."""

    def __init__(self, report, error):
        self.report = report
        self.error = error


def refresh_fut(url, say=print):
    """(whether a new copy of TXF.parquet was written, FutFailure or None): `download_data_fut`
    without the lines of a failed request, which the caller prints or words as it needs. Its other
    lines (the download started, done, or not needed) go to `say`."""
    file_url = url + FUT_FILE_NAME
    data_dir = _private.private_folder(_datafiles.data_dir_of(__file__))
    target = os.path.join(data_dir, FUT_FILE_NAME)

    try:
        response = _http.request("HEAD", file_url, why=_rest.CARRIES_DATA, verify=_datafiles.tls_verify(),
                                 timeout=FUT_TIMEOUT, allow_redirects=False)
    except requests.exceptions.RequestException as error:
        return False, FutFailure("【網路連線失敗】無法發送 HEAD 請求。原因: " + str(error), error)
    if response.status_code != 200:
        report = "【下載失敗】伺服器回應狀態碼: " + str(response.status_code)
        if response.status_code == 404:
            report += "\n提示: 伺服器上找不到 'TXF.parquet' 檔案 (NoSuchKey)。"
        return False, FutFailure(report, _status_error("HEAD request failed: ", response))

    last_modified = response.headers.get("Last-Modified")
    server_time = _datafiles.http_date_seconds(last_modified) if last_modified else None
    if server_time is not None and os.path.exists(target):
        if server_time <= os.path.getmtime(target) + FUT_TOL:
            say("【略過下載】本地檔案已是最新版本。")
            return False, None

    say("【進行下載】發現新版本，開始下載...")
    failure = _fetch_fut(file_url, target, say)
    if failure is not None:
        return False, failure
    if server_time is not None:
        os.utime(target, (server_time, server_time))
    return True, None


def _status_error(what, response):
    return requests.exceptions.HTTPError(what + str(response.status_code), response=response)


def _fetch_fut(file_url, target, say):
    """Streams the futures file through a temporary file; a FutFailure after a network error or an
    error status, None once the file is in place (said to `say`)."""
    part_path = None
    try:
        with _http.request("GET", file_url, why=_rest.CARRIES_DATA, verify=_datafiles.tls_verify(), stream=True,
                           timeout=FUT_TIMEOUT) as response:
            response.raise_for_status()
            _datafiles.declared_size(response, FUT_WHAT, target)
            part_path, out = _private.new_partial_file(target)
            with out:
                for chunk in _datafiles.capped_blocks(response, FUT_WHAT, target, FUT_CHUNK_SIZE):
                    if chunk:
                        out.write(chunk)
        os.replace(part_path, target)
        say("【下載成功】檔案已成功更新。")
        return None
    except _datafiles.REFUSED_AS_SENT as error:   # past a cap, or in an encoding not read
        _remove_ignoring_errors(part_path)
        return FutFailure("【下載失敗】" + str(error), error)
    except requests.exceptions.RequestException as error:
        _remove_ignoring_errors(part_path)
        report = "【下載失敗】下載檔案時發生網路錯誤: " + str(error)
        answered = getattr(error, "response", None)
        if isinstance(error, requests.exceptions.HTTPError) and answered is not None:
            error = _status_error("Download failed: ", answered)
        return FutFailure(report, error)
    except Exception as error:
        print("【下載失敗】寫入檔案時發生未知錯誤: " + str(error))
        _remove_ignoring_errors(part_path)
        raise


def _remove_ignoring_errors(path):
    if path is None:
        return
    try:
        os.remove(path)
    except OSError:
        pass
