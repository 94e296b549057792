"""The quote layer's logger, on the standard `logging` package.

`write_log(level, text)` writes one line to the logger "tvkmaxpy.quote".
Its WARNING and ERROR lines reach standard error while the script has set up no
logging of its own (then they reach the script's handlers instead), except a line
whose news the script's own callback receives (an event): that one goes to the log only.
`set_file_logging(True, module_name)` adds a daily log file in the folder that
the setting TVK_LOG_DIR names (see `settings.log_dir`); False removes it.
Every line passes a filter that masks bearer tokens and token parameters, so
no line and no file holds a token even when some text carries one.
"""
import datetime
import logging
import os
import re
import sys
import threading
from enum import IntEnum

from . import _private, settings

__all__ = ["LoggingType", "write_log", "set_file_logging", "logger"]

LOGGER_NAME = "tvkmaxpy.quote"
_FORMAT = "%(asctime)s [%(threadName)s] %(levelname)s %(message)s"
_SECRET = re.compile(r"(?i)(bearer\s+|token[\"']?\s*[=:]\s*[\"']?)[^\s,;&\"'}]+")
_UNSAFE_NAME = re.compile(r"[^A-Za-z0-9._-]")


class LoggingType(IntEnum):
    DEBUG = logging.DEBUG
    INFO = logging.INFO
    WARNING = logging.WARNING
    ERROR = logging.ERROR


def mask_secrets(text):
    """The text with every bearer token and token parameter replaced by "***"."""
    return _SECRET.sub(lambda match: match.group(1) + "***", text)


class _SecretFilter(logging.Filter):
    def filter(self, record):
        text = record.getMessage()
        masked = mask_secrets(text)
        if masked != text:
            record.msg, record.args = masked, None
        return True


logger = logging.getLogger(LOGGER_NAME)
logger.setLevel(logging.DEBUG)
logger.addFilter(_SecretFilter())

_file_lock = threading.Lock()
_file_handler = None


# The record attribute that marks a line the script's callback was told of.
_HANDLED = "tvk_handled_by_script"


def write_log(level, text, handled=False):
    """Writes `text` at `level` (a `LoggingType` member or a `logging` level).

    `handled` true: the script's own callback receives the same news (an event), so the line goes
    to the log file and the script's logging but not to the console.
    """
    logger.log(int(level), "%s", text, extra={_HANDLED: True} if handled else None)


def _script_logging_shows(record_logger):
    """Whether a handler above `record_logger` (the script's own logging) receives its records."""
    current = record_logger
    while current.propagate and current.parent is not None:
        current = current.parent
        if current.handlers:
            return True
    return False


class _Console(logging.Handler):
    """WARNING and ERROR lines on standard error, as Python shows a library's warnings when the
    script set up no logging; a line the script's callback was told of stays off the console."""

    def __init__(self):
        super().__init__(logging.WARNING)
        self.setFormatter(logging.Formatter("%(message)s"))

    def emit(self, record):
        if getattr(record, _HANDLED, False) or _script_logging_shows(logger):
            return
        try:
            sys.stderr.write(self.format(record) + "\n")
            sys.stderr.flush()
        except Exception:  # a closed or broken stream: logging reports it its usual way
            self.handleError(record)


logger.addHandler(_Console())


def log_file_path(module_name, day=None):
    """The log file of `module_name` for `day` (today by default) in the log folder."""
    name = _UNSAFE_NAME.sub("_", str(module_name)).lstrip(".") or "quote"
    day = day or datetime.date.today()
    return os.path.join(settings.log_dir(), "%s_%s.log" % (name, day.strftime("%Y%m%d")))


def _make_private_folder(folder):
    """Makes `folder` and its missing parents with mode 0700 (the quote log names symbols and
    times); the log folder the user set (TVK_LOG_DIR) is left as it is when it exists."""
    return _private.private_folder(folder, close_existing=False)


def set_file_logging(flag, module_name):
    """Writes the quote log to a file too while `flag` is true; a false flag closes the file."""
    global _file_handler
    with _file_lock:
        if _file_handler is not None:
            logger.removeHandler(_file_handler)
            _file_handler.close()
            _file_handler = None
        if not flag:
            return
        path = log_file_path(module_name)
        _make_private_folder(os.path.dirname(path))
        handler = _private.PrivateFileHandler(path, encoding="utf-8", delay=True)
        handler.setFormatter(logging.Formatter(_FORMAT))
        handler.addFilter(_SecretFilter())
        logger.addHandler(handler)
        _file_handler = handler


def file_logging_path():
    """The file the quote log is written to, or None while file logging is off."""
    handler = _file_handler
    return None if handler is None else handler.baseFilename
