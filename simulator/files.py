"""The download service's data files under "/upload/DataPackage/".

HEAD answers a file's size and modification time (each header switchable);
GET answers its bytes. Files are published in versions, and each file has
switches for the cases the SDK must survive: a refused membership level (404),
other statuses, redirects and bodies cut off mid-way.
"""
import io
import json
import threading
import time
from dataclasses import dataclass
from email.utils import formatdate

from .http_server import Response, encoded

PREFIX = "/upload/DataPackage/"
# Folders under PREFIX.
TW_DATA = "kvtbTW/_data/"
TW_FUT = "kvtbTW/_temp/A_plus/"
US_DATA = "_data/"

CORE_FILES = ("date_index.json", "list.json", "info.json")
FUT_FILE = "TXF.parquet"


@dataclass
class DataFile:
    data: bytes
    mtime: float
    send_length: bool = True
    send_last_modified: bool = True
    # The member's level does not open this file: 404 to HEAD and GET.
    refused: bool = False
    head_status: int = None
    get_status: int = None
    # GET is redirected (302) to this path under PREFIX.
    redirect_get: str = None
    # GET sends only this many bytes, then drops the connection.
    cut_off_at: int = None
    # Sent as Last-Modified instead of the file's time (for malformed dates).
    last_modified_text: str = None
    # GET sends the body in this Content-Encoding ("gzip", which the client unpacks; stacked ones
    # too: "gzip, gzip"; see http_server.encoded).
    content_encoding: str = None
    # GET sends the body in chunks, with no Content-Length.
    chunked: bool = False

    @property
    def last_modified(self):
        if self.last_modified_text is not None:
            return self.last_modified_text
        return formatdate(self.mtime, usegmt=True)


class DataPackage:
    """Versioned files served under PREFIX; `path` arguments are relative to it."""

    def __init__(self):
        self._files = {}
        self._sources = {}
        self._aliases = {}  # path -> the published path whose file it serves
        self._lock = threading.Lock()
        self._base_url = ""

    def register(self, http):
        self._base_url = http.base_url
        http.route(("HEAD", "GET"), PREFIX, self._handle)

    def url(self, folder=""):
        """Absolute URL of a folder (ending in "/") or file under PREFIX."""
        return self._base_url + PREFIX + folder

    def publish(self, path, data, mtime=None):
        """Publishes a new version of a file; its switches are kept.

        Without `mtime` the version is stamped now, and always later than the
        version it replaces (HTTP dates count whole seconds).
        """
        with self._lock:
            old = self._files.get(path)
            if mtime is None:
                mtime = float(int(time.time()))
                if old is not None and mtime <= old.mtime:
                    mtime = old.mtime + 1
            if old is None:
                self._files[path] = DataFile(data, float(mtime))
            else:
                old.data, old.mtime = data, float(mtime)
            return self._files[path]

    def add_source(self, folder, make):
        """Files of `folder` made on first request: `make(name)` gives (bytes, mtime) or None.

        A made file is published like any other (so its switches work) until
        the next reset; the source stays.
        """
        with self._lock:
            self._sources[folder] = make

    def alias(self, path, target):
        """Serves the file published at `target` at `path` as well: one file, its versions and switches."""
        with self._lock:
            self._aliases[path] = target

    def file(self, path):
        """The published file at `path`, to read or to set its switches."""
        entry = self._lookup(path)
        if entry is None:
            raise KeyError(path)
        return entry

    def _lookup(self, path):
        with self._lock:
            path = self._aliases.get(path, path)
            entry = self._files.get(path)
            folder, _, name = path.rpartition("/")
            make = self._sources.get(folder + "/") if entry is None else None
        if make is None:
            return entry
        made = make(name)
        if made is None:
            return None
        with self._lock:
            return self._files.setdefault(path, DataFile(made[0], float(made[1])))

    def remove(self, path):
        with self._lock:
            if self._aliases.pop(path, None) is None:
                self._files.pop(path, None)

    def reset(self):
        with self._lock:
            self._files.clear()
            self._aliases.clear()

    def _handle(self, request):
        path = request.path[len(PREFIX):]
        entry = self._lookup(path)
        if entry is None or entry.refused:
            return Response(404, b"NoSuchKey")
        status = entry.head_status if request.method == "HEAD" else entry.get_status
        if status is not None:
            return Response(status, b"scenario status")
        if request.method == "GET" and entry.redirect_get is not None:
            query = request.raw_path.partition("?")[2]
            location = self.url(entry.redirect_get) + ("?" + query if query else "")
            return Response(302, b"", {"Location": location})
        headers = {"Content-Type": "application/octet-stream"}
        if entry.send_last_modified:
            headers["Last-Modified"] = entry.last_modified
        response = Response(200, entry.data, headers, send_length=entry.send_length,
                            cut_off_at=entry.cut_off_at if request.method == "GET" else None,
                            chunked=entry.chunked)
        if entry.content_encoding and request.method == "GET":
            encoded(response, entry.content_encoding)
        return response


def taiwan_core_files(market):
    """The three core files of the Taiwan data package, by name."""
    stocks = market.tw_stocks
    info = {s.code: {"名稱": s.name, "市場": s.board, "產業": s.industry} for s in stocks}
    dates = [d.strftime("%Y-%m-%d") for d in market.trading_days]
    return {
        "date_index.json": _json_bytes(dates),
        "list.json": _json_bytes(taiwan_symbol_lists(stocks, market)),
        "info.json": _json_bytes(info),
    }


def taiwan_symbol_lists(stocks, market=None):
    """The symbol lists of "list.json" by name.

    "tse", "otc" and "etf" follow the board; "0050" holds the ETF 0050's
    basket (with `market`; else the first fifty listed stocks), "KY" and "DR"
    a few stocks each. The synthetic market has no emerging-board stocks, so
    "esm" is empty.
    """
    listed = [s.code for s in stocks if s.board == "上市"]
    basket = market.etf_basket("0050") if market is not None else listed[:50]
    shares = [s.code for s in stocks if s.board != "ETF"]
    return {
        "KY": shares[5::17],
        "DR": shares[11::41],
        "0050": basket,
        "tse": listed,
        "esm": [],
        "etf": [s.code for s in stocks if s.board == "ETF"],
        "otc": [s.code for s in stocks if s.board == "上櫃"],
        "all": [s.code for s in stocks],
    }


def txf_parquet(market):
    """The index-futures file: daily bars in one Parquet file."""
    out = io.BytesIO()
    market.txf_bars().to_parquet(out)
    return out.getvalue()


def taiwan_files(market):
    """Every Taiwan file the service publishes at start, by path under PREFIX."""
    published = {TW_DATA + name: data for name, data in taiwan_core_files(market).items()}
    published[TW_FUT + FUT_FILE] = txf_parquet(market)
    return published


# The index-futures file is also served in the Taiwan data folder, the address a session's store
# asks first; it is the same file as in the futures folder.
TAIWAN_ALIASES = {TW_DATA + FUT_FILE: TW_FUT + FUT_FILE}


def _json_bytes(value):
    return json.dumps(value, ensure_ascii=False).encode("utf-8")
