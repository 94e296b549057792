"""The real desktop program against the local services, driven like a user.

`DesktopSession` starts the simulator in-process over HTTPS with its test CA,
makes a program folder in a temporary directory (links to the sanitizer
build's program and resources, the stock name table the simulator writes, a
GTK settings file with caret blinking and animations off) and runs `tarnwick` there under
its own virtual X server (`xvfb-run`). Its helpers type and click with
`xdotool`, read window places, wait for what the simulator recorded and grab
the screen with Pillow, so a test reads as the steps a user takes.
"""
import json
import os
import subprocess
import sys
import time
import uuid

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

from simulator import Simulator, settings  # noqa: E402
from simulator import management  # noqa: E402

import block_road  # noqa: E402  (beside this module)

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
OWN_ENTRIES = {"save", "temp", "res", "python", "KestoLocal", STOCK_NAMES}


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

    def run(self, *args):
        return subprocess.run(["xdotool", *args], check=False, capture_output=True, text=True,
                              env=self.env).stdout.strip()

    def find_window(self, class_name, timeout):
        """The first visible window of that WM_CLASS, or None after `timeout` seconds."""
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            found = self.run("search", "--onlyvisible", "--class", "^" + class_name + "$").split()
            if found:
                return found[0]
            time.sleep(0.2)
        return None

    def geometry(self, window):
        """(left, top, width, height) of a window on the screen."""
        values = dict(line.split("=", 1) for line in self.run("getwindowgeometry", "--shell", window).splitlines()
                      if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x, y):
        self.run("mousemove", "--sync", str(round(x)), str(round(y)))
        self.run("click", "1")

    def type_text(self, text):
        self.run("type", "--delay", "20", text)


def wait_for(condition, timeout, step=0.5):
    """`condition()`'s first true value, or its last value once `timeout` seconds have passed."""
    until = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= until:
            return value
        time.sleep(step)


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


# Launcher lines that start openbox on the display and wait until it manages it: openbox runs its
# --startup command once it has taken the screen.
_WINDOW_MANAGER_LAUNCH = [
    "ready = sys.argv[1] + '.wm'",
    "subprocess.Popen(['openbox', '--sm-disable', '--startup', 'touch ' + shlex.quote(ready)],"
    " stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)",
    "until = time.monotonic() + 60",
    "while not os.path.exists(ready) and time.monotonic() < until: time.sleep(0.05)",
]


@pytest.fixture
def desktop(tmp_path):
    """A started `DesktopSession` (its login dialog showing), stopped after the test. A test module
    takes it with `from desktop_session import desktop`."""
    session = DesktopSession(str(tmp_path))
    try:
        yield session.start()
    finally:
        session.stop()


