"""Per-stock long tables from wide frames: the bulk export shared by the Taiwan and US stores.

The stores pick the frames (the caller's, then their own daily prices and a
suspension flag), cut them to the stock codes they share, sorted, and hand them
here by name. The frames are set side by side, the codes stacked into the
rows, the rows of suspended days, of days not after the start day and of days
without a price dropped, and each code's rows returned as a frame of its own.
"""
import pandas as pd

DATE = "date"
CODE = "id"


def _stacked(names, frames):
    """The frames side by side under their names, the code level stacked into the rows."""
    wide = pd.concat(frames, keys=names, axis=1)
    try:
        stacked = wide.stack()
    except Exception:
        stacked = wide.stack(dropna=False)
    table = stacked.reset_index()
    table.columns = [DATE, CODE] + list(table.columns[2:])
    return stacked, table


def _kept_codes(stacked, table, positions):
    """The categorical code of each kept row."""
    levels = stacked.index.levels[-1]
    if levels.is_monotonic_increasing:
        # The stacked index numbers the codes in sorted order, as a category of them would, so
        # the kept rows get their category without hashing a text per row.
        ids = pd.Categorical.from_codes(stacked.index.codes[-1][positions], levels)
        return ids.remove_unused_categories()
    return pd.Categorical(table[CODE].to_numpy()[positions])


def frames_by_code(names, frames, startday, suspend, present):
    """Dict of stock code -> that code's rows: columns "date", "id" (categorical), then `names`.

    `names` and `frames` pair one to one; `frames` are wide (dates by codes). The
    frame named `suspend` marks the days to drop (a missing mark drops the day
    too) and leaves the result; a row also needs a date after `startday`
    ("%Y%m%d") and a value under `present`. Codes are keyed in the order in which
    their first kept row appears in the long table (by date, then by code); each
    frame holds its code's rows in that order, indexed from 0.
    """
    stacked, table = _stacked(names, frames)
    marks = table[suspend]
    kept = (~(marks.astype(bool) | marks.isna())
            & (table[DATE] > pd.to_datetime(startday))
            & table[present].notna())
    positions = kept.to_numpy().nonzero()[0]
    ids = _kept_codes(stacked, table, positions)
    # A stable sort by category lists each code's rows together, in date order, and one take
    # gathers them.
    order = ids.codes.argsort(kind="stable")
    positions = positions[order]
    table = table.take(positions)
    del table[suspend]
    table[CODE] = ids[order]

    first_rows = {}
    runs = {}
    start = 0
    for code, size in table[CODE].value_counts(sort=False).items():
        rows = table.iloc[start:start + size]
        rows.index = pd.RangeIndex(size)
        runs[code] = rows
        first_rows[code] = positions[start]
        start += size
    return {code: runs[code] for code in sorted(runs, key=first_rows.get)}
