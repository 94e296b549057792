"""Python backtest code made from a posted block assembly (the stand-in's "strategyBacktestCode").

The code runs after the desktop program's script header, which imports the
SDK, numpy and pandas and sets `api`, `kvtb` and `uskvtb`. It reads the daily
closes and volumes of the assembly's market (Taiwan through `kvtb`, US
through `uskvtb`), keeps the stock pool, turns each block into a condition
table (stock selection and entry and filter conditions must all hold, any
exit condition ends a holding; take-profit, stop-loss and holding-days blocks
end it by the move since the entry close or by time, and like any exit
condition each of them counts: of several, the tightest is the one that ends
a holding first), walks the signals into
a position table and makes `rp` with the SDK's backtest between the
assembly's dates. It writes no report itself: the program appends the line
that does.

Every text of the posted assembly reaches the code only as a Python literal
(`repr`) or on a comment line stripped of line breaks, and every number is
parsed before it is written, so no posted text can become code.
"""
import math
import re

from .strategy_content import BLOCKS, FORMER_NAMES

SELECT, ENTRY, FILTER, EXIT = "selectBlocks", "blocks", "filterBlocks", "exitBlocks"
# The list keys, with the name of the condition table each builds, its start and its operator.
TABLES = ((SELECT, "select", "True", "&="), (ENTRY, "entry", "True", "&="),
          (FILTER, "filters", "True", "&="), (EXIT, "exits", "False", "|="))
TITLES = {SELECT: "選股", ENTRY: "進場條件", FILTER: "濾網條件", EXIT: "出場條件"}

TAKE_PROFIT_IDS = ("earn", "TP01")
STOP_LOSS_IDS = ("loss", "SL01")
HOLDING_DAYS_IDS = ("X002",)


# How many characters of code a line holds at most: the program's code editor, docked at the
# main window's least size, shows about 88 of its face's average width; the strategy's name and
# the posted labels stand last on their lines, in a string or a comment.
LINE_FIT = 72


def _ma(days):
    return "close.rolling(%d).mean()" % days


# Block id -> (parameter names, a function of their numbers giving the condition's expression).
CONDITIONS = {
    "S001": (("price",), lambda p: "close > %r" % p),
    "S002": (("price",), lambda p: "close < %r" % p),
    "S003": (("lots",), lambda n: "volume.rolling(20).mean() > %r" % n),
    "S004": (("days", "percent"), lambda d, p: "close.pct_change(%d, fill_method=None) > %r" % (d, p / 100.0)),
    "E001": (("days",), lambda d: "close > " + _ma(d)),
    "E002": (("fast", "slow"), lambda s, l: "crossed(%s, %s)" % (_ma(s), _ma(l))),
    "E003": (("days",), lambda d: "close >= close.rolling(%d).max()" % d),
    "F001": (("lots",), lambda n: "volume > %r" % n),
    "F002": (("days",), lambda d: "close > " + _ma(d)),
    "X001": (("days",), lambda d: "close < " + _ma(d)),
}

HOLD_FUNCTION = '''
def hold(buy, exits, close, take_profit, stop_loss, max_days):
    """The position table: a stock is held from a buy signal until an exit signal, a move of
    take_profit up or stop_loss down from its entry close, or max_days held."""
    buy, exits = buy.to_numpy(dtype=bool), exits.to_numpy(dtype=bool)
    prices = close.ffill().to_numpy(dtype=float)
    held = np.zeros(buy.shape, dtype=bool)
    now = np.zeros(buy.shape[1], dtype=bool)
    entry = np.full(buy.shape[1], np.nan)
    days = np.zeros(buy.shape[1], dtype=int)
    with np.errstate(invalid="ignore", divide="ignore"):
        for t in range(len(buy)):
            move = prices[t] / entry - 1.0
            up, down = move >= take_profit, move <= -stop_loss
            leave = now & (exits[t] | up | down | (days >= max_days))
            enter = ~now & buy[t] & (prices[t] > 0)
            now = (now & ~leave) | enter
            entry = np.where(enter, prices[t], entry)
            days = np.where(enter, 0, np.where(now, days + 1, 0))
            held[t] = now
    return pd.DataFrame(held, index=close.index, columns=close.columns)


def table(value):
    """A table of the closes' days and stocks, every cell `value`."""
    return pd.DataFrame(value, index=close.index, columns=close.columns)


def crossed(fast, slow):
    """True on the days the fast line crosses the slow one upwards."""
    return (fast > slow) & (fast.shift() <= slow.shift())


def period(days, start, end):
    """(start, end) of the backtest inside the prices' days: an open end is the data's edge; a
    period beyond the data is moved back to end on its last day, keeping its length."""
    first, last = days[0], days[-1]
    start = pd.Timestamp(start) if start else first
    end = pd.Timestamp(end) if end else last
    if start > last or end > last:
        length = end - start
        end = last
        start = max(first, end - length)
        print("資料只到 %s，回測期間改為 %s 至 %s"
              % (last.date(), start.date(), end.date()))
    return start, end
'''


