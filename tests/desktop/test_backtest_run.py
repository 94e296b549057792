"""End to end under a window manager (openbox): a backtest run is read to its end whatever the main
window shows, and leaving a running strategy with unsaved code acts only on the last answer.
"""
import json
import os

import pytest

import block_road
from desktop_session import DesktopSession, act_until, wait_for
from simulator import download

pytestmark = pytest.mark.timeout(600)

QUESTION_TITLE = "警告"
YES, NO, CANCEL = 0, 1, 2
# The page strip's buttons: 策略 above 積木, API below it.
PAGE_BUTTONS = {"策略": (block_road.BLOCK_PAGE_BUTTON[0], block_road.BLOCK_PAGE_BUTTON[1] - 80),
                "API": (block_road.BLOCK_PAGE_BUTTON[0], block_road.BLOCK_PAGE_BUTTON[1] + 80)}
# The tree's rows from the top: the member's root "自訂", then its folders.
FIRST_FOLDER_ROW, SECOND_FOLDER_ROW = 1, 2
# A script that runs for a minute, writing no report.
SLOW_CODE = "import time\n# rp.dashboard(\ntime.sleep(60)\n"


def member_tree():
    """自訂1 with the strategy Slow, and an empty 自訂2."""
    slow = {"name": "Slow", "id": "", "source": "", "description": "about Slow", "data": SLOW_CODE, "level": "",
            "last_read": "1900/01/00 00:00:00", "last_run": "1900/01/00 00:00:00", "favorite": "0",
            "trade": "2", "tag": ""}
    tree = {"name": "自訂", "type": "1", "children": [{"name": "自訂1", "type": "1", "items": [slow]},
                                                     {"name": "自訂2", "type": "1"}]}
    return download.encode_strategy_text(json.dumps(tree, ensure_ascii=False))


@pytest.fixture
def managed_session(tmp_path):
    started = DesktopSession(str(tmp_path), save_files={"ST_Custom.json": member_tree()}, window_manager=True)
    try:
        yield started.start()
    finally:
        started.stop()


def report_written(desktop):
    folder = os.path.join(desktop.app, "report")
    return os.path.isdir(folder) and [name for name in os.listdir(folder) if name.endswith(".html")]


def running_dialog_shown(desktop):
    return desktop.find_window("RunningDialog", 0) is not None


@pytest.mark.parametrize("page", ["策略", "API"])
def test_a_backtest_run_ends_while_another_page_shows(managed_session: DesktopSession, page):
    """執行 in Python回測, then the main window's 策略 or API page over it: once the script has written
    its report the running dialog goes and the report shows, without a visit to 積木."""
    desktop = managed_session
    main = desktop.log_in()
    desktop.wait_until_still(main)
    desktop.build_and_run_block_strategy(main)
    window = desktop.window("PythonForm")
    with desktop.step("執行 in the backtest window"):
        desktop.wait_until_still(window, calm=2)
        act_until(lambda: (desktop.xdo.run("windowraise", window),
                           desktop.click_in_window(window, *block_road.BACKTEST_RUN)),
                  lambda: running_dialog_shown(desktop) or report_written(desktop), "the running dialog after 執行",
                  timeout=20)
    with desktop.step("the main window's %s page over the backtest window" % page):
        desktop.xdo.run("windowactivate", "--sync", main)
        desktop.click_in_window(main, *PAGE_BUTTONS[page])
        desktop.wait_until_still(main)
    with desktop.step("the run ends while %s shows" % page):
        assert wait_for(lambda: report_written(desktop), 300), "no report written:\n" + desktop.stderr_text()
        assert wait_for(lambda: not running_dialog_shown(desktop), 60), "回測進行中 stays after the report"
        desktop.save_screens("run-ended-on-" + page)
        desktop.xdo.run("windowraise", window)
        shown = wait_for(lambda: block_road.near_colour(
            desktop.wait_until_still(window).getpixel(block_road.REPORT_BAND_POINT), block_road.REPORT_BAND), 60)
        assert shown, "the backtest window shows no report"


def test_leaving_a_running_edited_strategy_keeps_the_run_until_the_last_answer(managed_session: DesktopSession):
    """The main editor runs Slow with an unsaved edit; another folder asks whether to stop the run (是)
    and then about the unsaved code (取消): the member stays on Slow, the run goes on and the edit stays.
    Leaving again with 是 and 否 stops the run and opens the other folder."""
    desktop = managed_session
    main = desktop.log_in()
    desktop.wait_until_still(main)
    with desktop.step("open Slow, edit it and run it"):
        page = wait_for(lambda: strategy_page(desktop, main), 60)
        desktop.click_in_window(main, *page.tree_row(FIRST_FOLDER_ROW))
        rows = wait_for(lambda: desktop.strategy_page(main).list_rows(), 30, 0.3)
        assert rows, "自訂1 shows no row"
        desktop.click_in_window(main, *rows[0])
        desktop.wait_until_still(main)
        desktop.click_in_window(main, *EDITOR_POINT)
        desktop.xdo.run("key", "ctrl+End")
        desktop.xdo.type_text("# edited")
        desktop.wait_until_still(main)
        act_until(lambda: desktop.click_in_window(main, *EDITOR_RUN), lambda: running_dialog_shown(desktop),
                  "the running dialog after 執行", timeout=20)
    with desktop.step("another folder: 是 to stopping the run, 取消 to the unsaved code"):
        desktop.click_in_window(main, *page.tree_row(SECOND_FOLDER_ROW))
        answer(desktop, YES, 2)
        answer(desktop, CANCEL, 3)
        desktop.save_screens("after-cancel")
        assert running_dialog_shown(desktop), "the run was stopped though the member stayed"
    # Both questions come again: the member stayed on Slow with its edit.
    with desktop.step("another folder again: 是, then 否"):
        desktop.click_in_window(main, *page.tree_row(SECOND_FOLDER_ROW))
        answer(desktop, YES, 2)
        answer(desktop, NO, 3)
        assert wait_for(lambda: not running_dialog_shown(desktop), 10), "the run goes on after leaving"
    desktop.close_main_window(main)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    folder = next(f for f in desktop.saved_tree()["children"] if f["name"] == "自訂1")
    assert folder["items"]["data"] == SLOW_CODE, "the dropped edit was saved"


def strategy_page(desktop, main):
    """The strategy page's panes once the main window shows them, else None."""
    try:
        return desktop.strategy_page(main)
    except StopIteration:
        return None


def answer(desktop, button, buttons):
    box = desktop.message_box(QUESTION_TITLE)
    assert box is not None, "no question; program output:\n" + desktop.stderr_text()
    desktop.answer_message_box(box, button, buttons)


# The main editor's text area and its toolbar's 執行 (the third button) on the strategy page, in window pixels.
EDITOR_POINT = (900, 600)
EDITOR_RUN = (446, 360)
