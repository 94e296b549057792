"""The documents' examples are the example files and run as shown; their tables name what the SDK has.

The examples run on the local market, whose numbers change with it: their output is checked by
its form and by facts that hold on any sound market (columns, kinds, ranges, how dates relate),
not by today's figures.
"""
import datetime
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "docs", "examples")
DOCUMENTS = ("README.md", os.path.join("docs", "sdk.md"))


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as source:
        return source.read()


def python_blocks(document):
    return re.findall(r"```python\n(.*?)```", read(document), flags=re.S)


def test_the_settings_table_names_every_setting_of_the_sdk_and_the_local_services():
    from simulator.app import Simulator
    table = re.findall(r"^\| `([A-Z_]+)` \|", read("docs", "sdk.md"), flags=re.M)
    settings = set(re.findall(r'"(TVK_[A-Z_]+)"', read("sdk", "tvkmaxpy", "settings.py")))
    client_env = set(re.findall(r'"(TVK_[A-Z_]+)":', read("simulator", "app.py")))
    gateway = set(re.findall(r'"(BRISKO_[A-Z_]+)"', read("pyBrisko", "native", "OrderAdapter.cpp")
                             + read("pyBrisko", "native", "ContractTable.cpp") + read("simulator", "app.py")))
    assert hasattr(Simulator, "client_env") and client_env and gateway
    assert len(table) == len(set(table))
    assert set(table) == settings | client_env | gateway


def test_every_python_block_is_an_example_file_and_every_example_file_is_shown():
    examples = {name: read("docs", "examples", name) for name in os.listdir(EXAMPLES) if name.endswith(".py")}
    shown = set()
    for document in DOCUMENTS:
        for block in python_blocks(document):
            named = [name for name, text in examples.items() if text == block]
            assert named, "a python block of %s is no example file as it stands:\n%s" % (document, block[:300])
            shown.update(named)
    assert shown == set(examples)


def test_the_record_field_tables_name_each_records_fields_in_order():
    from tvkmaxpy.quote_data.quotedata import RECORD_CLASSES
    section = read("docs", "sdk.md").split("### Record fields", 1)[1].split("\n## ", 1)[0]
    rows = re.findall(r"^\| `(\w+)` \| [^|]+ \| (.+) \|$", section, flags=re.M)
    documented = {}
    for name, cell in rows:
        fields = re.findall(r"`(\w+)`", cell)
        if cell.startswith("those of v0"):
            fields = documented[name[:-1] + "0"] + fields
        documented[name] = fields
    assert documented == {name: list(record._FIELDS) for name, record in RECORD_CLASSES.items()}


