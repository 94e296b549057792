"""End to end on GTK: the strategy list and tree keep their place on the side roads.

A click (or a right click) whose unsaved-code question is answered 是 through 另存 goes on to the
strategy it was made on, with no crash while the common folders are refilled; a click after answered
questions opens what it names; 另存 from 儲存 makes the copy the current strategy; Esc on a question
logs no GTK critical (the session fails on one when it stops); a 另存 whose write fails keeps its copy
until the close writes it.
"""
import json
import os

import pytest

from desktop_session import ROAD_TIME_OUT, DesktopSession, DialogTable, ink, wait_for, wait_until
from simulator import download
from test_member_work import (EDITOR_POINT, NO, CANCEL, YES, answer_leave_prompt, as_list, edit_code, folder_items,  # noqa: F401
                              list_rows, session, strategy, strategy_page)

pytestmark = ROAD_TIME_OUT

# The tree's rows once the block menu has loaded (a member's root with three folders).
ROOT_ROW, FIRST_ROW, SECOND_ROW, THIRD_ROW = 0, 1, 2, 3
TREND_ROW = 5      # 機器人策略 → 趨勢策略 (均線黃金交叉, 突破前高)
ALL_ROW = 9        # 常用 → 全部
TREE_ROWS = 11
# 全部: the menu's strategies of level A+ first, then the member's.
MENU_STRATEGIES = 3
SELECTED_ROW = (121, 124, 210)
TOOLBAR_BACKGROUND = (229, 229, 235)
SAVE_BUTTON = 1    # the toolbar's second button, 儲存
# The save dialog's folder chooser: its rows are 40 pixels high, the first a little inside the placeholder.
CHOOSER_ROW = (60, 28)
CHOOSER_ROW_HEIGHT = 40


def member_tree(first=(), second=()):
    """The member's root with 自訂1, 自訂2 and an empty 自訂3, holding (name, code) strategies."""
    tree = {"name": "自訂", "type": "1", "children": [
        {"name": "自訂1", "type": "1", "items": [strategy(name, code) for name, code in first]},
        {"name": "自訂2", "type": "1", "items": [strategy(name, code) for name, code in second]},
        {"name": "自訂3", "type": "1"}]}
    return {"ST_Custom.json": download.encode_strategy_text(json.dumps(tree, ensure_ascii=False))}


# 自訂1 with A and B: 全部 shows the menu's three strategies, then these (all rows fit the list, also
# with a copy more).
MEMBER = [member_tree(first=[("A", "a = 1\n"), ("B", "b = 1\n")])]
MEMBER_ROWS = MENU_STRATEGIES + 2
# 自訂2 with InTwo and "InTwo v2".
TWO_VERSIONS = [member_tree(second=[("InTwo", "t = 1\n"), ("InTwo v2", "t = 2\n")])]


def logged_in_with_menu(desktop):
    """Logs in and waits until the tree shows the block menu and the common folders."""
    main = desktop.log_in()
    shown = wait_for(lambda: len(strategy_page(desktop, main).tree_rows) >= TREE_ROWS, 60)
    assert shown, "the block menu never showed in the tree; program output:\n" + desktop.stderr_text()
    desktop.wait_until_still(main)
    return main


def open_folder(desktop, main, tree_row, strategies):
    """Clicks a folder of the tree; the points of its list rows, read while none is selected."""
    desktop.click_in_window(main, *strategy_page(desktop, main).tree_row(tree_row))
    rows = list_rows(desktop, main, strategies)
    assert len(rows) == strategies, "the folder shows %d rows" % len(rows)
    return rows


def row_at(rows, index):
    """The point of list row `index` from the rows read before (the rows keep their height)."""
    pitch = rows[1][1] - rows[0][1]
    return rows[0][0], rows[0][1] + index * pitch


