"""Scripts with live quote subscriptions end when they are done: each script shape runs as a child
process against the local quote feed and must exit within a few seconds of finishing its work."""
import json
import os
import select
import signal
import subprocess
import sys
import time

import pytest

import load_rule

pytestmark = pytest.mark.timeout(180)

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))
# Seconds a child may take to exit once its script is done (or interrupted), on a quiet machine
# (stretched by the load, as every deadline is). Its exit takes about 0.3 s of processor time;
# with every core busy it was seen to take 4 s.
EXIT_DEADLINE = 10.0
STARTUP_DEADLINE = 90.0

# The script takes Ctrl-C with its default action, as from a terminal, also when the tests run in
# the background (the top conftest.py).
PRELUDE = """
import json, sys, time
from load_rule import Deadline
from quote_session import QuoteSession
from tvkmaxpy import quote

session = QuoteSession(json.loads(sys.argv[1]))

def live_api():
    api = quote.KestoQuoteAPI(session, need_record_log=False, show_env_log_info=False)
    api.Quote.subscribe_tick("2330")
    api.FutQuote.subscribe_tick("TXF")
    client = api.Quote._marketdata_client
    deadline = Deadline(30)
    while client.transport_stats()["connects"] == 0:
        if deadline.passed():
            sys.exit("no connection")
        time.sleep(0.02)
    return api
"""

SHAPES = {
    # A function returns with its API still subscribed; nothing is stopped.
    "returns without stop": """
def main():
    api = live_api()
    return
main()
print("READY", flush=True)
""",
    # Ctrl-C while the script waits for quotes inside a function: the traceback, then the exit.
    "interrupted while waiting": """
def main():
    api = live_api()
    print("READY", flush=True)
    while True:
        time.sleep(0.05)
main()
""",
    # start(None) drops the live quote objects and makes new ones; then stop().
    "restarted then stopped": """
api = live_api()
api.start(None)
api.stop()
print("READY", flush=True)
""",
    "module-level api": """
api = live_api()
print("READY", flush=True)
""",
}


@pytest.mark.parametrize("shape", list(SHAPES))
def test_a_script_with_live_subscriptions_exits(sim, tmp_path, shape):
    # PYTHONFAULTHANDLER: a child that does not end is sent SIGABRT and prints every thread's stack.
    path = [os.environ["TVK_TEST_PACKAGE_ROOT"], TESTS_DIR, os.path.dirname(load_rule.__file__)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path), TVK_LOG_DIR=str(tmp_path), PYTHONFAULTHANDLER="1")
    child = subprocess.Popen([sys.executable, "-u", "-c", PRELUDE + SHAPES[shape], json.dumps(sim.quote_urls())],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    hung = None
    try:
        wait_for_line(child, "READY", STARTUP_DEADLINE)
        if shape == "interrupted while waiting":
            child.send_signal(signal.SIGINT)
        started = time.monotonic()
        if load_rule.wait_for_exit(child, EXIT_DEADLINE) is None:
            hung = time.monotonic() - started
            child.send_signal(signal.SIGABRT)
            try:
                child.wait(30)
            except subprocess.TimeoutExpired:
                pass  # killed below; its output says how far it got
    finally:
        child.kill()
        stderr = child.communicate()[1].decode(errors="replace")
    if hung is not None:
        stacks = stderr.split("\nExtension modules:")[0]
        pytest.fail("the script did not exit within %.0f s; its output and threads:\n%s" % (hung, stacks[-8000:]))
    if shape == "interrupted while waiting":
        assert child.returncode != 0 and "KeyboardInterrupt" in stderr
    else:
        assert child.returncode == 0, stderr


def wait_for_line(child, wanted, timeout):
    """Reads the child's output until a line `wanted`; fails when it exits or the deadline passes first."""
    deadline = load_rule.Deadline(timeout)
    seen = b""
    while not deadline.passed():
        ready, _, _ = select.select([child.stdout], [], [], 0.1)
        if ready:
            chunk = os.read(child.stdout.fileno(), 4096)
            if not chunk:
                pytest.fail("the script ended before %s: %s" % (wanted, child.stderr.read().decode()))
            seen += chunk
            if wanted.encode() in seen.splitlines():
                return
    pytest.fail("no %s within %.0f s" % (wanted, deadline.waited()))
