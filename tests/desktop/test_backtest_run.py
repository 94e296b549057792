"""End to end under a window manager (openbox): a backtest run is read to its end whatever the main
window shows, and leaving a running strategy with unsaved code acts only on the last answer.
"""
import json
import os

import pytest

import block_road
import load_rule
from desktop_session import DesktopSession, DialogTable, _ink_bands, act_until, wait_for
from simulator import download

# The longest a run may take to write its report on a quiet machine, and what each test's other steps
# (logging in, the block road, the dialogs and the waits around the run) take there at most: the
# time-out outlasts both however far the load rule stretches them, so a wait that runs out reports
# itself rather than the time-out.
RUN_REPORT_WAIT = 300
OTHER_STEPS = 300
pytestmark = pytest.mark.timeout(load_rule.time_out(RUN_REPORT_WAIT + OTHER_STEPS))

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


def run_in_backtest_window(desktop):
    """Logs in, builds and runs a block strategy, and clicks 執行 in Python回測: (main window, Python回測)."""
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
    return main, window


@pytest.mark.parametrize("page", ["策略", "API"])
def test_a_backtest_run_ends_while_another_page_shows(managed_session: DesktopSession, page):
    """執行 in Python回測, then the main window's 策略 or API page over it: once the script has written
    its report the running dialog goes and the report shows, without a visit to 積木."""
    desktop = managed_session
    main, window = run_in_backtest_window(desktop)
    with desktop.step("the main window's %s page over the backtest window" % page):
        desktop.xdo.run("windowactivate", "--sync", main)
        desktop.click_in_window(main, *PAGE_BUTTONS[page])
        desktop.wait_until_still(main)
    with desktop.step("the run ends while %s shows" % page):
        assert wait_for(lambda: report_written(desktop), RUN_REPORT_WAIT), "no report written:\n" + desktop.stderr_text()
        assert wait_for(lambda: not running_dialog_shown(desktop), 60), "回測進行中 stays after the report"
        desktop.save_screens("run-ended-on-" + page)
        desktop.xdo.run("windowraise", window)
        shown = wait_for(lambda: block_road.near_colour(
            desktop.wait_until_still(window).getpixel(block_road.REPORT_BAND_POINT), block_road.REPORT_BAND), 60)
        assert shown, "the backtest window shows no report"


def test_a_backtest_run_ends_with_its_window_minimised_and_a_dialog_open(managed_session: DesktopSession):
    """執行 in Python回測, which is then minimised while 連絡 opens in the main window: the run is read to
    its end meanwhile, so Python回測, restored with 連絡 still open, shows the report and no running
    dialog."""
    desktop = managed_session
    main, window = run_in_backtest_window(desktop)
    with desktop.step("Python回測 minimised, 連絡 open in the main window"):
        desktop.xdo.run("windowminimize", window)
        desktop.xdo.run("windowactivate", "--sync", main)
        dialog = open_feedback_dialog(desktop, main)
    with desktop.step("the run ends meanwhile"):
        assert wait_for(lambda: report_written(desktop), RUN_REPORT_WAIT), "no report written:\n" + desktop.stderr_text()
        desktop.save_screens("run-ended-minimised")
    with desktop.step("Python回測 restored with 連絡 still open"):
        desktop.xdo.run("windowactivate", window)
        shown = wait_for(lambda: block_road.near_colour(
            desktop.wait_until_still(window).getpixel(block_road.REPORT_BAND_POINT), block_road.REPORT_BAND), 60)
        desktop.save_screens("restored-under-連絡")
        assert shown, "the backtest window shows no report"
        assert not running_dialog_shown(desktop), "回測進行中 came back with the window"
        assert dialog in desktop.xdo.search("--name", "."), "連絡 closed"


def test_leaving_a_running_edited_strategy_keeps_the_run_until_the_last_answer(managed_session: DesktopSession):
    """The main editor runs Slow with an unsaved edit; another folder asks whether to stop the run (是)
    and then about the unsaved code (取消): the member stays on Slow, the run goes on and the edit stays.
    Leaving again with 是 and 否 stops the run and opens the other folder."""
    desktop = managed_session
    main = desktop.log_in()
    desktop.wait_until_still(main)
    with desktop.step("open Slow, edit it and run it"):
        page = open_first_strategy(desktop, main)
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