def row_highlighted(desktop, main, point, right=None):
    """True when the list row at `point` wears the selected row's colour, read at the row's right end
    (`right`, or the window's)."""
    picture = desktop.grab(main)
    pixel = picture.getpixel((picture.width - 30 if right is None else right, int(point[1])))
    return all(abs(a - b) <= 8 for a, b in zip(pixel, SELECTED_ROW))


def tree_row_highlighted(desktop, main, tree_row):
    """True when the folder tree's row `tree_row` is the selected one."""
    page = strategy_page(desktop, main)
    return row_highlighted(desktop, main, page.tree_row(tree_row), right=page.tree_right - 8)


def wait_highlighted(desktop, main, point):
    return wait_for(lambda: row_highlighted(desktop, main, point), 30, 0.3)


def toolbar_button(desktop, main, index):
    """The middle of the strategy toolbar's button `index` (新增, 儲存, 最愛), found from its ink."""
    page = strategy_page(desktop, main)
    picture = desktop.grab(main)
    top, bottom = page.title_height + 4, page.title_height + 56
    inked = [x for x in range(page.tree_right + 3, page.tree_right + 260)
             if any(max(abs(a - b) for a, b in zip(picture.getpixel((x, y)), TOOLBAR_BACKGROUND)) > 25
                    for y in range(top, bottom, 2))]  # grey (disabled) icons count too
    buttons, start = [], None
    for x, following in zip(inked, inked[1:] + [None]):
        start = x if start is None else start
        if following is None or following - x > 8:
            buttons.append((start + x) / 2)
            start = None
    assert len(buttons) >= 3, "the toolbar shows %d buttons" % len(buttons)
    return buttons[index], (top + bottom) / 2


def open_save_dialog(desktop, main):
    """Clicks 儲存 once, when the main window shows the edit before it taken (it holds still: the
    toolbar has enabled 儲存), and waits for the save dialog: one click that opens none fails."""
    desktop.wait_until_still(main, calm=2)
    desktop.click_in_window(main, *toolbar_button(desktop, main, SAVE_BUTTON))
    wait_until(lambda: desktop.find_window("RoundedDialog", 0), 30, "the save dialog after one click on 儲存")


def save_as(desktop, chooser_row, name):
    """In the open save dialog: chooses the folder at `chooser_row` (depth first from the member's root),
    replaces the name and clicks 確定."""
    table = DialogTable(1002)
    dialog = desktop.window("RoundedDialog")
    left, top = desktop.dialog_point(dialog, table, table.controls[1006][:2])
    desktop.xdo.click(left + CHOOSER_ROW[0], top + CHOOSER_ROW[1] + chooser_row * CHOOSER_ROW_HEIGHT)
    desktop.click_dialog_control(dialog, table, 1005)
    desktop.xdo.run("key", "ctrl+a")
    desktop.xdo.type_text(name)
    desktop.click_dialog_control(dialog, table, 1)
    assert wait_for(lambda: desktop.xdo.find_window("RoundedDialog", 0.2) is None, 20), "the save dialog stayed"


def close_saving(desktop, main, answer=None):
    """Closes the main window (answering the unsaved-code question when one comes); the saved tree."""
    desktop.close_main_window(main)
    if answer is not None:
        answer_leave_prompt(desktop, answer)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    return desktop.saved_tree()


def root_items(tree):
    return [(item["name"], item["data"]) for item in as_list(tree.get("items"))]


def editor_shows_code(desktop, main):
    """Whether the code editor shows text right of its line numbers: more ink than a caret makes,
    in the editor's pane (below the list's toolbar, right of the folder tree)."""
    page = strategy_page(desktop, main)
    picture = desktop.grab(main).convert("RGB")
    width, height = picture.size
    pane = (page.tree_right + 37, EDITOR_POINT[1] - 180, width - 30, height - 10)
    return ink(picture, pane, off=60) > 160


