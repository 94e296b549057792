"""Starts the desktop program against the local services.

The simulator runs as a child process (`python -m simulator --port 0
--stop-on-stdin-eof`) and writes, for its running services, the program's
server table, the SDK session's config.enc and the stock name table. The
program folder (build/<type>/app) gets `python` (the project's .venv) and
`KestoLocal` (build/KestoLocal) beside the program, which then runs there with
TARNWICK_SERVER_TABLE and TARNWICK_CA_FILE set.

  desktop_demo.py --build DIR --interactive   the user logs in (needs a display)
  desktop_demo.py --build DIR                 on a virtual X server of its own: logs in
                                              as the demo member with xdotool, waits for the
                                              main window, saves a screenshot, goes
                                              on along the building-block page to a
                                              backtest, saves a screenshot of its
                                              report (NAME-report.png beside the
                                              first), saves the strategy through the
                                              page's 儲存 (NAME-saved.png) and closes
                                              the program

Exit status 0 when the program ran (and, without a user, logged in, showed its
main window, saved the block strategy into its settings file and ended with
status 0 on its close button). Every step waits for what it shows (a
window, a picture that holds still), with deadlines that stretch with the
machine's load; a step that does not come says which and saves the screen as
NAME-failed.png beside the screenshot.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from simulator import scratch, settings  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
import block_road  # noqa: E402
from desktop_session import (DialogTable, StepFailed, VirtualDisplay, Xdo, act_until, scaled, wait_for,  # noqa: E402
                             wait_until, wait_until_still)

XVFB_SCREEN = "1920x1080x24"
# The login dialog's table: its account edit, password edit and log-in button.
LOGIN_DIALOG = 108
ACCOUNT, PASSWORD, LOG_IN = 1008, 1010, 1
# The title strip's close button: the last of three 24-pixel buttons, 3 pixels
# from the right edge, in the middle of the 20-unit strip.
CLOSE_FROM_RIGHT = 3 + 12
STRIP_HEIGHT_UNITS = 20
# The building-block page's 儲存, the second of the button row over the canvas, which keeps to the
# main window's right edge: its centre this far from the right and from the top.
SAVE_BUTTON_FROM_RIGHT = 388
SAVE_BUTTON_TOP = 130
# The strategy-name dialog's table: its name field and 確定.
NAME_DIALOG = 1005
NAME_FIELD, NAME_OK = 1005, 1
# The name the demo's strategy is saved under, and where the program keeps the member's saved
# strategies: its settings file (save/tarnwick.xml in the program folder) holds each as an element
# of this name below its root.
STRATEGY_NAME = "demo block strategy"
SETTINGS_FILE = "tarnwick.xml"
SAVED_STRATEGY = "MyAssemblyList"
# The title of the question a close asks about unsaved work (an edited strategy, edited code).
QUESTION_TITLE = "警告"


def log(text):
    print("desktop: " + text, flush=True)


class Services:
    """The simulator child process and the files it wrote."""

    def __init__(self, folder):
        self.folder = folder
        self.server_table = os.path.join(folder, "server-table.json")
        self.ca_file = None
        self.process = None
        # What the backtest child needs to reach the services (Simulator.client_env, which the
        # simulator prints without the member's password: a session needs the member id only).
        self.client_env = {}

    def start(self, config_path, stock_names_path):
        command = [sys.executable, "-m", "simulator", "--port", "0", "--stop-on-stdin-eof",
                   "--state-dir", os.path.join(self.folder, "state"),
                   "--write-server-table", self.server_table, "--write-config", config_path,
                   "--write-stock-names", stock_names_path]
        self.process = subprocess.Popen(command, cwd=ROOT, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        for line in self.process.stdout:
            line = line.rstrip("\n")
            if line.startswith("simulator: export "):
                name, value = line[len("simulator: export "):].split("=", 1)
                self.client_env[name] = value
            if line.startswith("simulator: endpoints "):
                self.ca_file = line.split(" ca_file=", 1)[1]
            if line == "simulator: ready":
                return self.ca_file is not None
        return False

    def stop(self):
        if self.process is None:
            return
        # Standard input's end stops it.
        self.process.stdin.close()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def link(path, target):
    if os.path.islink(path):
        os.remove(path)
    if not os.path.exists(path):
        os.symlink(target, path)


def prepare_app_folder(build):
    app = os.path.join(build, "app")
    program = os.path.join(app, "tarnwick")
    if not os.access(program, os.X_OK):
        raise SystemExit("desktop: no program at " + program + " (build the tarnwick target)")
    link(os.path.join(app, "python"), os.path.join(ROOT, ".venv"))
    link(os.path.join(app, "KestoLocal"), os.path.join(ROOT, "build", "KestoLocal"))
    return app


XDO = Xdo(None)  # on the display in the environment


def xdotool(*args):
    return XDO.run(*args)


def find_window(class_name, timeout, program=None):
    """The first visible window of that WM_CLASS, or None after the deadline (stretched by the load)
    or as soon as `program`, when given, has ended."""
    def found():
        return XDO.search("--class", "^" + class_name + "$") or (program is not None and program.poll() is not None)
    wait_for(found, timeout, 0.2)
    windows = XDO.search("--class", "^" + class_name + "$")
    return windows[0] if windows else None


def explain_missing_login(program):
    """Why no login dialog came: a start that ended at once with 0 and no window found another
    Tarnwick of this user running (only one runs per user: the new start asks the running one to
    show itself and exits)."""
    code = program.poll()
    if code == 0:
        log("the program exited at once without a window: another Tarnwick of this user is already "
            "running (one per user; this start asked it to come to the front and ended). Close it and "
            "run again.")
    elif code is not None:
        log("the program ended with exit code %d before its login dialog appeared" % code)
    else:
        log("the login dialog did not appear")


def geometry(window):
    return XDO.geometry(window)


def click(x, y):
    XDO.click(x, y)


def grab(box=None):
    from PIL import ImageGrab
    return ImageGrab.grab(bbox=box, xdisplay=os.environ.get("DISPLAY")).convert("RGB")


def grab_window(window):
    left, top, width, height = geometry(window)
    return grab((left, top, left + width, top + height))


def table_point(window, table, control):
    """Screen pixels of the centre of a control of a dialog's table (a DialogTable), scaled to the
    dialog's window."""
    left, top, width, height = geometry(window)
    x, y = table.centre(control)
    return round(left + x * width / table.width), round(top + y * height / table.height)


