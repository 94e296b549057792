"""Pictures of every screen of the building-block page, for looking at them.

Runs the program of a build (default build/test) under its own virtual X
server against the local services, the way the desktop end-to-end suite does
(tests/desktop/desktop_session.py), logs in as the demo member and opens each
screen of the page at three window sizes: the size the program opens with,
maximised (the whole 1920x1080 screen) and 1000x650. Every picture is saved in
build/gallery/ as SIZE-SCREEN.png.

  screen_gallery.py [--build DIR] [--out DIR] [--sizes default,maximised,small]
"""
import argparse
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

import block_road  # noqa: E402
import desktop_session  # noqa: E402

SCREEN = (1920, 1080)
SIZES = {"default": None, "maximised": SCREEN, "small": (1000, 650)}

# Places on the OpenGL view's screens, in window pixels: the page's layouts are
# anchored at the view's top left (left column, top bar) or at its right and
# bottom edges (given from those edges as negative numbers).
PAGE_BUTTONS = {"blocks": (156, 145), "strategies": (280, 145), "mine": (404, 145)}
# The OpenGL view's top left corner in the main window.
VIEW_LEFT, VIEW_TOP = 73, 33
# 新增積木 under the entry card, and 選股清單 under the selection card, on the new strategy's canvas.
ADD_BLOCK_ENTRY = (1002, 342)
STOCK_LIST_LABEL = (583, 384)
# On the canvas panned to the settings card: the start date's value and 白名單.
START_DATE_VALUE = (1099, 268)
WHITE_LIST_LABEL = (1001, 510)
# The modal screens, centred in the view: their size and their cancel button's centre.
CALENDAR_SIZE, CALENDAR_CANCEL = (560, 560), (375, 510)
GROUP_EDITOR_SIZE, GROUP_EDITOR_CANCEL = (1000, 660), (595, 610)


def log(text):
    print("gallery: " + text, flush=True)


