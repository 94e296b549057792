"""What the local services, the SDK demo, the screen gallery and the C++ benchmarks make in the
temporary folder goes when they end: normally, after an exception, and when interrupted by
SIGINT or SIGTERM mid-way. Each runs as a process of its own with TMPDIR pointed at a fresh
folder, which must be empty afterwards."""
import glob
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from load_rule import Deadline, scaled

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fresh_tmpdir(tmp_path):
    folder = tmp_path / "tmp"
    folder.mkdir()
    return str(folder)


def start(command, tmpdir, **popen):
    env = dict(os.environ, TMPDIR=tmpdir, PYTHONUNBUFFERED="1")
    env.update(popen.pop("env", {}))
    return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, **popen)


def wait_for_line(process, start_of_line, seconds=120):
    """Reads the process's output until a line starts with `start_of_line`; the lines read."""
    deadline = Deadline(seconds)
    lines = []
    for line in process.stdout:
        lines.append(line)
        if line.startswith(start_of_line):
            return lines
        assert not deadline.passed(), "".join(lines)
    raise AssertionError("the process ended before %r:\n%s" % (start_of_line, "".join(lines)))


def wait_for_path(pattern, process, seconds=120):
    deadline = Deadline(seconds)
    while not glob.glob(pattern):
        assert process.poll() is None and not deadline.passed(), process.stdout.read()
        time.sleep(0.05)


def finish(process, seconds=120):
    """The exit status, after the rest of the output is read."""
    output = process.communicate(timeout=scaled(seconds))[0]
    return process.returncode, output


# ---- Simulator() without a state folder

SIMULATOR_SCRIPT = textwrap.dedent("""
    import os, sys, time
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
            time.sleep(600)
    print("stopped")
""")


@pytest.mark.parametrize("how, send, status", [
    ("stopped", None, 0),
    ("exception", None, 1),
    ("never stopped", None, 0),   # sys.exit without stop: removed at exit
    ("interrupted", signal.SIGINT, -signal.SIGINT),  # KeyboardInterrupt ends Python by SIGINT
    ("interrupted", signal.SIGTERM, -signal.SIGTERM),
])
def test_a_simulator_without_a_state_folder_removes_the_one_it_made(tmp_path, how, send, status):
    tmpdir = fresh_tmpdir(tmp_path)
    process = start([sys.executable, "-c", SIMULATOR_SCRIPT.format(root=ROOT), how], tmpdir)
    ready = wait_for_line(process, "ready")[-1].split(" ", 2)
    # While it runs, its state folder (TLS key, tokens) is in TMPDIR.
    assert os.path.dirname(ready[1]) == tmpdir and os.path.basename(ready[1]).startswith("tarnwick-sim-")
    assert "tls" in ready[2] and "control-token" in ready[2]
    if send is not None:
        process.send_signal(send)
    code, output = finish(process)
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

def start_demo(tmp_path, tmpdir):
    """scripts/sdk_demo.py on the suite's package root, so the member's build keeps its caches, with
    the session's log files under `tmp_path`."""
    return start([sys.executable, os.path.join(ROOT, "scripts", "sdk_demo.py"),
                  "--sdk-path", os.environ["TVK_TEST_PACKAGE_ROOT"]], tmpdir, cwd=ROOT,
                 env={"TVK_LOG_DIR": str(tmp_path / "log")})


@pytest.mark.timeout(600)
def test_the_sdk_demo_leaves_nothing_in_the_temporary_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    code, output = finish(start_demo(tmp_path, tmpdir), seconds=500)
    assert code == 0, output
    assert "event: cancelled A0000001" in output and "Dashboard saved to " + tmpdir in output
    assert os.listdir(tmpdir) == []


