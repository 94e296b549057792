"""Logger factory of the SDK.

`new_log` returns a logger with info, warning, error and exception, plus `pwd`
for texts that carry credentials: those are never written out, only the fact
that one was withheld. On the console a line logged with `exception` shows
its error in one line ("Type: text" of the error at the root of the chain),
not the traceback; a handler a script adds to the logger gets the record
whole, traceback included.
"""
import logging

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
    if show_console and not any(getattr(h, "_tvk_console", False) for h in logger.handlers):
        handler = logging.StreamHandler()
        handler.setFormatter(_OneLineErrors(_FORMAT))
        handler._tvk_console = True
        logger.addHandler(handler)
    return _Log(logger, pwd)
