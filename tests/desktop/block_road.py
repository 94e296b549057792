"""The main road of the building-block page as a user takes it, shared by the end-to-end tests and
scripts/desktop_demo.py: the catalogue, a new strategy with a block on each of the first three cards,
an option set, the run button, then 執行 in the backtest window. Places are window pixels of the
OpenGL view's screens (their layouts are anchored at the view's top left).

The canvas hit-tests against the regions of its last drawn frame, and a frame is drawn only once the
view's event queue is empty: on a busy machine a click can land on a frame the view has not caught up
with yet, and a picture that holds still for a second does not prove that it has. So every step
checks what it did (the page, card, list or window it opens is there) and does the step again when
it did not take, rather than going on blind.
"""
import desktop_session
from desktop_session import StepFailed, act_until, wait_until, wait_until_still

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
# Panning the canvas left by this drag brings the run card into view, with 開始回測 about here.
PAN = ((1400, 700), (480, 700))
RUN_BUTTON = (1360, 255)
# The backtest window's toolbar button 執行 (the third).
BACKTEST_RUN = (105, 24)
# The report page's title band, below the backtest window's tab strip.
REPORT_BAND_POINT = (700, 120)
REPORT_BAND = (41, 43, 97)
# The page's navy top bar (right of its buttons) and the navy of a selected button.
TOP_BAR_POINT = (900, 80)
NAVY = (41, 43, 97)
# A selected category button is navy left of its text.
CATEGORY_FILL_OFFSET = -42
# A new strategy's cards are white inside, on the canvas's grey-blue.
CARD_INSIDE = (255, 255, 255)
# A block dropped on a card fills the card's top with its coloured title, this far above the drop point.
BLOCK_TITLE_ABOVE = 12
# The run card: its pink title band, and its button on the card's row of the button (white, or
# lavender under the pointer).
RUN_CARD_TITLE, RUN_CARD_TITLE_Y = (236, 198, 198), 200
RUN_BUTTON_FILLS = ((255, 255, 255), (202, 198, 236))
# The catalogue covers the canvas left of this.
CANVAS_LEFT = 480
# A pan that did not bring the run button into view is followed by pans of this many pixels.
EXTRA_PAN = 300
EXTRA_PANS = 4

# How often a step is tried, and how long (on a quiet machine) its effect may take to show.
ATTEMPTS = 3
EFFECT_TIMEOUT = 10
RUN_TIMEOUT = 30