def open_menu_strategy_with_edits(desktop, main, rows, index, text):
    """Opens a menu strategy of 全部 (its code comes from the download server) and types into it
    once its code is shown: typed before, the keys would land in the empty editor and the arriving
    code would put the caret back at its start."""
    desktop.click_in_window(main, *rows[index])
    assert wait_highlighted(desktop, main, rows[index]), "the menu strategy did not open"
    assert wait_for(lambda: desktop.requests(download.CODE_PREFIX, "GET"), 30), "its code was not downloaded"
    assert wait_for(lambda: editor_shows_code(desktop, main), 30, 0.3), "its code is not shown"
    desktop.wait_until_still(main)
    edit_code(desktop, main, text)


def click_b_saving_a_copy(desktop, button, copy_name):
    """In 全部, a menu strategy open with edits; B clicked with `button`, 是 answered and the copy
    saved into the member's root, which puts a row above B. The main window and 全部's rows."""
    main = logged_in_with_menu(desktop)
    rows = open_folder(desktop, main, ALL_ROW, MEMBER_ROWS)
    open_menu_strategy_with_edits(desktop, main, rows, 0, "menu_edit = 1")
    desktop.click_in_window(main, *row_at(rows, MENU_STRATEGIES + 1), button=button)
    answer_leave_prompt(desktop, YES)
    save_as(desktop, ROOT_ROW, copy_name)
    return main, rows


@pytest.mark.parametrize("session", MEMBER, indirect=True)
def test_a_click_whose_question_saves_a_copy_opens_its_strategy(session: DesktopSession):
    desktop = session
    main, rows = click_b_saving_a_copy(desktop, 1, "copy1")
    assert wait_highlighted(desktop, main, row_at(rows, MENU_STRATEGIES + 2)), "B is not the open strategy"
    edit_code(desktop, main, "b_edit = 2")

    tree = close_saving(desktop, main, YES)
    copies = root_items(tree)
    assert [name for name, _ in copies] == ["copy1"]
    assert copies[0][1].rstrip().endswith("menu_edit = 1")
    assert folder_items(tree, "自訂1")[1] == ("B", "b = 1\nb_edit = 2")


@pytest.mark.parametrize("session", MEMBER, indirect=True)
def test_the_menu_of_a_right_click_whose_question_saves_a_copy_deletes_its_strategy(session: DesktopSession):
    desktop = session
    main, rows = click_b_saving_a_copy(desktop, 3, "copy2")
    # The menu is B's: 刪除 (its last entry) takes B.
    assert wait_highlighted(desktop, main, row_at(rows, MENU_STRATEGIES + 2))
    desktop.wait_until_still(main)
    desktop.xdo.run("key", "Up")
    desktop.xdo.run("key", "Return")
    list_rows(desktop, main, MEMBER_ROWS)

    tree = close_saving(desktop, main)
    assert [name for name, _ in folder_items(tree, "自訂1")] == ["A"]
    assert [name for name, _ in root_items(tree)] == ["copy2"]


@pytest.mark.parametrize("session", TWO_VERSIONS, indirect=True)
def test_a_click_after_answered_questions_opens_what_it_names(session: DesktopSession):
    desktop = session
    main = logged_in_with_menu(desktop)

    # 自訂2: "InTwo v2" open, "zz" typed, "InTwo" clicked and 否; then 趨勢策略 and its first row.
    rows = open_folder(desktop, main, SECOND_ROW, 2)
    desktop.click_in_window(main, *rows[1])
    assert wait_highlighted(desktop, main, rows[1])
    edit_code(desktop, main, "zz")
    desktop.click_in_window(main, *rows[0])
    answer_leave_prompt(desktop, NO)
    assert wait_highlighted(desktop, main, rows[0])
    trend = open_folder(desktop, main, TREND_ROW, 2)
    desktop.click_in_window(main, *trend[0])
    assert wait_highlighted(desktop, main, trend[0]), "the first click on the folder's row opened nothing"
    assert wait_for(lambda: desktop.requests(download.CODE_PREFIX + "ma_cross.py", "GET"), 30)

    # Code typed into an empty folder's new strategy before it is open: 取消, then the next click
    # on that row asks again and, answered 否, opens it.
    desktop.click_in_window(main, *strategy_page(desktop, main).tree_row(THIRD_ROW))
    desktop.wait_until_still(main)
    desktop.click_in_window(main, *toolbar_button(desktop, main, 0))
    new_row = list_rows(desktop, main, 1)[0]
    edit_code(desktop, main, "typed = 1")
    desktop.click_in_window(main, *new_row)
    answer_leave_prompt(desktop, CANCEL)
    desktop.click_in_window(main, *new_row)
    answer_leave_prompt(desktop, NO)
    assert wait_highlighted(desktop, main, new_row), "the second click on the new row opened nothing"
    edit_code(desktop, main, "mine = 1")

    tree = close_saving(desktop, main, YES)
    assert folder_items(tree, "自訂3") == [("新策略", "mine = 1")]
    assert folder_items(tree, "自訂2") == [("InTwo", "t = 1\n"), ("InTwo v2", "t = 2\n")]


