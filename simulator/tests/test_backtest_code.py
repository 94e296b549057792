"""The AI stand-in's strategy content: the block catalogue, the templates, the stock selection and
the backtest code made from a posted assembly, compiled for each fixture and run with the SDK."""
import ast
import io
import json
import os
import re
import subprocess
import sys
import tokenize
import urllib.error
import urllib.request

import numpy as np
import pandas as pd
import pytest

from simulator import Simulator, ai_service, backtest_code, settings, strategy_content
from simulator.market import Market

REPORT_LINE = re.compile(r"^Dashboard saved to (.+?)\r?$", re.M)
EARN_BLOCK = {"id": "earn", "descriptionMatch": "停利：獲利達 8% 時出場", "description": "停利：獲利達 ${percent} 時出場",
              "parameter": {"percent": ["5:5%", "8:8%"]}, "parameterMatch": {"percent": "8:8%"}}
LOSS_BLOCK = {"id": "loss", "descriptionMatch": "停損：虧損達 3% 時出場", "description": "停損：虧損達 ${percent} 時出場",
              "parameter": {"percent": ["3:3%"]}, "parameterMatch": {"percent": "3:3%"}}


def _templates(market):
    return [a for group in strategy_content.strategy_types(market, ["1101", "1102"])["types"] for a in group["list"]]


def _as_the_program_writes(assembly):
    """Scalars as texts, a single pool text bare, the canvas's dates, the exit blocks behind the
    take-profit and stop-loss blocks (the way the program's JSON writer and canvas send them)."""
    sent = {key: value for key, value in assembly.items()}
    sent.update(startDate="2023/03/01", endDate="2023/12/29", earn="8", loss="3", pool="1101")
    sent["exitBlocks"] = [EARN_BLOCK, LOSS_BLOCK] + list(assembly.get("exitBlocks", []))
    return sent


HOSTILE = {
    "name": "x\nimport os\r\u2028os.system('rm -rf /')", "market": "1", "direction": "2",
    "startDate": "2023-01-01'); import os; ('", "endDate": None, "pool": ["1101", "'] + __import__('os').name + ['"],
    "selectBlocks": [{"id": "S001", "descriptionMatch": "a\nimport os", "parameterMatch": {"price": "__import__('os')"}}],
    "blocks": {"id": "E001", "parameterMatch": "20"}, "filterBlocks": ["not a block", 5, {"id": ["F001"]}],
    "exitBlocks": [{"id": "X999", "description": "unknown\nraise SystemExit"}, {"id": "TP01", "parameterMatch": {"percent": "-5"}}],
}

FIXTURES = ([pytest.param(a, id="tw-" + a["id"]) for a in _templates("1")]
            + [pytest.param(a, id="us-" + a["id"]) for a in _templates("2")]
            + [pytest.param(_as_the_program_writes(_templates("1")[0]), id="as-sent"),
               pytest.param({}, id="empty"), pytest.param(HOSTILE, id="hostile")])
MAKERS = [backtest_code.make_code, backtest_code.quick_report_code, backtest_code.failing_code,
          backtest_code.fail_chunk_code]


def _names(code):
    """Every name token of the code (what it can call), comments and string literals left out."""
    tokens = tokenize.generate_tokens(io.StringIO(code).readline)
    return {t.string for t in tokens if t.type == tokenize.NAME}


@pytest.mark.parametrize("assembly", FIXTURES)
@pytest.mark.parametrize("make", MAKERS, ids=lambda m: m.__name__)
def test_backtest_code_compiles_for_each_fixture(assembly, make):
    code = make(assembly)
    ast.parse(code)
    assert not {"os", "system", "__import__", "SystemExit"} & _names(code)
    dashboards = ("rp.test_dashboard(" in code) + ("rp.dashboard(" in code)
    assert dashboards == (make is backtest_code.quick_report_code)


