"""What the SDK writes is its user's alone (folders 0700, files 0600), whatever the umask."""
import os
import stat

import pytest

from simulator.app import US_REMOTE_DIR
from sdk_script_files import open_to_others, package_root, run_script, script_time_out
from tvkmaxpy import _private


@pytest.mark.timeout(script_time_out(30))
def test_a_script_under_umask_002_leaves_nothing_another_user_may_read_or_write(sim, tmp_path):
    root = str(tmp_path / "packages")
    made = package_root(os.environ["TVK_TEST_PACKAGE_ROOT"], root)
    home = str(tmp_path / "home")
    os.makedirs(home, mode=0o700)
    done = run_script(sim, root, home, 0o002, US_REMOTE_DIR)
    assert done.returncode == 0 and "filled" in done.stdout, done.stderr
    written = {os.path.relpath(os.path.join(here, name), root)
               for here, _, names in os.walk(root) for name in names if not os.path.islink(os.path.join(here, name))}
    # Every kind of file the script had the SDK keep is there: core files, a table, the market
    # index, the futures file, the unpacked archive and its record, the US cache's database.
    for kept in ("tvkmaxpy/kvtb/_data/date_index.json", "tvkmaxpy/kvtb/_data/list.json",
                 "tvkmaxpy/kvtb/_data/info.json", "tvkmaxpy/kvtb/_data/TXF.parquet",
                 "tvkmaxpy/uskvtb/_data/.last_update", "tvkmaxpy/_us_cache/cache.db"):
        assert kept in written, sorted(written)
    assert len([name for name in written if name.endswith(".json.gz")]) >= 3
    assert open_to_others(root, made) == []
    assert open_to_others(home) == [] and len(os.listdir(os.path.join(home, "log"))) == 2


def test_folders_and_files_made_earlier_under_a_loose_umask_are_closed_on_use(tmp_path):
    folder = tmp_path / "_data"
    folder.mkdir(mode=0o775)
    os.chmod(folder, 0o775)
    old = folder / "list.json"
    old.write_bytes(b"old")
    os.chmod(old, 0o664)
    assert _private.private_folder(str(folder)) == str(folder)
    with _private.open_private(str(old)) as out:
        out.write(b"new")
    assert stat.S_IMODE(folder.stat().st_mode) == 0o700
    assert stat.S_IMODE(old.stat().st_mode) == 0o600 and old.read_bytes() == b"new"


def test_the_private_umask_of_overlapping_callers_is_undone_by_the_last():
    before = os.umask(0o002)
    try:
        first, second = _private.private_umask(), _private.private_umask()
        first.__enter__()
        second.__enter__()
        first.__exit__(None, None, None)   # the first out while the second is still in
        assert os.umask(0o077) == 0o077
        second.__exit__(None, None, None)
        assert os.umask(0o002) == 0o002
    finally:
        os.umask(before)
