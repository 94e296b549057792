"""Reading the cached-table files shared by the Taiwan and US table readers.

A cached-table file holds one column of one server table: a Fernet token over
a gzip stream over UTF-8 JSON in pandas' "split" layout ("columns", "index",
"data"). The JSON is parsed with the standard reader and the frame built
directly from it, so stock codes ("0050") and period labels ("2023-Q1") stay
text and floats keep every digit; pandas' JSON reader would turn codes into
numbers, quarter labels into dates and round floats.
"""
import gzip
import hashlib
import json
import re
import zlib

import os

import pandas as pd
from cryptography.fernet import Fernet, InvalidToken

from . import _datafiles, _replybody, settings

SUFFIX = ".json.gz"

# What a damaged file raises while it is read: a token that fails its check
# (InvalidToken), a stream that is not gzip, fails its CRC or breaks off (zlib.error;
# BadGzipFile from the standard reader), a cut-off stream (EOFError), and text that
# is not UTF-8, not JSON or not the split layout (UnicodeDecodeError,
# JSONDecodeError and the layout's own ValueError, all ValueErrors).
DAMAGED_FILE_ERRORS = (InvalidToken, gzip.BadGzipFile, zlib.error, EOFError, ValueError)

_PERIOD_LABEL = re.compile(r"^\d{4}-(?:Y|Q[1-4]|M(?:0[1-9]|1[0-2]))$")


class TableKeyError(InvalidToken):
    """A table file that does not open with the key TVK_TABLE_KEY gives, where the key is what is
    wrong, not the file: it opens with the built-in key that the setting replaced, or it fails again
    just as the service sent it. One line naming the setting; the file is left as it is."""

    def __init__(self, path):
        super().__init__(
            "the table file %s does not open with the key of TVK_TABLE_KEY (%s): set TVK_TABLE_KEY to "
            "the key the data service enciphers its tables with, or unset it for the built-in one; the "
            "file was left as it is" % (os.path.basename(path), "the key set" if settings.table_key_set()
                                         else "the built-in one"))


class TableLayoutError(ValueError):
    """The JSON of a cached-table file is not a frame in the split layout."""


def encryption_key():
    """The Fernet key of the cached tables, as text (a setting; see settings.table_key)."""
    return settings.table_key().decode("ascii")


def file_name(table, columns):
    """Lower-case MD5 hex digest of the UTF-8 text table + "_" + column."""
    return hashlib.md5((str(table) + "_" + str(columns)).encode("utf-8")).hexdigest()


def read_split_json(text):
    """A frame from split-layout JSON text; labels are kept as written, columns as text."""
    document = json.loads(text)
    if not isinstance(document, dict):
        raise TableLayoutError("table JSON is not an object")
    try:
        columns, index, data = document["columns"], document["index"], document["data"]
    except KeyError as missing:
        raise TableLayoutError("table JSON lacks " + str(missing)) from None
    if not (isinstance(columns, list) and isinstance(index, list) and isinstance(data, list)):
        raise TableLayoutError("table JSON parts are not arrays")
    if len(data) != len(index) or any(not isinstance(row, list) or len(row) != len(columns)
                                      for row in data):
        raise TableLayoutError("table JSON data does not match its index and columns")
    columns = [c if isinstance(c, str) else str(c) for c in columns]
    if not data:
        return pd.DataFrame(index=pd.Index(index, dtype=object), columns=columns)
    return pd.DataFrame(data, index=index, columns=columns)


def read_table_file(fernet, path, fetched_again=False, what=None):
    """Reads, deciphers, expands, decodes and parses one cached-table file.

    A token that fails its check is a damaged file (InvalidToken), unless the key is at fault
    (TableKeyError): the file opens with the built-in key that TVK_TABLE_KEY replaced, or it was
    `fetched_again` from the service after a first failure and fails the same way. `what` names the
    field in the line of a file past TVK_MAX_UNPACKED_MB (by default "the table file")."""
    with open(path, "rb") as source:
        token = source.read()
    try:
        packed = fernet.decrypt(token)
    except InvalidToken:
        if fetched_again or _opens_with_built_in_key(token):
            raise TableKeyError(path) from None
        raise
    text = gunzip_capped(packed, path, what).decode("utf-8")
    return read_split_json(text)


def _opens_with_built_in_key(token):
    if not settings.table_key_set():
        return False
    try:
        Fernet(settings.built_in_table_key()).decrypt(token)
    except InvalidToken:
        return False
    return True


def failure_reason(error):
    """What a damaged file's line says of `error`: its text, or its kind when it has none."""
    return str(error) or type(error).__name__


def read_gzip_json(path, what=None):
    """A frame from a gzip-compressed split-layout JSON file (not enciphered); `what` as for
    `read_table_file`."""
    with open(path, "rb") as source:
        packed = source.read()
    return read_split_json(gunzip_capped(packed, path, what).decode("utf-8"))


def gunzip_capped(packed, path, what=None):
    """The bytes a gzip stream unpacks to, read a block at a time up to TVK_MAX_UNPACKED_MB: a file
    that unpacks to more raises DataTooLarge (not a damaged file: fetching it again gives the same).
    The stream is read as a download's body is (`_replybody.unpack_whole`), and held once."""
    limit = settings.max_unpacked_bytes()
    return _replybody.unpack_whole(packed, "gzip", limit, lambda: _datafiles.too_large(
        what or "the table file", path, "TVK_MAX_UNPACKED_MB", limit, "it was not read"))


# What pandas' JSON reader takes for an epoch stamp: numbers above one year in seconds,
# tried as seconds, then milliseconds, microseconds and nanoseconds.
_MIN_STAMP = 31536000
_STAMP_UNITS = ("s", "ms", "us", "ns")


def as_row_labels(index):
    """Row labels as the tables use them: period labels stay text, dates become timestamps.

    Integers become dates as pandas' JSON reader makes them: only when every one
    of them is above one year in seconds (so years such as 2023 and day numbers
    such as 20240102 stay numbers), in the first unit that gives valid dates.
    Labels that are neither stay as they are.
    """
    if len(index) == 0 or isinstance(index, pd.DatetimeIndex):
        return index
    values = list(index)
    if all(isinstance(v, str) for v in values):
        if all(_PERIOD_LABEL.match(v) for v in values):
            return index
        try:
            return pd.DatetimeIndex(pd.to_datetime(values), name=index.name)
        except (ValueError, TypeError, OverflowError):
            return index
    if all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        return _epoch_labels(index, values)
    return index


def _epoch_labels(index, values):
    if not all(v > _MIN_STAMP for v in values):
        return index
    for unit in _STAMP_UNITS:
        try:
            return pd.DatetimeIndex(pd.to_datetime(values, unit=unit), name=index.name)
        except (ValueError, OverflowError):
            continue
    return index


def with_row_labels(frame):
    """`frame` with `as_row_labels` applied to its index (in place; returns it)."""
    frame.index = as_row_labels(frame.index)
    return frame
