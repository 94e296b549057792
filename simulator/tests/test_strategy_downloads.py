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


@pytest.mark.timeout(300)
@pytest.mark.parametrize("strategy", download.STRATEGIES, ids=[s[0] for s in download.STRATEGIES])
def test_every_built_in_strategy_runs_to_a_report(running, tmp_path, strategy):
    """The code file as the editor runs it (its header taken out, the program's own header and
    dashboard line around it) ends with a saved dashboard."""
    from simulator.tests.test_backtest_code import REPORT_LINE, _run_script
    base = tmp_path / "base"
    base.mkdir()
    os.symlink(os.environ["TVK_TEST_PACKAGE_ROOT"], base / "KestoLocal")
    text = download.decode_strategy_text(_get(running, running.http.base_url + download.CODE_PREFIX
                                              + strategy[0] + ".py"))
    code = text.split(download.CODE_HEADER, 1)[1]
    done = _run_script(running, base, code)
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")[-2000:]
    reports = REPORT_LINE.findall(done.stdout.decode("utf-8", "replace"))
    assert len(reports) == 1 and os.path.isfile(reports[0].strip())
