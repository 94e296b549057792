"""What the Taiwan and US stores share: the catalogue of their tables and the per-stock export.

For the export, the stores pick the frames (the caller's, then their own daily
prices and a suspension flag), cut them to the stock codes they share, sorted,
and hand them here by name. The frames are set side by side and read as one
long table of (date, code) rows; the rows of suspended days, of days not after
the start day and of days without a price are dropped, and each code's rows are
returned as a frame of its own.
"""
import datetime
import difflib
import textwrap

import numpy as np
import pandas as pd

DATE = "date"
CODE = "id"
# How many of the nearest names a misspelt table or field is answered with.
NEAREST_NAMES = 3


def catalogue(store, exclude_attrs):
    """Each public attribute of the store -> the public names its object lists, in `__dir__()` order.

    Attributes in insertion order; names starting with "_", names in `exclude_attrs` and keys
    that are not text are left out. Listing the names reads no property, so nothing is fetched.
    """
    found = {}
    for attr in list(store.__dict__):
        if not isinstance(attr, str) or attr.startswith("_") or attr in exclude_attrs:
            continue
        names = getattr(store, attr).__dir__()
        found[attr] = [name for name in names if not name.startswith("_")]
    return found


def parse_day(value):
    """`value` as a Timestamp without a time zone when it is a date (text, `datetime.date`,
    `numpy.datetime64` or a Timestamp), else NaT. Numbers are no dates: pandas would read 20240101
    or 1.5 as nanoseconds after 1970."""
    if not isinstance(value, (str, datetime.date, np.datetime64)):
        return pd.NaT
    try:
        day = pd.Timestamp(value)
    except (ValueError, TypeError, OverflowError):
        return pd.NaT
    if pd.isna(day):
        return pd.NaT
    return day.tz_localize(None) if day.tz is not None else day


def export_request(names, frames, startday):
    """The start day of a per-stock export as a Timestamp, after checking the request: every name
    needs its frame (a frame may go unnamed: it then only narrows the codes), and `startday` must
    be a date. ValueError in one line otherwise."""
    names = list(names)
    if len(names) > len(frames):
        raise ValueError("內容錯誤：names 比表格多：names 有 %d 個（%s），表格只有 %d 個；每個名稱依序對應一個表格"
                         % (len(names), ", ".join(repr(name) for name in names), len(frames)))
    day = parse_day(startday)
    if pd.isna(day):
        raise ValueError("內容錯誤：startday 必須是日期（'20240101' 這樣的文字、datetime.date 或 pd.Timestamp），收到 "
                         + repr(startday) + "（" + type(startday).__name__ + "）")
    return day


def _combined_index(frames):
    """The row index that setting the frames side by side gives (the union of their indexes)."""
    return pd.concat([df.iloc[:, :0] for df in frames], axis=1).index


def _grid(df, index, codes):
    """The frame's values on the combined rows and the shared codes (missing cells NaN)."""
    if not df.index.equals(index):
        df = df.reindex(index=index)
    if not df.columns.equals(codes):
        df = df.reindex(columns=codes)
    return df.to_numpy()


def _kept_cells(grids, index, startday, suspend, present):
    """(code positions, row positions) of the cells that stay, ordered by code, then by row."""
    marks = grids[suspend]
    halted = marks.astype(bool) | pd.isna(marks)
    later = np.asarray(index > pd.to_datetime(startday))
    keep = ~halted & pd.notna(grids[present]) & later[:, None]
    # The transposed mask lists the cells code by code, each code's rows in row order: the
    # stable sort by code, without sorting.
    return np.nonzero(np.ascontiguousarray(keep.T))


