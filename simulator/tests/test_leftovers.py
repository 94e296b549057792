"""What the local services, the SDK demo, the screen gallery and the C++ benchmarks make in the
temporary folder goes when they end: normally, after an exception, and when interrupted by
SIGINT or SIGTERM mid-way. Each runs as a process of its own with TMPDIR pointed at a fresh
folder, which must be empty afterwards."""
import glob
import os
import queue
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

from load_rule import Deadline, time_out as load_time_out

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The build whose benchmark programs the benchmark cases run: the test build, where scripts/test.sh
# builds them (-DTARNWICK_BENCH=ON).
BENCH_BUILD = os.environ.get("TARNWICK_BENCH_BUILD", os.path.join(ROOT, "build", "test"))

# Each wait on a quiet machine: a process's start to the point where it is held or checked, and its
# end (after a signal, or a run to its end) once it was started.
START_SECONDS = 120
END_SECONDS = 60


def time_out(*waits):
    """A test's time-out mark: above the sum of its waits (seconds on a quiet machine) however far
    the load rule may stretch them, with half a minute of its own."""
    return load_time_out(sum(waits) + 30)


def fresh_tmpdir(tmp_path):
    folder = tmp_path / "tmp"
    folder.mkdir()
    return str(folder)


class Child:
    """A process whose output (standard error merged) a thread reads line by line, so each wait keeps
    its deadline however silent the process is. A Python child dumps every thread's stack on SIGABRT
    (PYTHONFAULTHANDLER), which `end` sends to one that outlives its wait."""

    def __init__(self, command, tmpdir, **popen):
        env = dict(os.environ, TMPDIR=tmpdir, PYTHONUNBUFFERED="1", PYTHONFAULTHANDLER="1")
        env.update(popen.pop("env", {}))
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, **popen)
        self.lines = []
        self._queue = queue.Queue()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            self._queue.put(line)
        self._queue.put(None)

    def output(self):
        return "".join(self.lines)

    def wait_for_line(self, start_of_line, seconds=START_SECONDS):
        """Reads the output until a line starts with `start_of_line`; that line."""
        deadline = Deadline(seconds)
        while True:
            try:
                line = self._queue.get(timeout=max(deadline.remaining(), 0.05))
            except queue.Empty:
                if deadline.passed():
                    self.kill()
                    raise AssertionError("no line %r within %.0f s:\n%s"
                                         % (start_of_line, deadline.waited(), self.output())) from None
                continue
            if line is None:
                raise AssertionError("the process ended before %r:\n%s" % (start_of_line, self.output()))
            self.lines.append(line)
            if line.startswith(start_of_line):
                return line

    def wait_for_path(self, pattern, seconds=START_SECONDS):
        deadline = Deadline(seconds)
        while not glob.glob(pattern):
            if self.process.poll() is not None or deadline.passed():
                self.kill()
                raise AssertionError("no %s after %.0f s:\n%s" % (pattern, deadline.waited(), self.output()))
            self._take_output(0.05)

    def _take_output(self, seconds):
        try:
            line = self._queue.get(timeout=seconds)
        except queue.Empty:
            return
        if line is not None:
            self.lines.append(line)

    def end(self, seconds=END_SECONDS):
        """The exit status and the whole output, once the process has ended and its output is read; a
        process still running at the deadline fails the test, with its stacks where it can give them."""
        deadline = Deadline(seconds)
        while self.process.poll() is None:
            if deadline.passed():
                self.process.send_signal(signal.SIGABRT)
                self.kill(grace=10)  # time to write the stacks
                raise AssertionError("still running %.0f s later; its output and stacks:\n%s"
                                     % (deadline.waited(), self.output()))
            self._take_output(0.05)
        self._reader.join(timeout=max(deadline.remaining(), 5))
        while not self._queue.empty():
            self._take_output(0)
        return self.process.returncode, self.output()

    def kill(self, grace=0):
        try:
            self.process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._reader.join(timeout=5)
        while not self._queue.empty():
            self._take_output(0)


# ---- Simulator() without a state folder

SIMULATOR_SCRIPT = textwrap.dedent("""
    import os, signal, sys
    sys.path.insert(0, {root!r})
    from simulator.app import Simulator
    from simulator.market import Market
    how = sys.argv[1]
    market = Market(tw_count=6, us_count=2, start="2024-01-02", end="2024-03-29")
    if how == "never stopped":
        sim = Simulator(market=market).start()
        print("ready", sim.state_dir, sorted(os.listdir(sim.state_dir)))
        sys.exit(0)
    with Simulator(market=market) as sim:
        print("ready", sim.state_dir, sorted(os.listdir(sim.state_dir)))
        if how == "exception":
            raise RuntimeError("the script failed")
        if how == "interrupted":
            while True:  # held here until the signal comes, however long that takes
                signal.pause()
    print("stopped")
""")


