"""Pictures of every screen of the building-block page, for looking at them.

Runs the program of a build (default build/test) under its own virtual X
server against the local services, the way the desktop end-to-end suite does
(tests/desktop/desktop_session.py), logs in as the demo member and opens each
screen of the page at three window sizes: the size the program opens with,
maximised (the whole 1920x1080 screen) and 1000x650; the value editor and the
strategy chat are also shot after the window was resized with them open
(SIZE-value-editor-resized.png, SIZE-strategy-chat-resized.png, taken at
1000x650, or at the opening size for 1000x650). Every picture is saved
in build/gallery/ as SIZE-SCREEN.png.

Every step waits for what it does to show: a click waits until the view has
changed and then holds still, a screen that was opened is closed again and the
page is back as it was before the next one opens (the same picture, give or take
a highlighted card). Waits have deadlines, not fixed sleeps, so a busy machine
makes the run slower, not wrong. A step whose screen did not come or go is
reported and the run goes on; the exit status is 1 when any did.

  screen_gallery.py [--build DIR] [--out DIR] [--sizes default,maximised,small] [--window-manager]
"""
import argparse
import contextlib
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

import block_road  # noqa: E402
from simulator import scratch  # noqa: E402
import desktop_session  # noqa: E402

SCREEN = (1920, 1080)
SIZES = {"default": None, "maximised": SCREEN, "small": (1000, 650)}

# Places on the OpenGL view's screens, in window pixels: the page's layouts are
# anchored at the view's top left (left column, top bar) or at its right and
# bottom edges (given from those edges as negative numbers).
PAGE_BUTTONS = {"blocks": (156, 145), "strategies": (280, 145), "mine": (404, 145)}
# The OpenGL view's top left corner in the main window.
VIEW_LEFT, VIEW_TOP = 73, 33
# The blocks' page's row of category buttons, where the selected one is navy: at least this many pixels.
CATEGORY_ROW = (89, 172, 440, 206)
SELECTED_CATEGORY_PIXELS = 1000
# The canvas begins right of the side panel; drags that pan it stay right of this.
CANVAS_LEFT = 500
# 新增積木 under the entry card, and 選股清單 under the selection card, on the new strategy's canvas.
ADD_BLOCK_ENTRY = (1002, 342)
STOCK_LIST_LABEL = (583, 384)
# The canvas panned left by this much shows the settings card, with the start date's value and
# 白名單 here.
SETTINGS_PAN = 920
START_DATE_VALUE = (1099, 268)
WHITE_LIST_LABEL = (1001, 510)
# The block chat opens below the canvas's button row, this far below the view's top.
BLOCK_CHAT_TOP = VIEW_TOP + 132
# A pan is followed on the canvas below its button row (歷史 … 移動, which stays where it is) and inside
# the window's frame (its last column and row, which stay too). Each drag of a pan leaves this share of
# the canvas's width in view of the pictures before and after it, so that they share cards to compare;
# the shared part must show some (a share of its pixels off its commonest colour), or a drag taken only
# part of the way would look the same as one taken whole. Once the drag is applied, this share of the
# shared part may differ still: none did.
PAN_BAND_TOP = BLOCK_CHAT_TOP
PAN_KEPT_SHARE = 1 / 3
PAN_INK_SHARE = 0.02
PAN_MOVED_SHARE = 0.01
# The block chat's input, send button and close button (from the view's right and top edges).
BLOCK_CHAT_INPUT, BLOCK_CHAT_SEND, BLOCK_CHAT_CLOSE = (-200, -78), (-50, -32), (-28, BLOCK_CHAT_TOP + 28)
# The strategy chat: the side panel's AI 策略助理 button, the chat's input and send button. The chat
# spans the page to the right edge, 520 pixels high, or lower where its top would come above this
# (below the page buttons and the canvas's buttons); its close button is at its top right.
STRATEGY_CHAT_BUTTON = (VIEW_LEFT + 200, -52)
STRATEGY_CHAT_INPUT, STRATEGY_CHAT_SEND = (VIEW_LEFT + 400, -47), (-55, -48)
STRATEGY_CHAT_HEIGHT, STRATEGY_CHAT_HIGHEST_TOP = 520, VIEW_TOP + 136
STRATEGY_CHAT_CLOSE_X, STRATEGY_CHAT_CLOSE_BELOW_TOP = -28, 22

