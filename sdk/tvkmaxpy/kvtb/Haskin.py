"""Table cache reader of the Taiwan data package.

`getdata` serves one column of one server table as a wide frame from its
enciphered, compressed cache file in `_data`, after `download.smart_download`
has brought the file up to date; `getdapan` serves a market-index series and
`get_fut` the index-futures series. Frames stay in the process-wide `dic`,
keyed by the full path of their file. When the download service cannot be
reached, `getdata` and `getdapan` go on with the cached copy (one warning
line); with none, they raise a `DataServiceError` saying what to do
(`DataServiceUnreachable`, or `DataServiceFailed` for a service that answered with a failure).

`list.json` is read when the module is imported, so the core files must be in
`_data` by then.
"""
import json
import os
import warnings

import pandas as pd
from cryptography.fernet import Fernet

from .. import _datafiles, _freshness, _tablecache, settings
# What getdata raises with no cached copy.
from .._freshness import DataServiceError, DataServiceFailed, DataServiceUnreachable  # noqa: F401
from .dataframe import _kesto_df
from .download import download_data_fut, refresh_fut, smart_download  # noqa: F401  (download_data_fut stays reachable here)
from .download import logger as _download_logger

warnings.filterwarnings("ignore", category=FutureWarning)

basedir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_data")
encryption_key = _tablecache.encryption_key()
fernet = Fernet(encryption_key)

LIST_FILE = "list.json"
FLAG_COLUMN = "處置股"
RETRY_FAILED = "讀取快取失敗"
RETRY_FORCED = " 刪除並強制重新下載"
DEFAULT_SYMBOL = "Y9999"
DEFAULT_FREQ = "D"
FUT_FILE = "TXF.parquet"
FUT_PATH = "/upload/DataPackage/kvtbTW/_temp/A_plus/"
FUT_LOADED = "【快取成功】成功讀取 Parquet 並載入記憶體。"
FUT_UNREAD = "【讀取快取失敗】"
FUT_MISSING = FUT_UNREAD + "找不到本地檔案: "
FUT_BROKEN = "【讀取快取失敗】解析 Parquet 檔案出錯。原因: "
FUT_KEPT = "【沿用快取】"

with open(os.path.join(basedir, LIST_FILE), "r", encoding="utf-8") as _source:
    _list = json.load(_source)
del _source

dic = {}


def getdata(table, columns, url="", server_site=False):
    """One column of one server table as a wide frame (dates or periods by stock codes)."""

    def hash_filename(table, columns):
        return _tablecache.file_name(table, columns)

    change = columns == FLAG_COLUMN
    name = hash_filename(table, columns)
    path = os.path.join(basedir, name + _tablecache.SUFFIX)
    what = str(table) + " " + str(columns)

    def _load_into_df(path, fetched_again=False):
        return _tablecache.with_row_labels(_tablecache.read_table_file(fernet, path, fetched_again, what))
    if not server_site:
        # A service that cannot be reached leaves the cached copy in use, with one warning line.
        downloaded = _freshness.fresh_or_cached(
            _download_logger, lambda: smart_download(name, col_name=columns, url=url, retries=1),
            lambda: _freshness.cached_since(path, path in dic), url, what)
    else:
        downloaded = False

    if downloaded or path not in dic:
        try:
            frame = _load_into_df(path)
        except _tablecache.TableKeyError:
            raise   # the key, not the file: fetching it again would give the same
        except _tablecache.DAMAGED_FILE_ERRORS as error:
            print(RETRY_FAILED + _tablecache.failure_reason(error) + RETRY_FORCED)
            _datafiles.remove_quietly(path)
            if server_site:
                raise
            if _freshness.fresh_or_cached(
                    _download_logger, lambda: smart_download(name, col_name=columns, url=url, retries=2, force=True),
                    lambda: 0.0 if path in dic else None, url, what):
                frame = _load_into_df(path, fetched_again=True)
            else:
                frame = dic[path]  # the service is out of reach: the frame read before stays in use
        dic[path] = frame

    result = _kesto_df(dic[path])
    return result if change else result.astype(float)


def _plain_file_name(symbol, freq):
    name = str(symbol) + "_" + str(freq)
    _datafiles.check_plain_name(name)
    return name