@pytest.mark.timeout(time_out(START_SECONDS, END_SECONDS))
@pytest.mark.parametrize("how, send, status", [
    ("stopped", None, 0),
    ("exception", None, 1),
    ("never stopped", None, 0),   # sys.exit without stop: removed at exit
    ("interrupted", signal.SIGINT, -signal.SIGINT),  # KeyboardInterrupt ends Python by SIGINT
    ("interrupted", signal.SIGTERM, -signal.SIGTERM),
])
def test_a_simulator_without_a_state_folder_removes_the_one_it_made(tmp_path, how, send, status):
    tmpdir = fresh_tmpdir(tmp_path)
    child = Child([sys.executable, "-c", SIMULATOR_SCRIPT.format(root=ROOT), how], tmpdir)
    ready = child.wait_for_line("ready").split(" ", 2)
    # While it runs, its state folder (TLS key, tokens) is in TMPDIR.
    assert os.path.dirname(ready[1]) == tmpdir and os.path.basename(ready[1]).startswith("tarnwick-sim-")
    assert "tls" in ready[2] and "control-token" in ready[2]
    if send is not None:
        child.process.send_signal(send)
    code, output = child.end()
    assert code == status, output
    assert os.listdir(tmpdir) == []


def test_a_state_folder_given_is_kept(tmp_path):
    from simulator.app import Simulator
    from simulator.market import Market
    state = tmp_path / "state"
    with Simulator(str(state), market=Market(tw_count=6, us_count=2, start="2024-01-02", end="2024-03-29")):
        pass
    assert (state / "control-token").is_file()


# ---- the SDK demo of scripts/run.sh

DEMO = os.path.join(ROOT, "scripts", "sdk_demo.py")
# The demo whole: a start and its run to the end.
DEMO_SECONDS = 500
# The demo with its session step replaced by a hold: every road before it has run (the services,
# the core files, the tables), and it waits there until a signal ends it.
HELD_DEMO = textwrap.dedent("""
    import importlib.util, signal, sys
    sys.argv = [{demo!r}, "--sdk-path", {sdk!r}]
    spec = importlib.util.spec_from_file_location("sdk_demo", {demo!r})
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)

    def held_mid_way():
        print("held mid-way", flush=True)
        while True:
            signal.pause()

    demo.open_session = held_mid_way
    demo.main()
""")


def demo_env(tmp_path):
    """The session's log files under `tmp_path`."""
    return {"TVK_LOG_DIR": str(tmp_path / "log")}


@pytest.mark.timeout(time_out(DEMO_SECONDS))
def test_the_sdk_demo_leaves_nothing_in_the_temporary_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    # On the suite's package root, so the member's build keeps its caches.
    child = Child([sys.executable, DEMO, "--sdk-path", os.environ["TVK_TEST_PACKAGE_ROOT"]], tmpdir, cwd=ROOT,
                  env=demo_env(tmp_path))
    code, output = child.end(DEMO_SECONDS)
    assert code == 0, output
    assert "event: cancelled A0000001" in output and "Dashboard saved to " + tmpdir in output
    assert os.listdir(tmpdir) == []


# SIGTERM unwinds as Ctrl-C does, so both end by KeyboardInterrupt.
@pytest.mark.timeout(time_out(START_SECONDS, END_SECONDS))
@pytest.mark.parametrize("send, status", [(signal.SIGINT, -signal.SIGINT), (signal.SIGTERM, -signal.SIGINT)])
def test_the_sdk_demo_interrupted_mid_way_removes_what_it_made(tmp_path, send, status):
    tmpdir = fresh_tmpdir(tmp_path)
    child = Child([sys.executable, "-c", HELD_DEMO.format(demo=DEMO, sdk=os.environ["TVK_TEST_PACKAGE_ROOT"])],
                  tmpdir, cwd=ROOT, env=demo_env(tmp_path))
    child.wait_for_line("held mid-way")
    assert "== Taiwan daily close" in child.output()
    assert glob.glob(os.path.join(tmpdir, "tarnwick-run-*", "services", "config.enc"))
    child.process.send_signal(send)
    code, output = child.end()
    assert code == status and "KeyboardInterrupt" in output, output
    assert "== session" not in output and "== backtest" not in output
    assert os.listdir(tmpdir) == []


# ---- the screen gallery

@pytest.mark.timeout(time_out(START_SECONDS, END_SECONDS))
def test_the_screen_gallery_terminated_mid_way_ends_its_program_and_removes_its_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    build = tmp_path / "build"
    (build / "app").mkdir(parents=True)
    pid_file = tmp_path / "program.pid"
    program = build / "app" / "tarnwick"
    # A program that never shows a window: the gallery waits for it until it is terminated.
    program.write_text("#!/bin/sh\necho $$ > %s\nexec sleep 600\n" % pid_file)
    program.chmod(0o755)
    child = Child([sys.executable, os.path.join(ROOT, "scripts", "screen_gallery.py"), "--build", str(build),
                   "--out", str(tmp_path / "gallery"), "--sizes", "small"], tmpdir, cwd=ROOT)
    child.wait_for_path(str(pid_file))
    assert glob.glob(os.path.join(tmpdir, "tarnwick-gallery-*", "sim", "tls"))
    child.process.send_signal(signal.SIGTERM)
    code, output = child.end()
    assert code != 0 and "KeyboardInterrupt" in output, output
    assert os.listdir(tmpdir) == []
    pid = int(pid_file.read_text())
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)


