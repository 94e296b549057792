"""The extended table frame and the trading calendar of the data stores.

`KestoDataFrame` is a pandas DataFrame whose arithmetic, comparison and logical
operators align two frames by label when their rows are of one kind (both dates,
or both periods of one frequency): the union of rows and columns, NaN where one
frame lacks a cell. Frames of different kinds (daily prices against quarterly
figures) meet on trading dates instead: the columns both have, from the later
of the two start dates, with year, quarter and month labels placed on trading
dates and values carried forward.

Period labels land on the trading day on or after the date their figures are
due to be published in Taiwan, so a backtest never sees them early: a month's
revenue on the 10th of the next month, Q1 on 15 May, Q2 on 14 August, Q3 on 14
November, Q4 and the year on 31 March of the next year.

`INDEX` (the trading days, from `_data/date_index.json`) and `_info` (the stock
information of `_data/info.json`) are read on first use, never at import: the
session imports this module before it has fetched those files.
"""
import json
import os
import re

import pandas as pd

_DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_data")
DATE_INDEX_FILE = "date_index.json"
INFO_FILE = "info.json"

_PERIOD = re.compile(r"^(\d{4})-(?:(Y)|Q([1-4])|M(0[1-9]|1[0-2]))$")
_PANDAS_QUARTER = re.compile(r"^(\d{4})-?Q([1-4])$")
_YEAR = re.compile(r"^(\d{4})(?:-Y)?$")

# (month, day) in the next year for Q4 and annual figures; in the same year otherwise.
_QUARTER_DUE = {1: (5, 15), 2: (8, 14), 3: (11, 14), 4: (3, 31)}
_MONTH_DUE_DAY = 10

_LAZY = {}


def _read_json(name):
    with open(os.path.join(_DATA_DIR, name), "r", encoding="utf-8") as source:
        return json.load(source)


def _load_index():
    """The trading days of `date_index.json`: a JSON array of date texts."""
    days = _read_json(DATE_INDEX_FILE)
    if not isinstance(days, list):
        raise ValueError(DATE_INDEX_FILE + " does not hold a list of dates")
    return pd.DatetimeIndex(pd.to_datetime(days)).sort_values()


def _load_info():
    """Stock information of `info.json` ({code: {field: value}}), one row per code."""
    info = _read_json(INFO_FILE)
    if not isinstance(info, dict):
        raise ValueError(INFO_FILE + " does not hold an object")
    return pd.DataFrame.from_dict(info, orient="index")


_LOADERS = {"INDEX": _load_index, "_info": _load_info}


def __getattr__(name):
    loader = _LOADERS.get(name)
    if loader is None:
        raise AttributeError("module " + repr(__name__) + " has no attribute " + repr(name))
    if name not in _LAZY:
        _LAZY[name] = loader()
    return _LAZY[name]


def _trading_days():
    """The trading calendar, or None while `date_index.json` is not on disk."""
    try:
        return __getattr__("INDEX")
    except FileNotFoundError:
        return None