@pytest.mark.parametrize("session", MEMBER, indirect=True)
def test_save_as_makes_the_copy_current_and_the_next_save_goes_into_it(session: DesktopSession):
    desktop = session
    main = logged_in_with_menu(desktop)

    # A menu strategy of 全部 saved into 自訂1.
    rows = open_folder(desktop, main, ALL_ROW, MEMBER_ROWS)
    open_menu_strategy_with_edits(desktop, main, rows, 1, "first = 1")
    open_save_dialog(desktop, main)
    save_as(desktop, FIRST_ROW, "copy4")
    # The tree moved to 自訂1 (its list laid out as 全部's): A, B and the copy, which is open.
    assert wait_highlighted(desktop, main, row_at(rows, 2)), "the copy is not the open strategy in 自訂1"
    edit_code(desktop, main, "second = 2")
    desktop.click_in_window(main, *toolbar_button(desktop, main, SAVE_BUTTON))

    # Code typed with no strategy open in the empty 自訂3, saved into 自訂3 (the folder shown).
    desktop.click_in_window(main, *strategy_page(desktop, main).tree_row(THIRD_ROW))
    desktop.wait_until_still(main)
    edit_code(desktop, main, "third = 3")
    open_save_dialog(desktop, main)
    save_as(desktop, THIRD_ROW, "copy5")
    edit_code(desktop, main, "fourth = 4")
    desktop.click_in_window(main, *toolbar_button(desktop, main, SAVE_BUTTON))

    assert desktop.xdo.find_window("RoundedDialog", 2) is None, "儲存 opened 另存 again"
    tree = close_saving(desktop, main)
    first = folder_items(tree, "自訂1")
    assert [name for name, _ in first] == ["A", "B", "copy4"]
    assert first[2][1].rstrip().endswith("first = 1second = 2")
    assert folder_items(tree, "自訂3") == [("copy5", "third = 3fourth = 4")]


@pytest.mark.parametrize("session", MEMBER, indirect=True)
def test_escape_on_the_folder_delete_question_keeps_the_folder(session: DesktopSession):
    desktop = session
    main = logged_in_with_menu(desktop)
    desktop.click_in_window(main, *strategy_page(desktop, main).tree_row(FIRST_ROW), button=3)
    desktop.wait_until_still(main)
    desktop.xdo.run("key", "Up")
    desktop.xdo.run("key", "Return")
    box = desktop.message_box("霽嵐策略")
    assert box is not None, "no question before the folder with strategies goes"
    desktop.xdo.run("key", "Escape")
    assert wait_for(lambda: desktop.message_box("霽嵐策略", timeout=0.2) is None, 10)
    tree = close_saving(desktop, main)
    assert [name for name, _ in folder_items(tree, "自訂1")] == ["A", "B"]