@pytest.mark.timeout(300)
# SIGTERM unwinds as Ctrl-C does, so both end by KeyboardInterrupt.
@pytest.mark.parametrize("send, status", [(signal.SIGINT, -signal.SIGINT), (signal.SIGTERM, -signal.SIGINT)])
def test_the_sdk_demo_interrupted_mid_way_removes_what_it_made(tmp_path, send, status):
    tmpdir = fresh_tmpdir(tmp_path)
    process = start_demo(tmp_path, tmpdir)
    wait_for_line(process, "local services on ")
    assert glob.glob(os.path.join(tmpdir, "tarnwick-run-*", "services", "config.enc"))
    process.send_signal(send)
    code, output = finish(process)
    assert code == status and "KeyboardInterrupt" in output, output
    assert os.listdir(tmpdir) == []


# ---- the screen gallery

@pytest.mark.timeout(300)
def test_the_screen_gallery_terminated_mid_way_ends_its_program_and_removes_its_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    build = tmp_path / "build"
    (build / "app").mkdir(parents=True)
    pid_file = tmp_path / "program.pid"
    program = build / "app" / "tarnwick"
    # A program that never shows a window: the gallery waits for it until it is terminated.
    program.write_text("#!/bin/sh\necho $$ > %s\nexec sleep 600\n" % pid_file)
    program.chmod(0o755)
    process = start([sys.executable, os.path.join(ROOT, "scripts", "screen_gallery.py"), "--build", str(build),
                     "--out", str(tmp_path / "gallery"), "--sizes", "small"], tmpdir, cwd=ROOT)
    wait_for_path(str(pid_file), process)
    assert glob.glob(os.path.join(tmpdir, "tarnwick-gallery-*", "sim", "tls"))
    process.send_signal(signal.SIGTERM)
    code, output = finish(process)
    assert code != 0 and "KeyboardInterrupt" in output, output
    assert os.listdir(tmpdir) == []
    pid = int(pid_file.read_text())
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)


def test_the_screen_gallery_failing_to_start_removes_its_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    code, output = finish(start([sys.executable, os.path.join(ROOT, "scripts", "screen_gallery.py"),
                                 "--build", str(tmp_path / "no-build"), "--out", str(tmp_path / "gallery")],
                                tmpdir, cwd=ROOT))
    assert code == 1 and "no program at " in output, output
    assert os.listdir(tmpdir) == []


# ---- the C++ benchmarks

def benchmark_program(name):
    """The newest build of a benchmark program (scripts/bench.sh, scripts/configs.sh build them)."""
    found = glob.glob(os.path.join(ROOT, "build", "*", "bench", name))
    if not found:
        pytest.skip("no build of " + name + " (scripts/bench.sh " + name + " makes one)")
    return max(found, key=os.path.getmtime)


# The two cases that wrote into the temporary folder itself, each run once.
BENCH_CASES = "BM_StrategyTreeLoad/Ours|BM_StrategySaveLoad/Ours"


@pytest.mark.timeout(300)
def test_a_benchmark_run_leaves_nothing_in_the_temporary_folder(tmp_path):
    tmpdir = fresh_tmpdir(tmp_path)
    code, output = finish(start([benchmark_program("program_bench"), "--benchmark_filter=" + BENCH_CASES,
                                 "--benchmark_min_time=0.001"], tmpdir))
    assert code == 0 and "BM_StrategyTreeLoad/Ours" in output and "BM_StrategySaveLoad/Ours" in output, output
    assert os.listdir(tmpdir) == []


@pytest.mark.timeout(300)
@pytest.mark.parametrize("send", [signal.SIGINT, signal.SIGTERM])
def test_a_benchmark_interrupted_mid_way_removes_its_folder(tmp_path, send):
    tmpdir = fresh_tmpdir(tmp_path)
    # A minimum time long enough that the signal comes while the case runs.
    process = start([benchmark_program("program_bench"), "--benchmark_filter=BM_StrategyTreeLoad/Ours",
                     "--benchmark_min_time=600"], tmpdir)
    wait_for_path(os.path.join(tmpdir, "tarnwick-bench-*", "ST_Custom.json"), process)
    process.send_signal(send)
    code, output = finish(process)
    assert code == -send, output
    assert os.listdir(tmpdir) == []