def test_backtest_code_turns_blocks_into_conditions_and_rules():
    code = backtest_code.make_code(_as_the_program_writes(_templates("1")[0]))
    assert "close = store.日_K.adj_Close" in code and "store = kvtb" in code
    assert "POOL = ['1101']" in code and "period(close.index, '2023-03-01', '2023-12-29')" in code
    assert "select &= close > 10.0" in code and "entry &= close > close.rolling(20).mean()" in code
    assert "filters &= volume > 1000.0" in code and "exits |= close < close.rolling(5).mean()" in code
    # The take-profit and stop-loss blocks travel among the exit blocks and win over the template's own.
    assert "take_profit=0.08, stop_loss=0.03, max_days=np.inf" in code
    assert "market='tw'" in code
    us = backtest_code.make_code(_templates("2")[1])
    assert "store = uskvtb" in us and "store.日_K.Close" in us and "market='us'" in us and "max_days=20" in us
    hostile = backtest_code.make_code(HOSTILE)
    # An unreadable choice falls back to the catalogue's; an unknown block is named and left out.
    assert "select &= close > 10.0  # a import os" in hostile and "period(close.index, None, None)" in hostile
    assert "# 略過無法回測的積木：unknown raise SystemExit" in hostile
    assert "take_profit=np.inf" in hostile


def _exit_block(block_id, name, value):
    return {"id": block_id, "parameterMatch": {name: value}}


@pytest.mark.parametrize("exit_blocks, earn, expected", [
    # A value typed on the card as 0 is stored "0:0%" (or "0:0日") and runs as 0, as the card shows it.
    ([_exit_block("earn", "percent", "0:0%"), _exit_block("loss", "percent", "3:3%")], "0",
     "take_profit=0.0, stop_loss=0.03, max_days=np.inf"),
    ([_exit_block("earn", "percent", "12:12%"), _exit_block("loss", "percent", "0:0%"),
      _exit_block("X002", "days", "0:0日")], "12", "take_profit=0.12, stop_loss=0.0, max_days=0"),
    # Without a take-profit block the assembly's own figure counts, and its default 0 sets no limit.
    ([_exit_block("loss", "percent", "5:5%")], "0", "take_profit=np.inf, stop_loss=0.05, max_days=np.inf"),
    ([], "7", "take_profit=0.07, stop_loss=np.inf, max_days=np.inf"),
])
def test_the_exit_rules_carry_the_values_the_cards_show(exit_blocks, earn, expected):
    assembly = dict(_templates("1")[0], earn=earn, loss="0", exitBlocks=exit_blocks)
    assert expected in backtest_code.make_code(assembly)


# Two blocks of one kind on a card, as the program writes them: each list's blocks in card order,
# the exit card's built-in take-profit and stop-loss blocks first. Every block shown takes effect:
# two conditions both become code, and of two exit rules the tighter (it ends a holding first).
def _builtin(block_id, percent):
    """The exit card's own take-profit ("earn") or stop-loss ("loss") block with the member's pick."""
    title = "停利：獲利達" if block_id == "earn" else "停損：虧損達"
    choice = "%d:%d%%" % (percent, percent)
    return {"id": block_id, "descriptionMatch": "%s %d%% 時出場" % (title, percent),
            "description": title + " ${percent} 時出場",
            "parameter": {"percent": ["2:2%", "3:3%", "5:5%", "8:8%", "10:10%", "15:15%", "30:30%"]},
            "parameterMatch": {"percent": choice}}


def _picked(block_id, **match):
    """A catalogue block with the member's picks, written as the canvas writes a node's block."""
    block = json.loads(json.dumps(strategy_content.BLOCKS[block_id]))
    block["parameterMatch"].update(match)
    return block


def _written(earn, loss, lists):
    """An assembly as the program posts it, with the exit card's pair at `earn` and `loss` percent."""
    sent = {"id": "A1", "name": "兩個同類積木", "description": "", "market": "1", "direction": "1",
            "feeDiscount": "0.1", "startDate": "2023/03/01", "endDate": "2023/12/29",
            "earn": str(earn), "loss": str(loss), "pool": "1101"}
    sent.update({key: list(blocks) for key, blocks in lists.items()})
    sent["exitBlocks"] = [_builtin("earn", earn), _builtin("loss", loss)] + list(lists.get("exitBlocks", []))
    return sent