def _one_line(text):
    """A posted text as one comment-safe line (every kind of line break becomes a space)."""
    return " ".join(str(text).splitlines())


def _texts(value):
    """A posted list that may come as one text (the program writes a single "pool" text bare)."""
    if value is None:
        return []
    if isinstance(value, (list, tuple)):
        return [str(v) for v in value if isinstance(v, (str, int, float))]
    return [str(value)] if isinstance(value, (str, int, float)) else []


def _blocks(assembly, key):
    """The blocks of one list, each with a text id (a posted id of another kind counts as unknown)."""
    value = assembly.get(key)
    if isinstance(value, dict):
        value = [value]
    if not isinstance(value, list):
        return []
    return [dict(b, id=b.get("id") if isinstance(b.get("id"), str) else "") for b in value if isinstance(b, dict)]


NUMBER = re.compile(r"\s*([-+]?(\d+(\.\d*)?|\.\d+))")


def _number(text):
    """The number at the start of a text (the value part of "value:label"), or None."""
    found = NUMBER.match(str(text))
    if not found:
        return None
    value = float(found.group(1))
    return value if math.isfinite(value) else None


def _parameter(block, name):
    """A block's chosen number for `name` (or for the name it had before, in a strategy saved
    then); the catalogue's default when the choice is unreadable."""
    chosen = block.get("parameterMatch")
    value = None
    if isinstance(chosen, dict):
        former = FORMER_NAMES.get(block.get("id"), {}).get(name)
        value = _number(chosen.get(name, chosen.get(former, "") if former else ""))
    if value is None and block.get("id") in BLOCKS:
        value = _number(BLOCKS[block["id"]]["parameterMatch"].get(name, ""))
    return value


def _date(text):
    """"YYYY-MM-DD" of a posted date (the canvas writes "2024/01/02"), or None."""
    found = re.fullmatch(r"\s*(\d{4})[-/]?(\d{1,2})[-/]?(\d{1,2})\s*", str(text or ""))
    if not found:
        return None
    year, month, day = (int(part) for part in found.groups())
    if not (1 <= month <= 12 and 1 <= day <= 31):
        return None
    return "%04d-%02d-%02d" % (year, month, day)


def _percent(blocks, ids, fallback):
    """The tightest of the such blocks' percents as a fraction. Each block is an exit rule of its
    own and a holding ends when any rule holds, so of a stop-loss at 15 % and one at 5 % the 5 %
    ends it first: the smallest number counts. A card's number counts as it shows, 0 included (a
    take-profit at 0 % leaves on the first close at or above the entry); a negative choice sets
    no limit. Without such a block, the assembly's own figure, where 0 is the figure's default
    and sets no limit."""
    values = [_parameter(block, "percent") for block in blocks if block.get("id") in ids]
    values = [value for value in values if value is not None and value >= 0]
    if values:
        return min(values) / 100.0
    value = _number(fallback)
    return value / 100.0 if value is not None and value > 0 else None


def _limit(value):
    """A limit as a literal; none is no limit."""
    return "np.inf" if value is None else repr(value)


def _list_lines(opening, texts, closing):
    """A list literal of texts over lines that fit the program's docked code editor: a few
    texts a line, each line but the last ending in a comma."""
    lines, line = [], opening
    for i, text in enumerate(texts):
        item = repr(text) + ("," if i < len(texts) - 1 else closing)
        if line.strip() and len(line) + 1 + len(item) > LINE_FIT:
            lines.append(line)
            line = " " * len(opening)
        line += ("" if line.endswith(("[", " ")) else " ") + item
    lines.append(line if texts else opening + closing)
    return lines


# A short card's code backtests long positions: the Console and the report both say so.
SHORT_NOTE = "注意：回測只持有多方部位，空方策略以相同的進出條件回測"


