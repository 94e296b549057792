"""The real desktop program against the local services, driven like a user.

`DesktopSession` starts the simulator in-process over HTTPS with its test CA,
makes a program folder in a temporary directory (links to the sanitizer
build's program and resources, the stock name table the simulator writes, a
GTK settings file with caret blinking and animations off) and runs `tarnwick` there on
a virtual X server of its own (`VirtualDisplay`). Its helpers type and click with
`xdotool`, read window places, wait for what the simulator recorded and grab
the screen with Pillow, so a test reads as the steps a user takes.

Waiting: every wait is for something the screen or the services show (a window,
a picture that holds still, a recorded request), with a deadline that stretches
with the machine's load (`scaled`). A step that does not come raises
`StepFailed`, naming the step and what it saw; the screen at that moment is saved
beside the program's output in the session's folder (see `DesktopSession.step`
and `add_failure_record`, which does the same for any failing test).
"""
import contextlib
import fcntl
import json
import os
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import uuid

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
for _shared in (ROOT, os.path.join(ROOT, "tests", "support")):
    if _shared not in sys.path:
        sys.path.insert(0, _shared)

from simulator import Simulator, settings  # noqa: E402
from simulator import management  # noqa: E402
from simulator import scratch  # noqa: E402
import load_rule  # noqa: E402

XVFB_SCREEN = "1600x1000x24"
# The build whose program runs: the sanitizer build of scripts/test.sh.
BUILD = os.environ.get("TARNWICK_DESKTOP_BUILD", os.path.join(ROOT, "build", "test"))
STOCK_NAMES = "BU25-15023b.json"
# The GUI tests' leak suppressions: what GLib, GDK, fontconfig, Mesa, WebKitGTK
# and GtkSourceView keep for the life of the process, and nothing of ours.
SUPPRESSIONS = os.path.join(ROOT, "tests", "gui", "lsan.supp")
# Dialog units of a table without a font line (the title strip): 4 per base
# width and 8 per base height; the base unit is 6 x 13 pixels at 96 dpi. A
# dialog with a font line is measured from its window's size instead.
BASE_UNIT = (6, 13)
# The title strip's window buttons: three of 24 pixels, the last closes; the
# strip's toolbar sits 3 pixels in from its right edge.
TITLE_BUTTON = 24
TITLE_BUTTONS_INSET = 3
# Entries of a program build folder that the session makes itself.
OWN_ENTRIES = {"save", "temp", "res", "python", "KestoLocal", STOCK_NAMES, ".tarnwick-instance.lock"}


def log(text):
    print("desktop: " + text, flush=True)


def machine_guid():
    """The machine GUID the program sends: /etc/machine-id as a lower-case 8-4-4-4-12 GUID."""
    with open("/etc/machine-id", encoding="ascii") as source:
        return str(uuid.UUID(source.read().strip()))


def device_fields():
    return {"deviceType": "W", "deviceToken": "", "deviceUUID": machine_guid()}


def version_request_body():
    """The management service's version request the program sends, sealed."""
    fields = dict({"productId": settings.PRODUCT_ID}, **device_fields())
    return management.seal_request(management.VERSION, fields).encode("ascii")


def login_request_body(account, password):
    """The management service's member login the program sends for this account, sealed."""
    fields = dict({"account": account, "pwd": password, "productId": settings.PRODUCT_ID}, **device_fields())
    return management.seal_request(management.MEMBER_LOGIN, fields).encode("ascii")