@pytest.mark.timeout(time_out(START_SECONDS))
def test_the_screen_gallery_failing_to_start_removes_its_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    code, output = Child([sys.executable, os.path.join(ROOT, "scripts", "screen_gallery.py"),
                          "--build", str(tmp_path / "no-build"), "--out", str(tmp_path / "gallery")],
                         tmpdir, cwd=ROOT).end(START_SECONDS)
    assert code == 1 and "no program at " in output, output
    assert os.listdir(tmpdir) == []


# ---- the C++ benchmarks

def benchmark_program(name):
    """The benchmark program `name` of the test build; a test build without it fails the test."""
    program = os.path.join(BENCH_BUILD, "bench", name)
    if not os.access(program, os.X_OK):
        pytest.fail("no %s in %s: scripts/test.sh builds it (configured with -DTARNWICK_BENCH=ON, "
                    "TARNWICK_BENCH_PROGRAMS empty or naming it); TARNWICK_BENCH_BUILD names another build"
                    % (name, os.path.join(BENCH_BUILD, "bench")))
    return program


# The two cases that wrote into the temporary folder itself, each run once.
BENCH_CASES = "BM_StrategyTreeLoad/Ours|BM_StrategySaveLoad/Ours"


@pytest.mark.timeout(time_out(START_SECONDS))
def test_a_benchmark_run_leaves_nothing_in_the_temporary_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    code, output = Child([benchmark_program("program_bench"), "--benchmark_filter=" + BENCH_CASES,
                          "--benchmark_min_time=0.001"], tmpdir).end(START_SECONDS)
    assert code == 0 and "BM_StrategyTreeLoad/Ours" in output and "BM_StrategySaveLoad/Ours" in output, output
    assert os.listdir(tmpdir) == []


@pytest.mark.timeout(time_out(START_SECONDS, END_SECONDS))
@pytest.mark.parametrize("send", [signal.SIGINT, signal.SIGTERM])
def test_a_benchmark_interrupted_mid_way_removes_its_folder(tmp_path, send):
    tmpdir = fresh_tmpdir(tmp_path)
    # A minimum time long enough that the case still runs when the signal comes.
    child = Child([benchmark_program("program_bench"), "--benchmark_filter=BM_StrategyTreeLoad/Ours",
                   "--benchmark_min_time=600"], tmpdir)
    child.wait_for_path(os.path.join(tmpdir, "tarnwick-bench-*", "ST_Custom.json"))
    child.process.send_signal(send)
    code, output = child.end()
    assert code == -send, output
    assert os.listdir(tmpdir) == []


def run_with_interrupts_on(tmp_path, body):
    """Runs `body` (Python lines) in a fresh interpreter where SIGTERM raises KeyboardInterrupt, with
    `os`, `signal`, `subprocess` and `scratch` imported; its output, failing on a non-zero exit."""
    script = tmp_path / "held.py"
    script.write_text(
        "import os, signal, subprocess, sys\n"
        "sys.path.insert(0, %r)\n"
        "from simulator import scratch\n"
        "scratch.interrupt_on_sigterm()\n" % ROOT + body)
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=load_time_out(30))
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_an_interrupt_while_a_child_starts_comes_once_its_handle_is_kept(tmp_path):
    """SIGTERM (and SIGINT) in the middle of starting a child wait until the start is over, so the
    child's handle is there for the cleanup that the interrupt runs; they are not lost."""
    lines = run_with_interrupts_on(
        tmp_path,
        "child = None\n"
        "for signum in (signal.SIGTERM, signal.SIGINT):\n"
        "    try:\n"
        "        with scratch.interrupts_held():\n"
        "            os.kill(os.getpid(), signum)\n"
        "            child = subprocess.Popen(['sleep', '600'])\n"
        "        print('not interrupted')\n"
        "    except KeyboardInterrupt as interrupt:\n"
        "        print('interrupted after the start:', child is not None, interrupt)\n"
        "        child.kill(); child.wait(); child = None\n")
    assert lines == ["interrupted after the start: True terminated (signal %d)" % s
                     for s in (signal.SIGTERM, signal.SIGINT)]


def test_an_interrupt_held_over_a_body_that_raises_comes_at_that_block_end(tmp_path):
    """A body that raises while an interrupt is held raises the interrupt as its block ends (the
    body's error as its context); no later block gets it."""
    lines = run_with_interrupts_on(
        tmp_path,
        "try:\n"
        "    with scratch.interrupts_held():\n"
        "        os.kill(os.getpid(), signal.SIGTERM)\n"
        "        raise ValueError('the body failed')\n"
        "except KeyboardInterrupt as interrupt:\n"
        "    print('interrupted at its block, after:', repr(interrupt.__context__))\n"
        "except ValueError:\n"
        "    print('the interrupt is still held')\n"
        "with scratch.interrupts_held():\n"
        "    pass\n"
        "print('a later block ends without it')\n")
    assert lines == ["interrupted at its block, after: ValueError('the body failed')",
                     "a later block ends without it"]