# The modal screens' buttons: a navy 確定 with the cancelling button of the same size right of it.
NAVY = (41, 43, 97)
NAVY_RUN, NAVY_RUN_MAX = 60, 220
# The modal screens' buttons lie below the side panel's tabs (navy when selected) at every size; the
# side panel's AI 策略助理 is wider than a modal's button.
MODAL_BUTTONS_BELOW = VIEW_TOP + 250
BUTTON_HALF_HEIGHT = 14
# Share of pixels by which two pictures may differ and still count as the same: a caret or a
# highlighted card is less, an open screen much more.
STILL_SHARE = 0.0005
SAME_PAGE_SHARE = 0.03
CHANGED_SHARE = 0.005
# Two letters of the chat inputs' font ink more pixels than this; a caret fewer. Only the input's own
# row counts: the pointer left over a button elsewhere changes more.
TEXT_PIXELS = 50
# Where the chats' inputs show their text (window pixels left and right; negative from the right edge),
# a band this many pixels above and below the input's middle.
BLOCK_CHAT_INPUT_ROW, STRATEGY_CHAT_INPUT_ROW = (-390, -10), (VIEW_LEFT + 10, VIEW_LEFT + 700)
INPUT_HALF_HEIGHT = 14
# Where a chat draws its replies, and how many pixels a reply inks there at least: the block chat
# lists the blocks it found above its input (a row with its button, about 3000); the strategy chat
# draws replies as a time and text at the left of its conversation (the member's own messages and
# their times at the right), so a reply is ink in its left third (a short line, about 800).
BLOCK_REPLY_PIXELS, STRATEGY_REPLY_PIXELS = 1200, 300
BLOCK_CHAT_LIST = (-390, BLOCK_CHAT_TOP + 50, -10, -78 - 40)
# The strategy chat's conversation begins this far below the chat's top.
STRATEGY_CHAT_LIST_BELOW_TOP = 50
# The services' routes the two chats ask.
BLOCK_CHAT_ROUTE, STRATEGY_CHAT_ROUTE = "ask", "strategyChat"
STEP_TIMEOUT = 60
# The catalogue's search box, and the band where its text shows.
CATALOGUE_SEARCH, CATALOGUE_SEARCH_ROW = (272, 238), (95, 450)
# With the canvas panned to the settings card: the take-profit's value ("5%") on the exit card, which
# opens the value editor, and the band where the editor's text shows.
EXIT_VALUE, EXIT_VALUE_ROW = (700, 268), (630, 880)
# The stock group editor's places: across from its 確定 button's centre, down from the middle of its
# top row (the row of its navy 加入, which comes nearer to 確定 in a low window): the name box,
# 新增群組, the stock search box and the name of the first group (a double click renames it).
GROUP_NAME_BOX, NEW_GROUP_BUTTON, STOCK_SEARCH_BOX, FIRST_GROUP_NAME = (-245, 0), (-50, 0), (265, 0), (-299, 56)


def log(text):
    print("gallery: " + text, flush=True)


def difference_share(one, other, tolerance=2):
    """The share of pixels in which the two pictures differ by more than `tolerance` in a channel: the
    side panels' grey is that close to the canvas's."""
    from PIL import ImageChops
    if one.size != other.size:
        return 1.0
    red, green, blue = ImageChops.difference(one.convert("RGB"), other.convert("RGB")).split()
    largest = ImageChops.lighter(ImageChops.lighter(red, green), blue)
    return largest.point(lambda value: 255 if value > tolerance else 0).histogram()[255] / (one.width * one.height)


StepFailed = desktop_session.StepFailed


