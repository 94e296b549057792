"""End to end: the member's work survives ordinary use on GTK.

The menu of a right-clicked row acts on that row, unsaved code is asked about
(once) before it is replaced and before the program closes, the favourites
stay when the block menu never loaded, and saving the backtest code of the
building-block page keeps the main editor's unsaved code.
"""
import json
import os
import subprocess
import sys

import pytest

import block_road
from desktop_session import (LONG_ROAD_TIME_OUT, ROAD_TIME_OUT, ROOT, DesktopSession, DialogTable, StepFailed,
                             act_until, wait_for)
from simulator import download

pytestmark = ROAD_TIME_OUT

LEAVE_PROMPT_TITLE = "警告"
YES, NO, CANCEL = 0, 1, 2
# The tree's rows from the top: the member's root "自訂", then its folders.
ROOT_ROW, FIRST_FOLDER_ROW, SECOND_FOLDER_ROW = 0, 1, 2
# The editor's text area on the strategy page (window pixels), below the list and the toolbars.
EDITOR_POINT = (900, 600)


def strategy(name, code):
    return {"name": name, "id": "", "source": "", "description": "about " + name, "data": code, "level": "",
            "last_read": "1900/01/00 00:00:00", "last_run": "1900/01/00 00:00:00", "favorite": "0",
            "trade": "2", "tag": ""}


def member_tree():
    """自訂1 with the strategies A, B and C, and an empty 自訂2."""
    tree = {"name": "自訂", "type": "1", "children": [
        {"name": "自訂1", "type": "1",
         "items": [strategy("A", "a = 1\n"), strategy("B", "b = 1\n"), strategy("C", "c = 1\n")]},
        {"name": "自訂2", "type": "1"}]}
    return download.encode_strategy_text(json.dumps(tree, ensure_ascii=False))


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def folder_items(tree, name):
    folder = next(f for f in as_list(tree.get("children")) if f["name"] == name)
    return [(item["name"], item["data"]) for item in as_list(folder.get("items"))]


@pytest.fixture
def session(tmp_path, request):
    started = DesktopSession(str(tmp_path), save_files=getattr(request, "param", {}))
    try:
        yield started.start()
    finally:
        started.stop()


def strategy_page(desktop, main, timeout=60):
    """The strategy page once the window shows it (its title band drawn)."""
    def read():
        try:
            return desktop.strategy_page(main)
        except StopIteration:
            return None
    page = wait_for(read, timeout)
    assert page is not None, "the main window shows no strategy page"
    return page


def list_rows(desktop, main, count):
    """The strategy list's rows once it shows `count` of them (what it shows after 30 s otherwise)."""
    rows = wait_for(lambda: (lambda found: found if len(found) == count else None)(
        desktop.strategy_page(main).list_rows()), 30, 0.3)
    return rows or desktop.strategy_page(main).list_rows()


def open_folder(desktop, main, row, strategies):
    page = strategy_page(desktop, main)
    desktop.click_in_window(main, *page.tree_row(row))
    rows = list_rows(desktop, main, strategies)
    assert len(rows) == strategies, "the folder shows %d rows" % len(rows)
    return rows


def edit_code(desktop, main, text):
    desktop.click_field_in_window(main, *EDITOR_POINT)
    desktop.xdo.run("key", "ctrl+End")
    desktop.xdo.type_text(text)
    desktop.wait_until_still(main)


def log_in_at_first_folder(desktop):
    """Logs in and opens 自訂1: the main window and the list's rows A, B and C."""
    main = desktop.log_in()
    desktop.wait_until_still(main)
    return main, open_folder(desktop, main, FIRST_FOLDER_ROW, 3)


def answer_leave_prompt(desktop, button):
    box = desktop.message_box(LEAVE_PROMPT_TITLE)
    assert box is not None, "no unsaved-code question; program output:\n" + desktop.stderr_text()
    desktop.answer_message_box(box, button, 3)


