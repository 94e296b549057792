"""The main road of the building-block page as a user takes it, shared by the end-to-end test and
scripts/desktop_demo.py: the catalogue, a new strategy with a block on each of the first three cards,
an option set, the run button, then 執行 in the backtest window. Places are window pixels of the
OpenGL view's screens (their layouts are anchored at the view's top left)."""
import time

BLOCK_PAGE_BUTTON = (42, 145)
NEW_STRATEGY_BUTTON = (171, 64)
# The block page's category buttons and the first block row of a category's first group.
CATEGORY_BUTTONS = {"選股": (144, 189), "進場條件": (264, 189), "濾網條件": (384, 189)}
FIRST_BLOCK_ROW = (200, 382)
# Drop points inside the cards 選股, 進場條件 and 濾網條件 as a new strategy shows them.
CARDS = {"選股": (663, 217), "進場條件": (1000, 217), "濾網條件": (1300, 217)}
# The entry block's option field once dropped, and the first choice of its list.
ENTRY_OPTION = (1003, 268)
FIRST_CHOICE = (1003, 302)
# Panning the canvas left by this drag brings the run card into view, with 開始回測 here.
PAN = ((1400, 700), (480, 700))
RUN_BUTTON = (1360, 255)
# The backtest window's toolbar button 執行 (the third).
BACKTEST_RUN = (105, 24)
# The report page's title band, below the backtest window's tab strip.
REPORT_BAND_POINT = (700, 120)
REPORT_BAND = (41, 43, 97)


def drag(xdotool, left, top, start, end, settle, steps=8):
    """Presses at `start`, moves in steps (each more than the list's 2-pixel threshold), releases at
    `end`. Every step waits for the view to draw what the step before did (`settle()`), so a loaded
    program sees the press, each move and the release in turn rather than a release alone."""
    xdotool("mousemove", "--sync", str(left + start[0]), str(top + start[1]))
    xdotool("mousedown", "1")
    settle()
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        xdotool("mousemove", "--sync", str(left + x), str(top + y))
        settle()
    xdotool("mouseup", "1")


def build_and_run(xdotool, left, top, settle):
    """From the main window (at `left`, `top`) to the run button's click; `settle()` waits for the view."""
    def click(point):
        xdotool("mousemove", "--sync", str(left + point[0]), str(top + point[1]))
        xdotool("click", "1")

    click(BLOCK_PAGE_BUTTON)
    settle()
    click(NEW_STRATEGY_BUTTON)
    settle()
    # The canvas hit-tests against the regions of its last drawn frame, and a frame is drawn
    # only once the view's event queue is empty: each click waits for the picture to settle
    # after the step before, so a loaded machine cannot make it land on a stale frame.
    for card in ("選股", "進場條件", "濾網條件"):
        click(CATEGORY_BUTTONS[card])
        settle()
        drag(xdotool, left, top, FIRST_BLOCK_ROW, CARDS[card], settle)
        settle()
    click(ENTRY_OPTION)
    settle()
    click(FIRST_CHOICE)
    settle()
    drag(xdotool, left, top, *PAN, settle)
    settle()
    click(RUN_BUTTON)


def wait_until_still(grab, timeout=30, pause=0.5, calm=1):
    """`grab()`'s picture once `calm` grabs in a row, each `pause` seconds after the one before, are the
    same as it (the last one after `timeout`)."""
    from PIL import ImageChops
    until = time.monotonic() + timeout
    previous = grab()
    same = 0
    while True:
        time.sleep(pause)
        current = grab()
        same = same + 1 if ImageChops.difference(previous, current).getbbox() is None else 0
        if same >= calm or time.monotonic() >= until:
            return current
        previous = current


def near_colour(pixel, colour, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))
