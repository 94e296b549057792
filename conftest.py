"""Shared set-up of the Python suites.

The suites import the SDK from a private package root of their own process
(each pytest-xdist worker has one): a tree of links to the compiled SDK in
build/KestoLocal (made by sdk/build.py), so the suites test the extension
modules users get. With TVK_TEST_SOURCES=1 the links lead to the Python
sources in sdk/ and pyBrisko/ instead, a quick check while developing; the
gateway library then comes from the newest build that made it. Whatever a
test writes beside the modules (`_data` folders, caches, config files) stays
in that root and is removed after the test (the `package_root` fixture).
The repository's top folder is on sys.path too, for the `simulator` package,
and tests/support, for the deadline rule every suite's waits follow (`load_rule`).
"""
import atexit
import glob
import os
import shutil
import signal
import sys
import tempfile

import pytest

ROOT = os.path.dirname(os.path.abspath(__file__))
FROM_SOURCES = os.environ.get("TVK_TEST_SOURCES") == "1"
GATEWAY_LIBRARY = "pyBriskoAPI_64.so"
# Never linked into the private root: caches and data written at run time.
_SKIPPED = {"__pycache__", "_data", "_us_cache", "tests", "native", "bench"}


def _link_tree(source, target):
    """Mirrors the folder tree of `source` in `target` with a link per file."""
    for folder, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if d not in _SKIPPED]
        here = os.path.join(target, os.path.relpath(folder, source))
        os.makedirs(here, exist_ok=True)
        for name in files:
            if not name.endswith((".pyc", ".c")):
                os.symlink(os.path.join(folder, name), os.path.join(here, name))


def _newest_gateway_library():
    found = glob.glob(os.path.join(ROOT, "build", "*", "pyBrisko", GATEWAY_LIBRARY))
    if not found:
        raise RuntimeError(GATEWAY_LIBRARY + " is missing: build the C++ tree (scripts/test.sh does)")
    return max(found, key=os.path.getmtime)


def _make_package_root():
    root = tempfile.mkdtemp(prefix="tvk-packages-")
    atexit.register(shutil.rmtree, root, True)
    if FROM_SOURCES:
        _link_tree(os.path.join(ROOT, "sdk", "tvkmaxpy"), os.path.join(root, "tvkmaxpy"))
        _link_tree(os.path.join(ROOT, "pyBrisko"), os.path.join(root, "pyBrisko"))
        library = os.path.join(root, "pyBrisko", GATEWAY_LIBRARY)
        if os.path.lexists(library):
            os.remove(library)
        os.symlink(_newest_gateway_library(), library)
    else:
        _link_tree(os.path.join(ROOT, "build", "KestoLocal"), root)
    return root


PACKAGE_ROOT = _make_package_root()
# The package folders as linked; what appears in them later is the SDK's own.
_PACKAGE_FOLDERS = [folder for folder, _, _ in os.walk(PACKAGE_ROOT)]
# For the suites' helpers and the interpreters they start.
os.environ["TVK_TEST_PACKAGE_ROOT"] = PACKAGE_ROOT

sys.path.insert(0, PACKAGE_ROOT)
for _shared in (ROOT, os.path.join(ROOT, "tests", "support")):
    if _shared not in sys.path:
        sys.path.insert(1, _shared)


def _package_folder_entries():
    entries = set()
    for folder in _PACKAGE_FOLDERS:
        if os.path.isdir(folder):
            entries.update(os.path.join(folder, name) for name in os.listdir(folder) if name != "__pycache__")
    return entries


# What the package folders hold once the SDK is imported (caches the modules
# open at import stay, with their contents: their own fixtures empty them).
_KEPT = []


@pytest.fixture(autouse=True)
def package_root():
    """The package root the SDK is imported from, private to this process.
    Whatever a test adds to its package folders (`_data` folders, downloaded
    archives, config files) is removed after the test, so the next one starts
    without it."""
    if not _KEPT:
        _KEPT.append(_package_folder_entries())
    yield PACKAGE_ROOT
    for path in _package_folder_entries() - _KEPT[0]:
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)
        else:
            os.remove(path)


# The quiet-machine time of a test without a time-out mark of its own: its limit is that stretched as
# far as the load rule may stretch its waits (180 s without a factor), unless --timeout or
# PYTEST_TIMEOUT gives one.
UNMARKED_TEST_STEPS = 45


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    """A shell starts a command it runs in the background (`cmd &` in a script, a CI runner's step)
    with SIGINT ignored, and an ignored signal stays ignored in every process started from it:
    the tests that interrupt a child with SIGINT (a script, the simulator, a benchmark program)
    would wait for an interrupt that never arrives. The tests take SIGINT as Python does by
    default, so the children they start take it with its default action, as from a terminal."""
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)
    # Before pytest-timeout reads its settings (tryfirst).
    if config.pluginmanager.hasplugin("timeout") and config.getvalue("timeout") is None \
            and not os.environ.get("PYTEST_TIMEOUT"):
        import load_rule
        config.option.timeout = load_rule.time_out(UNMARKED_TEST_STEPS)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed desktop test's report names its sessions' saved screens, open windows and program
    output (tests/desktop/desktop_session.py), when the test has started the program."""
    outcome = yield
    desktop = sys.modules.get("desktop_session")
    if desktop is not None:
        desktop.add_failure_record(outcome.get_result(), call)
