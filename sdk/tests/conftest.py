"""Fixtures of the SDK suites: the local services, clean data folders and log capture."""
import atexit
import importlib.machinery
import logging
import os
import shutil
import sys
import tempfile

import pytest

# The session's logger writes a log file in the log folder: the suites keep theirs out of the home folder,
# in a folder of the run's own that goes with it.
if "TVK_LOG_DIR" not in os.environ:
    os.environ["TVK_LOG_DIR"] = tempfile.mkdtemp(prefix="tvk-test-log-")
    atexit.register(shutil.rmtree, os.environ["TVK_LOG_DIR"], True)

from simulator.files import CORE_FILES, TW_DATA, TW_FUT, US_DATA
from simulator.fixtures import sim, simulator  # noqa: F401  (fixtures used by the tests)
from tvkmaxpy.kvtb import download
from tvkmaxpy.uskvtb import Mervale, Strandor

if os.environ.get("TVK_TEST_SOURCES") != "1":
    for _module in (download, Strandor, Mervale):
        if not isinstance(_module.__spec__.loader, importlib.machinery.ExtensionFileLoader):
            raise RuntimeError(_module.__name__ + " is not the compiled module (run sdk/build.py): "
                               + str(_module.__file__))


def _package_folder(module):
    # The package root is private to the test (the top conftest.py): no
    # `_data` folder is there before the test, and none is left after it.
    return os.path.dirname(os.path.abspath(module.__file__))


@pytest.fixture(autouse=True)
def no_us_disk_cache_left():
    """The US disk cache is made at first use: a test that made it closes it, before its folder goes."""
    yield
    module = sys.modules.get("tvkmaxpy.Ossmere")
    if module is not None and isinstance(module._cache, module._Data_Cache):
        module._cache.close()
        module._cache = None


@pytest.fixture
def kvtb_dir():
    """The Taiwan package folder, with no `_data` folder before and after the test."""
    return _package_folder(download)


@pytest.fixture
def uskvtb_dir():
    """The US package folder, with no `_data` folder before and after the test."""
    return _package_folder(Strandor)


class LogRecords(logging.Handler):
    """Collects a module logger's records as (level name, message)."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.lines = []

    def emit(self, record):
        self.lines.append((record.levelname, record.getMessage()))

    def messages(self, level):
        return [message for name, message in self.lines if name == level]


@pytest.fixture
def tw_log():
    yield from _attached(download.logger)


@pytest.fixture
def us_log():
    yield from _attached(Strandor.logger)


def _attached(logger):
    records = LogRecords()
    logger.addHandler(records)
    yield records
    logger.removeHandler(records)


class Published:
    """One folder of the download service and the matching local `_data` folder."""

    def __init__(self, sim, folder, package_dir):
        self.sim = sim
        self.folder = folder
        self.url = sim.data_files.url(folder)
        self.data_dir = os.path.join(package_dir, "_data")

    def __call__(self, name, data=b"payload-bytes", mtime=1_700_000_000.0):
        """Publishes `name` in the folder; returns its entry, whose switches the test may set."""
        return self.sim.data_files.publish(self.folder + name, data, mtime)

    def local(self, name):
        return os.path.join(self.data_dir, name)

    def put_local(self, name, data, mtime):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(self.local(name), "wb") as out:
            out.write(data)
        os.utime(self.local(name), (mtime, mtime))

    def read_local(self, name):
        with open(self.local(name), "rb") as source:
            return source.read()


@pytest.fixture
def tw_files(sim, kvtb_dir):
    """The Taiwan data folder of the download service."""
    return Published(sim, TW_DATA, kvtb_dir)


@pytest.fixture
def us_files(sim, uskvtb_dir):
    """The US data folder of the download service."""
    return Published(sim, US_DATA, uskvtb_dir)


@pytest.fixture
def fut_files(sim, kvtb_dir):
    """The index-futures folder of the download service."""
    return Published(sim, TW_FUT, kvtb_dir)


def compiled_or_sources(module):
    """Fails when a module that must be compiled was imported from its Python source."""
    if os.environ.get("TVK_TEST_SOURCES") != "1":
        if not isinstance(module.__spec__.loader, importlib.machinery.ExtensionFileLoader):
            raise RuntimeError(module.__name__ + " is not the compiled module (run sdk/build.py)")
    return module


@pytest.fixture
def tw_core(tw_files):
    """The Taiwan data folder with its core files in place, and the table modules' caches empty."""
    for name in CORE_FILES:
        entry = tw_files.sim.data_files.file(TW_DATA + name)
        tw_files.put_local(name, entry.data, entry.mtime)
    from tvkmaxpy.kvtb import Haskin, dataframe
    from tvkmaxpy import _tablecache
    compiled_or_sources(Haskin)
    compiled_or_sources(_tablecache)
    Haskin.dic.clear()
    dataframe._LAZY.clear()
    yield tw_files
    Haskin.dic.clear()
    dataframe._LAZY.clear()


@pytest.fixture
def us_tables(us_files):
    """The US data folder of the download service, with Strandor's frame cache empty."""
    Strandor.dic.clear()
    yield us_files
    Strandor.dic.clear()


@pytest.fixture
def session_config(sim):
    """config.enc for the local services, beside the session module in the private package root.

    Yields the written configuration dict; the file is removed after the test."""
    from tvkmaxpy import url
    path = os.path.join(os.path.dirname(os.path.abspath(url.__file__)), "config.enc")
    config = sim.session_config()
    sim.write_session_config(path)
    yield config
    if os.path.exists(path):
        os.remove(path)


@pytest.fixture
def no_stores(tw_core, us_tables, monkeypatch):
    """Core files in place, neither store made yet, and none left behind."""
    import tvkmaxpy.kvtb.data as data
    for module in (data, Mervale):
        monkeypatch.setattr(module, "_client", None)
        module._Singleton._instances.clear()
    yield data
    for module in (data, Mervale):
        module._Singleton._instances.clear()


@pytest.fixture
def quote_log(caplog):
    """The quote log's records (`md_logger`'s logger), every level."""
    from tvkmaxpy import md_logger
    caplog.set_level(logging.DEBUG, logger=md_logger.LOGGER_NAME)
    return caplog


@pytest.fixture
def quote_session(sim, monkeypatch):
    """A stand-in session on the simulator, and the quote module's URL table built from it for the test."""
    from quote_session import QuoteSession
    from tvkmaxpy import quote
    made = QuoteSession.for_simulator(sim)
    monkeypatch.setattr(quote, "WICK_URL", quote._WICKURL(made))
    return made


@pytest.fixture
def login_log():
    """The session module's logger records (tokens and level queries)."""
    yield from _attached(logging.getLogger("tvkmaxpy.Login"))
