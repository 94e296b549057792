"""End to end on GTK: closing the program with an unsaved block strategy on the building-block page asks
是/否/取消 as the code editor does. 取消 keeps the program and the strategy, 否 drops it, 是 saves it
through the page's 儲存 road (its name dialog) before the program ends.
"""
import os

import pytest

import block_road
import desktop_session
from desktop_session import ROAD_TIME_OUT, DesktopSession, DialogTable, wait_for
from simulator import ai_service

pytestmark = ROAD_TIME_OUT

QUESTION_TITLE = "警告"
YES, NO, CANCEL = 0, 1, 2
CARD = "進場條件"
# The strategy-name dialog: its name field and 確定.
NAME_DIALOG = 1005
NAME_FIELD, OK = 1005, 1


@pytest.fixture
def session(tmp_path):
    started = DesktopSession(str(tmp_path))
    try:
        yield started.start()
    finally:
        started.stop()


def unsaved_block_strategy(desktop):
    """Logs in and puts a new strategy with a block on its entry card on the canvas; the main window."""
    main = desktop.log_in()
    missing = desktop.wait_for_requests([("POST", ai_service.API_PREFIX + "blockList", None)])
    assert not missing, "no block list asked:\n" + desktop.recorded_summary()
    with desktop.step("a new block strategy with one block"), desktop_session.one_block_road_at_a_time():
        road = block_road.Road(desktop_session.BlockView(desktop, main))
        road.step("the building-block page", road.click(block_road.BLOCK_PAGE_BUTTON), road.block_page_shown)
        road.step("a new strategy's cards", road.click(block_road.NEW_STRATEGY_BUTTON), road.new_strategy_shown)
        road.step("the category " + CARD, road.click(block_road.CATEGORY_BUTTONS[CARD]),
                  road.category_selected(CARD))
        road.step("a block on the card " + CARD, road.drag(block_road.FIRST_BLOCK_ROW, block_road.CARDS[CARD]),
                  road.block_on(CARD))
    return main


def close_and_answer(desktop, main, button):
    desktop.close_main_window(main)
    box = desktop.message_box(QUESTION_TITLE)
    assert box is not None, "no question about the unsaved strategy; program output:\n" + desktop.stderr_text()
    desktop.answer_message_box(box, button, 3)


def settings_text(desktop):
    with open(os.path.join(desktop.save_folder, "tarnwick.xml"), "rb") as settings:
        return settings.read().decode("utf-8", "replace")


def assert_exited(desktop):
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())


def test_cancel_keeps_the_program_and_no_drops_the_strategy(session: DesktopSession):
    desktop = session
    main = unsaved_block_strategy(desktop)
    before = settings_text(desktop)

    close_and_answer(desktop, main, CANCEL)
    # Still there, strategy and all: the next close asks again.
    assert desktop.process.poll() is None, "取消 let the program end"
    close_and_answer(desktop, main, NO)
    assert_exited(desktop)
    assert settings_text(desktop) == before, "否 saved the strategy"


def test_yes_saves_the_strategy_under_the_name_given(session: DesktopSession):
    desktop = session
    main = unsaved_block_strategy(desktop)

    close_and_answer(desktop, main, YES)
    with desktop.step("name the strategy"):
        dialog = desktop.window("RoundedDialog")
        desktop.wait_until_still(dialog, calm=2)
        table = DialogTable(NAME_DIALOG)
        desktop.click_dialog_control(dialog, table, NAME_FIELD)
        desktop.xdo.run("key", "ctrl+a")
        desktop.xdo.type_text("closing")
        desktop.click_dialog_control(dialog, table, OK)
        assert wait_for(lambda: desktop.xdo.find_window("RoundedDialog", 0.2) is None, 20), "the dialog stayed"
    assert_exited(desktop)
    assert "closing" in settings_text(desktop), "the strategy was not saved"