def type_into(window, table, control, text, replace=False):
    """Clicks the dialog's edit, gives the dialog the keyboard and types `text` (over what the edit
    holds with `replace`)."""
    point = table_point(window, table, control)
    click(*point)
    xdotool("windowfocus", "--sync", window)
    click(*point)
    if replace:
        xdotool("key", "ctrl+a")
    XDO.type_text(text)


class DemoView:
    """The main window's OpenGL view for the block road (see desktop_session.BlockView)."""

    def __init__(self, main):
        self.main = main
        self.left, self.top, _, _ = geometry(main)

    def grab(self):
        return grab_window(self.main)

    def move(self, x, y):
        xdotool("mousemove", "--sync", str(round(self.left + x)), str(round(self.top + y)))

    def xdotool(self, *args):
        return xdotool(*args)

    def run_started(self):
        return bool(XDO.search("--class", "^PythonForm$"))


def log_in_and_capture(program, screenshot, save_folder):
    login = find_window("LoginDialog", 60, program)
    if login is None:
        explain_missing_login(program)
        return False
    log("login dialog shown; logging in as " + settings.DEMO_ACCOUNT)
    wait_until_still(lambda: grab_window(login))
    table = DialogTable(LOGIN_DIALOG)
    type_into(login, table, ACCOUNT, settings.DEMO_ACCOUNT)
    type_into(login, table, PASSWORD, settings.DEMO_PASSWORD)
    click(*table_point(login, table, LOG_IN))
    main = find_window("MainForm", 60, program)
    if main is None:
        log("the main window did not appear after the login")
        return False
    log("main window shown")
    # The block menu and the pages settle: the picture holds still for three grabs.
    wait_until_still(lambda: grab_window(main), calm=3)
    os.makedirs(os.path.dirname(screenshot), exist_ok=True)
    grab().save(screenshot)
    log("screenshot " + screenshot)
    shots = os.path.splitext(screenshot)[0]
    if not run_block_strategy(main, shots + "-report.png"):
        return False
    save_block_strategy(main, save_folder, shots + "-saved.png")
    return close_program(program, main)


