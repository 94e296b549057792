"""Helpers shared by the SDK's benchmark scripts.

Every script takes `--short`: one small round of each of its cases, which runs the same code as a
full run and keeps its checks (results that must agree, every wait's deadline), but does not
check the speed goals, since a busy machine's figures say nothing about them. scripts/configs.sh
runs each script so, and a script that breaks, hangs past its deadline or disagrees fails CI.
"""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def use_build(from_sources):
    """Puts the compiled build (or, with `from_sources`, the Python sources) and the top folder on sys.path."""
    sys.path.insert(0, os.path.join(ROOT, "sdk") if from_sources
                    else os.path.join(ROOT, "build", "KestoLocal"))
    sys.path.insert(1, ROOT)


def best_of(repeat, run):
    """The shortest wall-clock time of `repeat` calls of `run`, in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def add_short_option(parser):
    parser.add_argument("--short", action="store_true",
                        help="one small round of every case (CI): the checks hold, the goals are not checked")


def exit_status(met, short):
    """The script's exit status: 0 when the goals are met; a short run's figures are not judged."""
    if short:
        print("short run: the figures above are not checked against the goals")
        return 0
    return 0 if met else 1


def wait_or_exit(event, seconds, what):
    """Waits for `event`; ends the script with a message when it is not set within `seconds`."""
    if not event.wait(seconds):
        raise SystemExit("bench: %s did not happen within %d s" % (what, seconds))