class Gallery:
    def __init__(self, session, out):
        self.session = session
        self.out = out
        self.main = None
        self.size_name = ""
        self.default_size = None
        self.failures = []

    # ---- pictures and waiting ----

    def grab(self):
        return self.session.grab(self.main)

    @staticmethod
    def still_differ(one, other):
        """Two pictures differ by more than a caret's blink."""
        return difference_share(one, other) > STILL_SHARE

    def still(self, timeout=STEP_TIMEOUT, calm=2, pause=0.5):
        """The window's picture once `calm` grabs in a row, `pause` s apart, show no change."""
        return desktop_session.wait_until_still(self.grab, timeout, pause, calm, strict=True, differ=self.still_differ)

    def wait_for(self, condition, what, timeout=STEP_TIMEOUT):
        """Grabs until `condition(picture)` holds, then waits for the view to hold still."""
        desktop_session.wait_until(lambda: condition(self.grab()), timeout, what,
                                   seen=lambda: "a picture that did not (the last one looked at is saved on failure)")
        return self.still(calm=3)

    def box(self, left, top, right, bottom):
        """A box in window pixels; negative numbers count from the right or bottom edge."""
        (left, top), (right, bottom) = self.point(left, top), self.point(right, bottom)
        return left, top, right, bottom

    @staticmethod
    def navy(picture, box):
        part = picture.crop(box)
        return sum(count for count, colour in part.getcolors(part.width * part.height)
                   if block_road.near_colour(colour, NAVY))

    def asked_count(self, route):
        from simulator import ai_service
        return len(self.session.requests(ai_service.API_PREFIX + route, "POST"))

    def send(self, place, route, where, reply_pixels, what, grown=True):
        """Clicks the send button at `place` and waits until the services have been asked once more on
        `route` and the box `where` shows a reply of at least `reply_pixels` of ink: more than before
        the click (`grown`), or in all (a list that a reply fills again)."""
        box = self.box(*where)
        before = self.still()
        base = desktop_session.ink(before, box) if grown else 0
        asked_before = self.asked_count(route)
        self.click(*place)
        return self.wait_for(lambda picture: (self.asked_count(route) > asked_before
                                              and desktop_session.ink(picture, box) - base > reply_pixels), what)

    def changed_from(self, before, share=CHANGED_SHARE):
        """More than a hovered button's change: what a click opens, switches or adds."""
        return lambda picture: difference_share(before, picture) > share

    def like(self, page):
        return lambda picture: difference_share(page, picture) <= SAME_PAGE_SHARE

    def frame_whole(self, picture):
        """No unpainted band: the title strip's right end and the page strip's bottom are painted."""
        width, height = picture.size
        return all(picture.getpixel(point) != (0, 0, 0) for point in ((width - 100, 40), (20, height - 20)))

    def screen_still(self):
        """The whole screen once two grabs in a row show no change (the last grab after the deadline)."""
        return desktop_session.wait_until_still(self.session.grab_screen, STEP_TIMEOUT, 0.4, 2)

    def shoot(self, name, picture=None):
        picture = picture or self.still(calm=3)
        if not self.frame_whole(picture):
            self.failures.append("%s-%s: a black band" % (self.size_name, name))
        path = os.path.join(self.out, "%s-%s.png" % (self.size_name, name))
        picture.save(path)
        log("saved " + path)
        return picture

    # ---- input ----

    def point(self, x, y):
        """Window pixels; a negative coordinate counts from the right or bottom edge."""
        _, _, width, height = self.session.xdo.geometry(self.main)
        return (x if x >= 0 else width + x), (y if y >= 0 else height + y)

    def click(self, x, y):
        self.session.click_in_window(self.main, *self.point(x, y))

    def click_until(self, place, condition, what):
        """Clicks once the view holds still, then waits for the click's effect."""
        before = self.still()
        self.click(*place)
        return self.wait_for(condition(before) if condition else self.changed_from(before), what)

    def type_at(self, place, text, row, clear=0):
        """Types into the edit at `place` and waits until the text shows (a click before it would
        send an empty edit). With `clear`, that many characters before the end go first: the
        block chat keeps what was sent, and the sizes run one after another in one program."""
        self.still()
        self.click(*place)
        self.session.xdo.run("windowfocus", "--sync", self.main)
        self.click(*place)
        if clear:
            self.session.xdo.run("key", "End")
            self.session.xdo.run("key", "--repeat", str(clear), "BackSpace")
        before = self.still()
        self.session.xdo.type_text(text)
        _, y = self.point(*place)
        band = self.box(row[0], y - INPUT_HALF_HEIGHT, row[1], y + INPUT_HALF_HEIGHT)
        return self.wait_for(lambda picture: block_road.changed_share(before, picture, band) * (
            (band[2] - band[0]) * (band[3] - band[1])) > TEXT_PIXELS, "the text " + text)

    def type_here(self, text, place, row):
        """Types into the box that has the keyboard (at `place`, window pixels) and waits until the
        text shows in its band."""
        before = self.still()
        self.session.xdo.type_text(text)
        _, y = place
        band = (row[0], y - INPUT_HALF_HEIGHT, row[1], y + INPUT_HALF_HEIGHT)
        return self.wait_for(lambda picture: block_road.changed_share(before, picture, band) * (
            (band[2] - band[0]) * (band[3] - band[1])) > TEXT_PIXELS, "the text " + text)

    def empty_box(self):
        """Ctrl+A and BackSpace in the box that has the keyboard."""
        self.session.xdo.run("key", "ctrl+a")
        self.session.xdo.run("key", "BackSpace")

    def drag(self, start, end):
        """Drags from `start` to `end`; the caller waits for what the drag does to show. Each step of
        the drag waits for the view to hold still as `still` judges it: a box that keeps the keyboard
        after a screen (the catalogue's search box) blinks its caret, and a wait for no pixel to
        change ran to its end at each step (about four minutes of the 1000x650 size's pans)."""
        block_road.Road(desktop_session.BlockView(self.session, self.main), log, differ=self.still_differ).drag(start, end)()

    def pan(self, distance):
        """Pans the canvas left by `distance` pixels (right when negative), in drags that stay on the
        canvas below its cards, and returns the picture once the canvas shows the whole of it. The
        canvas pans as far as it is dragged, with no end, so each drag moves it by its own length."""
        _, _, width, height = self.session.xdo.geometry(self.main)
        y = height - 80
        reach = min(width - 60 - CANVAS_LEFT, int((width - CANVAS_LEFT) * (1 - PAN_KEPT_SHARE)))
        picture = self.still()
        while distance:
            step = max(-reach, min(reach, distance))
            start = width - 60 if step > 0 else CANVAS_LEFT
            moved = self.panned_by(picture, step)
            self.drag((start, y), (start - step, y))
            picture = self.wait_for(moved, "the canvas panned by %d pixels" % step)
            distance -= step
        return picture

    @staticmethod
    def pan_boxes(size, step):
        """The part of the canvas that a pan left by `step` pixels (right when negative) keeps in view:
        its box in the picture before the pan and in the picture after it."""
        width, height = size
        span = width - 1 - CANVAS_LEFT - abs(step)
        before_left, after_left = CANVAS_LEFT + max(step, 0), CANVAS_LEFT + max(-step, 0)
        return ((before_left, PAN_BAND_TOP, before_left + span, height - 1),
                (after_left, PAN_BAND_TOP, after_left + span, height - 1))

    def panned_by(self, before, step):
        """A condition on a picture: its canvas shows `before`'s moved left by `step` pixels, the whole
        way (while the program is still applying the drag's moves, it shows the canvas short of that)."""
        from PIL import Image
        was, now = self.pan_boxes(before.size, step)
        kept = before.crop(was).convert("RGB")
        commonest = max(kept.getcolors(kept.width * kept.height))[1]
        if difference_share(kept, Image.new("RGB", kept.size, commonest)) < PAN_INK_SHARE:
            raise StepFailed("the canvas shows nothing by which to see a pan of %d pixels" % step)
        return lambda picture: (picture.size == before.size
                                and difference_share(kept, picture.crop(now)) <= PAN_MOVED_SHARE)

    @contextlib.contextmanager
    def panned(self, distance):
        """The canvas panned left by `distance` for the block's steps, then back; a step that fails there
        has its screen closed before the canvas pans back."""
        panned = self.pan(distance)
        try:
            yield panned
        except StepFailed:
            self.recover(panned)
            raise
        finally:
            self.pan(-distance)

    def canvas_shift(self, needed_right):
        """How far to pan the canvas so that a place `needed_right` pixels from the window's left
        lies inside the window with a margin (0 when it does already)."""
        _, _, width, _ = self.session.xdo.geometry(self.main)
        return max(0, needed_right + 60 - width)

    @staticmethod
    def navy_runs(pixels, y, left, right):
        """(start, end) of each run of navy pixels in row `y` from `left` that a pixel of another
        colour ends before `right`."""
        run_start = None
        for x in range(left, right):
            navy = block_road.near_colour(pixels[x, y], NAVY)
            if navy and run_start is None:
                run_start = x
            elif not navy and run_start is not None:
                yield run_start, x
                run_start = None

    def navy_button_above(self, picture, below):
        """The centre of the nearest navy button above the place `below` and right of it (its bottom
        edge is the first navy run of a button's width met going up), or None."""
        width, _ = picture.size
        pixels = picture.load()
        for y in range(below[1] - 2 * BUTTON_HALF_HEIGHT, VIEW_TOP, -1):
            for start, end in self.navy_runs(pixels, y, below[0], width):
                if NAVY_RUN <= end - start <= NAVY_RUN_MAX:
                    return (start + end) // 2, y - BUTTON_HALF_HEIGHT
        return None

    def modal_buttons(self, picture):
        """The centres of a modal screen's 確定 (the lowest navy button of a button's width) and of the
        button of the same size right of it, or None."""
        width, height = picture.size
        pixels = picture.load()
        for y in range(height - 2, MODAL_BUTTONS_BELOW, -2):
            for start, end in self.navy_runs(pixels, y, VIEW_LEFT, width):
                # A button's bottom edge: its whole width in one run, nothing navy below it.
                below = pixels[(start + end) // 2, min(height - 1, y + 2)]
                if NAVY_RUN <= end - start <= NAVY_RUN_MAX and not block_road.near_colour(below, NAVY):
                    pair = self._pair_from(pixels, width, start, end, y)
                    if pair is not None:
                        return pair
        return None

    @staticmethod
    def _pair_from(pixels, width, left, right, y):
        background = pixels[right + 4, y]
        x = right + 4
        while x < width and max(abs(a - b) for a, b in zip(pixels[x, y], background)) <= 20:
            x += 1
        if x >= width:
            return None
        button = right - left
        middle = y - BUTTON_HALF_HEIGHT  # the row found is the bottom edge
        return ((left + right) // 2, middle), (x + button // 2, middle)

    def close_modal(self, home, what):
        """Clicks the open modal screen's cancelling button until the page is as it was."""
        self.back_to(home, lambda picture: (self.modal_buttons(picture) or (None, None))[1], what)

    def back_to(self, home, close, what):
        """Clicks `close` (a place, or a function that finds it in the picture) until the page is as it
        was (`home`)."""
        for _ in range(3):
            picture = self.still()
            if self.like(home)(picture):
                return
            place = close(picture) if callable(close) else close
            if place is None:
                break
            self.click(*place)
            try:
                self.wait_for(self.like(home), what + " closed", timeout=30)
                return
            except StepFailed:
                continue
        raise StepFailed(what + ": did not close")

    # ---- window ----

    def resize(self, size):
        """Without a window manager under Xvfb, maximised is the whole screen."""
        width, height = size or self.default_size
        xdo = self.session.xdo
        xdo.run("windowmove", self.main, "0", "0")
        xdo.run("windowsize", self.main, str(width), str(height))
        self.wait_for(lambda picture: picture.size == (width, height) and self.frame_whole(picture),
                      "the window at %dx%d" % (width, height))

    def open_page(self):
        self.main = self.session.log_in()
        self.still(calm=3)
        self.default_size = tuple(self.session.xdo.geometry(self.main)[2:])
        self.click_until(block_road.BLOCK_PAGE_BUTTON, None, "the building-block page")

    def build_canvas(self):
        """A new strategy with a block on each of the first three cards."""
        self.click_until(block_road.NEW_STRATEGY_BUTTON, None, "a new strategy")
        for card in ("選股", "進場條件", "濾網條件"):
            if card == "選股":  # the category a new page shows already
                self.still()
                self.click(*block_road.CATEGORY_BUTTONS[card])
            else:
                self.click_until(block_road.CATEGORY_BUTTONS[card], None, "the category " + card)
            # The card shows the block's title once the drop is applied (the block dragged over the
            # card does not show it).
            before = self.still()
            self.drag(block_road.FIRST_BLOCK_ROW, block_road.CARDS[card])
            dropped = block_road.Road.block_on(card)
            self.wait_for(lambda picture: dropped(before, picture), "a block on " + card)

    # ---- screens ----

    def catalogue(self):
        """The side panel's three pages, the blocks' page (shown already) last. The blocks' page is
        whole once its category buttons are drawn: the canvas's picture after it is what the other
        screens come back to, and a picture of the page half drawn would never be matched."""
        for page in ("strategies", "mine"):
            self.shoot("catalogue-" + page, self.click_until(PAGE_BUTTONS[page], None, "the page " + page))
        categories = self.box(CATEGORY_ROW[0], CATEGORY_ROW[1], CATEGORY_ROW[2], CATEGORY_ROW[3])
        self.shoot("catalogue-blocks", self.click_until(
            PAGE_BUTTONS["blocks"], lambda before: lambda picture: self.navy(picture, categories) > SELECTED_CATEGORY_PIXELS,
            "the page blocks with its categories"))

    def catalogue_search(self, home):
        """The catalogue searched for "10" (the list filters), then emptied again."""
        self.type_at(CATALOGUE_SEARCH, "10", CATALOGUE_SEARCH_ROW)
        self.shoot("catalogue-search")
        self.empty_box()
        self.wait_for(self.like(home), "the catalogue again")

    def block_chat(self, home):
        """The AI block chat of the entry card, asked for a block, with its reply."""
        shift = self.canvas_shift(ADD_BLOCK_ENTRY[0])
        with self.panned(shift) as before:
            self.click_until((ADD_BLOCK_ENTRY[0] - shift, ADD_BLOCK_ENTRY[1]), None, "the block chat")
            self.type_at(BLOCK_CHAT_INPUT, "ma", BLOCK_CHAT_INPUT_ROW, clear=8)
            # The reply may list the blocks the chat showed when it opened: the list shows blocks once
            # the services have been asked again.
            self.send(BLOCK_CHAT_SEND, BLOCK_CHAT_ROUTE, BLOCK_CHAT_LIST, BLOCK_REPLY_PIXELS, "the block chat's reply",
                      grown=False)
            self.shoot("block-chat")
            self.back_to(before, BLOCK_CHAT_CLOSE, "the block chat")
        self.wait_for(self.like(home), "the canvas again")

    def strategy_chat_top(self):
        """The strategy chat's top in window pixels at the window's present size."""
        _, _, _, height = self.session.xdo.geometry(self.main)
        return max(height - STRATEGY_CHAT_HEIGHT, STRATEGY_CHAT_HIGHEST_TOP)

    def strategy_chat_close(self):
        return STRATEGY_CHAT_CLOSE_X, self.strategy_chat_top() + STRATEGY_CHAT_CLOSE_BELOW_TOP

    def strategy_chat(self, home):
        """The strategy chat typed in, with a reply, and after the window was resized with it open."""
        self.click_until(STRATEGY_CHAT_BUTTON, None, "the strategy chat")
        self.shoot("strategy-chat-typed", self.type_at(STRATEGY_CHAT_INPUT, "hello", STRATEGY_CHAT_INPUT_ROW))
        replies = (VIEW_LEFT + 10, self.strategy_chat_top() + STRATEGY_CHAT_LIST_BELOW_TOP, VIEW_LEFT + 300,
                   -47 - 40)
        self.send(STRATEGY_CHAT_SEND, STRATEGY_CHAT_ROUTE, replies, STRATEGY_REPLY_PIXELS,
                  "the strategy chat's reply")
        self.shoot("strategy-chat")
        self.resized_overlay("strategy-chat-resized")
        self.back_to(home, self.strategy_chat_close(), "the strategy chat")

    def stock_selection(self, home):
        self.click_until(STOCK_LIST_LABEL, lambda before: self.modal_buttons, "the stock selection")
        self.shoot("stock-selection")
        self.close_modal(home, "the stock selection")

    def settings_card(self, home):
        """The canvas panned to the settings card, then its calendar and its white-list editor."""
        shift = self.canvas_shift(max(START_DATE_VALUE[0], WHITE_LIST_LABEL[0]))
        with self.panned(SETTINGS_PAN + shift) as settings:
            self.shoot("canvas-settings", settings)
            date = (START_DATE_VALUE[0] - shift, START_DATE_VALUE[1])
            self.click_until(date, lambda before: self.modal_buttons, "the calendar")
            self.shoot("calendar")
            self.close_modal(settings, "the calendar")
            self.value_editor(settings, shift)
            white_list = (WHITE_LIST_LABEL[0] - shift, WHITE_LIST_LABEL[1])
            editor = self.click_until(white_list, lambda before: self.modal_buttons, "the stock group editor")
            self.shoot("stock-group-editor")
            ok = self.modal_buttons(editor)[0]
            add = self.navy_button_above(editor, ok)
            if add is None:
                raise StepFailed("the stock group editor shows no 加入 above its 確定")
            self.stock_group_boxes(ok[0], add[1])
            self.drop_group_changes(settings, self.modal_buttons(editor)[1])
        self.wait_for(self.like(home), "the canvas again")

    def value_editor(self, settings, shift):
        """The take-profit's value editor, opened on "5%" and typed over with "01"; the window
        resized with it open (it closes, keeping "01%"); then "5" typed again and the editor closed
        on the canvas, which leaves the page as it was."""
        value = self.point(EXIT_VALUE[0] - shift, EXIT_VALUE[1])
        before = self.still()
        self.click(*value)
        self.wait_for(lambda picture: block_road.changed_share(before, picture, self.box(
            EXIT_VALUE_ROW[0] - shift, value[1] - INPUT_HALF_HEIGHT, EXIT_VALUE_ROW[1] - shift,
            value[1] + INPUT_HALF_HEIGHT)) > 0, "the value editor")
        self.type_here("01", value, (EXIT_VALUE_ROW[0] - shift, EXIT_VALUE_ROW[1] - shift))
        self.shoot("value-editor")
        self.resized_overlay("value-editor-resized")
        # Open again on the value the resize kept, and typed back to the choice the page had.
        self.click(*value)
        self.still()
        self.session.xdo.run("key", "ctrl+a")
        self.type_here("5", value, (EXIT_VALUE_ROW[0] - shift, EXIT_VALUE_ROW[1] - shift))
        _, _, width, height = self.session.xdo.geometry(self.main)
        self.click(width - 60, height - 80)
        self.wait_for(self.like(settings), "the canvas after the value editor")

    def resized_overlay(self, name):
        """The window resized with an overlay open (to 1000x650, or from there to the size the
        program opens with) and back: the overlay follows the page or closes keeping what was typed,
        nothing is left behind over the page. Saves the picture at the other size."""
        here = SIZES[self.size_name]
        other = SIZES["small"] if self.size_name != "small" else None
        self.resize(other)
        self.shoot(name)
        self.resize(here)
        self.still(calm=3)

    def stock_group_boxes(self, ok_x, top_row_y):
        """Text in each of the stock group editor's boxes: a new group's name, the stock search and the
        group's rename box (a double click on its name). The editor is cancelled afterwards."""
        place = lambda offset: (ok_x + offset[0], top_row_y + offset[1])
        name = place(GROUP_NAME_BOX)
        self.click(*name)
        self.type_here("Tech", name, (name[0] - 120, name[0] + 120))
        self.click_until(place(NEW_GROUP_BUTTON), None, "a new group")
        search = place(STOCK_SEARCH_BOX)
        self.click(*search)
        self.type_here("23", search, (search[0] - 170, search[0] + 170))
        self.shoot("stock-group-editor-typed")
        first = place(FIRST_GROUP_NAME)
        before = self.still()
        left, top, _, _ = self.session.xdo.geometry(self.main)
        self.session.xdo.run("mousemove", "--sync", str(round(left + first[0])), str(round(top + first[1])))
        self.session.xdo.run("click", "--repeat", "2", "--delay", "80", "1")
        self.wait_for(self.changed_from(before, share=0.0005), "the rename box")
        self.type_here("Chips", first, (first[0] - 40, first[0] + 300))
        self.shoot("stock-group-rename")

    def windows(self):
        return set(self.session.xdo.run("search", "--onlyvisible", "--name", ".").split())

    def new_window(self, others, timeout=STEP_TIMEOUT):
        """A window that is not one of `others` once it shows, or None by the deadline."""
        found = desktop_session.wait_for(
            lambda: [w for w in self.session.xdo.search("--name", ".") if w not in others], timeout, 0.3)
        return found[0] if found else None

    def drop_group_changes(self, settings, cancel):
        """取消 on the stock group editor, which asks before it drops the groups typed in (a click
        may first close the rename box); 是 drops them, so every size starts from the same groups."""
        for _ in range(3):
            others = self.windows()
            self.still()
            self.click(*cancel)
            box = self.new_window(others, timeout=10)
            if box is not None:
                self.session.answer_message_box(box, 0, 2)
                self.wait_for(self.like(settings), "the stock group editor closed")
                return
        raise StepFailed("the stock group editor: 取消 asked nothing")

    def message_box(self, home):
        """The prompt before a new strategy replaces the edited one, answered No."""
        xdo = self.session.xdo
        others = self.windows()
        self.still()
        self.click(*block_road.NEW_STRATEGY_BUTTON)
        box = self.new_window(others)
        if box is None:
            raise StepFailed("the message box did not open")
        picture = self.screen_still()
        path = os.path.join(self.out, "%s-message-box.png" % self.size_name)
        picture.save(path)
        log("saved " + path)
        # 否, the second of its two buttons: the edited strategy stays.
        try:
            self.session.answer_message_box(box, 1, 2)
        except StepFailed:
            xdo.run("key", "Escape")
            raise
        self.wait_for(self.like(home), "the canvas after the message box")

    def run_size(self, name, size):
        self.size_name = name
        self.resize(size)
        self.catalogue()
        home = self.shoot("canvas")
        for screen in (self.catalogue_search, self.block_chat, self.strategy_chat, self.stock_selection,
                       self.settings_card, self.message_box):
            started = time.monotonic()
            try:
                screen(home)
            except StepFailed as failure:  # one screen failing leaves the others to look at
                self.failures.append("%s %s: %s" % (name, screen.__name__, failure))
                log("%s: %s" % (screen.__name__, failure))
                self.recover(home)
            home = self.still(calm=3)
            log("%s %s: %.0f s" % (name, screen.__name__, time.monotonic() - started))

    def recover(self, home):
        """After a failed step: closes whatever screen is still open, so the next starts from the page."""
        for close in (lambda: self.close_modal(home, "a modal screen"),
                      lambda: self.back_to(home, BLOCK_CHAT_CLOSE, "the block chat"),
                      lambda: self.back_to(home, self.strategy_chat_close(), "the strategy chat")):
            try:
                close()
                return
            except StepFailed:
                continue


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "test"))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "gallery"))
    parser.add_argument("--sizes", default=",".join(SIZES))
    parser.add_argument("--window-manager", action="store_true", help="run openbox on the display")
    args = parser.parse_args()
    desktop_session.BUILD = os.path.abspath(args.build)
    os.makedirs(args.out, exist_ok=True)
    # SIGTERM unwinds as Ctrl-C does: the program, its display and the services are stopped and the
    # session's folder (the services' TLS key and tokens, the program's files) is removed.
    scratch.interrupt_on_sigterm()
    with scratch.scratch_folder("tarnwick-gallery-") as folder:
        return shoot(args, folder)