def _due_date(label):
    """Publication date of a period label, or None for a label that is not a period."""
    match = _PERIOD.match(label) if isinstance(label, str) else None
    if match is None:
        return None
    year, annual, quarter, month = match.groups()
    year = int(year)
    if month is not None:
        month = int(month)
        return pd.Timestamp(year + month // 12, month % 12 + 1, _MONTH_DUE_DAY)
    quarter = 4 if annual else int(quarter)
    due_month, due_day = _QUARTER_DUE[quarter]
    return pd.Timestamp(year + (1 if quarter == 4 else 0), due_month, due_day)


def _on_trading_days(dates):
    """Each date moved to the first trading day on or after it (weekdays outside the calendar)."""
    dates = pd.DatetimeIndex(dates)
    days = _trading_days()
    weekdays = dates + pd.offsets.BDay(0)
    if days is None or len(days) == 0:
        return weekdays
    positions = days.searchsorted(dates, side="left")
    inside = (dates >= days[0]) & (positions < len(days))
    snapped = days[positions.clip(max=len(days) - 1)]
    return pd.DatetimeIndex([s if ok else w for s, ok, w in zip(snapped, inside, weekdays)])


def _dated_index(index):
    """An index of period labels or date texts as trading dates; other indexes unchanged."""
    if isinstance(index, pd.DatetimeIndex) or len(index) == 0:
        return index
    labels = list(index)
    due = [_due_date(label) for label in labels]
    if all(d is not None for d in due):
        return pd.DatetimeIndex(_on_trading_days(due), name=index.name)
    if any(d is not None for d in due):
        raise ValueError("index mixes period labels with other labels")
    if index.dtype == object and all(isinstance(label, str) for label in labels):
        return pd.DatetimeIndex(pd.to_datetime(labels), name=index.name)
    return index


def _rows_by(frame, key, position):
    """The first (position 0) or last (-1) row of each group of the frame's dates."""
    dates = pd.DatetimeIndex(frame.index)
    groups = pd.Series(range(len(dates)), index=dates).groupby(key(dates))
    rows = groups.nth(position).to_numpy()
    return frame.iloc[sorted(rows)]


def _week(dates):
    return dates.to_period("W")


def _month(dates):
    return dates.to_period("M")


class KestoDataFrame(pd.DataFrame):
    """擴充版 pandas DataFrame: a store table (dates or periods x stock codes) whose operators
    align two tables before they compute.

    Every field of `api.KVTB` and `api.USKVTB` is one; `api.KVTB.DataFrame(df)` makes one of a
    frame of your own. Between two tables the arithmetic operators, the comparisons and `&`, `|`,
    `^` first align them:

    - rows of one kind (both dates, or periods of one frequency such as '2023-Q1'): the union of
      their rows and of their columns, NaN in a cell one of them lacks;
    - rows of different kinds (daily prices against monthly revenue or quarterly statements):
      each period moves to the first trading day on or after its publication date (a month on
      the 10th of the next month; Q1 on 15 May, Q2 on 14 August, Q3 on 14 November, Q4 and the
      year on 31 March of the next year); only the codes both have are kept, from the later of
      the two first dates, and values are carried forward. A publication date after the last
      trading day adds a row of its own (December's revenue on 10 January).

    Methods: `index_str_to_date()` (period labels to those trading dates), `first_of_week()`,
    `last_of_week()`, `first_of_month()`, `last_of_month()` and `reshape(df1, df2)` (both frames
    aligned as the operators align them).

    Example::

        cheap = api.KVTB.日_指標.本益比 < 15          # daily
        chosen = cheap & (api.KVTB.月_營收.YoY > 10)  # daily rows, each month's flag carried forward
    """

    @property
    def _constructor(self):
        return KestoDataFrame

    def index_str_to_date(self):
        """Period labels ('2023-Y', '2023-Q1', '2023-M01') or date texts as trading dates."""
        frame = self.copy()
        frame.index = _dated_index(self.index)
        return frame

    def _to_std_str_quarter(self):
        """Quarter texts such as 2023Q1 as standard quarter labels ('2023-Q1')."""
        def label(value):
            match = _PANDAS_QUARTER.match(str(value))
            return match.group(1) + "-Q" + match.group(2) if match else value
        return self._relabelled(label)

    def _to_std_str_year(self):
        """Four-digit years as standard year labels ('2023-Y')."""
        def label(value):
            match = _YEAR.match(str(value))
            return match.group(1) + "-Y" if match else value
        return self._relabelled(label)

    def _relabelled(self, label):
        frame = self.copy()
        frame.index = pd.Index([label(v) for v in self.index], dtype=object, name=self.index.name)
        return frame

    def last_of_week(self):
        """The last row of each calendar week."""
        return _rows_by(self.index_str_to_date(), _week, -1)

    def first_of_week(self):
        """The first row of each calendar week."""
        return _rows_by(self.index_str_to_date(), _week, 0)

    def last_of_month(self):
        """The last row of each calendar month."""
        return _rows_by(self.index_str_to_date(), _month, -1)

    def first_of_month(self):
        """The first row of each calendar month."""
        return _rows_by(self.index_str_to_date(), _month, 0)

    @staticmethod
    def reshape(df1, df2):
        """The two frames aligned as the operators align them: (df1, df2) on the same rows and columns."""
        return _aligned(_kesto_df(df1), _kesto_df(df2))


_DATE_TEXT = re.compile(r"^\d{4}-?\d{2}-?\d{2}(?:[ T].*)?$")


def _label_kind(index):
    """What the row labels are: "D" for dates (or date texts), "Y", "Q" or "M" for period
    labels of that frequency, None for anything else (or for no rows)."""
    if isinstance(index, pd.DatetimeIndex):
        return "D"
    if len(index) == 0 or index.dtype != object:
        return None
    kinds = set()
    for label in index:
        if not isinstance(label, str):
            return None
        match = _PERIOD.match(label)
        if match is not None:
            year, annual, quarter, month = match.groups()
            kinds.add("Y" if annual else "Q" if quarter else "M")
        elif _DATE_TEXT.match(label):
            kinds.add("D")
        else:
            return None
        if len(kinds) > 1:
            return None
    return kinds.pop()


def _aligned(left, right):
    """Two frames on the same rows and columns, ready to combine cell by cell.

    Frames whose row labels are of one kind (both dates, or both period labels of one
    frequency) align by label, as pandas aligns them: the union of their rows and
    columns, NaN where one of them lacks a cell. Frames whose labels differ in kind
    (daily prices against quarterly figures) meet on trading dates: the columns both
    have, from the later of the two start dates, values carried forward.
    """
    if left.index.equals(right.index) and left.columns.equals(right.columns):
        return left, right
    left_kind, right_kind = _label_kind(left.index), _label_kind(right.index)
    if left_kind == right_kind or len(left.index) == 0 or len(right.index) == 0:
        if left_kind == "D" or right_kind == "D":
            left, right = _with_dates(left), _with_dates(right)
        return left.align(right, join="outer")
    return _on_trading_dates(left, right)


def _with_dates(frame):
    """The frame with date texts as timestamps (itself when its rows are timestamps already)."""
    return frame if isinstance(frame.index, pd.DatetimeIndex) else frame.index_str_to_date()


def _on_trading_dates(left, right):
    """Frames of different row kinds on common trading dates and columns, carried forward."""
    left, right = left.index_str_to_date(), right.index_str_to_date()
    columns = left.columns.intersection(right.columns, sort=False)
    left, right = left.sort_index(), right.sort_index()
    start = max(left.index[0], right.index[0])
    index = left.index.union(right.index)
    index = index[index >= start]
    return (left.reindex(columns=columns).reindex(index, method="ffill"),
            right.reindex(columns=columns).reindex(index, method="ffill"))


def _aligning(name):
    plain = getattr(pd.DataFrame, name)

    def operator(self, other):
        if isinstance(other, pd.DataFrame):
            left, other = _aligned(self, _kesto_df(other))
            return plain(left, other)
        return plain(self, other)

    operator.__name__ = name
    operator.__doc__ = plain.__doc__
    return operator


for _name in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__", "__truediv__",
              "__rtruediv__", "__floordiv__", "__rfloordiv__", "__mod__", "__rmod__", "__pow__",
              "__rpow__", "__lt__", "__le__", "__gt__", "__ge__", "__eq__", "__ne__", "__and__",
              "__rand__", "__or__", "__ror__", "__xor__", "__rxor__"):
    setattr(KestoDataFrame, _name, _aligning(_name))
del _name


def _kesto_df(df):
    """`df` as a KestoDataFrame (the same object when it is one already)."""
    return df if isinstance(df, KestoDataFrame) else KestoDataFrame(df)


def _year_cumsum(df):
    """Running sums of a monthly frame within each calendar year of its rows."""
    years = [_row_year(label) for label in df.index]
    return df.groupby(years, sort=False).cumsum()


def _row_year(label):
    if isinstance(label, str):
        match = _PERIOD.match(label)
        if match is None:
            return pd.Timestamp(label).year
        return int(match.group(1))
    return pd.Timestamp(label).year