@pytest.mark.parametrize("session", [{"ST_Custom.json": member_tree()}], indirect=True)
def test_right_click_acts_on_its_row_and_unsaved_code_is_asked_about(session: DesktopSession):
    desktop = session
    main, rows = log_in_at_first_folder(desktop)

    # A is open; B is right-clicked and 刪除 picked from its menu: B goes, A stays.
    desktop.click_in_window(main, *rows[0])
    desktop.click_in_window(main, *rows[1], button=3)
    desktop.wait_until_still(main)
    desktop.xdo.run("key", "Up")
    desktop.xdo.run("key", "Return")
    rows = list_rows(desktop, main, 2)
    assert len(rows) == 2, "the list shows %d rows after 刪除" % len(rows)

    # Unsaved code, then another folder: one question; 否 moves on without asking again.
    desktop.click_in_window(main, *rows[0])
    edit_code(desktop, main, "dropped = 1")
    desktop.click_in_window(main, *strategy_page(desktop, main).tree_row(SECOND_FOLDER_ROW))
    answer_leave_prompt(desktop, NO)
    desktop.wait_until_still(main)
    assert desktop.message_box(LEAVE_PROMPT_TITLE, timeout=1) is None, "the question came a second time"

    # Unsaved code in A, then the title strip's close: 取消 keeps the program, 是 saves and closes.
    rows = open_folder(desktop, main, FIRST_FOLDER_ROW, 2)
    desktop.click_in_window(main, *rows[0])
    edit_code(desktop, main, "kept = 2")
    desktop.close_main_window(main)
    answer_leave_prompt(desktop, CANCEL)
    assert desktop.wait_exit(2) is None, "取消 closed the program"
    desktop.close_main_window(main)
    answer_leave_prompt(desktop, YES)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())

    items = folder_items(desktop.saved_tree(), "自訂1")
    assert [name for name, _ in items] == ["A", "C"]
    assert items[0][1] == "a = 1\nkept = 2"
    assert items[1][1] == "c = 1\n"


@pytest.mark.parametrize("session", [{"ST_Favorite.txt": b"111;222"}], indirect=True)
def test_a_cancelled_login_keeps_the_favourites(session: DesktopSession):
    desktop = session
    login = desktop.window("LoginDialog")
    desktop.click_dialog_control(login, DialogTable(108), 2)
    exit_code = desktop.wait_exit(120)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    with open(os.path.join(desktop.save_folder, "ST_Favorite.txt"), "rb") as favourites:
        assert favourites.read() == b"111;222"


# The backtest window's 儲存 button: the fifth of its toolbar, after 執行 and 匯出報告; 複製 is the first.
BACKTEST_SAVE = (block_road.BACKTEST_RUN[0] + 2 * 41, block_road.BACKTEST_RUN[1])
BACKTEST_COPY = (block_road.BACKTEST_RUN[0] - 2 * 41, block_road.BACKTEST_RUN[1])
# The page strip's 策略 button, above 積木.
STRATEGY_PAGE_BUTTON = (block_road.BLOCK_PAGE_BUTTON[0], block_road.BLOCK_PAGE_BUTTON[1] - 80)
# The save dialog's folder chooser: its first row (the member's root) a little inside the placeholder.
CHOOSER_FIRST_ROW = (20, 28)


def clipboard_text(desktop):
    """The clipboard's text as the program put it there (line ends as they are)."""
    copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], check=False, capture_output=True,
                            env=desktop.display_env)
    return copied.stdout.decode("utf-8", "replace")


@LONG_ROAD_TIME_OUT
@pytest.mark.parametrize("page", ["策略", "積木"])
@pytest.mark.parametrize("session", [{"ST_Custom.json": member_tree()}], indirect=True)
def test_saving_backtest_code_keeps_the_editors_unsaved_code(session: DesktopSession, page):
    """儲存 in the backtest window saves the code that window shows as a new strategy, whichever page
    the main window shows: never the main editor's text, never over the open strategy."""
    desktop = session
    main, rows = log_in_at_first_folder(desktop)
    desktop.click_in_window(main, *rows[0])
    edit_code(desktop, main, "mine = 3")

    desktop.build_and_run_block_strategy(main)
    window = desktop.window("PythonForm")
    desktop.wait_until_still(window, calm=2)
    with desktop.step("copy the backtest window's code"):
        act_until(lambda: desktop.click_in_window(window, *BACKTEST_COPY),
                  lambda: clipboard_text(desktop).strip(), "the backtest code on the clipboard after 複製")
        shown = clipboard_text(desktop)
    if page == "策略":
        with desktop.step("the strategy page in the main window, the backtest window over it"):
            desktop.xdo.run("windowraise", main)
            desktop.click_in_window(main, *STRATEGY_PAGE_BUTTON)
            strategy_page(desktop, main)
            desktop.xdo.run("windowraise", window)
            desktop.wait_until_still(window, calm=2)
    with desktop.step("save the backtest code"):
        # Raised before each click: the main window comes forward (asynchronously) when its page changes.
        act_until(lambda: (desktop.xdo.run("windowraise", window), desktop.click_in_window(window, *BACKTEST_SAVE)),
                  lambda: desktop.find_window("RoundedDialog", 0), "the save dialog after 儲存")
        table = DialogTable(1002)
        dialog = desktop.window("RoundedDialog")
        desktop.wait_until_still(dialog, calm=2)
        chooser_left, chooser_top = desktop.dialog_point(dialog, table, table.controls[1006][:2])
        desktop.xdo.click(chooser_left + CHOOSER_FIRST_ROW[0], chooser_top + CHOOSER_FIRST_ROW[1])
        desktop.click_dialog_control(dialog, table, 1005)
        desktop.xdo.type_text("backtest")
        desktop.click_dialog_control(dialog, table, 1)
        answer_leave_prompt(desktop, YES)
        told = desktop.message_box("霽嵐策略")
        assert told is not None, "no word that the strategy was made"
        desktop.answer_message_box(told, 0, 1)

    # The backtest window may lie over the title strip: closing raises the main window first. The
    # block strategy was run, never saved: 否 at its question drops it.
    desktop.close_main_window(main)
    answer_leave_prompt(desktop, NO)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    tree = desktop.saved_tree()
    assert folder_items(tree, "自訂1")[0] == ("A", "a = 1\nmine = 3"), "the editor's code was not saved"
    saved = [(item["name"], item["data"]) for item in as_list(tree.get("items"))]
    assert [name for name, _ in saved] == ["backtest"]
    assert saved[0][1] == shown, "the saved code is not the backtest window's"