TWICE_CONDITIONS = [
    ("selectBlocks", "S001", {"price": "10:10"}, {"price": "100:100"}, "select &= close > 10.0", "select &= close > 100.0"),
    ("selectBlocks", "S002", {"price": "50:50"}, {"price": "300:300"}, "select &= close < 50.0", "select &= close < 300.0"),
    ("selectBlocks", "S003", {"lots": "500:500"}, {"lots": "5000:5000"},
     "select &= volume.rolling(20).mean() > 500.0", "select &= volume.rolling(20).mean() > 5000.0"),
    ("selectBlocks", "S004", {"days": "5:5日", "percent": "3:3%"}, {"days": "60:60日", "percent": "20:20%"},
     "select &= close.pct_change(5, fill_method=None) > 0.03", "select &= close.pct_change(60, fill_method=None) > 0.2"),
    ("blocks", "E001", {"days": "5:5日"}, {"days": "60:60日"},
     "entry &= close > close.rolling(5).mean()", "entry &= close > close.rolling(60).mean()"),
    ("blocks", "E002", {"fast": "5:5日", "slow": "20:20日"}, {"fast": "10:10日", "slow": "60:60日"},
     "entry &= crossed(close.rolling(5).mean(), close.rolling(20).mean())",
     "entry &= crossed(close.rolling(10).mean(), close.rolling(60).mean())"),
    ("blocks", "E003", {"days": "10:10日"}, {"days": "60:60日"},
     "entry &= close >= close.rolling(10).max()", "entry &= close >= close.rolling(60).max()"),
    ("filterBlocks", "F001", {"lots": "500:500"}, {"lots": "5000:5000"}, "filters &= volume > 500.0",
     "filters &= volume > 5000.0"),
    ("filterBlocks", "F002", {"days": "5:5日"}, {"days": "60:60日"},
     "filters &= close > close.rolling(5).mean()", "filters &= close > close.rolling(60).mean()"),
    ("exitBlocks", "X001", {"days": "5:5日"}, {"days": "20:20日"},
     "exits |= close < close.rolling(5).mean()", "exits |= close < close.rolling(20).mean()"),
]


@pytest.mark.parametrize("key, block_id, first, second, first_line, second_line", TWICE_CONDITIONS,
                         ids=[case[1] for case in TWICE_CONDITIONS])
def test_two_condition_blocks_of_one_kind_both_become_code(key, block_id, first, second, first_line, second_line):
    for pair in ((first, second), (second, first)):
        blocks = [_picked(block_id, **match) for match in pair]
        lines = backtest_code.make_code(_written(30, 15, {key: blocks})).splitlines()
        for expected in (first_line, second_line):
            # A code line, not a comment.
            assert any(line.startswith(expected) for line in lines), (expected, pair)


def test_a_block_saved_with_its_former_parameter_names_runs_as_it_did():
    """E002's parameters were "short" and "long" before they became "fast" and "slow" (so that the
    program shows 5日 before 20日): a strategy saved then posts the old names and its own values."""
    saved = {"id": "E002", "description": "${short} 均線黃金交叉 ${long} 均線",
             "descriptionMatch": "10日 均線黃金交叉 60日 均線",
             "parameter": {"short": ["5:5日", "10:10日"], "long": ["20:20日", "60:60日"]},
             "parameterMatch": {"short": "10:10日", "long": "60:60日"}}
    today = dict(_picked("E002", fast="10:10日", slow="60:60日"), descriptionMatch=saved["descriptionMatch"])
    codes = [backtest_code.make_code(_written(30, 15, {"blocks": [block]})) for block in (saved, today)]
    line = "entry &= crossed(close.rolling(10).mean(), close.rolling(60).mean())"
    assert [[row for row in code.splitlines() if row.startswith(line)] != [] for code in codes] == [True, True]
    assert codes[0] == codes[1]


