"""End to end under a window manager (openbox): a dialog keeps its own window from input and no other.

With 連絡 open in the main window, Python回測 (a window of its own) takes its clicks and keys: typed
code lands in it and never in the hidden dialog's field, 複製 and 執行 work, and a click on the main
window brings 連絡 forward. The other way round, a question of Python回測 leaves the main window usable;
only Python回測's save dialog, whose folder list mirrors the main window's tree, holds both windows,
and a click on the main window then brings that dialog forward. A close of the main window (its ✕ or
Alt+F4) while Python回測's question is open brings the question forward and is dropped. Python回測's
question answered while 連絡 of the main window is open leaves Python回測 held until 連絡 closes and the
program has acted on the answer: a click on it brings 連絡 forward, and afterwards its code has the
keyboard again.
"""
import subprocess

import pytest

import block_road
from desktop_session import (BASE_UNIT, TITLE_BUTTON, TITLE_BUTTONS_INSET, DesktopSession, DialogTable, act_until,
                             wait_for, wait_until)
# The run's time-out (a run's report and the steps around it): as test_backtest_run's.
from test_backtest_run import (FEEDBACK_BUTTON, FEEDBACK_DIALOG, RUN_REPORT_WAIT, pytestmark,  # noqa: F401
                               report_written, running_dialog_shown)
from test_member_work import (BACKTEST_CODE_POINT, BACKTEST_COPY, BACKTEST_SAVE, STRATEGY_PAGE_BUTTON,  # noqa: F401
                              backtest_code, clipboard_text, managed_session)

# Under openbox the title bar lies above a window's client area: a point this far above it.
TITLE_BAR_ABOVE = 10
# The main window's title strip, left of the place Python回測 is moved to (window pixels).
MAIN_TITLE_STRIP = (250, 12)
# The feedback dialog's subject field.
SUBJECT = 1010


