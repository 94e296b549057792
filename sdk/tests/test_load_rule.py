"""The deadline rule the suites' waits share: the stretch for a load and a factor, and a deadline
that is measured again when reached and never moves earlier."""
import math
import os
import shutil
import subprocess

import pytest

import load_rule

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.mark.parametrize("load, cores, factor, expected", [
    (0.0, 8, 1.0, 1.0),         # a quiet machine: the deadline as given
    (8.0, 8, 1.0, 1.0),         # one runnable task per core is still quiet
    (20.0, 8, 1.0, 2.5),        # stretched by the load per core
    (1000.0, 8, 1.0, 4.0),      # capped
    (0.0, 8, 3.0, 3.0),         # the factor alone
    (1000.0, 8, 2.5, 10.0),     # the factor times the capped load
    (0.0, 8, 0.5, 1.0),         # a factor never shortens a deadline
    (5.0, 0, 1.0, 1.0),         # no core count: the load is not read
])
def test_the_stretch_follows_the_load_per_core_up_to_the_cap_times_the_factor(load, cores, factor, expected):
    assert load_rule.scale_for(load, cores, factor) == pytest.approx(expected)


# The one form of a factor: a plain decimal number. Every other form a number may take somewhere
# (a sign, an exponent, hexadecimal, digit separators, other digits) is refused and counts as 1, as
# a factor below 1 does.
@pytest.mark.parametrize("text, expected", [
    ("3", 3.0), ("2.5", 2.5), (" 3 ", 3.0), ("3.", 3.0), ("1.0001", 1.0001),
    (None, 1.0), ("", 1.0), ("0.5", 1.0), (".25", 1.0), ("slow", 1.0), ("2x", 1.0),
    ("0x10", 1.0), ("+2", 1.0), ("-2", 1.0), ("2e1", 1.0), ("1_0", 1.0), ("inf", 1.0), ("nan", 1.0),
    ("\uff12", 1.0),
])
def test_a_factor_is_a_plain_decimal_number(text, expected):
    assert load_rule.read_factor(text) == pytest.approx(expected)


@pytest.mark.parametrize("handed, general, desktop, expected", [
    (None, "3", "2", 3.0),      # the general name wins
    (None, None, "2", 2.0),     # the desktop suites' name still works alone
    (None, None, None, 1.0),
    ("2.500", "3", None, 2.5),  # CTest's reading, handed on, counts rather than the text
    ("2e1", "3", None, 3.0),    # a reading not in the form CTest hands on is none
])
def test_the_factor_is_read_from_the_environment(monkeypatch, handed, general, desktop, expected):
    monkeypatch.setattr(load_rule, "load_average", lambda: 0.0)
    for name, value in ((load_rule.READ_FACTOR, handed), (load_rule.TIMEOUT_SCALE, general),
                        (load_rule.DESKTOP_TIMEOUT_SCALE, desktop)):
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, value)
    assert load_rule.load_scale() == expected


class FakeTime:
    """A clock and a load scale the test moves by hand."""

    def __init__(self, scale):
        self.now = 100.0
        self.scale = scale

    def clock(self):
        return self.now

    def load_scale(self):
        return self.scale


def test_a_deadline_moves_later_when_the_load_rose_and_never_earlier():
    time = FakeTime(scale=2.0)
    deadline = load_rule.Deadline(10, clock=time.clock, scale=time.load_scale)
    time.now += 19.9
    assert not deadline.passed()
    time.scale = 3.0  # the load average caught up with a busy machine
    time.now += 0.1
    assert not deadline.passed() and deadline.remaining() == pytest.approx(10.0)
    time.scale = 1.0  # and fell again: the wait already allowed stands
    time.now += 9.9
    assert not deadline.passed()
    time.now += 0.1
    assert deadline.passed() and deadline.waited() == pytest.approx(30.0)


@pytest.mark.parametrize("factor, expected", [(None, 400), ("2.5", 1000), ("0.5", 400)])
def test_a_time_out_outlasts_its_waits_however_far_the_rule_stretches_them(monkeypatch, factor, expected):
    monkeypatch.delenv(load_rule.READ_FACTOR, raising=False)
    monkeypatch.delenv(load_rule.DESKTOP_TIMEOUT_SCALE, raising=False)
    if factor is None:
        monkeypatch.delenv(load_rule.TIMEOUT_SCALE, raising=False)
    else:
        monkeypatch.setenv(load_rule.TIMEOUT_SCALE, factor)
    assert load_rule.time_out(100) == expected
    assert load_rule.time_out(100) >= 100 * load_rule.scale_for(10 ** 6, 1, load_rule.read_factor(factor))


@pytest.mark.parametrize("factor", [None, "", "2", "2.5", "1.0001", "0.5", " 3 ", "slow", ".25", "0x10", "+2",
                                    "2e1"])
def test_ctests_time_limits_stretch_by_the_same_rule(monkeypatch, tmp_path, factor):
    """CTest's limits (cmake/LoadRule.cmake, read when CTest runs) outlast the waits of the same rule:
    at least the Python rule's time-out, and no more than the next whole stretch above it. CTest hands
    its reading on to the tests it starts, as the Python rule reads it."""
    cmake = shutil.which("cmake")
    if cmake is None:
        pytest.skip("cmake is not installed")
    monkeypatch.delenv(load_rule.READ_FACTOR, raising=False)
    monkeypatch.delenv(load_rule.DESKTOP_TIMEOUT_SCALE, raising=False)
    if factor is None:
        monkeypatch.delenv(load_rule.TIMEOUT_SCALE, raising=False)
    else:
        monkeypatch.setenv(load_rule.TIMEOUT_SCALE, factor)
    script = tmp_path / "limit.cmake"
    script.write_text('include("%s")\ntarnwick_time_limit(limit 120)\nmessage("${limit} $ENV{%s}")\n'
                      % (os.path.join(ROOT, "cmake", "LoadRule.cmake"), load_rule.READ_FACTOR))
    done = subprocess.run([cmake, "-P", str(script)], capture_output=True, text=True,
                          timeout=load_rule.scaled(60))
    assert done.returncode == 0, done.stderr
    limit, handed = done.stderr.split()
    assert load_rule.time_out(120) <= int(limit) <= 120 * math.ceil(load_rule.largest_scale())
    assert float(handed) == pytest.approx(load_rule.factor(), abs=0.001)