TWICE_RULES = [
    # 停損 15 % on the card's own block and 停損 5 % added from the catalogue: the 5 % ends the holding first.
    pytest.param(30, 15, [_picked("SL01", percent="5:5%")], "stop_loss=0.05", id="loss-15-and-SL01-5"),
    pytest.param(30, 3, [_picked("SL01", percent="10:10%")], "stop_loss=0.03", id="loss-3-and-SL01-10"),
    pytest.param(30, 15, [_picked("SL01", percent="8:8%"), _picked("SL01", percent="3:3%")], "stop_loss=0.03",
                 id="SL01-twice"),
    pytest.param(15, 30, [_picked("TP01", percent="5:5%")], "take_profit=0.05", id="earn-15-and-TP01-5"),
    pytest.param(5, 30, [_picked("TP01", percent="20:20%")], "take_profit=0.05", id="earn-5-and-TP01-20"),
    pytest.param(30, 30, [_picked("TP01", percent="20:20%"), _picked("TP01", percent="10:10%")], "take_profit=0.1",
                 id="TP01-twice"),
    pytest.param(30, 30, [_picked("X002", days="20:20日"), _picked("X002", days="5:5日")], "max_days=5",
                 id="X002-twice"),
]


@pytest.mark.parametrize("earn, loss, added, expected", TWICE_RULES)
def test_of_two_exit_rules_of_one_kind_the_tighter_runs(earn, loss, added, expected):
    for blocks in (added, added[::-1]):
        code = backtest_code.make_code(_written(earn, loss, {"exitBlocks": blocks}))
        hold_call = code[code.index("position = hold("):]
        assert expected in hold_call, (blocks, hold_call)


def _hold():
    space = {"np": np, "pd": pd, "print": lambda *a: None}
    exec(backtest_code.HOLD_FUNCTION, space)
    return space["hold"], space["period"]


DAYS = pd.bdate_range("2024-01-01", periods=6)


@pytest.mark.parametrize("closes, exit_day, take_profit, stop_loss, max_days, held", [
    ([10, 10, 12, 12, 12, 12], None, 0.15, np.inf, np.inf, [1, 1, 0, 1, 1, 1]),  # +20 % leaves, then re-enters
    ([10, 10, 9, 9, 9, 9], None, np.inf, 0.05, np.inf, [1, 1, 0, 1, 1, 1]),  # -10 % leaves
    ([10] * 6, 3, np.inf, np.inf, np.inf, [1, 1, 1, 0, 1, 1]),  # the exit signal's day is not held
    ([10] * 6, None, np.inf, np.inf, 2, [1, 1, 1, 0, 1, 1]),  # held two days after the entry day
    ([10, 10, 11, 9, 10, 12], None, 0.0, np.inf, np.inf, [1, 0, 1, 1, 1, 0]),  # take-profit 0 %: first close not below
    ([np.nan, np.nan, 10, 10, 10, 10], None, np.inf, np.inf, np.inf, [0, 0, 1, 1, 1, 1]),  # no price, no entry
])
def test_positions_follow_the_entry_and_exit_rules(closes, exit_day, take_profit, stop_loss, max_days, held):
    hold, _ = _hold()
    close = pd.DataFrame({"1101": closes}, index=DAYS, dtype=float)
    buy = pd.DataFrame(True, index=DAYS, columns=close.columns)
    exits = pd.DataFrame(False, index=DAYS, columns=close.columns)
    if exit_day is not None:
        exits.iloc[exit_day] = True
    position = hold(buy, exits, close, take_profit, stop_loss, max_days)
    assert position["1101"].astype(int).tolist() == held