# A point of the backtest window's code (window pixels), below its toolbar and tab strip.
BACKTEST_CODE_POINT = (600, 300)
# The backtest window's toolbar, where the main window's title strip would lie over it.
BACKTEST_TOOLBAR = (0, 0, 300, 40)


@pytest.fixture
def managed_session(tmp_path):
    """A session with the member's tree under a window manager (openbox)."""
    started = DesktopSession(str(tmp_path), save_files={"ST_Custom.json": member_tree()}, window_manager=True)
    try:
        yield started.start()
    finally:
        started.stop()


def backtest_code(desktop, window):
    """The backtest window's code as 複製 puts it on the clipboard."""
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", env=desktop.display_env, check=False)
    act_until(lambda: (desktop.xdo.run("windowraise", window), desktop.click_in_window(window, *BACKTEST_COPY)),
              lambda: clipboard_text(desktop).strip(), "the backtest code on the clipboard after 複製")
    return clipboard_text(desktop)


def edit_backtest_code(desktop: DesktopSession, window) -> str:
    """Types "edited = 1" at the end of Python回測's code and returns the code the window then holds."""
    with desktop.step("edit the backtest code"):
        desktop.xdo.run("windowraise", window)
        desktop.click_field_in_window(window, *BACKTEST_CODE_POINT)
        desktop.xdo.run("key", "ctrl+End")
        desktop.xdo.type_text("edited = 1")
        desktop.wait_until_still(window)
        edited = backtest_code(desktop, window)
        assert "edited = 1" in edited, "the typed code is not in the window: %r" % edited[-200:]
    return edited


