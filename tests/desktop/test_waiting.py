"""The desktop suites' own machinery: a step done again only when it did not take, a window search
that an X error broke never read as "no such window", virtual displays that start side by side
without taking each other's number or letting each other's clients in, a message box clicked once,
and an interrupt while a session's display starts."""
import os
import subprocess
import sys
import threading

import pytest

from desktop_session import ROOT, DesktopSession, StepFailed, VirtualDisplay, Xdo, act_until
from load_rule import time_out


class Clicks:
    """An action whose effect shows after `takes_on` calls, and is seen only from the `seen_after`-th
    look at it on (a click that the program handles late)."""

    def __init__(self, takes_on, seen_after=0):
        self.calls = self.looks = 0
        self.takes_on, self.seen_after = takes_on, seen_after

    def click(self):
        self.calls += 1

    def took(self):
        self.looks += 1
        return self.calls >= self.takes_on and self.looks > self.seen_after


@pytest.mark.parametrize("takes_on, seen_after, calls", [
    (1, 0, 1),    # the first click takes
    (2, 0, 2),    # the first lands on a stale frame: one more
    (1, 2, 1),    # it took, but shows only on the look after the deadline: not clicked again
])
def test_a_step_is_done_again_only_when_it_did_not_take(takes_on, seen_after, calls):
    clicks = Clicks(takes_on, seen_after)
    # Each wait looks once and once more at its deadline; the look after settling is the third.
    act_until(clicks.click, clicks.took, "the click", timeout=0.01, attempts=3, settle=lambda: None)
    assert clicks.calls == calls


def test_a_step_that_never_takes_fails_naming_itself():
    clicks = Clicks(takes_on=99)
    with pytest.raises(StepFailed, match="the run button: no effect after 3 tries"):
        act_until(clicks.click, clicks.took, "the run button", timeout=0.01, attempts=3)
    assert clicks.calls == 3


class ScriptedXdo(Xdo):
    """xdotool whose searches answer from a script: (stdout, stderr) per run, the last one repeated."""

    BAD_WINDOW = "X Error of failed request:  BadWindow (invalid Window parameter)\n  Major opcode: 20\n"

    def __init__(self, *answers):
        super().__init__({})
        self.answers = list(answers)
        self.runs = 0
        self.SEARCH_DEADLINE = 0.2

    def completed(self, *command):
        answer = self.answers[min(self.runs, len(self.answers) - 1)]
        self.runs += 1
        return subprocess.CompletedProcess(command, 1 if not answer[0] else 0, answer[0], answer[1])


@pytest.mark.parametrize("broken", [0, 1, ScriptedXdo.SEARCH_ATTEMPTS + 2])
def test_a_search_an_x_error_broke_is_made_again_until_one_walks_the_tree(broken):
    xdo = ScriptedXdo(*[("", ScriptedXdo.BAD_WINDOW)] * broken, ("4194305\n4194317\n", ""))
    assert xdo.search("--name", ".") == ["4194305", "4194317"]
    assert xdo.runs == broken + 1


def test_a_search_only_x_errors_answer_fails_instead_of_finding_nothing():
    xdo = ScriptedXdo(("", ScriptedXdo.BAD_WINDOW))
    with pytest.raises(StepFailed, match=r"xdotool search --name \^Box\$: .*BadWindow"):
        xdo.search("--name", "^Box$")
    assert xdo.runs > ScriptedXdo.SEARCH_ATTEMPTS


def test_displays_started_together_each_get_their_own(tmp_path):
    displays = [VirtualDisplay(str(tmp_path / str(n)), "320x240x24") for n in range(4)]
    for display in displays:
        os.makedirs(display.folder)
    starts = [threading.Thread(target=display.start) for display in displays]
    try:
        for start in starts:
            start.start()
        for start in starts:
            start.join()
        numbers = [display.env["DISPLAY"] for display in displays]
        assert len(set(numbers)) == len(displays), numbers
        for display in displays:
            assert _connects(display.env), "no client got in on " + display.env["DISPLAY"]
        # Another display's cookie does not open this one.
        wrong = dict(displays[0].env, XAUTHORITY=displays[1].env["XAUTHORITY"])
        assert not _connects(wrong)
    finally:
        for display in displays:
            display.stop()


def _connects(display_env):
    return subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, **display_env),
                          capture_output=True, check=False).returncode == 0


class BoxXdo:
    """A message box on a display, as xdotool sees it: it goes after `goes_after` clicks (never for
    None)."""

    def __init__(self, goes_after):
        self.goes_after = goes_after
        self.clicks = 0

    def run(self, *command):
        return "Box"

    def geometry(self, window):
        return 100, 100, 300, 120

    def click(self, x, y):
        self.clicks += 1

    def search(self, *terms):
        gone = self.goes_after is not None and self.clicks >= self.goes_after
        return [] if gone else ["77"]


@pytest.mark.parametrize("goes_after, fails", [(1, False), (None, True)])
def test_a_message_box_is_clicked_once_and_one_that_stays_fails(tmp_path, goes_after, fails):
    session = DesktopSession(str(tmp_path))
    session.xdo = BoxXdo(goes_after)
    session.wait_until_still = lambda window, timeout: None
    session.BOX_ANSWER_WAIT = 0.3
    if fails:
        with pytest.raises(StepFailed, match="did not take a click on its button 1"):
            session.answer_message_box("77", 1, 3)
    else:
        session.answer_message_box("77", 1, 3)
    assert session.xdo.clicks == 1


def test_an_interrupt_while_the_display_starts_leaves_its_server_to_the_session(tmp_path):
    """SIGTERM while the session's Xvfb starts (after the server was started, before it answered)
    waits until the start is over: the session holds the server then, and its stop ends it."""
    script = tmp_path / "display.py"
    script.write_text(
        "import os, signal, sys\n"
        "sys.path[:0] = [%r, %r]\n"
        "from simulator import scratch\n"
        "import desktop_session\n"
        "scratch.interrupt_on_sigterm()\n"
        "servers = []\n"
        "reading = desktop_session.VirtualDisplay._read_number\n"
        "def interrupted(display, *args):\n"
        "    servers.append(display.process)\n"
        "    os.kill(os.getpid(), signal.SIGTERM)\n"
        "    return reading(display, *args)\n"
        "desktop_session.VirtualDisplay._read_number = interrupted\n"
        "session = desktop_session.DesktopSession(sys.argv[1])\n"
        "try:\n"
        "    session._start_display()\n"
        "    print('not interrupted')\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted; the session holds its server:',\n"
        "          session.display is not None and session.display.process is servers[0])\n"
        "    session.display.stop()\n"
        "finally:\n"
        "    for server in servers:\n"
        "        if server.poll() is None:\n"
        "            print('a server was left running')\n"
        "            server.kill()\n"
        "            server.wait()\n" % (ROOT, os.path.dirname(os.path.abspath(__file__))))
    done = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True, text=True,
                          timeout=time_out(60))
    assert done.stdout.splitlines() == ["interrupted; the session holds its server: True"], \
        done.stdout + done.stderr