@pytest.mark.parametrize("start, end, expected", [
    ("2023-05-02", "2023-06-30", ("2023-05-02", "2023-06-30")),
    (None, None, ("2023-01-02", "2024-01-08")),
    ("2025-12-01", "2026-01-02", ("2023-12-07", "2024-01-08")),  # beyond the data: moved back, same length
    ("2030-01-01", "2035-01-01", ("2023-01-02", "2024-01-08")),  # longer than the data: from its first day
])
def test_the_period_stays_inside_the_data(start, end, expected):
    _, period = _hold()
    first, last = period(pd.DatetimeIndex(["2023-01-02", "2024-01-08"]), start, end)
    assert (str(first.date()), str(last.date())) == expected


def test_the_large_catalogue_has_3000_rows_with_known_blocks():
    rows = 0
    for group_list in strategy_content.many_block_list()["types"]:
        for tag in group_list["tags"]:
            rows += 1
            for sub in tag["subs"]:
                rows += 1 + len(sub["blocks"])
                assert all(block["id"] in strategy_content.BLOCKS for block in sub["blocks"])
    assert rows == strategy_content.MANY_ROWS == 3000


def test_the_stock_selection_is_a_deterministic_pick_of_the_markets_stocks():
    market = Market()
    body = {"market": "1", "date": "2024/01/02", "blocks": [strategy_content.SELECT_BLOCKS[0]]}
    first = strategy_content.stock_selection(body, market.tw_stocks, market.us_stocks)
    again = strategy_content.stock_selection(dict(body), market.tw_stocks, market.us_stocks)
    other = strategy_content.stock_selection(dict(body, date="2024/01/03"), market.tw_stocks, market.us_stocks)
    us = strategy_content.stock_selection(dict(body, market="2"), market.tw_stocks, market.us_stocks)
    names = {s.code: s.name for s in market.tw_stocks}
    assert first == again and first != other and len(first) == strategy_content.SELECTION_SIZE
    assert [s["code"] for s in first] == sorted(s["code"] for s in first)
    assert all(names[s["code"]] == s["name"] and s["checked"] == "0" for s in first)
    assert {s["code"] for s in us} <= {s.code for s in market.us_stocks}


# ---------------------------------------------------------------------------
# Over the wire, and run with the SDK.

@pytest.fixture(scope="module")
def running(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("sim"))) as sim:
        yield sim


def _post(sim, path, body, token=None, form=False):
    headers = {"Content-Type": "application/x-www-form-urlencoded" if form else "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    if path.startswith("/_sim/"):
        headers.update(sim.control_headers())
    data = body if form else json.dumps(body)
    request = urllib.request.Request(sim.http.base_url + path, data=data.encode("utf-8"), headers=headers)
    try:
        with urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=10) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def _token(sim):
    return json.loads(_post(sim, ai_service.AUTH_PATH, {"appId": settings.AI_APP_ID,
                                                        "appSecret": settings.AI_APP_SECRET})[1])["token"]


def _api(sim, name, body, case="standard"):
    assert _post(sim, ai_service.CONTROL_PATH, "case=" + case, form=True)[0] == 200
    try:
        status, text = _post(sim, ai_service.API_PREFIX + name, body, _token(sim))
    finally:
        sim.ai_service.clear_case()
    assert status == 200
    return json.loads(text)


def test_the_switched_cases_answer_their_own_path_only(running):
    many = _api(running, "blockList", {}, "manyBlocks")["data"]["types"]
    assert sum(len(tag["subs"]) for group in many for tag in group["tags"]) == 6 * 10 * 7
    assert len(_api(running, "blockList", {})["data"]["types"]) == 6
    assembly = _templates("1")[0]
    assert "rp.test_dashboard(" in _api(running, "strategyBacktestCode", assembly, "testDashboard")["data"]["code"]
    assert "sys.exit(1)" in _api(running, "strategyBacktestCode", assembly, "exitFailure")["data"]["code"]
    assert "fail!" in _api(running, "strategyBacktestCode", assembly, "failChunk")["data"]["code"]
    # A backtest-code case leaves the ask and the block list as standard.
    assert len(_api(running, "blockList", {}, "failChunk")["data"]["types"]) == 6
    assert _api(running, "ask", {"session": "1"}, "exitFailure")["data"]["blocks"] == [ai_service.ENTRY_BLOCK]
    assert "fail!" not in _api(running, "strategyBacktestCode", assembly)["data"]["code"]
    # The templates' pool comes from the synthetic market.
    codes = {s.code for s in running.market.tw_stocks}
    pools = [a.get("pool", []) for g in _api(running, "strategyTypeList", {"market": "1"})["data"]["types"]
             for a in g["list"]]
    assert any(pools) and set(sum(pools, [])) <= codes