def run_block_strategy(main, screenshot):
    """The building-block page's road to a backtest report; saves the report window's picture."""
    log("building a block strategy and running it")
    block_road.build_and_run(DemoView(main), log)
    window = find_window("PythonForm", 60)
    if window is None:
        log("the backtest window did not appear")
        return False
    log("backtest window shown; running the backtest")
    wait_until_still(lambda: grab_window(window))
    left, top, _, _ = geometry(window)
    click(left + block_road.BACKTEST_RUN[0], top + block_road.BACKTEST_RUN[1])
    wait_until(lambda: block_road.near_colour(grab_window(window).getpixel(block_road.REPORT_BAND_POINT),
                                              block_road.REPORT_BAND), 300, "the report tab", step=1)
    # The page finishes drawing its charts: the picture holds still for three grabs.
    wait_until_still(lambda: grab_window(window), timeout=60, pause=1, calm=3).save(screenshot)
    log("report screenshot " + screenshot)
    return True


def save_block_strategy(main, save_folder, screenshot):
    """Saves the strategy on the canvas through the page's 儲存 and its name dialog, as a member who is
    done does, so that it is listed under 我的策略 on the next start; checks that the program's settings
    file holds one more strategy of that name and saves the page's picture."""
    settings_file = os.path.join(save_folder, SETTINGS_FILE)
    before = saved_strategy_count(settings_file, STRATEGY_NAME)
    xdotool("windowraise", main)  # over the backtest window, so that the page takes the click
    wait_until_still(lambda: grab_window(main))
    left, top, width, _ = geometry(main)
    log("saving the block strategy as " + repr(STRATEGY_NAME))
    act_until(lambda: click(left + width - SAVE_BUTTON_FROM_RIGHT, top + SAVE_BUTTON_TOP),
              lambda: find_window("RoundedDialog", 0), "the name dialog after 儲存",
              settle=lambda: wait_until_still(lambda: grab_window(main)))
    dialog = find_window("RoundedDialog", 0)
    wait_until_still(lambda: grab_window(dialog), calm=2)
    table = DialogTable(NAME_DIALOG)
    type_into(dialog, table, NAME_FIELD, STRATEGY_NAME, replace=True)
    act_until(lambda: click(*table_point(dialog, table, NAME_OK)),
              lambda: dialog not in XDO.search("--class", "^RoundedDialog$"), "the name dialog closed by 確定")
    wait_until(lambda: saved_strategy_count(settings_file, STRATEGY_NAME) > before, 20,
               "the strategy %r in %s" % (STRATEGY_NAME, settings_file))
    wait_until_still(lambda: grab_window(main), calm=2).save(screenshot)
    log("saved %r into %s, listed under 我的策略 on the building-block page; screenshot %s"
        % (STRATEGY_NAME, settings_file, screenshot))


def saved_strategy_count(settings_file, name):
    """How many of the member's saved block strategies in the program's settings file have that name."""
    import xml.etree.ElementTree as ElementTree
    if not os.path.exists(settings_file):
        return 0
    strategies = ElementTree.parse(settings_file).getroot().findall(SAVED_STRATEGY)
    return sum(1 for strategy in strategies if strategy.findtext("name") == name)