@LONG_ROAD_TIME_OUT
def test_edits_in_the_backtest_window_are_asked_about_before_they_go(managed_session: DesktopSession):
    """Under a window manager: the member's edits in Python回測 are asked about before its ✕ hides them
    (取消 keeps the window) and before 開始回測 replaces them; 是 saves them through the window's 儲存,
    whose dialog stands over that window (the main window does not come over it), and the saved code
    is the edited code."""
    desktop = managed_session
    main = desktop.log_in()
    desktop.wait_until_still(main)
    desktop.build_and_run_block_strategy(main)
    window = desktop.window("PythonForm")
    desktop.wait_until_still(window, calm=2)
    edited = edit_backtest_code(desktop, window)
    with desktop.step("the window's ✕ asks; 取消 keeps it open"):
        # Alt+F4: openbox closes the active window as its ✕ does.
        desktop.xdo.run("windowactivate", "--sync", window)
        desktop.xdo.run("key", "alt+F4")
        answer_leave_prompt(desktop, CANCEL)
        assert desktop.find_window("PythonForm", 5) == window, "取消 closed the backtest window"
    with desktop.step("開始回測 again asks; 是 opens the save dialog over the backtest window"):
        toolbar = desktop.wait_until_still(window).crop(BACKTEST_TOOLBAR)
        desktop.xdo.run("windowraise", main)
        button = block_road.Road.run_button(desktop.wait_until_still(main))
        assert button is not None, "the run button is out of view"
        desktop.click_in_window(main, *button)
        answer_leave_prompt(desktop, YES)
        dialog = desktop.window("RoundedDialog")
        desktop.wait_until_still(dialog, calm=2)
        shown = desktop.grab(window).crop(BACKTEST_TOOLBAR)
        assert block_road.changed_share(toolbar, shown, (0, 0) + toolbar.size) < 0.05, \
            "the main window came over the backtest window"
    with desktop.step("save the edited code"):
        table = DialogTable(1002)
        chooser_left, chooser_top = desktop.dialog_point(dialog, table, table.controls[1006][:2])
        desktop.xdo.click(chooser_left + CHOOSER_FIRST_ROW[0], chooser_top + CHOOSER_FIRST_ROW[1])
        desktop.click_dialog_field(dialog, table, 1005)
        desktop.xdo.type_text("edited")
        desktop.click_dialog_control(dialog, table, 1)
        told = desktop.message_box("霽嵐策略")
        assert told is not None, "no word that the strategy was made"
        desktop.answer_message_box(told, 0, 1)
    with desktop.step("the new code replaced the saved edits"):
        desktop.wait_until_still(window, calm=2)
        assert "edited = 1" not in backtest_code(desktop, window), "the edits are still in the window"

    # The new code was not touched: only the block strategy (run, never saved) is asked about.
    desktop.close_main_window(main)
    answer_leave_prompt(desktop, NO)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    saved = [(item["name"], item["data"]) for item in as_list(desktop.saved_tree().get("items"))]
    assert saved == [("edited", edited)], "saved %r" % [(name, code[-80:]) for name, code in saved]


def edit_both_code_windows(desktop: DesktopSession):
    """Logs in, edits the first strategy of 自訂1 in the main editor ("mine = 3") and the code of a block
    strategy's run in Python回測; returns the main window."""
    main, rows = log_in_at_first_folder(desktop)
    desktop.click_in_window(main, *rows[0])
    edit_code(desktop, main, "mine = 3")
    desktop.build_and_run_block_strategy(main)
    window = desktop.window("PythonForm")
    desktop.wait_until_still(window, calm=2)
    edit_backtest_code(desktop, window)
    return main


@LONG_ROAD_TIME_OUT
def test_a_cancelled_close_keeps_every_edit_and_the_next_close_asks_again(managed_session: DesktopSession):
    """Under a window manager, with edits in the main editor and in Python回測: 否 to the editor's question
    and 取消 to Python回測's keep the program open with both edits still unsaved, so the next close asks
    about both again, and 是 to the editor then stores its edit."""
    desktop = managed_session
    main = edit_both_code_windows(desktop)
    with desktop.step("close: 否 to the editor, 取消 to Python回測"):
        desktop.close_main_window(main)
        answer_leave_prompt(desktop, NO)
        answer_leave_prompt(desktop, CANCEL)
        assert desktop.find_window("MainForm", 5) == main, "取消 closed the program"
        assert desktop.process.poll() is None, "取消 ended the program"
    with desktop.step("close again: both are asked about"):
        desktop.close_main_window(main)
        answer_leave_prompt(desktop, YES)
        answer_leave_prompt(desktop, NO)
        answer_leave_prompt(desktop, NO)  # the block strategy, run and never saved
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    assert folder_items(desktop.saved_tree(), "自訂1")[0] == ("A", "a = 1\nmine = 3"), "the editor's edit was lost"


@LONG_ROAD_TIME_OUT
def test_a_close_cancelled_in_a_later_save_dialog_saves_nothing(managed_session: DesktopSession):
    """Under a window manager, with edits in the main editor (a member's strategy) and in Python回測:
    是 to the editor's question, 是 to Python回測's and 取消 in the 儲存策略 dialog that 是 opens keep the
    program open with nothing saved (the member's tree on disk as it was) and the editor's edit still
    unsaved, so the next close asks about it again. The dialog comes after every question."""
    desktop = managed_session
    main = edit_both_code_windows(desktop)
    stored = folder_items(desktop.saved_tree(), "自訂1")
    with desktop.step("close: 是 to the editor, 是 to Python回測, 否 to the block strategy, 取消 in the save dialog"):
        desktop.close_main_window(main)
        answer_leave_prompt(desktop, YES)
        answer_leave_prompt(desktop, YES)
        # Every question comes before the dialog a 是 opens.
        answer_leave_prompt(desktop, NO)  # the block strategy, run and never saved
        dialog = desktop.window("RoundedDialog")
        desktop.wait_until_still(dialog, calm=2)
        desktop.click_dialog_control(dialog, DialogTable(1002), 2)
        assert wait_for(lambda: desktop.find_window("RoundedDialog", 0) is None, 30, 0.2), "the dialog stayed"
        assert desktop.find_window("MainForm", 5) == main, "取消 closed the program"
        assert desktop.process.poll() is None, "取消 ended the program"
        assert folder_items(desktop.saved_tree(), "自訂1") == stored, "the editor's edit was saved"
    with desktop.step("close again: the editor is asked about again"):
        desktop.close_main_window(main)
        answer_leave_prompt(desktop, NO)
        answer_leave_prompt(desktop, NO)
        answer_leave_prompt(desktop, NO)  # the block strategy, run and never saved
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    assert folder_items(desktop.saved_tree(), "自訂1")[0] == ("A", "a = 1\n"), "the dropped edit was stored"