def open_first_strategy(desktop, main):
    """Opens the first strategy of 自訂1 in the main editor; returns the strategy page's panes."""
    page = wait_for(lambda: strategy_page(desktop, main), 60)
    desktop.click_in_window(main, *page.tree_row(FIRST_FOLDER_ROW))
    rows = wait_for(lambda: desktop.strategy_page(main).list_rows(), 30, 0.3)
    assert rows, "自訂1 shows no row"
    desktop.click_in_window(main, *rows[0])
    desktop.wait_until_still(main)
    return page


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


# A strategy whose script says it waits for the test's word (files in the program's folder), then
# writes a report of one colour, announces it and prints a line after it.
WAITING, GO_ON = "waiting", "go-on"
REPORT_COLOUR = (42, 157, 143)
WAITING_CODE = (
    "import os, time\n"
    "print('waiting for the word', flush=True)\n"
    "open(%r, 'w').close()\n"
    "given = time.time() + 600\n"
    "while not os.path.exists(%r) and time.time() < given:\n"
    "    time.sleep(0.1)\n"
    "os.makedirs('report', exist_ok=True)\n"
    "path = os.path.abspath(os.path.join('report', 'ended.html'))\n"
    "with open(path, 'w') as page:\n"
    "    page.write('<html><body style=\"background: rgb%r\"></body></html>')\n"
    "print('Dashboard saved to ' + path, flush=True)\n"
    "time.sleep(1)\n"
    "print('after the report', flush=True)\n"
    "# rp.dashboard(\n" % (WAITING, GO_ON, REPORT_COLOUR))
# The page strip's 連絡, the feedback dialog's table, and the title of the program's message boxes.
FEEDBACK_BUTTON = (42, 345)
FEEDBACK_DIALOG = 1004
PROGRAM_TITLE = "霽嵐策略"
# In main-window pixels: a point of the editor's pane that neither 連絡 nor a message box covers, the
# Console tab, and the left of the console's text (the running dialog covers its middle).
REPORT_POINT = (1267, 749)
CONSOLE_TAB = (477, 394)
CONSOLE_TEXT = (349, 430, 600, 795)
CONSOLE_BACKGROUND = (249, 249, 249)


def console_lines(picture):
    """The lines of text the console shows (runs of rows with ink at the left of its text). A run
    whose ink is a few pixels wide is the caret on an empty line, not text: the console has the
    keyboard again once a dialog's hold ends, and its caret blinks."""
    left, top, right, bottom = CONSOLE_TEXT
    pixels = picture.convert("RGB").load()
    columns = range(left, right, 2)

    def inked_columns(band):
        return sum(any(max(abs(a - b) for a, b in zip(pixels[x, y], CONSOLE_BACKGROUND)) > 100
                       for y in range(*band)) for x in columns)

    return sum(1 for band in _ink_bands(pixels, range(top, bottom), columns, CONSOLE_BACKGROUND)
               if inked_columns(band) > 3)


@pytest.fixture
def waiting_session(tmp_path):
    waits = {"name": "Waits", "id": "", "source": "", "description": "", "data": WAITING_CODE, "level": "",
             "last_read": "1900/01/00 00:00:00", "last_run": "1900/01/00 00:00:00", "favorite": "0",
             "trade": "2", "tag": ""}
    tree = {"name": "自訂", "type": "1", "children": [{"name": "自訂1", "type": "1", "items": [waits]}]}
    saved = download.encode_strategy_text(json.dumps(tree, ensure_ascii=False))
    started = DesktopSession(str(tmp_path), save_files={"ST_Custom.json": saved}, window_manager=True)
    try:
        yield started.start()
    finally:
        started.stop()


def open_feedback_dialog(desktop, main):
    desktop.click_in_window(main, *FEEDBACK_BUTTON)
    dialog = desktop.window("RoundedDialog")
    desktop.wait_until_still(dialog)
    return dialog