class _Code:
    def __init__(self):
        self.lines = []

    def add(self, *lines):
        self.lines.extend(lines)

    def text(self):
        return "\n".join(self.lines) + "\n"


def _condition_lines(code, key, table, start, operator, blocks):
    code.add("# " + TITLES[key], "%s = table(%s)" % (table, start))
    for block in blocks:
        label = _one_line(block.get("descriptionMatch") or block.get("description") or block.get("id", ""))
        known = CONDITIONS.get(block.get("id"))
        if block.get("id") in TAKE_PROFIT_IDS + STOP_LOSS_IDS + HOLDING_DAYS_IDS:
            code.add("# %s（出場規則，同類取最緊者，見 hold）" % label)
            continue
        values = [_parameter(block, name) for name in known[0]] if known else None
        if not known or None in values:
            code.add("# 略過無法回測的積木：%s" % label)
            continue
        code.add("%s %s %s  # %s" % (table, operator, known[1](*values), label))


def make_code(assembly):
    """The backtest code of a posted assembly (a dict as the program's JSON writer sends it)."""
    us = str(assembly.get("market", "1")).strip() == "2"
    short = str(assembly.get("direction", "1")).strip() == "2"
    name = str(assembly.get("name") or "策略")
    start, end = _date(assembly.get("startDate")), _date(assembly.get("endDate"))
    pool = _texts(assembly.get("pool"))
    everything = [b for key, *_ in TABLES for b in _blocks(assembly, key)]
    take_profit = _percent(everything, TAKE_PROFIT_IDS, assembly.get("earn"))
    stop_loss = _percent(everything, STOP_LOSS_IDS, assembly.get("loss"))
    holding = [_parameter(b, "days") for b in everything if b.get("id") in HOLDING_DAYS_IDS]
    holding = [int(d) for d in holding if d is not None and d >= 0]

    code = _Code()
    code.add("# 策略：" + _one_line(name),
             "# %s，%s，股池：%s" % ("美股" if us else "台股", "做空" if short else "做多",
                                    "%d 檔" % len(pool) if pool else "全市場"))
    code.add(HOLD_FUNCTION)
    store, close_field = ("uskvtb", "Close") if us else ("kvtb", "adj_Close")
    code.add("store = " + store,
             "close = store.日_K.%s" % close_field,
             "close = close.set_axis(pd.to_datetime(close.index), axis=0)",
             "volume = store.日_K.Volume",
             "volume = volume.set_axis(pd.to_datetime(volume.index), axis=0)")
    if pool:
        code.add(*_list_lines("POOL = [", pool, "]"),
                 "close = close[[code for code in POOL if code in close.columns]]")
    code.add("volume = volume.reindex(index=close.index, columns=close.columns)",
             "START, END = period(close.index, %r, %r)" % (start, end), "")
    if short:
        code.add("NOTE = %r" % SHORT_NOTE, "print(NOTE)")
    for key, table, initial, operator in TABLES:
        _condition_lines(code, key, table, initial, operator, _blocks(assembly, key))
    code.add("",
             "position = hold(select & entry & filters, exits, close,",
             "                take_profit=%s, stop_loss=%s, max_days=%s)"
             % (_limit(take_profit), _limit(stop_loss), _limit(min(holding) if holding else None)),
             "NAME = %r" % name,
             "rp = api.backtest(position.loc[:END], market=%r, name=NAME," % ("us" if us else "tw"),
             "                  start=START, end=END%s)" % (", note=NOTE" if short else ""))
    return code.text()


def quick_report_code(assembly):
    """Code that asks for the quick check report itself, so the program appends no dashboard line."""
    return make_code(assembly) + "rp.test_dashboard(view=None)\n"


def failing_code(assembly):
    """Code whose run ends with exit code 1 after saying why."""
    return ("import sys\n"
            "NAME = " + repr(_one_line(assembly.get("name") or "")) + "\n"
            "print('回測失敗：策略 %s 沒有可用的資料' % NAME, file=sys.stderr)\n"
            "sys.exit(1)\n")


def fail_chunk_code(assembly):
    """Code that first prints a chunk containing "fail!" (which the program keeps out of its
    console), waits so that chunk stands alone, then runs the backtest as usual."""
    return ("import time\n"
            "print('data request fail! retrying', flush=True)\n"
            "time.sleep(0.5)\n") + make_code(assembly)