@pytest.fixture
def managed_member_session(tmp_path):
    """The member's tree (A and B in 自訂1) under a window manager (openbox)."""
    started = DesktopSession(str(tmp_path), save_files=MEMBER[0], window_manager=True)
    try:
        yield started.start()
    finally:
        started.stop()


def logged_in_at_member_folder(desktop):
    """Logs in and opens 自訂1: the main window and the rows of A and B."""
    main = desktop.log_in()
    desktop.wait_until_still(main)
    return main, open_folder(desktop, main, FIRST_ROW, 2)


def test_a_saved_strategy_outlives_a_killed_program(managed_member_session: DesktopSession):
    """儲存 puts the strategy on disk at once: the program killed right after it (no close, as a crash
    or a logout ends it) starts again with the saved code."""
    desktop = managed_member_session
    main, rows = logged_in_at_member_folder(desktop)
    with desktop.step("save an edit of A with 儲存"):
        desktop.click_in_window(main, *rows[0])
        edit_code(desktop, main, "kept = 5")
        desktop.click_in_window(main, *toolbar_button(desktop, main, SAVE_BUTTON))
        saved = wait_for(lambda: (lambda items: items if items[0][1].endswith("kept = 5") else None)(
            folder_items(desktop.saved_tree(), "自訂1")), 30, 0.2)
        assert saved, "儲存 wrote nothing to the member's tree: %r" % folder_items(desktop.saved_tree(), "自訂1")
    with desktop.step("kill the program and start it again"):
        desktop.kill_and_restart()
        main, rows = logged_in_at_member_folder(desktop)
        desktop.click_in_window(main, *rows[0])
        assert wait_highlighted(desktop, main, rows[0]), "A did not open after the restart"
        assert editor_shows_code(desktop, main), "the editor shows no code for A"
        desktop.save_screens("after-restart")
    # The program read the saved code back: its close writes what it holds.
    tree = close_saving(desktop, main)
    assert folder_items(tree, "自訂1")[0] == ("A", "a = 1\nkept = 5")


def test_a_rename_refused_as_too_long_goes_back_to_its_editor(managed_member_session: DesktopSession):
    """F2 on a strategy's row and a name of 255 characters: the box says a name holds 254, and once it
    is answered the row's editor is open again on the typed name with the keyboard in it, so End, one
    BackSpace and Enter take a name of 254 characters (before, the name was gone and the keys reached
    nothing)."""
    desktop = managed_member_session
    main, rows = logged_in_at_member_folder(desktop)
    with desktop.step("F2 on A and a name of 255 characters"):
        desktop.click_in_window(main, *rows[0])
        assert wait_highlighted(desktop, main, rows[0]), "A was not selected"
        desktop.xdo.run("key", "F2")
        desktop.wait_until_still(main)
        desktop.xdo.type_text("x" * 255)
        desktop.xdo.run("key", "Return")
        box = desktop.message_box("霽嵐策略")
        assert box is not None, "no word that the name is too long"
        desktop.answer_message_box(box, 0, 1)
    with desktop.step("the editor is back with the name: BackSpace and Enter"):
        desktop.wait_until_still(main)
        # The editor opens with its text selected, as at F2: End keeps it.
        desktop.xdo.run("key", "End")
        desktop.xdo.run("key", "BackSpace")
        desktop.xdo.run("key", "Return")
        desktop.wait_until_still(main)
        assert desktop.message_box("霽嵐策略", timeout=1) is None, "the shortened name was refused"
    tree = close_saving(desktop, main)
    assert [name for name, _ in folder_items(tree, "自訂1")] == ["x" * 254, "B"]