def close_program(program, main):
    """Clicks the main window's close button and waits for the program to end. Everything was saved
    above, so the close has nothing to ask: a question about unsaved work means a save left something
    unsaved, and the step fails (the screen is saved as the failed step's picture) rather than
    answering it away."""
    xdotool("windowraise", main)  # over the backtest window, so its close button takes the click
    wait_until_still(lambda: grab_window(main))
    left, top, width, _ = geometry(main)
    strip_height = STRIP_HEIGHT_UNITS * 13 // 8

    def ended_or_asked():
        return program.poll() is not None or XDO.search("--name", "^" + QUESTION_TITLE + "$")

    act_until(lambda: click(left + width - CLOSE_FROM_RIGHT, top + strip_height // 2), ended_or_asked,
              "the program ending or asking on its close button", timeout=60,
              settle=lambda: program.poll() is not None or wait_until_still(lambda: grab_window(main)))
    if program.poll() is None:
        raise StepFailed("closing the program: it asked about unsaved work after everything was saved "
                         "(a save left the strategy or its code unsaved)")
    log("program closed with exit status %d" % program.returncode)
    return program.returncode == 0


def run(build, interactive, screenshot):
    app = prepare_app_folder(build)
    folder = tempfile.mkdtemp(prefix="tarnwick-desktop-")
    services = Services(folder)
    config = os.path.join(ROOT, "build", "KestoLocal", "tvkmaxpy", "config.enc")
    os.makedirs(os.path.dirname(config), exist_ok=True)
    program = None
    try:
        if not services.start(config, os.path.join(app, "BU25-15023b.json")):
            log("the local services did not start")
            return 1
        env = dict(os.environ, TARNWICK_SERVER_TABLE=services.server_table, TARNWICK_CA_FILE=services.ca_file,
                   NO_AT_BRIDGE="1", **services.client_env)
        # The program's own output (its diagnostic lines, GTK's and WebKit's) goes to a log file,
        # not into the demo's lines.
        output = os.path.join(os.path.dirname(screenshot), "tarnwick.log")
        os.makedirs(os.path.dirname(output), exist_ok=True)
        log("starting " + os.path.join(app, "tarnwick") + " (its output in " + output + ")")
        with open(output, "wb") as program_output:
            program = subprocess.Popen([os.path.join(app, "tarnwick")], cwd=app, env=env,
                                       stdout=program_output, stderr=subprocess.STDOUT)
        if interactive:
            log("log in as %s with the password %s" % (settings.DEMO_ACCOUNT, settings.DEMO_PASSWORD))
            if find_window("LoginDialog", 60, program) is None and program.poll() is not None:
                explain_missing_login(program)
            return program.wait()
        try:
            return 0 if log_in_and_capture(program, screenshot, os.path.join(app, "save")) else 1
        except StepFailed as failure:
            failed = os.path.splitext(screenshot)[0] + "-failed.png"
            grab().save(failed)
            log("%s (the screen: %s)" % (failure, failed))
            return 1
    finally:
        if program is not None and program.poll() is None:
            program.terminate()
            program.wait()
        services.stop()
        if os.path.exists(config):
            os.remove(config)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--interactive", action="store_true")
    parser.add_argument("--screenshot", default=os.path.join(ROOT, "build", "run", "desktop.png"))
    parser.add_argument("--in-display", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.interactive or args.in_display:
        return run(build, args.interactive, os.path.abspath(args.screenshot))
    # A display of its own: a virtual X server for this run.
    folder = tempfile.mkdtemp(prefix="tarnwick-display-")
    display = VirtualDisplay(folder, XVFB_SCREEN)
    try:
        # Ctrl-C while the server starts waits until its handle is kept, so the stop below ends it.
        with scratch.interrupts_held():
            display.start()
        os.environ.update(display.env)
        return run(build, False, os.path.abspath(args.screenshot))
    finally:
        display.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