def frames_by_code(names, frames, startday, suspend, present):
    """Dict of stock code -> that code's rows: columns "date", "id" (categorical), then `names`.

    `names` and `frames` pair one to one; `frames` are wide (dates by codes), all with
    the same codes. They are set side by side (rows: the union of their indexes) and
    read as one long table, a row per (date, code), by date and then by code. The frame
    named `suspend` marks the rows to drop (a missing mark drops the row too) and
    leaves the result; a row also needs a date after `startday` ("%Y%m%d") and a value
    under `present`. Codes are keyed in the order in which their first kept row appears
    in the long table; each frame holds its code's rows in that order, indexed from 0.
    When no row is kept the dict is empty.
    """
    seen = set()
    for name in names:
        if name in seen:
            raise ValueError("內容錯誤：名稱重複 " + repr(name))
        seen.add(name)
    index = _combined_index(frames)
    codes = frames[0].columns
    grids = {name: _grid(df, index, codes) for name, df in zip(names, frames)}
    cols, rows = _kept_cells(grids, index, startday, suspend, present)
    if len(cols) == 0:
        # No row survives the filter (a start day after the data, every day suspended): no code.
        return {}

    counts = np.bincount(cols, minlength=len(codes))
    present_codes = np.flatnonzero(counts)
    counts = counts[present_codes]
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    ids = pd.Categorical.from_codes(np.repeat(np.arange(len(present_codes)), counts),
                                    categories=codes[present_codes])
    long = {DATE: index.to_numpy()[rows], CODE: ids}
    for name in names:
        if name != suspend:
            long[name] = grids[name][rows, cols]
    table = pd.DataFrame(long)

    result = {}
    # Keyed by the first kept row of each code, then by code: the order of the long table.
    for slot in np.lexsort((present_codes, rows[starts])):
        start, size = starts[slot], counts[slot]
        part = table.iloc[start:start + size]
        part.index = pd.RangeIndex(size)
        result[codes[present_codes[slot]]] = part
    return result


# Misspelt names: the nearest names and where to find them all.

def nearest_names(name, candidates):
    """The candidates closest to `name`, best first: one differing only in case, then by likeness."""
    if not isinstance(name, str):
        return []
    candidates = [c for c in dict.fromkeys(candidates) if isinstance(c, str)]
    same = [c for c in candidates if c.casefold() == name.casefold()]
    alike = difflib.get_close_matches(name, candidates, n=NEAREST_NAMES, cutoff=0.5)
    return list(dict.fromkeys(same + alike))[:NEAREST_NAMES]


def hint(name, candidates, store):
    """The sentence that follows a missing-name message: the nearest names, and get_table()."""
    near = nearest_names(name, candidates)
    first = "最接近的是 " + "、".join(repr(c) for c in near) + "；" if near else ""
    return first + store + ".get_table() 列出全部表格與欄位。"


def _public(names):
    return [name for name in names if isinstance(name, str) and not name.startswith("_")]


def missing_table(store, name, title):
    """The AttributeError of a store attribute that does not exist, naming the nearest tables."""
    if not isinstance(name, str) or name.startswith("_"):
        return AttributeError("%r object has no attribute %r" % (type(store).__name__, name))
    tables = _public(vars(store)) + _public(dir(type(store)))
    return AttributeError(title + " 沒有名為 " + repr(name) + " 的表格。" + hint(name, tables, title))


def missing_field(table, name):
    """What reading a missing attribute of a table object gives (its `__getattr__`).

    A field that exists but whose reading raised AttributeError is read again, so that its own
    error shows instead of a missing name. Otherwise AttributeError names the nearest fields.
    """
    attribute = getattr(type(table), name, None)
    if isinstance(attribute, property) and attribute.fget is not None:
        return attribute.fget(table)
    if not isinstance(name, str) or name.startswith("_"):
        raise AttributeError("%r object has no attribute %r" % (type(table).__name__, name))
    where = vars(table).get("_where") or type(table).__name__
    default_store = "api.USKVTB" if ".uskvtb." in type(table).__module__ + "." else "api.KVTB"
    store = where.rsplit(".", 1)[0] if "." in where else default_store
    fields = _public(table.__dir__())
    raise AttributeError(where + " 沒有名為 " + repr(name) + " 的欄位。" + hint(name, fields, store))


def name_tables(store, title):
    """Tells each table object of the store where it lives (for its missing-field messages) and gives
    it the text `help()` shows of it, unless it carries its own (an index series); the store gets
    its own too (`STORE_HELP`)."""
    for attribute, value in list(vars(store).items()):
        if isinstance(attribute, str) and not attribute.startswith("_"):
            where = title + "." + attribute
            try:
                value._where = where
                if "__doc__" not in vars(value):
                    value.__doc__ = table_help(where, value)
            except (AttributeError, TypeError):  # an object that takes no attributes keeps its class's
                pass
    if title in STORE_HELP:
        store.__doc__ = store_help(store, title, *STORE_HELP[title])