def near_colour(pixel, colour, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def changed_share(before, after, box, tolerance=24):
    """The share of the pixels of `box` (left, top, right, bottom; clipped to the pictures) in which
    the two pictures differ by more than `tolerance` in a channel."""
    from PIL import ImageChops
    width, height = after.size
    box = (max(0, box[0]), max(0, box[1]), min(width, box[2]), min(height, box[3]))
    if box[2] <= box[0] or box[3] <= box[1] or before.size != after.size:
        return 1.0
    red, green, blue = ImageChops.difference(before.crop(box), after.crop(box)).split()
    largest = ImageChops.lighter(ImageChops.lighter(red, green), blue)
    off = largest.point(lambda value: 255 if value > tolerance else 0).histogram()[255]
    return off / ((box[2] - box[0]) * (box[3] - box[1]))


def around(point, left, top, right, bottom):
    return (point[0] - left, point[1] - top, point[0] + right, point[1] + bottom)


class Road:
    """Drives the road through `view` (grab, move, xdotool, run_started: see desktop_session.BlockView)
    and checks each step's effect on its picture."""

    def __init__(self, view, log=desktop_session.log, differ=desktop_session.pictures_differ):
        """`differ(one, other)` tells two grabs apart for `settle`: by default any pixel does."""
        self.view = view
        self.log = log
        self.differ = differ

    def settle(self):
        """The view's picture once it has held still for two grabs."""
        return wait_until_still(self.view.grab, timeout=30, pause=0.4, calm=2, differ=self.differ)

    def step(self, what, action, took, timeout=EFFECT_TIMEOUT):
        """Does `action` on the settled view until `took(before, picture)` holds, and returns the
        settled picture after it (see desktop_session.act_until)."""
        before = self.settle()
        act_until(action, lambda: took(before, self.view.grab()), what, timeout, ATTEMPTS, self.settle)
        return self.settle()

    def click(self, point):
        def action():
            self.view.move(*point)
            self.view.xdotool("click", "1")
        return action

    def drag(self, start, end, steps=8):
        """Presses at `start`, moves in steps (each more than the list's 2-pixel threshold), releases at
        `end`. Every step waits for the view to draw what the step before did, so a loaded program sees
        the press, each move and the release in turn rather than a release alone."""
        def action():
            self.view.move(*start)
            self.view.xdotool("mousedown", "1")
            self.settle()
            for step in range(1, steps + 1):
                self.view.move(start[0] + (end[0] - start[0]) * step // steps,
                               start[1] + (end[1] - start[1]) * step // steps)
                self.settle()
            self.view.xdotool("mouseup", "1")
        return action

    # ---- what each step shows ----

    @staticmethod
    def block_page_shown(_, picture):
        return near_colour(picture.getpixel(TOP_BAR_POINT), NAVY)

    @staticmethod
    def new_strategy_shown(_, picture):
        return all(near_colour(picture.getpixel(point), CARD_INSIDE, 2) for point in CARDS.values())

    @staticmethod
    def category_selected(card):
        x, y = CATEGORY_BUTTONS[card]
        return lambda _, picture: near_colour(picture.getpixel((x + CATEGORY_FILL_OFFSET, y)), NAVY)

    @staticmethod
    def block_on(card):
        """The card's top shows a dropped block's coloured title (the block dragged over it does not)."""
        x, y = CARDS[card]
        return lambda _, picture: not near_colour(picture.getpixel((x, y - BLOCK_TITLE_ABOVE)), CARD_INSIDE, 30)

    @staticmethod
    def list_open(before, picture):
        """The option's list covers the field's surroundings below it."""
        return changed_share(before, picture, around(FIRST_CHOICE, 100, 10, 100, 60)) > 0.2

    @staticmethod
    def list_closed(open_list):
        """The list has gone: below the field the card looks as before the list opened."""
        return lambda _, picture: changed_share(open_list, picture, around(FIRST_CHOICE, 100, 10, 100, 60)) > 0.2

    @staticmethod
    def run_button(picture):
        """The middle of the visible part of the run card's button, or None while it is out of view."""
        width, _ = picture.size
        title = [x for x in range(CANVAS_LEFT, width) if near_colour(picture.getpixel((x, RUN_CARD_TITLE_Y)),
                                                                     RUN_CARD_TITLE, 6)]
        if not title:
            return None
        button = [x for x in range(title[0], min(width, title[-1] + 1))
                  if any(near_colour(picture.getpixel((x, RUN_BUTTON[1])), fill, 6) for fill in RUN_BUTTON_FILLS)]
        if len(button) < 20:
            return None
        return (button[0] + button[-1]) // 2, RUN_BUTTON[1]

    def run_started(self, *_):
        return self.view.run_started()

    # ---- the road ----

    def build_and_run(self):
        self.step("the building-block page", self.click(BLOCK_PAGE_BUTTON), self.block_page_shown)
        self.step("a new strategy's cards", self.click(NEW_STRATEGY_BUTTON), self.new_strategy_shown)
        for card in ("選股", "進場條件", "濾網條件"):
            self.step("the category " + card, self.click(CATEGORY_BUTTONS[card]), self.category_selected(card))
            self.step("a block on the card " + card, self.drag(FIRST_BLOCK_ROW, CARDS[card]), self.block_on(card))
        opened = self.step("the entry block's option list", self.click(ENTRY_OPTION), self.list_open)
        self.step("the option's first choice", self.click(FIRST_CHOICE), self.list_closed(opened))
        button = self.pan_to_run_button()
        self.step("the run button", self.click(button), self.run_started, RUN_TIMEOUT)

    def pan_to_run_button(self):
        """Pans the canvas until the run card's button is in view and returns its place. A pan the view
        took only in part (or not yet) leaves the button out of view: after waiting for it, the canvas
        is panned on in shorter drags, each short enough that the button cannot pass by unseen."""
        def shown():
            return self.run_button(self.view.grab())
        self.drag(*PAN)()
        for extra in range(EXTRA_PANS + 1):
            try:
                wait_until(shown, EFFECT_TIMEOUT, "the run button in view")
            except StepFailed:
                if extra == EXTRA_PANS:
                    raise
            place = self.run_button(self.settle())
            if place is not None:
                return place
            self.log("the run button is not in view yet: panning on by %d pixels" % EXTRA_PAN)
            start = PAN[0]
            self.drag(start, (start[0] - EXTRA_PAN, start[1]))()
        raise StepFailed("the run button did not come into view")


def build_and_run(view, log=desktop_session.log):
    """From the main window to the run button's click, each step checked (see `Road`)."""
    Road(view, log).build_and_run()
