"""How long the Python suites' waits may take on a busy machine: one rule for every deadline.

A deadline is given for a quiet machine. It stretches with the one-minute load average per
core, at least 1 and at most LOAD_SCALE_CAP times, and then by the factor in
TARNWICK_TEST_TIMEOUT_SCALE (or its older name TARNWICK_DESKTOP_TIMEOUT_SCALE) for a machine
known to be slow. The load average lags behind a machine that has just become busy, so a
deadline is measured again when it is reached and only ever moves later: a wait already
allowed never shrinks. tests/support/LoadRule.h is the same rule for the C++ tests.

The factor's text is read here and nowhere else (`read_factor`): CTest runs this file once per
run (cmake/LoadRule.cmake) and hands its reading on to every test it starts in
TARNWICK_LOAD_FACTOR, which the C++ waits take (and ask this file for when they run without
CTest). Run as a program, it prints the factor read from the environment.

Plain standard library only: the SDK suite imports it without the desktop helpers.
"""
import math
import os
import re
import sys
import time

# Multiplies every deadline of the test suites (for a machine known to be slow).
TIMEOUT_SCALE = "TARNWICK_TEST_TIMEOUT_SCALE"
# The same factor under the name the desktop suites gave it first; read when the general name is unset.
DESKTOP_TIMEOUT_SCALE = "TARNWICK_DESKTOP_TIMEOUT_SCALE"
# The factor as read once for a run (by CTest, from the names above), handed on to what it starts.
READ_FACTOR = "TARNWICK_LOAD_FACTOR"
# A deadline stretches with the load average per core, up to this many times.
LOAD_SCALE_CAP = 4.0

# The one form a factor is written in: a plain decimal number, blanks around it allowed. Signs,
# exponents, hexadecimal, digit separators, "inf" and "nan" are refused, everywhere alike.
_PLAIN_DECIMAL = re.compile(r"[ \t]*([0-9]+(\.[0-9]*)?|\.[0-9]+)[ \t]*")


def read_factor(text):
    """The factor that `text` gives: a plain decimal number of at least 1; anything else (None,
    empty, another form of number, below 1) reads as 1."""
    if not text or not _PLAIN_DECIMAL.fullmatch(text):
        return 1.0
    return max(float(text), 1.0)


# A reading as handed on (`written`): digits, a point and three digits.
_WRITTEN = re.compile(r"[0-9]+\.[0-9]{3}")


def factor():
    """The factor of this run: the reading handed on (one not in the form `written` gives is none),
    or else the text under its names."""
    handed = os.environ.get(READ_FACTOR)
    if handed and _WRITTEN.fullmatch(handed):
        return read_factor(handed)
    return read_factor(os.environ.get(TIMEOUT_SCALE) or os.environ.get(DESKTOP_TIMEOUT_SCALE))


def scale_for(load, cores, factor_value):
    """The stretch for a one-minute load average `load` on `cores` cores and a factor already read
    (`read_factor`; a factor below 1 never shortens a deadline)."""
    per_core = load / cores if cores and cores > 0 else 1.0
    return min(LOAD_SCALE_CAP, max(1.0, per_core)) * max(factor_value, 1.0)


def load_average():
    """The one-minute load average, 0 where the system gives none."""
    try:
        return os.getloadavg()[0]
    except OSError:
        return 0.0


def load_scale():
    """How many times longer than on a quiet machine a wait may take now."""
    return scale_for(load_average(), os.cpu_count() or 1, factor())


def largest_scale():
    """The most a deadline may stretch on this machine (the load's cap times the factor for a slow
    machine): a test's fixed time-out that must outlast a wait of the rule is that wait times this."""
    return scale_for(LOAD_SCALE_CAP, 1, factor())


def time_out(seconds):
    """A fixed time-out for a test whose waits add up to `seconds` on a quiet machine: it outlasts
    them however far the rule may stretch them, so a wait that runs out reports itself first."""
    return math.ceil(seconds * largest_scale())


def scaled(seconds):
    """`seconds` stretched by the machine's load now (for a single wait handed to a blocking call)."""
    return seconds * load_scale()


class Deadline:
    """A deadline of `seconds` on a quiet machine, stretched by the load. When it is reached it is
    measured again and moves later if the load has risen meanwhile; it never moves earlier."""

    def __init__(self, seconds, clock=time.monotonic, scale=load_scale):
        self.seconds = seconds
        self._clock = clock
        self._scale = scale
        self.started = clock()
        self.until = self.started + seconds * scale()

    def passed(self):
        now = self._clock()
        if now < self.until:
            return False
        self.until = max(self.until, self.started + self.seconds * self._scale())
        return now >= self.until

    def remaining(self):
        """Seconds left before the deadline as it stands now (0 once it has passed)."""
        return 0.0 if self.passed() else self.until - self._clock()

    def waited(self):
        return self._clock() - self.started


def wait_for_exit(process, seconds, step=0.05):
    """`process`'s exit code once it has ended, or None while it still runs at the deadline
    (`seconds` on a quiet machine, stretched as every deadline is)."""
    deadline = Deadline(seconds)
    while process.poll() is None:
        if deadline.passed():
            return None
        time.sleep(step)
    return process.returncode


def written(value):
    """A factor as handed on: a plain decimal number, rounded up to thousandths (never shorter)."""
    thousandths = math.ceil(round(value * 1000, 6))
    return "%d.%03d" % divmod(thousandths, 1000)


if __name__ == "__main__":
    sys.stdout.write(written(factor()) + "\n")
