"""The download server's block menu and strategy code files."""
import json
import os
import urllib.error
import urllib.request

import pytest

from simulator import Simulator
from simulator import download


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("sim"))) as sim:
        yield sim


def _get(sim, url):
    with urllib.request.urlopen(url, context=sim.ca.client_context(), timeout=5) as answer:
        return answer.read()


def _walk_items(folder):
    children = folder.get("children", [])
    items = folder.get("items", [])
    for child in children if isinstance(children, list) else [children]:
        yield from _walk_items(child)
    yield from items if isinstance(items, list) else [items]


def test_strategy_text_is_one_base64_line_of_whole_blocks():
    for size, sealed in ((0, 16), (15, 16), (16, 32), (17, 32)):
        encoded = download.encode_strategy_text("x" * size)
        assert b"\n" not in encoded
        assert len(encoded) == 4 * ((sealed + 2) // 3)
        assert download.decode_strategy_text(encoded) == "x" * size


@pytest.mark.parametrize("path", [download.MENU_PATH, download.TEST_MENU_PATH])
def test_menu_opens_to_a_folder_whose_sources_are_served(running, path):
    menu = json.loads(download.decode_strategy_text(_get(running, running.http.base_url + path)))
    assert menu["name"] == "機器人策略" and menu["type"] == "0"
    items = list(_walk_items(menu))
    assert {item["level"] for item in items} >= {"1,3", "1,2", ""}
    for item in items:
        assert item["source"].startswith(running.http.base_url + download.CODE_PREFIX)
        code = download.decode_strategy_text(_get(running, item["source"]))
        start = code.index("import numpy as np")
        assert code.index("kvtb_to_dic = api.KVTB.kvtb_to_dic", start) > start


@pytest.mark.parametrize("name", ["missing.py", "ma_cross", "ma_cross.txt", ""])
def test_unknown_code_files_are_not_found(running, name):
    with pytest.raises(urllib.error.HTTPError) as caught:
        _get(running, running.http.base_url + download.CODE_PREFIX + name)
    assert caught.value.code == 404


# Run after a built-in strategy's code: how its position holds over the backtested year, what its
# report says of turnover and costs, and which way its returns go with the TAIEX.
HOLDING_FIGURES = """
import json
h = position.loc[START:END] > 0
starts = int((h & ~h.shift(fill_value=False)).sum().sum())
taiex = kvtb.TSE.Close.iloc[:, 0]
taiex = taiex.set_axis(pd.to_datetime(taiex.index), axis=0).pct_change()
figures = {"days_held": float(h.sum().sum() / max(starts, 1)),
           "stocks_held": float(h.sum(axis=1).mean()),
           "turnover": rp.figures["turnover"], "costs": rp.figures["total_costs"],
           "years": (rp.days[-1] - rp.days[0]).days / 365.25,
           "with_taiex": float(rp.returns.corr(taiex.reindex(rp.returns.index)))}
if "fast" in globals():
    crossed = (fast > slow).loc[START:END].set_axis(h.index, axis=0)
    figures["as_the_cross"] = float((h == crossed).to_numpy().mean())
print("FIGURES " + json.dumps(figures))
"""


@pytest.mark.timeout(300)
@pytest.mark.parametrize("strategy", download.STRATEGIES, ids=[s[0] for s in download.STRATEGIES])
def test_every_built_in_strategy_holds_what_its_name_says(running, tmp_path, strategy):
    """The code file as the editor runs it (its header taken out, the program's own header and
    dashboard line around it) ends with a saved dashboard, quietly, after backtesting a position
    that holds each stock from its entry to its exit: a golden cross from the cross until the
    opposite cross, for weeks rather than for the signal's day, so the report's yearly turnover
    and costs are those of such a strategy on a real market (the signal days alone turned the
    book over 174 times a year and cost 24 % in 60 days). The short strategy gains when the
    market falls."""
    from simulator.tests.test_backtest_code import REPORT_LINE, _run_script
    base = tmp_path / "base"
    base.mkdir()
    os.symlink(os.environ["TVK_TEST_PACKAGE_ROOT"], base / "KestoLocal")
    text = download.decode_strategy_text(_get(running, running.http.base_url + download.CODE_PREFIX
                                              + strategy[0] + ".py"))
    code = text.split(download.CODE_HEADER, 1)[1]
    done = _run_script(running, base, code + HOLDING_FIGURES)
    out, err = done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
    assert done.returncode == 0, err[-2000:]
    reports = REPORT_LINE.findall(out)
    assert len(reports) == 1 and os.path.isfile(reports[0].strip())
    figures = json.loads(out.split("FIGURES ", 1)[1].splitlines()[0])
    assert figures["days_held"] >= 20 and figures["stocks_held"] >= 20, figures
    assert figures["turnover"] <= 20 and figures["costs"] <= 0.12, figures
    short = strategy[5] == download.SHORT
    assert (figures["with_taiex"] < -0.5) if short else (figures["with_taiex"] > 0.5), figures
    if strategy[0] == "ma_cross":
        # Held exactly while the fast average is above the slow one (every stock has crossed by then).
        assert figures["as_the_cross"] > 0.99, figures
    assert figures["years"] > 0.95, figures
    assert "Warning" not in err, err[-2000:]
