"""A disk cache of the bytes a start publishes, so a start does not rebuild the market each time.

A start publishes the same files for the same market: the Taiwan core files, the index-futures
file, the market-index files, the two archives and the gateway's contract file. Building them
prices every stock (seconds); reading them back takes milliseconds. An entry is one file named by
a hash of everything that decides those bytes: the simulator's own source files, the market's
seed, sizes and dates, and the versions of Python and of the libraries that write them. A change
to any of them gives another name, so an entry is never served for other inputs.

The folder is private (mode 0700, of this account; `tls.make_private_folder`) and every entry is
mode 0600. An entry is written to a temporary file and renamed into place, so starts running side
by side never see half an entry; an entry that is not a private file of this account, or whose
digest does not match its bytes, is ignored and rebuilt. Entries hold bytes only (a ZIP archive,
members stored), never pickled objects.
"""
import glob
import hashlib
import io
import os
import stat
import sys
import tempfile
import time
import zipfile
import zlib
from importlib import metadata

from .tls import make_private_folder

# Bump when the layout of an entry changes.
FORMAT = b"tarnwick-simulator-start-cache 1\n"
SUFFIX = ".bundle"
PARTIAL = ".partial-"
# Entries and left-over temporary files older than this are removed when a new entry is stored
# (the default market ends yesterday, so each day makes a new entry).
KEEP_SECONDS = 3 * 24 * 3600
# The libraries whose output is in the bytes (Parquet, JSON of pandas frames, the calendars and
# what the calendars' holidays come from).
LIBRARIES = ("numpy", "pandas", "pyarrow", "exchange_calendars", "korean_lunar_calendar", "pyluach",
             "python-dateutil", "tzdata")
_SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))


def _library_version(name):
    try:
        return metadata.version(name)
    except metadata.PackageNotFoundError:
        return "absent"


def source_digest(folder=_SOURCE_DIR):
    """SHA-256 over the simulator's source files (names and contents)."""
    digest = hashlib.sha256()
    for path in sorted(glob.glob(os.path.join(folder, "*.py"))):
        with open(path, "rb") as source:
            data = source.read()
        digest.update(os.path.basename(path).encode("utf-8") + b"\0" + str(len(data)).encode("ascii") + b"\0")
        digest.update(data)
    return digest.hexdigest()


def entry_key(market_identity, what, sources=None):
    """The entry's name for `what` (the kind of bundle) of the market `market_identity`."""
    parts = [FORMAT.decode("ascii").strip(), what, repr(market_identity), sources or source_digest(),
             sys.version, zlib.ZLIB_RUNTIME_VERSION] + ["%s=%s" % (name, _library_version(name))
                                                          for name in LIBRARIES]
    return hashlib.sha256("\n".join(parts).encode("utf-8")).hexdigest()


def pack(sections):
    """The bytes of an entry holding `sections`: {section: {name: bytes}}."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        for section, files in sections.items():
            for name, data in files.items():
                archive.writestr(zipfile.ZipInfo(section + "/" + name, date_time=(1980, 1, 1, 0, 0, 0)), data)
    payload = out.getvalue()
    return FORMAT + hashlib.sha256(payload).hexdigest().encode("ascii") + b"\n" + payload


def unpack(raw):
    """The sections of an entry's bytes, or None when they are not a whole, intact entry."""
    if not raw.startswith(FORMAT):
        return None
    head, newline, payload = raw[len(FORMAT):].partition(b"\n")
    if not newline or hashlib.sha256(payload).hexdigest().encode("ascii") != head:
        return None
    sections = {}
    try:
        with zipfile.ZipFile(io.BytesIO(payload)) as archive:
            for info in archive.infolist():
                section, _, name = info.filename.partition("/")
                sections.setdefault(section, {})[name] = archive.read(info)
    except (zipfile.BadZipFile, ValueError, OSError):
        return None
    return sections


class StartCache:
    """Entries in `folder`; `get_or_build(key, build)` gives the sections of the entry `key`, built by
    `build()` (and stored) when there is no sound entry."""

    def __init__(self, folder):
        self.folder = folder
        # What the last get_or_build did: "hit" or "built" (for tests and the figures).
        self.last = None

    def path(self, key):
        return os.path.join(self.folder, key + SUFFIX)

    def load(self, key):
        try:
            make_private_folder(self.folder)
            descriptor = os.open(self.path(key), os.O_RDONLY | os.O_NOFOLLOW)
        except OSError:
            return None
        with os.fdopen(descriptor, "rb") as entry:
            info = os.fstat(entry.fileno())
            if not stat.S_ISREG(info.st_mode) or info.st_uid != os.geteuid() or info.st_mode & 0o077:
                return None
            return unpack(entry.read())

    def store(self, key, sections):
        """Writes the entry (temporary file, then rename); a folder that cannot be written leaves the
        start without a cache, never without its files."""
        try:
            make_private_folder(self.folder)
            descriptor, temporary = tempfile.mkstemp(dir=self.folder, prefix=PARTIAL)  # mode 0600
            try:
                with os.fdopen(descriptor, "wb") as out:
                    out.write(pack(sections))
                os.replace(temporary, self.path(key))
            except BaseException:
                os.unlink(temporary)
                raise
            self._remove_old(keep=key + SUFFIX)
        except OSError:
            pass

    def _remove_old(self, keep):
        cutoff = time.time() - KEEP_SECONDS
        for entry in os.scandir(self.folder):
            try:
                # Only entries and temporary files of the cache: the folder may hold other files.
                ours = entry.name.endswith(SUFFIX) or entry.name.startswith(PARTIAL)
                if ours and entry.name != keep and entry.is_file(follow_symlinks=False) \
                        and entry.stat(follow_symlinks=False).st_mtime < cutoff:
                    os.unlink(entry.path)
            except OSError:
                pass

    def get_or_build(self, key, build):
        sections = self.load(key)
        if sections is not None:
            self.last = "hit"
            return sections
        sections = build()
        self.store(key, sections)
        self.last = "built"
        return sections