def test_a_save_as_whose_write_fails_keeps_its_copy_until_the_close_writes_it(
        managed_member_session: DesktopSession):
    """The member's tree file made unwritable (a folder in its place, which stops root too): 均線黃金交叉
    opened, a line added, 儲存, 自訂2, a name, 確定. The box says the change is kept in this run, and
    after it the copy stays: it is the open strategy in 自訂2, its code shown and saved (before, the copy
    went with the box and its code was left as unsaved text in the menu strategy). Once the file can be
    written the close writes the copy and asks nothing."""
    desktop = managed_member_session
    main = logged_in_with_menu(desktop)
    tree_file = os.path.join(desktop.save_folder, "ST_Custom.json")
    with desktop.step("均線黃金交叉 with a line added, saved as a copy in 自訂2 while the tree cannot be written"):
        rows = open_folder(desktop, main, TREND_ROW, 2)
        open_menu_strategy_with_edits(desktop, main, rows, 0, "added = 1")
        os.remove(tree_file)
        os.mkdir(tree_file)
        open_save_dialog(desktop, main)
        save_as(desktop, SECOND_ROW, "menu copy")
        box = desktop.message_box("霽嵐策略")
        assert box is not None, "no word of the failed write; program output:\n" + desktop.stderr_text()
        desktop.wait_until_still(box).save(os.path.join(desktop.folder, "save-as-write-failed.png"))
        desktop.answer_message_box(box, 0, 1)
    with desktop.step("the copy is the open strategy in 自訂2"):
        assert wait_for(lambda: tree_row_highlighted(desktop, main, SECOND_ROW), 30, 0.3), "自訂2 is not shown"
        # 自訂2's list is laid out as 趨勢策略's: the copy is its first row.
        assert wait_highlighted(desktop, main, rows[0]), "the copy is not the open strategy"
        assert editor_shows_code(desktop, main), "the editor shows no code for the copy"
        desktop.wait_until_still(main).save(os.path.join(desktop.folder, "save-as-copy-kept.png"))
    os.rmdir(tree_file)
    tree = close_saving(desktop, main)
    copies = folder_items(tree, "自訂2")
    assert [name for name, _ in copies] == ["menu copy"]
    assert copies[0][1].rstrip().endswith("added = 1")


def test_a_new_folder_whose_write_fails_opens_its_name_editor(managed_member_session: DesktopSession):
    """The member's tree file made unwritable (a folder in its place) while the program runs: a right
    click on 自訂1 and 新增資料夾. The box says the change is kept in this run; once it is answered the new
    folder's name editor is open, so a typed name and Enter name it, and the close writes it (before, the
    editor never started and GTK logged criticals of a widget it had freed; the session fails on one)."""
    desktop = managed_member_session
    main = logged_in_with_menu(desktop)
    tree_file = os.path.join(desktop.save_folder, "ST_Custom.json")
    with desktop.step("新增資料夾 on 自訂1 while the tree cannot be written"):
        os.remove(tree_file)
        os.mkdir(tree_file)
        desktop.click_in_window(main, *strategy_page(desktop, main).tree_row(FIRST_ROW), button=3)
        desktop.wait_until_still(main)
        # The menu's first entry.
        desktop.xdo.run("key", "Down")
        desktop.xdo.run("key", "Return")
        box = desktop.message_box("霽嵐策略")
        assert box is not None, "no word of the failed write; program output:\n" + desktop.stderr_text()
        desktop.wait_until_still(box).save(os.path.join(desktop.folder, "new-folder-write-failed.png"))
        desktop.answer_message_box(box, 0, 1)
    with desktop.step("the name editor takes a name"):
        desktop.wait_until_still(main).save(os.path.join(desktop.folder, "new-folder-editor.png"))
        desktop.xdo.run("key", "ctrl+a")
        desktop.xdo.type_text("long trend")
        desktop.xdo.run("key", "Return")
        # The rename writes again, and says so again.
        box = desktop.message_box("霽嵐策略")
        assert box is not None, "the typed name reached no name editor"
        desktop.answer_message_box(box, 0, 1)
    os.rmdir(tree_file)
    tree = close_saving(desktop, main)
    first = next(folder for folder in as_list(tree["children"]) if folder["name"] == "自訂1")
    assert [child["name"] for child in as_list(first.get("children"))] == ["long trend"]