WRITE_QUESTION_TITLE = "霽嵐策略"
# Where the close's question about the failed write is shown for a look (beside the session's files).
WRITE_QUESTION_PICTURE = "close-write-question.png"


def answer_write_question(desktop, button):
    box = desktop.message_box(WRITE_QUESTION_TITLE)
    assert box is not None, "no question about the failed write; program output:\n" + desktop.stderr_text()
    desktop.answer_message_box(box, button, 3)


@LONG_ROAD_TIME_OUT
def test_a_close_whose_tree_write_fails_asks_and_keeps_the_program_until_it_is_written(
        managed_session: DesktopSession):
    """Under a window manager, a strategy's code edited and the member's tree file made unwritable (a
    folder in its place, which stops root too): the close's 是 to the editor leads to a question about
    the failed write. 取消 keeps the program open with the edit held by its strategy (so the next close
    asks only about the write), 是 tries again (it fails again: asked again), and once the file can be
    written 是 writes it and the program closes with the edit on disk."""
    desktop = managed_session
    main, rows = log_in_at_first_folder(desktop)
    desktop.click_in_window(main, *rows[0])
    edit_code(desktop, main, "kept = 5")
    tree_file = os.path.join(desktop.save_folder, "ST_Custom.json")
    os.remove(tree_file)
    os.mkdir(tree_file)
    with desktop.step("close: 是 to the editor, then 取消 to the failed write"):
        desktop.close_main_window(main)
        answer_leave_prompt(desktop, YES)
        box = desktop.message_box(WRITE_QUESTION_TITLE)
        assert box is not None, "no question about the failed write; program output:\n" + desktop.stderr_text()
        desktop.wait_until_still(box).save(os.path.join(desktop.folder, WRITE_QUESTION_PICTURE))
        desktop.answer_message_box(box, CANCEL, 3)
        assert desktop.find_window("MainForm", 5) == main, "取消 closed the program"
        assert desktop.process.poll() is None, "取消 ended the program"
        assert os.path.isdir(tree_file), "the folder in the file's place went"
    with desktop.step("close again: only the write is asked about; 是 to the failed write asks again"):
        desktop.close_main_window(main)
        answer_write_question(desktop, YES)
        box = desktop.message_box(WRITE_QUESTION_TITLE)
        assert box is not None, "a failed second try did not ask again"
        os.rmdir(tree_file)
        desktop.answer_message_box(box, YES, 3)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    assert folder_items(desktop.saved_tree(), "自訂1")[0] == ("A", "a = 1\nkept = 5"), "the edit was not written"


@pytest.mark.parametrize("session", [{"ST_Custom.json": member_tree()}], indirect=True)
def test_the_demo_fails_naming_its_step_when_the_close_asks(session: DesktopSession, monkeypatch):
    """scripts/desktop_demo.py closes the program only when nothing is left unsaved: a question on its
    close fails the demo, naming the step, instead of being answered away."""
    sys.path.insert(0, os.path.join(ROOT, "scripts"))
    import desktop_demo
    desktop = session
    main, rows = log_in_at_first_folder(desktop)
    desktop.click_in_window(main, *rows[0])
    edit_code(desktop, main, "unsaved = 1")
    monkeypatch.setattr(desktop_demo, "XDO", desktop.xdo)
    for name, value in desktop.display_env.items():
        if name in ("DISPLAY", "XAUTHORITY"):
            monkeypatch.setenv(name, value)
    with pytest.raises(StepFailed, match="closing the program"):
        desktop_demo.close_program(desktop.process, main)
    assert desktop.process.poll() is None, "the program closed without its question answered"
    answer_leave_prompt(desktop, NO)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