def stacking(desktop):
    """The windows the window manager lists, bottom first."""
    told = desktop.xdo.tool("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [str(int(word.strip().rstrip(","), 16)) for word in told.partition("#")[2].split()]


def above(desktop, upper, lower):
    order = stacking(desktop)
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def active(desktop, window):
    return desktop.xdo.run("getactivewindow") == str(window)


def backtest_window_aside(desktop):
    """Logs in, runs a block strategy from 積木 (Python回測 opens with its code) and moves Python回測 aside,
    its top-left at the main window's middle, so the main window's page strip and title strip and
    Python回測's title bar right of the main window show: (main window, Python回測)."""
    main = desktop.log_in()
    desktop.wait_until_still(main)
    desktop.build_and_run_block_strategy(main)
    window = desktop.window("PythonForm")
    with desktop.step("move Python回測 aside"):
        left, top, width, height = desktop.xdo.geometry(main)
        desktop.xdo.run("windowmove", "--sync", window, str(left + width // 2), str(top + height // 2))
        desktop.wait_until_still(window, calm=2)
    return main, window


def click_title(desktop, window, main):
    """Clicks the window manager's title bar of `window` where the main window does not cover it."""
    left, top, width, _ = desktop.xdo.geometry(window)
    main_left, _, main_width, _ = desktop.xdo.geometry(main)
    screen_width = int(desktop.screen.split("x")[0])
    start = max(left, main_left + main_width)
    desktop.xdo.click((start + min(left + width, screen_width)) / 2, top - TITLE_BAR_ABOVE)


def open_feedback(desktop, main):
    """Presses 連絡 on the main window's page strip: the dialog, once it has the keyboard."""
    desktop.xdo.run("windowactivate", "--sync", main)
    act_until(lambda: desktop.click_in_window(main, *FEEDBACK_BUTTON),
              lambda: desktop.find_window("RoundedDialog", 0), "連絡 after a click on it", timeout=20)
    dialog = desktop.window("RoundedDialog")
    desktop.wait_until_still(dialog)
    wait_until(lambda: active(desktop, dialog), 30, "連絡 with the keyboard")
    return dialog


def field_text(desktop, dialog, table, control):
    """The text of a dialog's one-line field as Ctrl+C copies it, read by typing a mark at its end:
    the field's text is what came before the mark."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", env=desktop.display_env, check=False)
    desktop.click_dialog_field(dialog, table, control)
    desktop.xdo.run("key", "End")
    desktop.xdo.type_text("Q")
    desktop.xdo.run("key", "ctrl+a", "ctrl+c")
    copied = wait_until(lambda: clipboard_text(desktop), 30, "the field's text on the clipboard")
    assert copied.endswith("Q"), "the mark did not reach the field: %r" % copied
    return copied[:-1]


def test_the_backtest_window_takes_input_while_a_dialog_of_the_main_window_is_open(
        managed_session: DesktopSession):
    """積木's 開始回測, Python回測 moved aside, 連絡 pressed on the main window, then Python回測's title clicked:
    it comes over 連絡 and takes what is typed into its code and a click on 複製 (the code with the typed
    line on the clipboard) and on 執行 (the run goes to its report), each clicked once,
    while 連絡's 主旨 stays empty. A click on the main window then brings 連絡 forward."""
    desktop = managed_session
    main, window = backtest_window_aside(desktop)
    with desktop.step("連絡 on the main window"):
        dialog = open_feedback(desktop, main)
    with desktop.step("Python回測's title clicked: it comes over 連絡"):
        click_title(desktop, window, main)
        wait_until(lambda: active(desktop, window) and above(desktop, window, dialog), 30,
                   "Python回測 active over 連絡", seen=lambda: "stacking %r" % stacking(desktop))
        desktop.save_screens("backtest-over-feedback")
    with desktop.step("type into Python回測's code"):
        desktop.click_field_in_window(window, *BACKTEST_CODE_POINT)
        desktop.xdo.run("key", "ctrl+Home")
        desktop.xdo.type_text("zzz = 1")
        desktop.xdo.run("key", "Return")
        desktop.wait_until_still(window)
    # Each button is clicked once: that Python回測 takes the click with 連絡 open is what is tested.
    with desktop.step("複製 in Python回測 copies its code, the typed line first"):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", env=desktop.display_env, check=False)
        desktop.click_in_window(window, *BACKTEST_COPY)
        code = wait_until(lambda: clipboard_text(desktop), 30, "Python回測's code on the clipboard after 複製")
        assert code.startswith("zzz = 1\n"), "Python回測's code does not hold the typed line: %r" % code[:200]
    with desktop.step("執行 in Python回測 runs to its report with 連絡 open"):
        desktop.click_in_window(window, *block_road.BACKTEST_RUN)
        wait_until(lambda: running_dialog_shown(desktop) or report_written(desktop), 30,
                   "the running dialog after 執行")
        assert wait_for(lambda: report_written(desktop), RUN_REPORT_WAIT), "no report:\n" + desktop.stderr_text()
        assert wait_for(lambda: block_road.near_colour(
            desktop.wait_until_still(window).getpixel(block_road.REPORT_BAND_POINT), block_road.REPORT_BAND), 60), \
            "Python回測 shows no report"
        assert dialog in desktop.xdo.search("--name", "."), "連絡 closed"
    with desktop.step("a click on the main window brings 連絡 forward, its 主旨 empty"):
        desktop.click_in_window(main, *MAIN_TITLE_STRIP)
        wait_until(lambda: active(desktop, dialog) and above(desktop, dialog, window), 30,
                   "連絡 active over Python回測", seen=lambda: "stacking %r" % stacking(desktop))
        desktop.save_screens("feedback-forward")
        assert field_text(desktop, dialog, DialogTable(FEEDBACK_DIALOG), SUBJECT) == "", \
            "keys typed into Python回測 reached 連絡's 主旨"
        desktop.xdo.run("key", "Escape")
        assert wait_for(lambda: desktop.find_window("RoundedDialog", 0.5) is None, 30), "連絡 stays"


def block_page_shown(desktop, main):
    """The building-block page's navy top bar shows (above where Python回測 was moved to)."""
    return block_road.Road.block_page_shown(None, desktop.grab(main))


def ask_backtest_question(desktop, window):
    """Edits Python回測's code and closes it (Alt+F4: openbox closes the active window as its ✕ does):
    its question, once open."""
    desktop.click_field_in_window(window, *BACKTEST_CODE_POINT)
    desktop.xdo.run("key", "ctrl+End")
    desktop.xdo.type_text("# edited")
    desktop.wait_until_still(window)
    desktop.xdo.run("windowactivate", "--sync", window)
    desktop.xdo.run("key", "alt+F4")
    box = desktop.message_box("警告")
    assert box is not None, "no question; program output:\n" + desktop.stderr_text()
    return box


def answer_under_feedback(desktop, main, window, box, button):
    """Opens 連絡 on the main window and answers Python回測's question `box` with its button `button`
    (1 否, 2 取消): 連絡, once Python回測 is seen still open."""
    dialog = open_feedback(desktop, main)
    desktop.answer_message_box(box, button, 3)
    assert desktop.find_window("PythonForm", 2) == window, "Python回測 closed under 連絡"
    return dialog


def click_brings_forward(desktop, window, dialog, click):
    """Puts `window` over `dialog`, clicks it (`click`) and waits for `dialog` to come back over it
    with the keyboard."""
    desktop.xdo.run("windowraise", window)
    wait_until(lambda: above(desktop, window, dialog), 30, "the window over the dialog")
    click()
    wait_until(lambda: active(desktop, dialog) and above(desktop, dialog, window), 30,
               "the dialog active over the window", seen=lambda: "stacking %r" % stacking(desktop))


def click_main_close_button(desktop, main):
    """One click on the close button at the right end of the main window's title strip."""
    left, top, width, _ = desktop.xdo.geometry(main)
    strip_height = DialogTable(103).height * BASE_UNIT[1] // 8
    desktop.xdo.click(left + width - TITLE_BUTTONS_INSET - TITLE_BUTTON / 2, top + strip_height / 2)


def test_a_close_of_the_main_window_under_the_backtest_windows_question_is_dropped(
        managed_session: DesktopSession):
    """Python回測's question open: the main window's ✕ and then Alt+F4 on it each bring the question
    forward and close nothing. 連絡 is then opened on the main window and the question answered 取消:
    while 連絡 is open Python回測 stays held, and a click into its code brings 連絡 forward. With 連絡
    closed, Python回測's code has the keyboard again (keys typed with no click go into it), the main
    window changes its page, and nothing closes or asks after the answers."""
    desktop = managed_session
    main, window = backtest_window_aside(desktop)
    with desktop.step("Python回測's question"):
        box = ask_backtest_question(desktop, window)
        desktop.wait_until_still(box)
    closes = (("the ✕", lambda: (desktop.wait_until_still(main), click_main_close_button(desktop, main))),
              ("Alt+F4", lambda: (desktop.xdo.run("windowactivate", "--sync", main),
                                  desktop.xdo.run("key", "alt+F4"))))
    for name, close in closes:
        with desktop.step("the main window's %s brings the question forward" % name):
            desktop.xdo.run("windowraise", main)
            wait_until(lambda: above(desktop, main, box), 30, "the main window over the question")
            close()
            wait_until(lambda: active(desktop, box) and above(desktop, box, main), 30,
                       "the question active over the main window", seen=lambda: "stacking %r" % stacking(desktop))
            desktop.save_screens("question-forward")
            assert desktop.process.poll() is None, "the program ended:\n" + desktop.stderr_text()
            assert main in desktop.xdo.search("--name", "."), "the main window closed"
            assert [shown for shown, _ in desktop.message_boxes()] == [box], "another question opened"
            assert desktop.find_window("RoundedDialog", 0) is None, "a dialog opened"
    with desktop.step("連絡 on the main window, then the question answered 取消"):
        dialog = answer_under_feedback(desktop, main, window, box, 2)
    with desktop.step("a click into Python回測's code with 連絡 open brings 連絡 forward"):
        click_brings_forward(desktop, window, dialog, lambda: desktop.click_in_window(window, *BACKTEST_CODE_POINT))
        desktop.save_screens("feedback-forward-after-answer")
        assert dialog in desktop.xdo.search("--name", "."), "連絡 closed"
    with desktop.step("連絡 closed; Python回測's code takes keys with no click"):
        desktop.xdo.run("key", "Escape")
        assert wait_for(lambda: desktop.find_window("RoundedDialog", 0.5) is None, 30), "連絡 stays"
        desktop.xdo.run("windowactivate", "--sync", window)
        desktop.xdo.type_text("# after")
        desktop.wait_until_still(window)
        desktop.save_screens("backtest-after-feedback")
        code = backtest_code(desktop, window)
        assert code.rstrip().endswith("# edited# after"), "Python回測's code did not take the keys: %r" % code[-200:]
    with desktop.step("the main window changes its page and nothing closes or asks"):
        assert block_page_shown(desktop, main), "the building-block page does not show"
        desktop.xdo.run("windowactivate", "--sync", main)
        desktop.click_in_window(main, *STRATEGY_PAGE_BUTTON)
        assert wait_for(lambda: not block_page_shown(desktop, main), 30), "the main window took no click"
        assert desktop.process.poll() is None, "the program ended:\n" + desktop.stderr_text()
        assert main in desktop.xdo.search("--name", "."), "the main window closed"
        assert not desktop.message_boxes(), "a question opened after the answers"
        assert desktop.find_window("PythonForm", 0) == window, "Python回測 closed"


def test_the_backtest_window_answered_no_under_the_feedback_dialog_closes_once_that_closes(
        managed_session: DesktopSession):
    """Python回測's question answered 否 while 連絡 of the main window is open: Python回測 cannot close
    before 連絡's loop has returned, and until then it takes no input: a click on it brings 連絡
    forward. With 連絡 closed, Python回測 closes as answered, asking nothing and opening no dialog."""
    desktop = managed_session
    main, window = backtest_window_aside(desktop)
    with desktop.step("Python回測's question, 連絡 on the main window, the question answered 否"):
        box = ask_backtest_question(desktop, window)
        desktop.wait_until_still(box)
        dialog = answer_under_feedback(desktop, main, window, box, 1)
    with desktop.step("a click on Python回測's title brings 連絡 forward"):
        click_brings_forward(desktop, window, dialog, lambda: click_title(desktop, window, main))
        assert not desktop.message_boxes(), "a question opened"
    with desktop.step("連絡 closed: Python回測 closes, asking nothing"):
        desktop.xdo.run("key", "Escape")
        assert wait_for(lambda: desktop.find_window("PythonForm", 0.5) is None, 30), "Python回測 stays"
        assert desktop.find_window("RoundedDialog", 2) is None, "a dialog opened after the answer"
        assert not desktop.message_boxes(), "a question opened after the answer"
        assert desktop.process.poll() is None, "the program ended:\n" + desktop.stderr_text()


def test_a_dialog_of_the_backtest_window_holds_the_main_window_only_when_it_saves(
        managed_session: DesktopSession):
    """Python回測's question (its ✕ with edited code) leaves the main window usable: its page strip
    takes a click. Python回測's save dialog holds the main window too: a click on it changes no page and
    brings the dialog forward."""
    desktop = managed_session
    main, window = backtest_window_aside(desktop)
    with desktop.step("edit Python回測's code and close it: its question opens"):
        box = ask_backtest_question(desktop, window)
    with desktop.step("the main window takes a click meanwhile"):
        assert block_page_shown(desktop, main), "the building-block page does not show"
        desktop.xdo.run("windowactivate", "--sync", main)
        desktop.click_in_window(main, *STRATEGY_PAGE_BUTTON)
        assert wait_for(lambda: not block_page_shown(desktop, main), 30), "the main window took no click"
        assert box in desktop.xdo.search("--name", "."), "the question went"
        desktop.answer_message_box(box, 2, 3)  # 取消: Python回測 stays
        assert desktop.find_window("PythonForm", 5) == window, "取消 closed Python回測"
    with desktop.step("Python回測's 儲存 opens its save dialog"):
        desktop.xdo.run("windowraise", window)
        desktop.click_in_window(window, *BACKTEST_SAVE)
        wait_until(lambda: desktop.find_window("RoundedDialog", 0), 30, "the save dialog after one click on 儲存")
        dialog = desktop.window("RoundedDialog")
        desktop.wait_until_still(dialog, calm=2)
    with desktop.step("a click on the main window brings the save dialog forward and changes no page"):
        desktop.xdo.run("windowraise", main)
        wait_until(lambda: above(desktop, main, dialog), 30, "the main window over the save dialog")
        desktop.click_in_window(main, *block_road.BLOCK_PAGE_BUTTON)
        wait_until(lambda: active(desktop, dialog) and above(desktop, dialog, main), 30,
                   "the save dialog active over the main window", seen=lambda: "stacking %r" % stacking(desktop))
        desktop.save_screens("save-dialog-forward")
        assert not block_page_shown(desktop, main), "the click on the held main window changed its page"
        desktop.click_dialog_control(dialog, DialogTable(1002), 2)  # 取消
        assert wait_for(lambda: desktop.find_window("RoundedDialog", 0) is None, 30), "the save dialog stays"
