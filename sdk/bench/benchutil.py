"""Helpers shared by the SDK's benchmark scripts.

Every script takes `--short`: one small round of each of its cases, which runs the same code as a
full run and keeps its checks (results that must agree, every wait's deadline), but does not
check the speed goals, since a busy machine's figures say nothing about them. scripts/configs.sh
runs each script so, and a script that breaks, hangs past its deadline or disagrees fails CI.
"""
import atexit
import os
import shutil
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# What the SDK writes beside its modules (table caches, a session's config.enc): never linked into a
# benchmark's package root, so the SDK writes its own there and never through a link into the build.
_WRITTEN_BESIDE_MODULES = ("_data", "_data.*", "_us_cache", "config.enc", "*.part", "__pycache__", "tests", "bench")


def use_build(from_sources):
    """Puts a package root of the script's own and the top folder on sys.path, and returns the root.

    The root is a temporary folder of links to the compiled build's files (with `from_sources`, to
    the Python sources of `tvkmaxpy`), removed when the script ends. What the SDK writes beside its
    modules (the table caches in `_data` and `_us_cache`, a session's config.enc) lands there: a
    benchmark never reads, replaces or removes the member's caches and files in build/KestoLocal.
    """
    root = tempfile.mkdtemp(prefix="tvk-bench-packages-")
    atexit.register(shutil.rmtree, root, True)
    ignored = shutil.ignore_patterns(*_WRITTEN_BESIDE_MODULES)
    if from_sources:
        shutil.copytree(os.path.join(ROOT, "sdk", "tvkmaxpy"), os.path.join(root, "tvkmaxpy"),
                        copy_function=os.symlink, ignore=ignored)
    else:
        shutil.copytree(os.path.join(ROOT, "build", "KestoLocal"), root, copy_function=os.symlink, ignore=ignored,
                        dirs_exist_ok=True)
    sys.path.insert(0, root)
    sys.path.insert(1, ROOT)
    return root


def scratch_folder(prefix):
    """A new private temporary folder (a services state folder with its config.enc, control token
    and TLS key, a report's output), removed with all it holds when the script ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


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
