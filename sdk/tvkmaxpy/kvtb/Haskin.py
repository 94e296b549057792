"""Table cache reader of the Taiwan data package.

`getdata` serves one column of one server table as a wide frame from its
enciphered, compressed cache file in `_data`, after `download.smart_download`
has brought the file up to date; `getdapan` serves a market-index series and
`get_fut` the index-futures series. Frames stay in the process-wide `dic`,
keyed by the full path of their file. When the download service cannot be
reached, `getdata` and `getdapan` go on with the cached copy (one warning
line); with none, they raise `DataServiceUnreachable` saying what to do.

`list.json` is read when the module is imported, so the core files must be in
`_data` by then.
"""
import json
import os
import warnings

import pandas as pd
from cryptography.fernet import Fernet

from .. import _datafiles, _freshness, _tablecache, settings
from .._freshness import DataServiceUnreachable  # noqa: F401  (what getdata raises with no cached copy)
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

with open(os.path.join(basedir, LIST_FILE), "r", encoding="utf-8") as _source:
    _list = json.load(_source)
del _source

dic = {}


def getdata(table, columns, url="", server_site=False):
    """One column of one server table as a wide frame (dates or periods by stock codes)."""

    def hash_filename(table, columns):
        return _tablecache.file_name(table, columns)

    def _load_into_df(path):
        return _tablecache.with_row_labels(_tablecache.read_table_file(fernet, path))

    change = columns == FLAG_COLUMN
    name = hash_filename(table, columns)
    path = os.path.join(basedir, name + _tablecache.SUFFIX)
    what = str(table) + " " + str(columns)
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
        except _tablecache.DAMAGED_FILE_ERRORS as error:
            print(RETRY_FAILED + str(error) + RETRY_FORCED)
            _datafiles.remove_quietly(path)
            if server_site:
                raise
            if _freshness.fresh_or_cached(
                    _download_logger, lambda: smart_download(name, col_name=columns, url=url, retries=2, force=True),
                    lambda: 0.0 if path in dic else None, url, what):
                frame = _load_into_df(path)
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
    """One market-index series (symbol, frequency) with timestamps as its index."""
    name = _plain_file_name(symbol, freq)
    path = os.path.join(basedir, name + _tablecache.SUFFIX)
    if not server_site:
        _freshness.fresh_or_cached(_download_logger, lambda: smart_download(file_name=name, url=url),
                                   lambda: _freshness.cached_since(path, path in dic), url, name)
    if path not in dic:
        frame = _tablecache.read_gzip_json(path)
        frame.index = pd.to_datetime(_tablecache.as_row_labels(frame.index))
        dic[path] = frame
    return dic[path]


def get_fut(url=None, server_site=False):
    """The index-futures series of TXF.parquet, or None when the file is missing or unreadable.

    Without `url` the download service's futures folder on the configured server is used. When
    the service fails to give a new copy and there is none on disk or in memory, one line says
    what failed where and what to do, and the result is None.
    """
    if url is None:
        url = settings.test_server() + FUT_PATH
    path = os.path.join(basedir, FUT_FILE)
    downloaded = False
    if not server_site:
        downloaded, failure = refresh_fut(url)
        if failure is not None:
            if path not in dic and not os.path.exists(path) and _freshness.serves_cached_copy(failure.error):
                # The service failed, and there is nothing to go on with: one line says what failed
                # where, and what to do. (A failed certificate check or a bad address keeps its lines.)
                print(FUT_UNREAD + _freshness.no_copy_message(failure.error, url, FUT_FILE))
                return None
            print(failure.report)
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