def listed(names):
    """`names` joined by commas, wrapped and indented for a help text."""
    return textwrap.fill(", ".join(names), width=72, initial_indent="    ", subsequent_indent="    ",
                         break_on_hyphens=False)


def table_help(where, table):
    """What `help()` shows of the table object `table` of the store attribute `where` ("api.KVTB.日_K").
    The classes carry no docstring: each object gets one naming its own fields."""
    store, attribute = where.rsplit(".", 1)
    fields = _public(table.__dir__())
    field = fields[0] if fields else "<field>"
    return (where + ": a table of the store " + store + ".\n\n"
            "Each field is a read-only attribute whose value is a wide KestoDataFrame: rows are\n"
            "trading days or periods (\"2023-M01\", \"2023-Q1\", \"2023-Y\"), columns are stock codes.\n"
            "These two read the same field:\n\n"
            "    " + where + "." + field + "\n"
            "    " + store + ".get(" + repr(attribute) + ", " + repr(field) + ")\n\n"
            "Each read asks the download service whether it holds a newer copy of the field's file,\n"
            "fetches it when it does and reads the copy on this machine (docs/sdk.md says what a read\n"
            "does when the service fails). A misspelt field raises AttributeError naming the nearest\n"
            "fields; " + store + ".get_table() lists every table and field.\n\n"
            "Fields:\n" + listed(fields) + "\n")


# What help() shows of each store around its tables (the store classes carry no docstring): by the
# store's title, (introduction, members, the names of its market-index series).
STORE_HELP = {
    "api.KVTB": ("""\
The Taiwan data store (api.KVTB): tables as attributes, each field a wide KestoDataFrame
of trading days or periods by stock codes (api.KVTB.日_K.adj_Close).""", """
    get(table, field): the field by name, as the attributes give it; get("list", name) one
        of the symbol lists.
    get_table(): prints every table and its fields.
    list, INFO, INDEX: the symbol lists ("tse", "otc", "etf", "0050", ...), the stock
        information, the trading calendar.
    kvtb_to_dic(names, *frames, startday="20100101"): one long frame per stock code.
    DataFrame(df): a wide frame of your own as a KestoDataFrame, its index made like the
        tables'.
    _fut_TXF: the TAIEX future's daily series (TXF.parquet), or None.

A misspelt table raises AttributeError naming the nearest tables. docs/sdk.md describes the
tables, where their files are kept and what a read does when the download service fails.
""", ("TSE", "OTC", "TSE_週", "OTC_週", "TSE_月", "OTC_月")),
    "api.USKVTB": ("""\
The US data store (api.USKVTB): tables as attributes, each field a wide KestoDataFrame of
trading days or periods by stock codes (api.USKVTB.日_K.Close).""", """
    get(table, field): the field by name, as the attributes give it.
    get_table(): prints every table and its fields.
    kvtb_to_dic(names, *frames, startday="20100101"): one long frame per stock code.
    DataFrame(df): a wide frame of your own as a KestoDataFrame, its index made like the
        tables'.

The session makes the store when it opens, with one read (季財報_其他.財報發布日). When that
fails the session prints "=======未成功加載USKVTB=======" with the error and keeps no US store:
for the rest of the process every table or member read through api.USKVTB raises SessionError
with the reason, until tvk.login opens a new session. A misspelt table raises AttributeError
naming the nearest tables. docs/sdk.md says more.
""", ()),
}


def store_help(store, title, intro, members, series=()):
    """What `help()` shows of a store (its class carries no docstring): `intro`, its tables (the
    public attributes but the names in `series`, which follow under their own heading) and `members`."""
    tables = [name for name in _public(vars(store)) if name not in series]
    example = title + "." + tables[0] if tables else title
    text = (intro + "\n\nTables (help(" + example + ") lists a table's fields):\n" + listed(tables) + "\n")
    if series:
        text += ("\nMarket-index series (help(" + title + "." + series[0] + ")):\n" + listed(series) + "\n")
    return text + "\nMembers:\n" + textwrap.dedent(members).strip("\n") + "\n"

