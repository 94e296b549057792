"""The SFTP service's data archives (`data.zip`, `dataUS.zip`) and broken variants of them.

Member names are written exactly as given, so tests can build archives with
hostile names ("../x", "/abs", "C:/x").
"""
import io
import json
import zipfile

from .files import CORE_FILES, FUT_FILE, TW_DATA, TW_FUT, taiwan_files

TW_ARCHIVE = "data.zip"
US_ARCHIVE = "dataUS.zip"
# Fixed member time, so the same members always give the same archive bytes.
_MEMBER_TIME = (2024, 1, 2, 0, 0, 0)
_CORRUPTIBLE = b"corruptible-member-" * 8


def build_zip(members):
    """ZIP bytes holding `members`: (name, bytes) pairs, names kept verbatim."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=_MEMBER_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return out.getvalue()


def taiwan_members(market, published=None):
    """The Taiwan archive's members: the core files and the index-futures file, taken from
    `published` (what `files.taiwan_files` gave for the market) when the caller has them already."""
    published = published or taiwan_files(market)
    members = [("_data/" + name, published[TW_DATA + name]) for name in CORE_FILES]
    members.append(("_data/" + FUT_FILE, published[TW_FUT + FUT_FILE]))
    return members


def us_members(market):
    symbols = [s.code for s in market.us_stocks]
    return [("_data/symbols.json", json.dumps(symbols).encode("utf-8"))]


def with_bad_crc(members):
    """An archive that opens but whose last member fails its CRC check."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in members:
            archive.writestr(zipfile.ZipInfo(name, date_time=_MEMBER_TIME), data)
        archive.writestr(zipfile.ZipInfo("_data/zz_checked.bin", date_time=_MEMBER_TIME),
                         _CORRUPTIBLE)
    raw = out.getvalue()
    return raw.replace(_CORRUPTIBLE, _CORRUPTIBLE[::-1], 1)


def truncated(archive_bytes):
    """The first half of an archive: not a readable ZIP file."""
    return archive_bytes[:len(archive_bytes) // 2]
