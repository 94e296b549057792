"""End to end: the program's dialogs under a window manager (openbox), as a new member meets them.

Tab moves from the login dialog's account field to its password field; the feedback dialog (連絡)
stays above the main window when the main window is clicked, keeps the keyboard, Escape closes it
without sending or ending the program, and Tab moves from its subject field to its content field.
"""
import pytest

import block_road
from desktop_session import ROAD_TIME_OUT, DesktopSession, DialogTable, ink, wait_for
from simulator import settings

pytestmark = ROAD_TIME_OUT

# The page strip's 連絡 button and a point of the strategy tree, in main-window pixels.
FEEDBACK_BUTTON = (42, 345)
TREE_POINT = (200, 700)
# What the window manager must not offer on a modal window: it keeps its size.
NOT_FOR_A_MODAL_WINDOW = {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}
# The title of the program's message boxes.
PROGRAM_TITLE = "霽嵐策略"


@pytest.fixture
def session(tmp_path):
    started = DesktopSession(str(tmp_path), window_manager=True)
    try:
        yield started.start()
    finally:
        started.stop()


def changed_share(before, after):
    """The share of a window's pixels that differ clearly between two pictures of it: a window
    that came over it changes most of them; a caret that blinked, a few."""
    return block_road.changed_share(before, after, (0, 0, before.width, before.height), tolerance=40)


def shows_its_buttons(picture):
    """Whether a picture of the feedback dialog shows its 確定 and 取消 (in its lowest fifth): a
    dialog just mapped can be blank, and still, for a while on a busy machine."""
    return ink(picture, (0, picture.height * 4 // 5, picture.width, picture.height)) > 2000


def active_window(desktop):
    return desktop.xdo.run("getactivewindow")


def viewable(desktop, window):
    return "IsViewable" in desktop.xdo.tool("xwininfo", "-id", str(window))


def offers_only_move_and_close(desktop, window):
    """The modal window may be moved and closed, neither maximised nor resized, and a minimise (openbox
    offers it on every dialog) leaves it in view: the window waited on never goes out of reach."""
    seen = []

    def offered():
        seen[:] = [desktop.allowed_actions(window)]
        return "CLOSE" in seen[0] and "MOVE" in seen[0] and not seen[0] & NOT_FOR_A_MODAL_WINDOW
    assert wait_for(offered, 30), "the window manager offers %s" % sorted(seen[0])
    desktop.xdo.run("windowminimize", str(window))
    assert wait_for(lambda: viewable(desktop, window), 30), "the minimised modal window stayed out of view"


def test_tab_login_and_an_owned_feedback_dialog(session):
    login = session.window("LoginDialog")
    offers_only_move_and_close(session, login)
    table = DialogTable(108)
    # The minimise left no window with the keyboard: the typing waits until the field has it.
    session.click_dialog_field(login, table, 1008)
    session.xdo.type_text(settings.DEMO_ACCOUNT)
    session.xdo.run("key", "Tab")
    session.xdo.type_text(settings.DEMO_PASSWORD)
    session.click_dialog_control(login, table, 1)
    # The password went where Tab put the focus: the login succeeds.
    main = session.window("MainForm")

    session.click_in_window(main, *FEEDBACK_BUTTON)
    dialog = session.window("RoundedDialog")
    assert wait_for(lambda: active_window(session) == dialog, 30), "the feedback dialog has no keyboard"
    assert wait_for(lambda: shows_its_buttons(session.grab(dialog)), 30), "the feedback dialog was never drawn"
    offers_only_move_and_close(session, dialog)
    before = session.wait_until_still(dialog)

    # A click on the main window: the dialog stays in front and keeps the keyboard.
    session.click_in_window(main, *TREE_POINT)
    assert wait_for(lambda: active_window(session) == dialog, 30), "the click took the keyboard to the main window"
    after = session.wait_until_still(dialog)
    share = changed_share(before, after)
    assert share < 0.02, "the main window came over the dialog (%.0f %% of its pixels changed)" % (share * 100)

    # Escape closes the dialog and nothing else: nothing is sent, the program runs on.
    session.xdo.type_text("draft")
    session.xdo.run("key", "Escape")
    assert wait_for(lambda: session.xdo.find_window("RoundedDialog", 0.5) is None, 30), "Escape left the dialog open"
    assert session.process.poll() is None, "the program ended"
    assert session.xdo.find_window("MainForm", 5) == main
    assert session.sim.management.feedback == [], "Escape sent the feedback"

    # Tab moves from the subject field to the content field: 確定 sends each text from its own field.
    session.click_in_window(main, *FEEDBACK_BUTTON)
    dialog = session.window("RoundedDialog")
    assert wait_for(lambda: active_window(session) == dialog, 30), "the feedback dialog has no keyboard"
    assert wait_for(lambda: shows_its_buttons(session.grab(dialog)), 30), "the feedback dialog was never drawn"
    session.xdo.type_text("subject")
    session.xdo.run("key", "Tab")
    session.xdo.type_text("content")
    session.click_dialog_control(dialog, DialogTable(1004), 1)
    sent = wait_for(lambda: list(session.sim.management.feedback), 60, 0.2)
    assert sent == [{"subject": "subject", "content": "content"}], "sent %r; message boxes: %r" % (
        sent, session.message_boxes())
    told = session.message_box(PROGRAM_TITLE)
    assert told is not None, "no word that the feedback was sent"
    offers_only_move_and_close(session, told)
    session.answer_message_box(told, 0, 1)


SMALL_SCREEN = (1000, 650)


@pytest.fixture
def small_screen(tmp_path):
    started = DesktopSession(str(tmp_path), window_manager=True, screen="%dx%dx24" % SMALL_SCREEN)
    try:
        yield started.start()
    finally:
        started.stop()


def test_on_a_small_screen_the_login_lies_whole_on_it_and_logs_in(small_screen):
    """The login dialog is taller than a 1000x650 screen at its design size: it is laid out to fit,
    its last notice line shows, and typing into its fields logs the member in."""
    login = small_screen.window("LoginDialog")
    picture = small_screen.wait_until_still(login)
    left, top, width, height = small_screen.xdo.geometry(login)
    assert left >= 0 and top >= 0 and left + width <= SMALL_SCREEN[0] and top + height <= SMALL_SCREEN[1], (
        "the login dialog lies at %d,%d, %dx%d" % (left, top, width, height))
    # The last notice line (its table row lies at 268 to 288 of the dialog's 300 units) has its text.
    table = DialogTable(108)
    band = (0, height * 268 // table.height, width, height * 288 // table.height)
    assert ink(picture, band) > 200, "the last notice line shows no text"
    main = small_screen.log_in()
    assert wait_for(lambda: small_screen.xdo.find_window("LoginDialog", 0.5) is None, 30), "the login stayed"
    assert small_screen.xdo.find_window("MainForm", 5) == main