class Gallery:
    def __init__(self, session, out):
        self.session = session
        self.out = out
        self.main = None
        self.size_name = ""
        self.maximised = False
        self.default_size = None

    def shoot(self, name):
        picture = self.session.wait_until_still(self.main, timeout=20)
        path = os.path.join(self.out, "%s-%s.png" % (self.size_name, name))
        picture.save(path)
        log("saved " + path)
        return picture

    def point(self, x, y):
        """Window pixels; a negative coordinate counts from the right or bottom edge."""
        _, _, width, height = self.session.xdo.geometry(self.main)
        return (x if x >= 0 else width + x), (y if y >= 0 else height + y)

    def settle(self):
        self.session.wait_until_still(self.main, timeout=20, settle=0.3)

    def click(self, x, y, settle=1.0):
        self.session.click_in_window(self.main, *self.point(x, y))
        time.sleep(settle)

    def key(self, name):
        self.session.xdo.run("key", name)
        time.sleep(0.5)

    def resize(self, size):
        """Without a window manager under Xvfb, maximised is the whole screen."""
        width, height = size or self.default_size
        xdo = self.session.xdo
        xdo.run("windowmove", self.main, "0", "0")
        xdo.run("windowsize", self.main, str(width), str(height))
        until = time.monotonic() + 10
        while xdo.geometry(self.main)[2:] != (width, height) and time.monotonic() < until:
            time.sleep(0.2)
        time.sleep(2)

    def open_page(self):
        self.main = self.session.log_in()
        time.sleep(3)
        self.default_size = tuple(self.session.xdo.geometry(self.main)[2:])
        self.click(*block_road.BLOCK_PAGE_BUTTON, settle=2)

    def type_at(self, x, y, text):
        self.click(x, y, settle=0.5)
        self.session.xdo.run("windowfocus", "--sync", self.main)
        self.click(x, y, settle=0.5)
        self.session.xdo.type_text(text)
        time.sleep(0.5)

    def catalogue(self):
        for page, place in PAGE_BUTTONS.items():
            self.click(*place)
            self.shoot("catalogue-" + page)
        self.click(*PAGE_BUTTONS["blocks"])

    def build_canvas(self):
        """A new strategy with a block on each of the first three cards."""
        self.click(*block_road.NEW_STRATEGY_BUTTON, settle=2)
        for card in ("選股", "進場條件", "濾網條件"):
            self.click(*block_road.CATEGORY_BUTTONS[card])
            left, top, _, _ = self.session.xdo.geometry(self.main)
            block_road.drag(self.session.xdo.run, left, top, block_road.FIRST_BLOCK_ROW, block_road.CARDS[card],
                            self.settle)
            time.sleep(1)

    def block_chat(self):
        """The AI block chat of the entry card, asked for a block, with its reply."""
        self.click(*ADD_BLOCK_ENTRY, settle=3)
        self.type_at(-200, -174, "ma")
        self.click(-50, -128, settle=4)
        self.shoot("block-chat")
        self.click(-28, VIEW_TOP + 64 + 28)

    def strategy_chat(self):
        self.click(VIEW_LEFT + 200, -52, settle=3)
        self.type_at(VIEW_LEFT + 400, -47, "hello")
        self.session.xdo.run("key", "Return")
        time.sleep(6)
        self.shoot("strategy-chat")
        self.click(VIEW_LEFT + 872, -520 + 22)

    def centred_point(self, design_size, offset):
        """A point of a screen centred in the view, given from the screen's top left."""
        _, _, width, height = self.session.xdo.geometry(self.main)
        view_width, view_height = width - VIEW_LEFT, height - VIEW_TOP
        return (VIEW_LEFT + (view_width - design_size[0]) // 2 + offset[0],
                VIEW_TOP + (view_height - design_size[1]) // 2 + offset[1])

    def stock_selection(self):
        self.click(*STOCK_LIST_LABEL, settle=4)
        self.shoot("stock-selection")
        self.click(*self.centred_point((800, 600), (495, 550)))

    def settings_card(self):
        """The canvas panned to the settings card, then its calendar and its white-list editor."""
        left, top, _, _ = self.session.xdo.geometry(self.main)
        block_road.drag(self.session.xdo.run, left, top, *block_road.PAN, self.settle)
        time.sleep(2)
        try:
            self.shoot("canvas-settings")
            self.click(*START_DATE_VALUE, settle=3)
            self.shoot("calendar")
            self.click(*self.centred_point(CALENDAR_SIZE, CALENDAR_CANCEL), settle=2)
            self.click(*WHITE_LIST_LABEL, settle=3)
            self.shoot("stock-group-editor")
            self.click(*self.centred_point(GROUP_EDITOR_SIZE, GROUP_EDITOR_CANCEL), settle=2)
        finally:
            start, end = block_road.PAN
            block_road.drag(self.session.xdo.run, left, top, end, start, self.settle)
            time.sleep(1)

    def message_box(self):
        """The prompt before a new strategy replaces the edited one, answered No."""
        self.click(*block_road.NEW_STRATEGY_BUTTON, settle=3)
        from PIL import ImageGrab
        os.environ["XAUTHORITY"] = self.session.display_env["XAUTHORITY"]
        path = os.path.join(self.out, "%s-message-box.png" % self.size_name)
        ImageGrab.grab(xdisplay=self.session.display_env["DISPLAY"]).save(path)
        log("saved " + path)
        self.session.xdo.run("key", "Escape")
        time.sleep(1)

    def run_size(self, name, size):
        self.size_name = name
        self.resize(size)
        self.catalogue()
        self.shoot("canvas")
        for screen in (self.block_chat, self.strategy_chat, self.stock_selection, self.settings_card,
                       self.message_box):
            try:
                screen()
            except Exception as error:  # one screen failing leaves the others to look at
                log("%s: %s" % (screen.__name__, error))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "test"))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "gallery"))
    parser.add_argument("--sizes", default=",".join(SIZES))
    args = parser.parse_args()
    desktop_session.BUILD = os.path.abspath(args.build)
    desktop_session.XVFB_SCREEN = "%dx%dx24" % SCREEN
    os.makedirs(args.out, exist_ok=True)
    folder = tempfile.mkdtemp(prefix="tarnwick-gallery-")
    session = desktop_session.DesktopSession(folder)
    try:
        session.start()
        gallery = Gallery(session, os.path.abspath(args.out))
        gallery.open_page()
        gallery.build_canvas()
        for name in args.sizes.split(","):
            gallery.run_size(name, SIZES[name])
    finally:
        session.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