HEADER = ("import sys\r\nsys.path.insert(1, '{base}/KestoLocal')\r\nimport tvkmaxpy as tvk\r\nimport numpy as np\r\n"
          "import pandas as pd\r\napi = tvk.Robot()\r\nkvtb = api.KVTB\r\nuskvtb = api.USKVTB\r\n"
          "kvtb_to_dic = api.KVTB.kvtb_to_dic\r\n")


def _run_script(sim, base, code):
    """Runs the code as the desktop program does: its header, the code, and the dashboard line unless
    the code names one; the base folder as the working folder."""
    script = HEADER.format(base=str(base).replace("\\", "/")) + code.replace("\n", "\r\n")
    if "rp.test_dashboard(" not in code and "rp.dashboard(" not in code:
        script += "\r\nrp.dashboard(view=None)\r\n"
    (base / "temp").mkdir(parents=True, exist_ok=True)
    path = base / "temp" / "test.py"
    path.write_bytes(script.encode("utf-8"))
    env = dict(os.environ, **sim.client_env())
    return subprocess.run([sys.executable, "-u", str(path)], cwd=base, env=env, capture_output=True, timeout=240)


@pytest.fixture
def base_folder(tmp_path):
    base = tmp_path / "base"
    base.mkdir()
    os.symlink(os.environ["TVK_TEST_PACKAGE_ROOT"], base / "KestoLocal")
    return base


@pytest.mark.parametrize("market, case, pick, direction", [
    ("1", "standard", 0, "1"), ("1", "standard", 0, "2"), ("2", "testDashboard", 1, "2"), ("2", "failChunk", 0, "1")])
def test_the_generated_code_runs_with_the_sdk_and_saves_a_dashboard(running, base_folder, market, case, pick,
                                                                     direction):
    assembly = dict(_templates(market)[pick], direction=direction)
    if market == "1":
        # The canvas's default period lies past the synthetic data: the code moves it back.
        assembly = dict(_as_the_program_writes(assembly), startDate="2025/06/01", endDate="2026/06/01")
        assembly["pool"] = [s.code for s in running.market.tw_stocks[3:40]]
    code = _api(running, "strategyBacktestCode", assembly, case)["data"]["code"]
    done = _run_script(running, base_folder, code)
    out = done.stdout.decode("utf-8", "replace")
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")[-3000:]
    reports = REPORT_LINE.findall(out)
    assert len(reports) == 1 and os.path.isfile(reports[0].strip())
    page = open(reports[0].strip(), encoding="utf-8").read()
    assert assembly["name"] in page
    # A short card backtests long positions: the report says so as plainly as the Console, a long
    # card's report does not.
    notice = "注意：回測只持有多方部位"
    assert (notice in out, notice in page) == ((True, True) if direction == "2" else (False, False))
    if market == "1":
        # The local market reaches the last trading day before today: the asked dates stand.
        assert "回測期間改為" not in out
    if case == "failChunk":
        # The "fail!" line comes first, on its own, and the run still reports.
        assert out.index("fail!") < out.index("Dashboard saved to ")


def test_the_failing_code_ends_with_exit_code_1(running, base_folder):
    code = _api(running, "strategyBacktestCode", _templates("1")[0], "exitFailure")["data"]["code"]
    done = _run_script(running, base_folder, code)
    assert done.returncode == 1 and "回測失敗" in done.stderr.decode("utf-8", "replace")
    assert "Dashboard saved to" not in done.stdout.decode("utf-8", "replace")
