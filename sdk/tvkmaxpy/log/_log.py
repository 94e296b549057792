"""Logger factory of the SDK.

`new_log` returns a logger with info, warning, error and exception, plus `pwd`
for texts that carry credentials: those are never written out, only the fact
that one was withheld. Every line goes to the log file `<name>_<YYYYMMDD>.log`
in the log folder (`TVK_LOG_DIR`, by default ~/.tvkmaxpy/log; made 0700 at the
first line). With `show_console` the WARNING and ERROR lines are shown on standard error too,
except while `console_held()` holds them back (a session that fails to open
says why in its one error). On the console a line logged with `exception` shows
its error in one line ("Type: text" of the error at the root of the chain),
not the traceback; the file and a handler a script adds to the logger get the
record whole, traceback included.
"""
import contextlib
import logging
import os
import sys
import threading

from .. import _private, md_logger
from .._neterror import one_line

_FORMAT = "%(asctime)s [%(name)s] %(levelname)s %(message)s"


class _OneLineErrors(logging.Formatter):
    """Formats a record without its traceback, the error's root in one line after the message."""

    def format(self, record):
        saved = record.exc_info, record.exc_text, record.stack_info
        record.exc_info = record.exc_text = record.stack_info = None
        try:
            text = super().format(record)
        finally:
            record.exc_info, record.exc_text, record.stack_info = saved
        error = saved[0][1] if saved[0] else None
        return text if error is None else text + "：" + one_line(error)


class StderrHandler(logging.StreamHandler):
    """A stream handler on standard error as it is when each line is written, not as it was when the
    handler was made: a script's `contextlib.redirect_stderr` (or a test's capture) receives the lines."""

    def __init__(self):
        super().__init__(sys.stderr)

    @property
    def stream(self):
        return sys.stderr

    @stream.setter
    def stream(self, _value):
        pass   # always the current standard error


_held_lock = threading.Lock()
_held = 0


@contextlib.contextmanager
def console_held():
    """While inside, on every thread, the loggers' lines reach only their log files, not the console."""
    global _held
    with _held_lock:
        _held += 1
    try:
        yield
    finally:
        with _held_lock:
            _held -= 1


def _console_open(record):
    return _held == 0


class _LogFile(_private.PrivateFileHandler):
    """The logger's file, opened at its first line in a folder made private then; a folder or file
    that cannot be written leaves the lines to the console and the script's handlers."""

    def __init__(self, path):
        super().__init__(path, encoding="utf-8", delay=True)
        self._failed = False

    def emit(self, record):
        if self._failed:
            return
        try:
            if self.stream is None:
                md_logger._make_private_folder(os.path.dirname(self.baseFilename))
                self.stream = self._open()
            super().emit(record)
        except OSError:
            self._failed = True


class _Log:
    def __init__(self, logger, password):
        self._logger = logger
        self._password = password

    def info(self, text):
        self._logger.info(text)

    def warning(self, text):
        self._logger.warning(text)

    def error(self, text):
        self._logger.error(text)

    def exception(self, text):
        self._logger.exception(text)

    def pwd(self, text):
        # The text holds credentials: record only that something was withheld.
        self._logger.debug("(protected text withheld, %d characters)", len(str(text)))


def new_log(name, show_console=False, pwd=None):
    logger = logging.getLogger("tvkmaxpy." + str(name))
    logger.setLevel(logging.INFO)
    if not any(getattr(h, "_tvk_file", False) for h in logger.handlers):
        handler = _LogFile(md_logger.log_file_path(name))
        handler.setFormatter(logging.Formatter(_FORMAT))
        handler._tvk_file = True
        logger.addHandler(handler)
    if show_console and not any(getattr(h, "_tvk_console", False) for h in logger.handlers):
        # The console shows what asks for the member's attention; the course of things (a token
        # fetched or renewed) stays in the file.
        handler = StderrHandler()
        handler.setLevel(logging.WARNING)
        handler.setFormatter(_OneLineErrors(_FORMAT))
        handler.addFilter(_console_open)
        handler._tvk_console = True
        logger.addHandler(handler)
    return _Log(logger, pwd)