def screen_size(session):
    """(width, height) of the session's X screen, as the server reports it."""
    width, height = session.xdo.run("getdisplaygeometry").split()
    return int(width), int(height)


def shoot(args, folder):
    """Every screen at every size asked for, in a desktop session kept in `folder`; the exit status."""
    # The screen is given here, not left to the harness's default: "maximised" is the whole screen,
    # and a smaller one could never hold a window of SCREEN's size.
    session = desktop_session.DesktopSession(folder, window_manager=args.window_manager,
                                             screen="%dx%dx24" % SCREEN)
    gallery = None
    try:
        started = time.monotonic()
        session.start()
        got = screen_size(session)
        if got != SCREEN:
            log("FAILED the virtual screen is %dx%d, not the %dx%d the gallery asked for" % (got + SCREEN))
            return 1
        gallery = Gallery(session, os.path.abspath(args.out))
        gallery.open_page()
        gallery.build_canvas()
        log("start, login and canvas: %.0f s" % (time.monotonic() - started))
        for name in args.sizes.split(","):
            gallery.run_size(name, SIZES[name])
    finally:
        session.stop()
    for failure in gallery.failures if gallery else []:
        log("FAILED " + failure)
    return 1 if gallery is None or gallery.failures else 0


if __name__ == "__main__":
    sys.exit(main())