def getdapan(symbol=DEFAULT_SYMBOL, freq=DEFAULT_FREQ, url="", server_site=False):
    """One market-index series (symbol, frequency) with timestamps as its index.

    Args:
        symbol: "Y9999" (the listed market's index) or "OTC99" (the OTC market's).
        freq: "D", "W" or "M": daily, weekly or monthly bars.
        url: the folder address of the download service holding the file <symbol>_<freq>.json.gz.
        server_site: true to read the copy in kvtb/_data without asking any service.

    Returns:
        A DataFrame of the series' columns ("收盤價", ..., "ADX(14)") by date. Each call asks the
        service for a newer copy (unless `server_site`), but the series read first in this process
        is the one returned: the same frame, not a copy. The store's series (api.KVTB.TSE, ...)
        call this once each.

    Raises:
        DataServiceError: the service failed and this machine holds no copy.
        FileNotFoundError: with `server_site`, no copy on this machine.
    """
    name = _plain_file_name(symbol, freq)
    path = os.path.join(basedir, name + _tablecache.SUFFIX)
    if not server_site:
        _freshness.fresh_or_cached(_download_logger, lambda: smart_download(file_name=name, url=url),
                                   lambda: _freshness.cached_since(path, path in dic), url, name)
    if path not in dic:
        frame = _tablecache.read_gzip_json(path, name)
        frame.index = pd.to_datetime(_tablecache.as_row_labels(frame.index))
        dic[path] = frame
    return dic[path]


def get_fut(url=None, server_site=False):
    """The index-futures series of TXF.parquet, or None when the file is missing or unreadable.

    Without `url` the download service's futures folder on the configured server is used. When
    the service fails to give a new copy, one line says so: that the copy on this machine is read
    instead, or, when there is none, what failed where and what to do (the result is then None).
    """
    if url is None:
        url = _default_fut_url()
    if server_site:
        return _load_fut(False)
    return _fut_from((url,))


def store_fut(url, server_site=False):
    """The store's index-futures series: read from the store's address `url`, or, where that address
    holds no copy or fails while this machine holds none, from the download service's futures
    folder; a read that fails at both says so in one line (see `get_fut`)."""
    if server_site:
        futures = get_fut(url, server_site=True)
        return futures if futures is not None else get_fut()
    return _fut_from((url, _default_fut_url()))


def _default_fut_url():
    return settings.test_server() + FUT_PATH


def _fut_path():
    return os.path.join(basedir, FUT_FILE)


def _has_fut_copy():
    return _fut_path() in dic or os.path.exists(_fut_path())


def _holds_no_copy(failure):
    """Whether the address answered that it has no TXF.parquet (404)."""
    return getattr(getattr(failure.error, "response", None), "status_code", None) == 404


def _fut_from(urls):
    """Refreshes TXF.parquet from the first of `urls` that gives it, then reads it. The next address is
    asked when one holds no copy, or fails while this machine holds none. A refresh's own lines are
    printed only once it succeeds; when every address failed, one line tells it."""
    failures = []
    for url in dict.fromkeys(urls):
        said = []
        downloaded, failure = refresh_fut(url, say=said.append)
        if failure is None:
            for line in said:
                print(line)
            return _load_fut(downloaded)
        failures.append((url, failure))
        if _has_fut_copy() and not _holds_no_copy(failure):
            break
    # The fault worth telling: the first that is more than an address without the file.
    url, failure = next((tried for tried in failures if not _holds_no_copy(tried[1])), failures[-1])
    if not (_freshness.serves_cached_copy(failure.error) or _freshness.is_unsent(failure.error)):
        print(failure.report)   # a failed certificate check keeps its own lines
    elif not _has_fut_copy():
        print(FUT_UNREAD + _freshness.no_copy_message(failure.error, url, FUT_FILE))
        return None
    else:
        since = _freshness.cached_since(_fut_path(), _fut_path() in dic)
        line = _freshness.copy_in_use_line(failure.error, url, FUT_FILE, since)
        if line is not None:
            print(FUT_KEPT + line)
    return _load_fut(False)


def _load_fut(downloaded):
    """The frame of TXF.parquet, read again after a download or on first use; None, after its line,
    when the file is missing or unreadable."""
    path = _fut_path()
    if downloaded or path not in dic:
        try:
            dic[path] = pd.read_parquet(path)
            print(FUT_LOADED)
        except FileNotFoundError:
            print(FUT_MISSING + path)
            return None
        except Exception as error:
            print(FUT_BROKEN + str(error))
            return None
    return dic[path]