def on_or_after_publication(match):
    """A month's figure reaches a daily table on its publication day (the 10th of the next month) or
    later: the combined rows end no earlier."""
    year, month = int(match.group(1)), int(match.group(2))
    published = datetime.date(year + month // 12, month % 12 + 1, 10)
    return datetime.date.fromisoformat(match.group(3)) >= published


def sound_backtest(match):
    start, end = (datetime.date.fromisoformat(match.group(i)) for i in (1, 2))
    volatility, drawdown, rebalances = float(match.group(4)), float(match.group(5)), int(match.group(6))
    # An unchanged row is bought once and then drifts: one rebalance whatever the prices.
    return start >= datetime.date(2023, 1, 1) and end > start and volatility > 0 and drawdown <= 0 \
        and rebalances == 1


def early_tick(match):
    return int(match.group(1)) > 0 and 900 <= int(match.group(2)) <= 930 and float(match.group(3)) > 0


def sound_vendor_quote(match):
    price, bid, ask = (float(match.group(i)) for i in (2, 3, 4))
    return price > 0 and 0 < bid <= ask


NUMBER = r"\d+(?:\.\d+)?"
TICK_TIME = r"\d{14}\d*"

# Per example: what its standard output shows, in order. A pattern, or a pattern and a test of its match.
EXPECTED = {
    "first_strategy.py": [r"^CAGR -?\d+\.\d\d%, max drawdown -?\d+\.\d\d%$", r"^Dashboard saved to /.+\.html$",
                          r"^tick 0050 \d+ \d", r"^tick 0050 ", r"^tick 0050 "],
    "tables.py": [
        r"^daily closes: [1-9]\d* days x [1-9]\d* codes, last day \d{4}-\d\d-\d\d$",
        r"^the same by name: True$",
        r"^ETFs: \['\w+'(, '\w+'){0,2}\]$",
        (r"^monthly rows end (\d{4})-M(\d\d) ; combined rows end (\d{4}-\d\d-\d\d)$", on_or_after_publication),
        r"^AttributeError: api\.KVTB 沒有名為 '日_k' 的表格。最接近的是 '日_K'.*api\.KVTB\.get_table\(\) 列出全部表格與欄位。$",
        r"^per stock: [1-9]\d* codes; \w+ \['date', 'id', 'pe', 'adjclose', 'adjopen', 'adjhigh', 'adjlow'\] \d+ rows$",
        r"^US daily closes: [1-9]\d* days x [1-9]\d* codes$",
    ],
    "rest_tables.py": [
        r"^Taiwan BU1-10001a of 0050: [1-9]\d* rows; \['.+'\]$",
        r"^Taiwan BU25-15023b: [1-9]\d* rows$",
        r"^US US-10015b: [1-9]\d* rows; \['.+', '.+'\]$",
        r"^US 美股產業對照表: [1-9]\d* rows; \['股票代號', '股票名稱'\]$",
    ],
    "backtest_weights.py": [
        (r"^(\d{4}-\d\d-\d\d) to (\d{4}-\d\d-\d\d): CAGR (-?\d+\.\d\d)%, volatility (\d+\.\d\d)%, "
         r"max drawdown (-?\d+\.\d\d)%, (\d+) rebalances$", sound_backtest),
        r"^sell tax: \{'0050': '0\.1%', '0056': '0\.1%', '00878': '0\.1%'\}$",
        r"^cash: 10%$",
        r"^weights 0\.6 each are held as \[0\.333, 0\.333, 0\.333\]$",
        r"^Dashboard saved to /.+\.html$",
    ],
    "live_quotes.py": [
        r"^Taiwan stock  TWSE   0050     %s close %s volume [1-9]\d*$" % (TICK_TIME, NUMBER),
        r"^Taiwan future TAIFEX TXF\w+ +%s close %s volume [1-9]\d*$" % (TICK_TIME, NUMBER),
        r"^US stock      None   [A-Z.]+ +%s close %s volume [1-9]\d*$" % (TICK_TIME, NUMBER),
        r"^not subscribed: 0000 - subscription rejected - unknown symbol: /topic/stock0\.0000$",
        (r"^recovered (\d+) ticks of 0050 from 09:00 to 09:30; the first at (\d{4}) price (%s)$" % NUMBER,
         early_tick),
    ],
    "vendor_feed.py": [
        (r"^vendor TSE 0050 (QUOTE|TRADE|BIDASK) \d{8} \d\d:\d\d:\d\d\.\d+ price (%s) bid (%s) ask (%s)$"
         % (NUMBER, NUMBER, NUMBER), sound_vendor_quote)] * 3 + [
        r"^events: \[.*'LOGIN_SUCCESS', .*'SUBSCRIBE_SUCCESS'.*\]$",
    ],
    "order_amend_cancel.py": [r"^0050 reference \d+\.\d+ limits", r"^logon True", r"^new A\d+ 0050 B \d+\.\d+ 2$",
                              r"^replaced A\d+ \d+\.\d+ 1$", r"^cancelled A\d+$"],
}


def test_every_example_file_has_its_expected_output():
    assert set(EXPECTED) == {name for name in os.listdir(EXAMPLES) if name.endswith(".py")}


@pytest.mark.timeout(240)
@pytest.mark.parametrize("example", sorted(EXPECTED))
def test_each_example_runs_against_the_local_services(tmp_path, example):
    done = subprocess.run(
        [sys.executable, "-m", "simulator", "--state-dir", str(tmp_path / "sim"),
         "--sdk-path", os.environ["TVK_TEST_PACKAGE_ROOT"], "--run", os.path.join(EXAMPLES, example)],
        cwd=str(tmp_path), env=dict(os.environ, PYTHONPATH=ROOT), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, timeout=220)
    out = done.stdout.decode("utf-8")
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")[-3000:]
    lines = out.splitlines()
    for expected in EXPECTED[example]:
        pattern, holds = expected if isinstance(expected, tuple) else (expected, None)
        found = [(i, match) for i, match in ((i, re.search(pattern, line)) for i, line in enumerate(lines)) if match]
        assert found, pattern + " not in:\n" + out
        index, match = found[0]
        assert holds is None or holds(match), "%s does not hold for %r" % (holds.__name__, lines[index])
        lines = lines[index + 1:]  # in order
