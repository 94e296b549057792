"""Shared pieces of the vendor feed suites: the module under test, log capture, waiting."""
import importlib.machinery
import logging
import os
import time

import pytest

from load_rule import Deadline
from tvkmaxpy.vendorfeed import Corvath

if os.environ.get("TVK_TEST_SOURCES") != "1":
    if not isinstance(Corvath.__spec__.loader, importlib.machinery.ExtensionFileLoader):
        raise RuntimeError("Corvath is not the compiled module (run sdk/build.py): " + str(Corvath.__file__))

# The folder that holds the package `tvkmaxpy` under test (the build or the sources).
PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(Corvath.__file__))))


class VendorLog(logging.Handler):
    """Lines of the vendor log as (level name, text, show_console)."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.lines = []

    def emit(self, record):
        self.lines.append((record.levelname, record.getMessage(), getattr(record, "show_console", None)))

    def texts(self, level=None):
        return [text for name, text, _ in self.lines if level is None or name == level]


@pytest.fixture
def dv_log():
    logger = logging.getLogger("delvane")
    handler = VendorLog()
    logger.addHandler(handler)
    yield handler
    logger.removeHandler(handler)


def wait_until(predicate, timeout=5.0):
    """Polls `predicate` until it is true; returns its last value."""
    deadline = Deadline(timeout)
    while True:
        value = predicate()
        if value or deadline.passed():
            return value
        time.sleep(0.01)