class DesktopSession:
    """One run of the program: services, program folder, virtual display, process. `save_files` (name:
    bytes) are put into the program's save folder before it starts; with `window_manager` the display
    runs openbox, started and ready before the program."""

    def __init__(self, folder, save_files=None, window_manager=False):
        self.folder = folder
        self.save_files = dict(save_files or {})
        self.window_manager = window_manager
        self.app = os.path.join(folder, "app")
        self.sim = None
        self.process = None
        self.display_env = None
        self.xdo = None
        self.stderr_path = os.path.join(folder, "tarnwick.stderr")
        self.exit_code = None

    # ---- start and stop ----

    def start(self):
        program = os.path.join(BUILD, "app", "tarnwick")
        if not os.access(program, os.X_OK):
            raise RuntimeError("no program at " + program + " (build the tarnwick target of the sanitizer build)")
        self.sim = Simulator(state_dir=os.path.join(self.folder, "sim")).start()
        self._make_program_folder()
        self._start_program()
        return self

    def stop(self):
        """Ends the program when it still runs (the virtual X server goes with it) and stops the services;
        then fails when the program logged a GTK critical on the way."""
        if self.process is not None and self.process.poll() is None:
            pid = self._program_pid()
            if pid is not None:
                try:
                    os.kill(pid, 9)
                except ProcessLookupError:
                    pass
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.sim is not None:
            self.sim.stop()
            self.sim = None
        criticals = self.gtk_criticals()
        if criticals:
            raise AssertionError("the program logged GTK criticals:\n" + "".join(criticals))

    def gtk_criticals(self):
        """The lines of the program's log that report a critical of GTK, GDK or GLib."""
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
        home = os.path.join(self.folder, "home")
        config = os.path.join(home, ".config")
        os.makedirs(os.path.join(config, "gtk-3.0"))
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w", encoding="utf-8") as gtk:
            gtk.write("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        server_table = self.sim.write_server_table(os.path.join(self.folder, "server-table.json"))
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update(self.sim.client_env())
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
        return env

    def _start_program(self):
        # xvfb-run gives its command the display and the X authority file; the
        # small launcher hands both back through a file and becomes the program.
        self.display_file = os.path.join(self.folder, "display.json")
        launcher = "\n".join([
            "import json, os, shlex, subprocess, sys, time",
            *_WINDOW_MANAGER_LAUNCH * self.window_manager,
            "with open(sys.argv[1] + '.part', 'w') as out:",
            "    json.dump({'DISPLAY': os.environ['DISPLAY'], 'XAUTHORITY': os.environ.get('XAUTHORITY', ''),",
            "               'pid': os.getpid()}, out)",
            "os.rename(sys.argv[1] + '.part', sys.argv[1])",
            "os.execv(sys.argv[2], sys.argv[2:])",
        ])
        command = ["xvfb-run", "-a", "-s", "-screen 0 " + XVFB_SCREEN, sys.executable, "-c", launcher,
                   self.display_file, os.path.join(self.app, "tarnwick")]
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, cwd=self.app, env=self._environment(),
                                            stdout=subprocess.DEVNULL, stderr=stderr)
        display = self._wait_for_display(60)
        self.display_env = dict(os.environ, DISPLAY=display["DISPLAY"], XAUTHORITY=display["XAUTHORITY"])
        self.xdo = Xdo(self.display_env)
        log("program started on display " + display["DISPLAY"])

    def _wait_for_display(self, timeout):
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            if os.path.exists(self.display_file):
                with open(self.display_file, encoding="utf-8") as source:
                    return json.load(source)
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("the program did not start under xvfb-run:\n" + self.stderr_text())

    def _program_pid(self):
        try:
            with open(self.display_file, encoding="utf-8") as source:
                return json.load(source)["pid"]
        except (OSError, ValueError, KeyError):
            return None

    def stderr_text(self, tail=6000):
        try:
            with open(self.stderr_path, encoding="utf-8", errors="replace") as source:
                return source.read()[-tail:]
        except OSError:
            return ""

    def wait_exit(self, timeout):
        """The program's exit code (xvfb-run passes it on), or None while it still runs after `timeout` s."""
        try:
            self.exit_code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.exit_code

    @property
    def save_folder(self):
        return os.path.join(self.app, "save")

    # ---- windows ----

    def window(self, class_name, timeout=60):
        window = self.xdo.find_window(class_name, timeout)
        if window is None:
            raise AssertionError("no %s window appeared; program output:\n%s" % (class_name, self.stderr_text()))
        return window

    def dialog_point(self, window, table, units):
        """Screen pixels of a point of a dialog given in its table's dialog units."""
        left, top, width, height = self.xdo.geometry(window)
        return left + units[0] * width / table.width, top + units[1] * height / table.height

    def click_dialog_control(self, window, table, control):
        self.xdo.click(*self.dialog_point(window, table, table.centre(control)))

    def log_in(self, account=settings.DEMO_ACCOUNT, password=settings.DEMO_PASSWORD):
        """Types both fields of the login dialog and clicks 會員登入 (Enter is ignored there by design)."""
        login = self.window("LoginDialog")
        table = DialogTable(108)
        for control, text in ((1008, account), (1010, password)):
            self.click_dialog_control(login, table, control)
            self.xdo.run("windowfocus", "--sync", login)
            self.click_dialog_control(login, table, control)
            self.xdo.type_text(text)
        self.click_dialog_control(login, table, 1)
        return self.window("MainForm")

    def close_main_window(self, main):
        """Clicks the close button at the right end of the title strip."""
        left, top, width, _ = self.xdo.geometry(main)
        strip_height = DialogTable(103).height * BASE_UNIT[1] // 8
        self.xdo.click(left + width - TITLE_BUTTONS_INSET - TITLE_BUTTON / 2, top + strip_height / 2)

    def grab(self, window):
        """The window's pixels, as Pillow reads them from the X server."""
        from PIL import ImageGrab
        left, top, width, height = self.xdo.geometry(window)
        saved = {name: os.environ.get(name) for name in ("XAUTHORITY",)}
        os.environ["XAUTHORITY"] = self.display_env["XAUTHORITY"]
        try:
            return ImageGrab.grab(bbox=(left, top, left + width, top + height),
                                  xdisplay=self.display_env["DISPLAY"]).convert("RGB")
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    def strategy_page(self, main):
        """Where the strategy page's panes are in the main window (window coordinates), read from its pixels."""
        return StrategyPage(self.grab(main))

    def click_in_window(self, window, x, y, button=1):
        left, top, _, _ = self.xdo.geometry(window)
        self.xdo.run("mousemove", "--sync", str(round(left + x)), str(round(top + y)))
        self.xdo.run("click", str(button))

    def message_box(self, title, timeout=30):
        """The visible message box with that title, or None after `timeout` seconds."""
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            found = self.xdo.run("search", "--onlyvisible", "--name", "^" + title + "$").split()
            if found:
                return found[0]
            time.sleep(0.2)
        return None

    def answer_message_box(self, box, button, buttons):
        """Clicks button `button` (0 is the leftmost) of a box whose `buttons` share its bottom row."""
        left, top, width, height = self.xdo.geometry(box)
        self.xdo.click(left + width * (2 * button + 1) / (2 * buttons), top + height - 16)

    def saved_tree(self):
        """The member's tree as the program last wrote it (ST_Custom.json), as JSON."""
        from simulator import download
        with open(os.path.join(self.save_folder, "ST_Custom.json"), "rb") as saved:
            return json.loads(download.decode_strategy_text(saved.read()))

    def build_and_run_block_strategy(self, main):
        """The building-block page's main road (block_road) in the main window, one session at a time:
        the road waits for the OpenGL view's picture to settle before each click, and two views
        drawing in software at once starve each other until a click lands on a stale frame."""
        import fcntl
        with open(os.path.join(BUILD, ".desktop-block-road.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            left, top, _, _ = self.xdo.geometry(main)
            # A busy machine may leave the view a second or more behind a click: the picture has to
            # hold still for three grabs before the next step.
            block_road.build_and_run(self.xdo.run, left, top, lambda: self.wait_until_still(main, calm=3))

    def wait_until_still(self, window, timeout=30, settle=0.5, calm=1):
        """The window's picture once `calm` grabs in a row, each `settle` seconds after the one before,
        are the same as it (the last grab after `timeout`)."""
        return block_road.wait_until_still(lambda: self.grab(window), timeout, settle, calm)

    # ---- what the services saw ----

    def requests(self, path, method=None):
        return self.sim.http.requests_to(path, method)

    def wait_for_requests(self, expected, timeout=60):
        """Waits until every (method, path, body) of `expected` has been recorded; body None takes any body.
        Returns the list of those not seen by then."""
        until = time.monotonic() + timeout
        while True:
            missing = [e for e in expected if not any(self._matches(r, *e) for r in self.requests(e[1], e[0]))]
            if not missing or time.monotonic() >= until or self.process.poll() is not None:
                return missing
            time.sleep(0.2)

    @staticmethod
    def _matches(request, method, path, body):
        return request.method == method and request.path == path and (body is None or request.body == body)

    def recorded_summary(self):
        return "\n".join("%s %s %r" % (r.method, r.path, r.body[:200]) for r in list(self.sim.http.requests))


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
