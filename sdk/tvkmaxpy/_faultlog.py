"""Rate-limited log lines for faults that repeat, such as a stream of undecodable messages.

A stream that sends one bad message usually sends many: each kind of fault is
written the first time it is seen, then at most once per `interval` seconds,
and each later line says how many were held back since the one before.
"""
import threading
import time

DEFAULT_INTERVAL = 60.0
# Kinds remembered at most; past this the oldest are forgotten (and may be written again).
MAX_KINDS = 256


def is_encodable(text):
    """Whether `text` is a str that UTF-8 can encode (no lone surrogate)."""
    if not isinstance(text, str):
        return False
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


class FaultLog:
    """Decides which fault lines are written: a kind's first, then at most one per `interval` seconds.

    It keeps no reference to its owner, so an owner holding it forms no reference cycle.
    """

    def __init__(self, interval=DEFAULT_INTERVAL):
        self._interval = interval
        self._lock = threading.Lock()
        self._kinds = {}  # kind -> [monotonic time before which the kind stays quiet, faults held back]

    def line(self, kind, text):
        """The line to write for a fault of `kind`, or None while the kind stays quiet."""
        now = time.monotonic()
        with self._lock:
            entry = self._kinds.get(kind)
            if entry is not None and now < entry[0]:
                entry[1] += 1
                return None
            held = entry[1] if entry is not None else 0
            self._kinds.pop(kind, None)
            if len(self._kinds) >= MAX_KINDS:
                self._kinds.pop(next(iter(self._kinds)))
            self._kinds[kind] = [now + self._interval, 0]
        if held:
            text += " (%d more like it since the last such line)" % held
        return text
