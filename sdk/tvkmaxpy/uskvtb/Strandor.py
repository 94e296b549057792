"""Data files and table cache reader of the US data package.

Keeps the files of the `_data` folder beside this module in step with the
download service (`smart_download`) or with the SFTP archive (`downloadX`),
and serves one column of one US table from its cached-table file (`getdata`).
When the download service cannot be reached, `getdata` goes on with the cached
copy (one warning line); with none, it raises a `DataServiceError` (`DataServiceUnreachable`,
or `DataServiceFailed` for a service that answered with a failure).
"""
import logging
import os
import warnings

import pandas as pd
from cryptography.fernet import Fernet

from .. import _datafiles, _freshness, _tablecache, settings
from .._datafiles import MembershipLevelError  # noqa: F401  (part of this module's interface)
# What getdata raises with no cached copy.
from .._freshness import DataServiceError, DataServiceFailed, DataServiceUnreachable  # noqa: F401
from .dataframe import KestoDataFrame

warnings.filterwarnings("ignore", category=FutureWarning)

ARCHIVE_NAME = "dataUS.zip"
DATA_PATH = "/upload/DataPackage/_data/"
FIRST_MESSAGE = "檢查服務器元數據…"
LOCAL_MESSAGE = "取得本地元數據…"
NO_CACHE_MESSAGE = "無 cache，將下載"
NEWER_MESSAGE = "檢測到新資料，將下載"
FRESH_MESSAGE = "已有最新資料"
SKIP_MESSAGE = "跳過下載"

# Certificate checks stay on unless the settings turn them off; only then is
# urllib3's insecure-request warning silenced.
_datafiles.tls_verify()

logger = logging.getLogger(__name__)


@_freshness.archive_sync_help(ARCHIVE_NAME, "archives/uskvtb/", "tvkmaxpy.uskvtb", "Strandor")
def downloadX(host, username, password, remote_dir):
    return _datafiles.sync_archive(__file__, ARCHIVE_NAME, host, username, password, remote_dir)


# The helpers both data packages carry, bound to this module's logger.
(log_combined, configure_logging, get_server_metadata, get_local_metadata,
 _download_file) = _freshness.module_helpers(logger, __name__)
download_file = _freshness.accepting_verbose(_download_file)


def _reason_to_download(server_size, server_last_modified, local_size, local_mtime):
    """(download?, message or None) by the first rule that holds."""
    if local_size is None:
        return True, NO_CACHE_MESSAGE
    if server_size is not None and server_size != local_size:
        return True, NEWER_MESSAGE
    if server_last_modified is None:
        return True, None
    server_ts = _datafiles.http_date_seconds(server_last_modified)
    if local_mtime is None or local_mtime < server_ts:
        return True, NEWER_MESSAGE
    return False, FRESH_MESSAGE


def default_url():
    """The data-file folder of the download service's test server, as the settings give it now."""
    return settings.test_server() + DATA_PATH


def smart_download(file_name, col_name="", url=None, verbose=True):
    """Fetches `file_name` from `url` (default: `default_url()`) when the local copy is missing or stale."""
    if url is None:
        url = default_url()
    configure_logging(verbose)
    file_path, download_url, (server_size, server_last_modified), (local_size, local_mtime) = \
        _freshness.file_states(__file__, file_name, url, col_name, get_server_metadata, get_local_metadata)
    msgs = [FIRST_MESSAGE, LOCAL_MESSAGE]

    required, reason = _reason_to_download(server_size, server_last_modified,
                                           local_size, local_mtime)
    if reason is not None:
        msgs.append(reason)
    if required:
        log_combined(*msgs)
        download_file(download_url, file_path, col_name, server_last_modified)
        return True
    msgs.append(SKIP_MESSAGE)
    log_combined(*msgs)
    return False


encryption_key = _tablecache.encryption_key()
fernet = Fernet(encryption_key)
basedir = _datafiles.data_dir_of(__file__)
# Table id -> [index column, stock-code column]; the index column gives the table's row kind.
tablefreq = {
    "US-10011a": ["日期", "股票代號"],
    "US-10012a": ["日期", "股票代號"],
    "US-10013a": ["日期", "股票代號"],
    "US-10004a": ["年度", "股票代號"],
    "US-10005a": ["年季", "股票代號"],
    "US-10006a": ["年季", "股票代號"],
    "US-10010a": ["年季", "股票代號"],
    "US-03-00012": ["date", "symbol"],
}
QUARTERLY = "年季"
# Columns of dates; they are not cast to float.
DATE_COLUMNS = ("財報發布日", "公告日")
RETRY_FAILED = "讀取快取失敗："
RETRY_AGAIN = "，刪除並重新下載"
dic = {}


def getdata(table, columns, url="", server_site=False):
    """One column of one US table as a KestoDataFrame (dates or periods by stock symbols)."""

    def hash_filename(table, columns):
        return _tablecache.file_name(table, columns)

    def _load_into_df(path, fetched_again=False):
        return _tablecache.read_table_file(fernet, path, fetched_again, str(table) + " " + str(columns))

    def _fresh(held):
        # A service that cannot be reached leaves the cached copy in use, with one warning line.
        return _freshness.fresh_or_cached(
            logger, lambda: smart_download(name, col_name=columns, url=url),
            lambda: _freshness.cached_since(file_path, held), default_url() if url is None else url,
            str(table) + " " + str(columns))

    def _load_with_retry():
        try:
            return _load_into_df(file_path)
        except _tablecache.TableKeyError:
            raise   # the key, not the file: fetching it again would give the same
        except _tablecache.DAMAGED_FILE_ERRORS as error:
            print(RETRY_FAILED + _tablecache.failure_reason(error) + RETRY_AGAIN)
            _datafiles.remove_quietly(file_path)
            if not server_site:
                _fresh(False)
            return _load_into_df(file_path, fetched_again=not server_site)

    def _normalize_df(df):
        df = KestoDataFrame(df)
        freq = tablefreq[table][0]
        idx = str(df.index[0])
        if freq == QUARTERLY:
            df.index = pd.to_datetime(df.index).to_period("Q").astype(str)
            df = df._to_std_str_quarter()
        elif len(idx) == 4:
            df = df._to_std_str_year()
        elif len(idx) == 8:
            df.index = pd.to_datetime(df.index, format="%Y%m%d")
            df.index.name = "date"
        else:
            df = _tablecache.with_row_labels(df)
        if columns in DATE_COLUMNS:
            # Every cell a date (NaT where it does not parse), in the frame's own shape.
            cells = pd.to_datetime(df.stack(future_stack=True), errors="coerce")
            df = KestoDataFrame(cells.unstack().reindex(index=df.index, columns=df.columns))
        return df

    change = columns not in DATE_COLUMNS
    name = hash_filename(table, columns)
    file_path = os.path.join(basedir, name + _tablecache.SUFFIX)
    downloaded = False
    if not server_site:
        downloaded = _fresh(file_path in dic)
    if not downloaded and file_path in dic:
        return dic[file_path].copy()
    frame = _normalize_df(_load_with_retry())
    if change:
        frame = frame.astype(float)
    dic[file_path] = frame
    # Callers get a copy: a script that edits its frame in place leaves the held one as read.
    return frame.copy()