def json_body(**values):
    """A JSON request body as the program writes it: every value a string, no spaces."""
    return json.dumps(values, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


class DialogTable:
    """A dialog's table from the program's resources: its size and its controls' rectangles (dialog units)."""

    def __init__(self, number):
        self.width = self.height = 0
        self.controls = {}
        with open(os.path.join(ROOT, "win32", "res", "dialogs", "%d.dlg" % number), encoding="utf-8") as table:
            for line in table:
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                if words[0] == "dialog":
                    self.width, self.height = int(words[1]), int(words[2])
                elif words[0] != "font":
                    self.controls.setdefault(int(words[0]), tuple(int(w) for w in words[2:6]))

    def centre(self, control):
        x, y, width, height = self.controls[control]
        return x + width / 2, y + height / 2


class Xdo:
    """xdotool on one X display."""

    def __init__(self, env):
        self.env = env
        self.last_search_error = ""

    def run(self, *args):
        return self.tool("xdotool", *args).strip()

    def tool(self, *command):
        """What an X tool printed, run on this display."""
        return self.completed(*command).stdout

    def completed(self, *command):
        """An X tool's run on this display, its output and errors kept."""
        return subprocess.run(list(command), check=False, capture_output=True, text=True, env=self.env)

    # xdotool search walks the whole window tree and gives up on the first window that is destroyed
    # while it walks (BadWindow, no output); a program opening a dialog can destroy one meanwhile.
    # Such a search is made again at once a few times, then again after a pause, until one walks
    # the tree to its end or SEARCH_DEADLINE (seconds on a quiet machine, stretched by the load)
    # has passed: its empty output says nothing about the windows asked for.
    SEARCH_ATTEMPTS = 5
    SEARCH_DEADLINE = 10
    SEARCH_PAUSE = 0.05

    def search(self, *criteria):
        """The ids of the visible windows that match `criteria` (xdotool search's options), from a
        search that walked the whole window tree. Raises `StepFailed` naming the X error when every
        search until the deadline was broken by one."""
        deadline = Deadline(self.SEARCH_DEADLINE)
        attempts = 0
        while True:
            done = self.completed("xdotool", "search", "--onlyvisible", *criteria)
            if "X Error" not in done.stderr:
                return done.stdout.split()
            self.last_search_error = done.stderr.strip()
            attempts += 1
            if deadline.passed():
                raise StepFailed("xdotool search %s: every search for %.0f s (%d) ended in an X error; the last: %s" % (
                    " ".join(criteria), deadline.waited(), attempts,
                    " / ".join(line.strip() for line in self.last_search_error.splitlines()[:2])))
            if attempts >= self.SEARCH_ATTEMPTS:
                time.sleep(self.SEARCH_PAUSE)

    def find_window(self, class_name, timeout):
        """The first visible window of that WM_CLASS, or None after the deadline (stretched by the load)."""
        found = wait_for(lambda: self.search("--class", "^" + class_name + "$"), timeout, 0.2)
        return found[0] if found else None

    def geometry(self, window):
        """(left, top, width, height) of a window on the screen. Read with xwininfo: xdotool counts
        the window's place in a window manager's frame twice (a message box under openbox came out
        its title bar's height too low, so a click meant for its buttons fell below it). Raises
        `WindowGone` for a window that is no longer there."""
        done = self.completed("xwininfo", "-id", str(window))
        values = dict(line.strip().split(":", 1) for line in done.stdout.splitlines() if ":" in line)
        names = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        if done.returncode != 0 or not all(name in values for name in names):
            raise WindowGone("window %s is gone: %s" % (window, done.stderr.strip() or "xwininfo told nothing"))
        return tuple(int(values[name]) for name in names)

    def click(self, x, y):
        self.run("mousemove", "--sync", str(round(x)), str(round(y)))
        self.run("click", "1")

    def type_text(self, text):
        self.run("type", "--delay", "20", text)


# ---- deadlines that follow the machine's load ----
# One rule for every suite's waits (tests/support/load_rule.py): `Deadline` for a wait that
# polls, `scaled` for one handed to a blocking call; both stretch by `load_scale()`.
TIMEOUT_SCALE = load_rule.DESKTOP_TIMEOUT_SCALE
LOAD_SCALE_CAP = load_rule.LOAD_SCALE_CAP
load_scale = load_rule.load_scale
scaled = load_rule.scaled
Deadline = load_rule.Deadline
_load = load_rule.load_average


class StepFailed(AssertionError):
    """A step of a desktop test whose effect did not show; the message says which and what was seen."""


class WindowGone(StepFailed):
    """A window a helper was to read or grab is no longer on the screen."""


def wait_for(condition, timeout, step=0.5):
    """`condition()`'s first true value, or its last value once the deadline (`timeout` seconds on a
    quiet machine, stretched by the load) has passed."""
    deadline = Deadline(timeout)
    while True:
        value = condition()
        if value or deadline.passed():
            return value
        time.sleep(step)


def wait_until(condition, timeout, what, step=0.3, seen=None):
    """`condition()`'s first true value; raises `StepFailed` naming `what` when the deadline passes
    first, with `seen()` (or the last value) as what was seen instead."""
    deadline = Deadline(timeout)
    while True:
        value = condition()
        if value:
            return value
        if deadline.passed():
            saw = seen() if seen is not None else repr(value)
            raise StepFailed("%s: not within %.0f s (load %.1f); saw %s" % (what, deadline.waited(), _load(), saw))
        time.sleep(step)


def act_until(action, condition, what, timeout=10, attempts=3, settle=None):
    """Does `action` until `condition()` holds, waiting up to the deadline after each: an action whose
    effect does not show (a click on a frame the program had not drawn yet) is done again, after
    `settle()` (when given) and one more look at the condition, so one that took late is not repeated.
    Returns the condition's value; raises `StepFailed` after `attempts` tries."""
    for attempt in range(1, attempts + 1):
        action()
        try:
            return wait_until(condition, timeout, what)
        except StepFailed as failure:
            if settle is not None:
                settle()
            value = condition()
            if value:
                return value
            if attempt == attempts:
                raise StepFailed("%s: no effect after %d tries (%s)" % (what, attempts, failure)) from failure
            log("%s: no effect yet, again (try %d of %d)" % (what, attempt + 1, attempts))
    raise AssertionError("attempts must be at least 1")


def pictures_differ(one, other):
    from PIL import ImageChops
    return one.size != other.size or ImageChops.difference(one, other).getbbox() is not None


def wait_until_still(grab, timeout=30, pause=0.5, calm=1, strict=False, differ=pictures_differ):
    """`grab()`'s picture once `calm` grabs in a row, each `pause` seconds after the one before, show
    no change from it (`differ`). After the deadline: the last grab, or with `strict` a `StepFailed`."""
    deadline = Deadline(timeout)
    previous = grab()
    same = 0
    while True:
        time.sleep(pause)
        current = grab()
        same = 0 if differ(previous, current) else same + 1
        if same >= calm:
            return current
        if deadline.passed():
            if strict:
                raise StepFailed("the picture did not hold still for %d grabs within %.0f s" % (calm, deadline.waited()))
            return current
        previous = current


# ---- a virtual X server ----

def write_authority(path, cookie):
    """An X authority file with one MIT-MAGIC-COOKIE-1 entry that holds for any display of this host
    (family FamilyWild, no display number): the display's number is known only once it runs."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as out:
        out.write(struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1")
                  + counted(cookie))
    os.chmod(path, 0o600)


class VirtualDisplay:
    """An Xvfb of its own. The server picks a free display number itself and reports it
    (`-displayfd`), so displays started at the same time (pytest-xdist's workers, several scripts)
    never race for a number the way `xvfb-run -a` may; a cookie of its own keeps other clients out."""

    def __init__(self, folder, screen):
        self.folder = folder
        self.screen = screen
        self.process = None
        self.env = None

    def start(self, timeout=60):
        authority = os.path.join(self.folder, "Xauthority")
        write_authority(authority, os.urandom(16))
        log_path = os.path.join(self.folder, "Xvfb.log")
        reader, writer = os.pipe()
        try:
            with open(log_path, "wb") as server_log:
                self.process = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(writer), "-screen", "0", self.screen, "-nolisten", "tcp", "-noreset",
                     "-auth", authority], pass_fds=(writer,), stdin=subprocess.DEVNULL,
                    stdout=server_log, stderr=server_log)
            os.close(writer)
            writer = None
            number = self._read_number(reader, Deadline(timeout))
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)
        if number is None:
            self.stop()
            with open(log_path, encoding="utf-8", errors="replace") as server_log:
                raise RuntimeError("Xvfb did not start:\n" + server_log.read()[-3000:])
        self.env = {"DISPLAY": ":" + number, "XAUTHORITY": authority}
        return self

    def _read_number(self, reader, deadline):
        """The display number Xvfb writes once it accepts connections, or None."""
        text = b""
        while not text.endswith(b"\n"):
            if deadline.passed():
                return None
            if not select.select([reader], [], [], 0.5)[0]:
                continue
            chunk = os.read(reader, 32)
            if not chunk:  # the server ended
                return None
            text += chunk
        return text.decode("ascii").strip()

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


def _near(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class StrategyPage:
    """The strategy page's places in the main window, read from its pixels: the title strip's height, the
    tree pane's left and right edges (the page strip is on its left, the splitter bar on its right), the
    tree's rows as the bands of its labels, and the strategy list's rows in the right pane. Read it while
    the mouse is not over the tree (the row under it is coloured)."""

    TITLE_BAND = (41, 43, 97)
    TREE_BACKGROUND = (255, 255, 255)
    LIST_BACKGROUND = (249, 249, 249)
    # The list's first column (the names) is 200 pixels wide.
    NAME_COLUMN = 200

    def __init__(self, picture):
        self.width, self.height = picture.size
        self.pixels = pixels = picture.load()
        middle = self.width // 2
        band_top = next(y for y in range(self.height) if _near(pixels[middle, y], self.TITLE_BAND))
        self.title_height = next(y for y in range(band_top, self.height)
                                 if not _near(pixels[middle, y], self.TITLE_BAND))
        low = self.height - 10
        self.tree_left = next(x for x in range(self.width) if _near(pixels[x, low], self.TREE_BACKGROUND))
        self.tree_right = next(x for x in range(self.tree_left, self.width)
                               if not _near(pixels[x, low], self.TREE_BACKGROUND))
        self.tree_rows = self._label_bands(pixels)

    def _label_bands(self, pixels):
        """(top, bottom) of each run of pixel rows of the tree pane that hold a label's ink."""
        return _ink_bands(pixels, range(self.title_height, self.height),
                          range(self.tree_left + 1, self.tree_right - 1), self.TREE_BACKGROUND)

    def tree_row(self, row):
        """The middle of the tree's row `row` (0 is the top row), at the labels' height."""
        top, bottom = self.tree_rows[row]
        return self.tree_left + (self.tree_right - self.tree_left) // 2, (top + bottom) / 2

    def list_rows(self):
        """The middles of the strategy list's rows, read while none is selected: the bands of the names
        in the first column within the first run of the list's background below the title strip (read at
        the right pane's right end, where the rows have no text)."""
        x, y = self.width - 30, self.title_height
        while y < self.height and not _near(self.pixels[x, y], self.LIST_BACKGROUND, 2):
            y += 1
        top = y
        while y < self.height and _near(self.pixels[x, y], self.LIST_BACKGROUND, 2):
            y += 1
        names = range(self.tree_right + 3, self.tree_right + self.NAME_COLUMN)
        return [(names.start + 50, (band[0] + band[1]) / 2)
                for band in _ink_bands(self.pixels, range(top, y), names, self.LIST_BACKGROUND)]


def ink(picture, box, off=30):
    """The pixels of `box` more than `off` away in a channel from the box's commonest colour."""
    part = picture.crop(box)
    colours = part.getcolors(part.width * part.height)
    background = max(colours)[1]
    return sum(count for count, colour in colours if max(abs(a - b) for a, b in zip(colour, background)) > off)


def _ink_bands(pixels, rows, columns, background, ink=100):
    """(top, bottom) of each run of `rows` where a pixel of `columns` is more than `ink` off the background."""
    bands, top = [], None
    for y in rows:
        inked = any(max(abs(a - b) for a, b in zip(pixels[x, y], background)) > ink for x in columns)
        if inked and top is None:
            top = y
        elif not inked and top is not None:
            bands.append((top, y))
            top = None
    if top is not None:
        bands.append((top, rows.stop))
    return bands


# The desktop tests' time-out marks (pytest-timeout) come from the load rule: a test's steps and waits
# take at most so many seconds on a quiet machine (the sanitizer build), and load_rule.time_out
# stretches that as far as the rule may stretch the waits inside, so a wait that runs out reports
# itself before the mark ends the test. ROAD_STEPS: the services' and the program's start, the login,
# a road of the strategy or building-block page with its questions and dialogs, and the close;
# LONG_ROAD_STEPS: a road through the backtest window (its code, save dialogs and questions) or two
# roads of the building-block page; RUN_REPORT_WAIT: a backtest run's report, on top of its road.
ROAD_STEPS = 180
LONG_ROAD_STEPS = 240
RUN_REPORT_WAIT = 300
ROAD_TIME_OUT = pytest.mark.timeout(load_rule.time_out(ROAD_STEPS))
LONG_ROAD_TIME_OUT = pytest.mark.timeout(load_rule.time_out(LONG_ROAD_STEPS))
RUN_TIME_OUT = pytest.mark.timeout(load_rule.time_out(RUN_REPORT_WAIT + LONG_ROAD_STEPS))

# Sessions started and not yet stopped: a failing test's report saves and names their screens.
LIVE_SESSIONS = []


def add_failure_record(report, call):
    """For a failed test whose program still has its display: saves the screen and the last picture a
    helper looked at beside the program's output, and adds a section naming them with the step under
    way and the output's end (the top conftest.py calls this for every test's report)."""
    if report.when != "call" or not report.failed:
        return
    if getattr(call.excinfo.value, "reported", False):  # a failed step has saved and named its screens
        return
    for session in list(LIVE_SESSIONS):
        if session.display is None:
            continue
        lines = ["step under way: %s" % (session.current_step or "(none named)"), session.failure_report()]
        report.sections.append(("desktop session in " + session.folder, "\n".join(lines)))


@pytest.fixture
def desktop(tmp_path):
    """A started `DesktopSession` (its login dialog showing), stopped after the test. A test module
    takes it with `from desktop_session import desktop`."""
    session = DesktopSession(str(tmp_path))
    try:
        yield session.start()
    finally:
        session.stop()


# The longest a test waits for other tests' building-block roads, beyond its own time-out.
BLOCK_ROAD_WAIT = 1800


def _test_timer_left():
    """Seconds left on the running test's pytest-timeout timer (0 without one). Only the signal
    method's timer (an interval timer of this process) can be held; the thread method's would run on
    through a wait for the road and charge it to the test, so that method fails here at once."""
    timer_threads = [t.name for t in threading.enumerate() if t.name.startswith("pytest_timeout ")]
    assert not timer_threads, "pytest-timeout runs this test's timer in a thread (%s); the block road " \
        "holds only the signal method's timer: run with timeout_method = signal" % timer_threads[0]
    remaining, _ = signal.getitimer(signal.ITIMER_REAL)
    if remaining > 0:
        handler = signal.getsignal(signal.SIGALRM)
        assert getattr(handler, "__module__", None) == "pytest_timeout", \
            "the interval timer running is not pytest-timeout's (SIGALRM goes to %r)" % (handler,)
    return remaining


@contextlib.contextmanager
def one_block_road_at_a_time():
    """Holds the building-block road for one session at a time: two OpenGL views drawing in software
    at once starve each other. The wait for other tests' roads is not charged to the waiting test:
    its pytest-timeout timer is held at what was left of it while it waits (with BLOCK_ROAD_WAIT more
    as the wait's own bound), so a queue of such tests on a busy machine fails none of them, and
    each test's own steps keep the whole budget they had."""
    with open(os.path.join(BUILD, ".desktop-block-road.lock"), "w") as lock:
        remaining = _test_timer_left()
        if remaining > 0:
            signal.setitimer(signal.ITIMER_REAL, remaining + BLOCK_ROAD_WAIT)
        fcntl.flock(lock, fcntl.LOCK_EX)
        if remaining > 0:
            signal.setitimer(signal.ITIMER_REAL, remaining)
        yield


class DesktopSession:
    """One run of the program: services, program folder, virtual display, process. `save_files` (name:
    bytes) are put into the program's save folder before it starts; with `window_manager` the display
    runs openbox, started and ready before the program; `extra_env` is added to its environment;
    `screen` is the virtual screen's size (WIDTHxHEIGHTxDEPTH); `prepare(session)` runs once the services
    and the program's folder are ready, before the program starts."""

    # Seconds on a quiet machine for a message box to go once its button was clicked.
    BOX_ANSWER_WAIT = 10

    def __init__(self, folder, save_files=None, window_manager=False, extra_env=None, screen=XVFB_SCREEN,
                 prepare=None):
        self.folder = folder
        self.prepare = prepare
        self.screen = screen
        self.save_files = dict(save_files or {})
        self.window_manager = window_manager
        self.extra_env = dict(extra_env or {})
        self.app = os.path.join(folder, "app")
        self.sim = None
        self.process = None
        self.display = None
        self.display_env = None
        self.xdo = None
        self.stderr_path = os.path.join(folder, "tarnwick.stderr")
        self.stdout_path = os.path.join(folder, "tarnwick.stdout")
        self.exit_code = None
        # The step under way (`step`), the last picture a helper grabbed, and the screens saved so far.
        self.current_step = None
        self.last_grab = None
        self.saved_screens = []

    # ---- start and stop ----

    def start(self):
        program = os.path.join(BUILD, "app", "tarnwick")
        if not os.access(program, os.X_OK):
            raise RuntimeError("no program at " + program + " (build the tarnwick target of the sanitizer build)")
        LIVE_SESSIONS.append(self)
        self.sim = Simulator(state_dir=os.path.join(self.folder, "sim")).start()
        self._make_program_folder()
        if self.prepare is not None:
            self.prepare(self)
        self._start_program()
        return self

    def stop(self):
        """Ends the program when it still runs, then its virtual X server, and stops the services; then
        fails when the program logged a GTK critical on the way."""
        if self in LIVE_SESSIONS:
            LIVE_SESSIONS.remove(self)
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        if self.display is not None:
            self.display.stop()
            self.display = None
        if self.sim is not None:
            self.sim.stop()
            self.sim = None
        criticals = self.gtk_criticals()
        if criticals:
            raise AssertionError("the program logged GTK criticals:\n" + "".join(criticals))

    def kill_and_restart(self):
        """Kills the program as a crash or a logout would end it (SIGKILL: no close, no saving), then
        starts it again on a new display, in the same program folder and against the same services."""
        self.process.kill()
        self.process.wait(timeout=scaled(30))
        if self.display is not None:
            self.display.stop()
            self.display = None
        self._start_program()

    def gtk_criticals(self):
        """The lines of the program's log that report a critical of GTK, GDK, GLib or GtkSourceView.
        GtkSourceView's note that one line's highlighting took over two seconds (which a machine busy
        enough to hold the program off the processor causes too) is no critical here: the editor
        turns the highlighting it stopped on again and writes the note as a line of its own
        ("code editor: ..."). Only a line that stays too slow leaves it a critical, and fails."""
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as source:
                return [line for line in source if "-CRITICAL **" in line]
        except OSError:
            return []

    def _make_program_folder(self):
        """The program's folder: links to the build's program and resources, the services' stock names."""
        os.makedirs(self.app)
        built = os.path.join(BUILD, "app")
        for name in os.listdir(built):
            if name not in OWN_ENTRIES:
                os.symlink(os.path.join(built, name), os.path.join(self.app, name))
        # The program reaches some files below its resource folder, which is its own folder.
        os.symlink(".", os.path.join(self.app, "res"))
        os.symlink(os.path.join(ROOT, ".venv"), os.path.join(self.app, "python"))
        kesto = os.path.join(ROOT, "build", "KestoLocal")
        if os.path.isdir(kesto):
            os.symlink(kesto, os.path.join(self.app, "KestoLocal"))
        self.sim.write_stock_names(os.path.join(self.app, STOCK_NAMES))
        if self.save_files:
            os.makedirs(self.save_folder)
            for name, data in self.save_files.items():
                with open(os.path.join(self.save_folder, name), "wb") as saved:
                    saved.write(data)

    def _environment(self):
        home = self.home
        config = os.path.join(home, ".config")
        os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)  # kept from a run before a restart
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w", encoding="utf-8") as gtk:
            gtk.write("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        server_table = self.sim.write_server_table(os.path.join(self.folder, "server-table.json"))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        # The member's password stays out of the program's environment (a session needs the id).
        env.update({name: value for name, value in self.sim.client_env().items() if name != "TVK_PWD"})
        env.update({
            "HOME": home, "XDG_CONFIG_HOME": config, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"), "XDG_RUNTIME_DIR": runtime,
            "TARNWICK_SERVER_TABLE": server_table, "TARNWICK_CA_FILE": self.sim.ca.ca_path,
            "NO_AT_BRIDGE": "1", "LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "softpipe",
            "G_SLICE": "always-malloc",
            "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % SUPPRESSIONS,
            "ASAN_OPTIONS": "detect_leaks=1:fast_unwind_on_malloc=0",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        })
        env.update(self.extra_env)
        return env

    def _start_program(self):
        self._start_display()
        self.display_env = dict(os.environ, **self.display.env)
        if self.window_manager:
            self._start_window_manager()
        self.xdo = Xdo(self.display_env)
        env = dict(self._environment(), **self.display.env)
        # An interrupt (the gallery's SIGTERM) waits until the program's handle is kept, so that the
        # session's stop always finds the program to end.
        with open(self.stderr_path, "wb") as stderr, open(self.stdout_path, "wb") as stdout, \
                scratch.interrupts_held():
            self.process = subprocess.Popen([os.path.join(self.app, "tarnwick")], cwd=self.app, env=env,
                                            stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        log("program started on display " + self.display.env["DISPLAY"])

    def _start_display(self):
        """Starts the session's virtual display. The display is the session's before its server
        starts, and an interrupt (SIGTERM, SIGINT) waits until the server's handle is kept: the
        session's stop then always finds the server to end."""
        self.display = VirtualDisplay(self.folder, self.screen)
        with scratch.interrupts_held():
            self.display.start()

    def _start_window_manager(self):
        """Starts openbox on the display and waits until it manages the screen: openbox runs its
        --startup command once it has taken it. It ends with the display."""
        ready = os.path.join(self.folder, "window-manager.ready")
        subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + shlex.quote(ready)],
                         env=self.display_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(ready), 60, "openbox managing the display", step=0.05)

    def _program_pid(self):
        return self.process.pid if self.process is not None else None

    def stdout_text(self):
        """What the program wrote to its standard output."""
        try:
            with open(self.stdout_path, encoding="utf-8", errors="replace") as source:
                return source.read()
        except OSError:
            return ""

    def stderr_text(self, tail=6000):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as source:
                return source.read()[-tail:]
        except OSError:
            return ""

    def wait_exit(self, timeout):
        """The program's exit code, or None while it still runs after `timeout` s (stretched by the load)."""
        code = load_rule.wait_for_exit(self.process, timeout)
        if code is not None:
            self.exit_code = code
        return code

    @property
    def home(self):
        """The program's home folder (HOME), with its XDG folders below it."""
        return os.path.join(self.folder, "home")

    @property
    def save_folder(self):
        return os.path.join(self.app, "save")

    # ---- steps and what they saw ----

    @contextlib.contextmanager
    def step(self, name):
        """A named step of the test: an assertion inside it fails as `StepFailed` naming the step, with
        the screen saved beside the program's output and the output's end."""
        outer, self.current_step = self.current_step, name
        log("step: " + name)
        try:
            yield
        except AssertionError as failure:
            if getattr(failure, "reported", False):
                raise
            error = StepFailed("step %r: %s\n%s" % (name, failure, self.failure_report()))
            error.reported = True
            raise error from failure
        finally:
            self.current_step = outer

    def failure_report(self):
        """The saved screens, the program's state and its output's end, for a failure's message."""
        lines = ["screens: " + ", ".join(self.save_screens()) if self.display is not None else "no display",
                 "program: " + ("running" if self.process.poll() is None else "ended with %r" % self.process.poll())]
        if self.process.poll() is None and self.display is not None:
            lines.append("open windows: %r" % (self.open_windows(),))
            lines.append("threads: " + self.save_program_stacks())
        lines += ["program output (%s):" % self.stderr_path, self.stderr_text(3000)]
        return "\n".join(lines)

    def save_program_stacks(self):
        """The stacks of the running program's threads (gdb, where the machine has it) in the session's
        folder: where a program that should have ended waits. Returns the file's path or why not."""
        if shutil.which("gdb") is None:
            return "(no gdb to read them)"
        path = os.path.join(self.folder, "program-stacks.txt")
        with open(path, "wb") as out:
            try:
                subprocess.run(["gdb", "-p", str(self.process.pid), "-batch", "-nx", "-ex", "thread apply all bt 30"],
                               stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, timeout=scaled(120),
                               check=False)
            except subprocess.TimeoutExpired:
                return "(gdb took too long)"
        return path

    def save_screens(self, label="failed"):
        """Saves the whole screen now and the last picture a helper grabbed, in the session's folder;
        returns their paths."""
        count = len(self.saved_screens) + 1
        paths = []
        try:
            screen = self._grab_box(None)
            path = os.path.join(self.folder, "%s-%d-screen.png" % (label, count))
            screen.save(path)
            paths.append(path)
        except Exception as error:  # noqa: BLE001  (a dead display must not hide the failure itself)
            paths.append("(no screen: %s)" % error)
        if self.last_grab is not None:
            path = os.path.join(self.folder, "%s-%d-last-seen.png" % (label, count))
            self.last_grab.save(path)
            paths.append(path)
        self.saved_screens.extend(paths)
        return paths

    # ---- windows ----

    def _first_window(self, criteria, timeout):
        """The first visible window matching xdotool search's `criteria`, or None after the deadline or
        once the program has ended."""
        wait_for(lambda: self.xdo.search(*criteria) or self.process.poll() is not None, timeout, 0.2)
        windows = self.xdo.search(*criteria)
        return windows[0] if windows else None

    def find_window(self, class_name, timeout=60):
        """The first visible window of that WM_CLASS, or None after the deadline or once the program ended."""
        return self._first_window(("--class", "^" + class_name + "$"), timeout)

    def window(self, class_name, timeout=60):
        window = self.find_window(class_name, timeout)
        if window is None:
            ended = self.process.poll()
            search_error = " / ".join(line.strip() for line in self.xdo.last_search_error.splitlines()[:2])
            raise AssertionError("no %s window appeared%s; last failed window search: %s; program output:\n%s" % (
                class_name, "" if ended is None else " (the program ended with %r)" % ended,
                search_error or "none", self.stderr_text()))
        return window

    def dialog_point(self, window, table, units):
        """Screen pixels of a point of a dialog given in its table's dialog units."""
        left, top, width, height = self.xdo.geometry(window)
        return left + units[0] * width / table.width, top + units[1] * height / table.height

    def click_dialog_control(self, window, table, control):
        self.xdo.click(*self.dialog_point(window, table, table.centre(control)))

    def click_field(self, window, x, y):
        """Clicks the field at (x, y) on the screen and returns once keys typed next go to it. A window
        manager holds a click on a window it has not focused until it has dealt with it, and keys
        typed meanwhile go to the window that had the keyboard (after a minimise, none): so under one
        this waits until the manager has made the window the active one, which it does only after
        handing the click on. The window is then given the keyboard (without a manager nothing else
        does) and the field clicked again, now in a window that has the keyboard."""
        self.xdo.click(x, y)
        if self.window_manager:
            wait_until(lambda: self.xdo.run("getactivewindow") == str(window), 30,
                       "window %s active after a click on it" % window,
                       seen=lambda: "the active window: %s" % self.xdo.run("getactivewindow"))
        self.xdo.run("windowfocus", "--sync", str(window))
        self.xdo.click(x, y)

    def click_dialog_field(self, window, table, control):
        """`click_field` on a dialog's control given by its table."""
        self.click_field(window, *self.dialog_point(window, table, table.centre(control)))

    def log_in(self, account=settings.DEMO_ACCOUNT, password=settings.DEMO_PASSWORD):
        """Types both fields of the login dialog and clicks 會員登入 (Enter is ignored there by design)."""
        with self.step("log in"):
            login = self.window("LoginDialog")
            self.wait_until_still(login)
            table = DialogTable(108)
            for control, text in ((1008, account), (1010, password)):
                self.click_dialog_field(login, table, control)
                self.xdo.type_text(text)
            self.click_dialog_control(login, table, 1)
            return self.window("MainForm")

    def open_windows(self):
        """The visible windows with a title: (id, title) each."""
        return [(window, self.xdo.run("getwindowname", window)) for window in self.xdo.search("--name", ".")]

    def close_main_window(self, main):
        """Clicks the close button at the right end of the title strip, with the main window raised over
        any other: a question box still open would hold the close back, so there must be none."""
        with self.step("close the main window"):
            boxes = self.message_boxes()
            assert not boxes, "a message box is still open: %r" % boxes

            self.xdo.run("windowraise", main)
            self.wait_until_still(main)
            left, top, width, _ = self.xdo.geometry(main)
            strip_height = DialogTable(103).height * BASE_UNIT[1] // 8
            # One click: a close shows a question or a dialog, or ends the program. A click given
            # right after the last message box's answer waits for that box's loop to return and
            # then reaches the main window (docs/development.md).
            self.xdo.click(left + width - TITLE_BUTTONS_INSET - TITLE_BUTTON / 2, top + strip_height / 2)
            wait_until(lambda: self._close_reacted(main),
                       20, "a question, a dialog or the program's end after the close button")

    def _close_reacted(self, main):
        if self.process.poll() is not None:
            return True
        shown = self.xdo.search("--name", ".")
        return main not in shown or bool(self.message_boxes()) or bool(self.xdo.find_window("RoundedDialog", 0))

    def _grab_box(self, box):
        from PIL import ImageGrab
        saved = os.environ.get("XAUTHORITY")
        os.environ["XAUTHORITY"] = self.display_env["XAUTHORITY"]
        try:
            return ImageGrab.grab(bbox=box, xdisplay=self.display_env["DISPLAY"]).convert("RGB")
        finally:
            if saved is None:
                os.environ.pop("XAUTHORITY", None)
            else:
                os.environ["XAUTHORITY"] = saved

    def grab(self, window):
        """The window's pixels, as Pillow reads them from the X server."""
        left, top, width, height = self.xdo.geometry(window)
        self.last_grab = self._grab_box((left, top, left + width, top + height))
        return self.last_grab

    def grab_screen(self):
        """The whole screen's pixels."""
        self.last_grab = self._grab_box(None)
        return self.last_grab

    def strategy_page(self, main):
        """Where the strategy page's panes are in the main window (window coordinates), read from its pixels."""
        return StrategyPage(self.grab(main))

    def click_field_in_window(self, window, x, y):
        """`click_field` at a point of a window (window pixels)."""
        left, top, _, _ = self.xdo.geometry(window)
        self.click_field(window, left + x, top + y)

    def click_in_window(self, window, x, y, button=1):
        left, top, _, _ = self.xdo.geometry(window)
        self.xdo.run("mousemove", "--sync", str(round(left + x)), str(round(top + y)))
        self.xdo.run("click", str(button))

    def message_box(self, title, timeout=30):
        """The visible message box with that title, or None after the deadline (or once the program ended)."""
        return self._first_window(("--name", "^" + title + "$"), timeout)

    def allowed_actions(self, window):
        """What the window manager lets the member do with the window (`_NET_WM_ALLOWED_ACTIONS`),
        as names such as "CLOSE" and "MINIMIZE"."""
        told = self.xdo.tool("xprop", "-id", str(window), "_NET_WM_ALLOWED_ACTIONS")
        _, _, names = told.partition("=")
        return {name.strip().replace("_NET_WM_ACTION_", "") for name in names.split(",") if name.strip()}

    def message_boxes(self):
        """The program's visible message boxes: its windows without a class name of their own (the
        forms name theirs; GTK's dialogs keep the program's), (id, title) each. A tooltip keeps the
        program's class name too (a button's, where the pointer rests): it is no box."""
        return [(window, self.xdo.run("getwindowname", window))
                for window in self.xdo.search("--classname", "^tarnwick$") if not self._is_tooltip(window)]

    def _is_tooltip(self, window):
        told = self.xdo.tool("xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE")
        return "_NET_WM_WINDOW_TYPE_TOOLTIP" in told

    def answer_message_box(self, box, button, buttons):
        """Clicks button `button` (0 is the leftmost) of a box whose `buttons` share its bottom row, once
        the box is on top (without a window manager another window can lie over it) and holds still,
        and waits until it has gone. One click answers a box: one still open after it lost the click,
        which is the program's fault, and the step fails."""
        self.xdo.run("windowraise", box)
        self.wait_until_still(box, timeout=10)
        left, top, width, height = self.xdo.geometry(box)
        self.xdo.click(left + width * (2 * button + 1) / (2 * buttons), top + height - 16)
        if not wait_for(lambda: box not in self.xdo.search("--name", "."), self.BOX_ANSWER_WAIT, 0.2):
            raise StepFailed("the message box %r did not take a click on its button %d" % (
                self.xdo.run("getwindowname", box), button))

    def saved_tree(self):
        """The member's tree as the program last wrote it (ST_Custom.json), as JSON."""
        from simulator import download
        with open(os.path.join(self.save_folder, "ST_Custom.json"), "rb") as saved:
            return json.loads(download.decode_strategy_text(saved.read()))

    def build_and_run_block_strategy(self, main):
        """The building-block page's main road (block_road) in the main window, each click checked for
        its effect. One session at a time (`one_block_road_at_a_time`)."""
        import block_road
        with self.step("build and run a block strategy"), one_block_road_at_a_time():
            block_road.build_and_run(BlockView(self, main))

    def wait_until_still(self, window, timeout=30, settle=0.5, calm=1, strict=False):
        """The window's picture once `calm` grabs in a row, each `settle` seconds after the one before,
        are the same as it (the last grab after the deadline, or with `strict` a `StepFailed`)."""
        return wait_until_still(lambda: self.grab(window), timeout, settle, calm, strict)

    # ---- what the services saw ----

    def requests(self, path, method=None):
        return self.sim.http.requests_to(path, method)

    def wait_for_requests(self, expected, timeout=60):
        """Waits until every (method, path, body) of `expected` has been recorded; body None takes any body.
        Returns the list of those not seen by then."""
        def missing():
            return [e for e in expected if not any(self._matches(r, *e) for r in self.requests(e[1], e[0]))]
        wait_for(lambda: not missing() or self.process.poll() is not None, timeout, 0.2)
        return missing()

    @staticmethod
    def _matches(request, method, path, body):
        return request.method == method and request.path == path and (body is None or request.body == body)

    def recorded_summary(self):
        return "\n".join("%s %s %r" % (r.method, r.path, r.body[:200]) for r in list(self.sim.http.requests))


class BlockView:
    """The main window's OpenGL view as the block road drives it: grabs and pointer moves in window
    pixels, xdotool, and whether the run button took (the services were asked for the backtest code, or
    the backtest window is there)."""

    def __init__(self, session, main):
        self.session = session
        self.main = main
        self.left, self.top, _, _ = session.xdo.geometry(main)

    def grab(self):
        return self.session.grab(self.main)

    def move(self, x, y):
        self.session.xdo.run("mousemove", "--sync", str(round(self.left + x)), str(round(self.top + y)))

    def xdotool(self, *args):
        return self.session.xdo.run(*args)

    def run_started(self):
        from simulator import ai_service
        return bool(self.session.requests(ai_service.API_PREFIX + "strategyBacktestCode", "POST")
                    or self.session.xdo.search("--class", "^PythonForm$"))


# ---- comparing with a reference picture ----

# Environment switch: when set to 1 the run's picture replaces the reference.
UPDATE_REFERENCE = "TARNWICK_UPDATE_REFERENCE"
# A pixel is off when one of its channels differs by more than this.
CHANNEL_TOLERANCE = 24
# At most this share of the pixels may be off.
OFF_PIXELS_ALLOWED = 0.01


def off_pixel_share(image, reference):
    """The share of pixels of `image` that differ from `reference` by more than the tolerance in a channel."""
    from PIL import ImageChops
    red, green, blue = ImageChops.difference(image.convert("RGB"), reference.convert("RGB")).split()
    largest = ImageChops.lighter(ImageChops.lighter(red, green), blue)
    off = largest.point(lambda value: 255 if value > CHANNEL_TOLERANCE else 0).histogram()[255]
    return off / (image.width * image.height)


def settled_difference(session, window, reference_path, timeout=60):
    """None once the window's settled picture matches the reference picture, else what differs in
    the last one: a still picture of a loaded machine may come before the program has drawn what
    the services sent (the editor's code after its download)."""
    last = []

    def matches():
        last[:] = [compare_with_reference(session.wait_until_still(window), reference_path, session.folder)]
        return last[0] is None

    wait_for(matches, timeout)
    return last[0]


def compare_with_reference(image, reference_path, folder):
    """None when `image` matches the reference picture, else what differs; with the update switch
    set the image becomes the reference. A differing run's picture is kept in `folder`."""
    from PIL import Image
    if os.environ.get(UPDATE_REFERENCE) == "1":
        os.makedirs(os.path.dirname(reference_path), exist_ok=True)
        image.save(reference_path)
        log("reference written: " + reference_path)
        return None
    actual_path = os.path.join(folder, "actual-" + os.path.basename(reference_path))
    if not os.path.exists(reference_path):
        image.save(actual_path)
        return "no reference %s (this run: %s; %s=1 writes it)" % (reference_path, actual_path, UPDATE_REFERENCE)
    reference = Image.open(reference_path)
    if reference.size != image.size:
        image.save(actual_path)
        return "size %s, reference %s (this run: %s)" % (image.size, reference.size, actual_path)
    share = off_pixel_share(image, reference)
    if share > OFF_PIXELS_ALLOWED:
        image.save(actual_path)
        return "%.2f %% of the pixels differ (this run: %s)" % (share * 100, actual_path)
    return None
