"""The SDK's benchmarks work in a package root of their own: the member's table caches beside the
modules in build/KestoLocal (or sdk/ for a run on the sources) are neither read nor removed; and
what they make in the temporary folder goes when they end."""
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FROM_SOURCES = os.environ.get("TVK_TEST_SOURCES") == "1"
MEMBER_PACKAGE = os.path.join(ROOT, "sdk") if FROM_SOURCES else os.path.join(ROOT, "build", "KestoLocal")


def run_short(script, sources_option=True, **environment):
    """Runs `sdk/bench/<script> --short` (on the sources when the suite runs on them: by its
    `--sources`, or by TVK_TEST_SOURCES for a script without the option); it must succeed."""
    command = [sys.executable, os.path.join(ROOT, "sdk", "bench", script), "--short"]
    run = subprocess.run(command + (["--sources"] if FROM_SOURCES and sources_option else []), cwd=ROOT,
                         capture_output=True,
                         text=True, timeout=300, env=dict(os.environ, **environment))
    assert run.returncode == 0, run.stdout + run.stderr


@pytest.fixture
def planted_cache_file():
    """A file planted in the member's Taiwan table cache; removed again after the test, with the
    folder when the test made it."""
    cache = os.path.join(MEMBER_PACKAGE, "tvkmaxpy", "kvtb", "_data")
    made = not os.path.isdir(cache)
    os.makedirs(cache, exist_ok=True)
    planted = os.path.join(cache, "member-table-%d.pkl" % os.getpid())
    with open(planted, "wb") as out:
        out.write(b"the member's table")
    yield planted
    os.remove(planted)
    if made:
        os.rmdir(cache)


# The two that removed the cache; their short runs take a few seconds each. They run one after the
# other in one test: the cache folder is shared with the tests that run scripts on the built package
# beside this one (which may add tables to it), so what is checked is that nothing there was removed
# or changed, not that the listing stayed the same.
def test_a_short_benchmark_run_leaves_the_members_table_cache_alone(planted_cache_file):
    cache = os.path.dirname(planted_cache_file)
    before = set(os.listdir(cache))
    for script in ["bench_getdata.py", "bench_tw_store.py"]:
        run_short(script)
        with open(planted_cache_file, "rb") as kept:
            assert kept.read() == b"the member's table", script
        assert before - set(os.listdir(cache)) == set(), script


# The three that start the local services, whose state folder holds config.enc, the control token
# and a TLS key; a few seconds each.
@pytest.mark.parametrize("script", ["bench_session.py", "bench_vendor.py", "bench_quote_feed.py"])
def test_a_short_benchmark_run_leaves_nothing_in_the_temporary_folder(tmp_path, script):
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    run_short(script, sources_option=False, TMPDIR=str(scratch))
    assert os.listdir(scratch) == []
