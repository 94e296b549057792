"""The vendor log: `write_log(level, text, show_console=True)` over the standard `logging`.

Lines go to the logger named "delvane" and from there to the console
(standard error) unless `show_console` is False. The logger does not propagate
to the root logger: after `logging.basicConfig()` a line would print twice, and
lines kept off the console would reach it. An application that wants the lines
adds its own handler to the "delvane" logger (records carry `show_console`).
The console handler is added on the first line written.
"""
import enum
import logging
import sys
import threading

LOGGER_NAME = "delvane"
_FORMAT = "%(asctime)s [Delvane] %(levelname)s %(message)s"

logger = logging.getLogger(LOGGER_NAME)
logger.propagate = False
_setup_lock = threading.Lock()
_console_handler = None


class LoggingType(enum.IntEnum):
    """Levels of the vendor log, with the values of the `logging` levels."""
    DEBUG = logging.DEBUG
    INFO = logging.INFO
    WARNING = logging.WARNING
    ERROR = logging.ERROR


class _ConsoleFilter(logging.Filter):
    def filter(self, record):
        return getattr(record, "show_console", True)


class _ConsoleHandler(logging.StreamHandler):
    """Writes to the standard error stream current at each line (tests replace it)."""

    def __init__(self):
        super().__init__()
        self.addFilter(_ConsoleFilter())
        self.setFormatter(logging.Formatter(_FORMAT))

    @property
    def stream(self):
        return sys.stderr

    @stream.setter
    def stream(self, _value):
        pass


def _ensure_console():
    global _console_handler
    if _console_handler is not None:
        return
    with _setup_lock:
        if _console_handler is None:
            if logger.level == logging.NOTSET:
                logger.setLevel(logging.INFO)
            handler = _ConsoleHandler()
            logger.addHandler(handler)
            _console_handler = handler


def write_log(level, text, show_console=True):
    """Writes one line at `level` (a `LoggingType` or a `logging` level number)."""
    _ensure_console()
    logger.log(int(level), "%s", text, extra={"show_console": bool(show_console)})