def open_feedback_message_box(desktop, main):
    """Sends feedback through 連絡: the word that it was sent is a message box of the main window."""
    dialog = open_feedback_dialog(desktop, main)
    assert wait_for(lambda: desktop.xdo.run("getactivewindow") == dialog, 30), "連絡 has no keyboard"
    desktop.xdo.type_text("subject")
    desktop.xdo.run("key", "Tab")
    desktop.xdo.type_text("content")
    desktop.click_dialog_control(dialog, DialogTable(FEEDBACK_DIALOG), 1)
    box = desktop.message_box(PROGRAM_TITLE)
    assert box is not None, "no word that the feedback was sent: %r" % (desktop.message_boxes(),)
    return box


def click_stop(desktop):
    """Clicks the running dialog's 中斷 (the middle of its button row)."""
    left, top, width, height = desktop.xdo.geometry(desktop.find_window("RunningDialog", 5))
    desktop.xdo.click(left + width // 2, top + height - 45)


@pytest.mark.parametrize("kind", ["連絡", "message box", "中斷 under 連絡"])
def test_a_run_ends_while_a_dialog_of_the_main_window_is_open(waiting_session: DesktopSession, kind):
    """The main editor runs a script; 連絡 (or a message box) opens in the main window and stays open
    while the script ends: the running dialog goes and the report shows in the editor's pane with it
    still open, and the console holds the run's whole output. 中斷 clicked under 連絡 stops the run
    there and then."""
    desktop = waiting_session
    stop = kind.startswith("中斷")
    main = desktop.log_in()
    desktop.wait_until_still(main)
    with desktop.step("open Waits and run it"):
        open_first_strategy(desktop, main)
        act_until(lambda: desktop.click_in_window(main, *EDITOR_RUN), lambda: running_dialog_shown(desktop),
                  "the running dialog after 執行", timeout=20)
        assert wait_for(lambda: os.path.exists(os.path.join(desktop.app, WAITING)), 120), "the script never started"
        before = console_lines(desktop.wait_until_still(main))
        assert before >= 1, "the console shows nothing of the run"
    with desktop.step("%s opens in the main window" % kind):
        opened = open_feedback_message_box(desktop, main) if kind == "message box" else \
            open_feedback_dialog(desktop, main)
    if stop:
        with desktop.step("中斷 while 連絡 is open"):
            # One click: that 中斷 takes it under 連絡 is what is shown here.
            click_stop(desktop)
            assert wait_for(lambda: not running_dialog_shown(desktop), 10), "the running dialog stays after 中斷"
            assert opened in desktop.xdo.search("--name", "."), "連絡 closed"
            desktop.save_screens("stopped-under-連絡")
            desktop.xdo.run("windowactivate", "--sync", opened)
            desktop.xdo.run("key", "Escape")
            assert wait_for(lambda: desktop.xdo.find_window("RoundedDialog", 0.5) is None, 30), "連絡 stays"
            # The line saying the run was stopped came below what the console showed.
            assert wait_for(lambda: console_lines(desktop.grab(main)) == before + 1, 30), \
                "the console shows %d lines, not %d" % (console_lines(desktop.grab(main)), before + 1)
            assert not report_written(desktop)
        return
    with desktop.step("the script ends while %s is open" % kind):
        with open(os.path.join(desktop.app, GO_ON), "w"):
            pass
        assert wait_for(lambda: report_written(desktop), 60), "no report written:\n" + desktop.stderr_text()
        assert wait_for(lambda: not running_dialog_shown(desktop), 30), "回測進行中 stays while %s is open" % kind
        assert opened in desktop.xdo.search("--name", "."), "%s closed" % kind
        assert wait_for(lambda: block_road.near_colour(desktop.grab(main).getpixel(REPORT_POINT), REPORT_COLOUR),
                        30), "the editor's pane shows no report while %s is open" % kind
        desktop.save_screens("run-ended-under-" + kind)
    with desktop.step("close %s and look at the console" % kind):
        if kind == "連絡":
            desktop.xdo.run("windowactivate", "--sync", opened)
            desktop.xdo.run("key", "Escape")
            assert wait_for(lambda: desktop.xdo.find_window("RoundedDialog", 0.5) is None, 30), "連絡 stays"
        else:
            desktop.answer_message_box(opened, 0, 1)
        desktop.click_in_window(main, *CONSOLE_TAB)
        # The report's line and the line after it came below what the console showed.
        assert wait_for(lambda: console_lines(desktop.grab(main)) == before + 2, 30), \
            "the console shows %d lines, not %d" % (console_lines(desktop.grab(main)), before + 2)
