"""What the SDK writes is its user's alone (folders 0700, files 0600), whatever the umask."""
import os
import stat
import threading

import diskcache
import load_rule
import numpy as np
import pandas as pd
import paramiko
import pytest

from simulator.app import US_REMOTE_DIR
from sdk_script_files import open_to_others, package_root, run_script, script_time_out
from tvkmaxpy import _private


@pytest.mark.timeout(script_time_out(30))
@pytest.mark.parametrize("umask", [0o002, 0o000])
def test_a_script_under_umask_002_leaves_nothing_another_user_may_read_or_write(sim, tmp_path, umask):
    root = str(tmp_path / "packages")
    made = package_root(os.environ["TVK_TEST_PACKAGE_ROOT"], root)
    home = str(tmp_path / "home")
    os.makedirs(home, mode=0o700)
    done = run_script(sim, root, home, umask, US_REMOTE_DIR)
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


def _process_umask():
    """The process's umask, read without setting it."""
    with open("/proc/self/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("Umask:"):
                return int(line.split()[1], 8)
    raise AssertionError("no Umask line in /proc/self/status")


def _disk_cache_write(tmp_path, sim):
    from tvkmaxpy import Ossmere
    cache = Ossmere._Data_Cache(str(tmp_path / "cache"))
    try:
        cache.set(("US-10011a",), pd.DataFrame(np.arange(40000.0).reshape(-1, 4)), 60)
    finally:
        cache.close()
    return tmp_path / "cache"


def _archive_sync(tmp_path, sim):
    from simulator.app import US_REMOTE_DIR
    from tvkmaxpy.uskvtb import Strandor
    Strandor.downloadX("127.0.0.1", sim.sftp_user, sim.sftp_password, US_REMOTE_DIR)
    return os.path.join(os.path.dirname(os.path.abspath(Strandor.__file__)), "_data")


# Where each write hands its bytes to a file another library made or opened: the test holds the
# write there while it reads the process's umask.
WRITES = {"disk cache": (_disk_cache_write, diskcache.Disk, "_write"),
          "SFTP archive": (_archive_sync, paramiko.SFTPClient, "getfo")}


# The write reached (30 s on a quiet machine) and the worker's end (60 s), stretched by the load rule.
@pytest.mark.timeout(load_rule.time_out(30 + 60))
@pytest.mark.parametrize("write", sorted(WRITES))
def test_a_write_on_another_thread_leaves_the_process_umask_alone(sim, tmp_path, uskvtb_dir, monkeypatch, write):
    """Another thread's files, and the children it starts meanwhile, keep the script's umask."""
    run, owner, method = WRITES[write]
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("TVK_SFTP_KNOWN_HOSTS", sim.known_hosts_file())
    inside, resume = threading.Event(), threading.Event()
    original = getattr(owner, method)

    def held(*args, **kwargs):
        inside.set()
        resume.wait(load_rule.scaled(30))
        return original(*args, **kwargs)

    monkeypatch.setattr(owner, method, held)
    before = os.umask(0o002)
    try:
        made = []
        worker = threading.Thread(target=lambda: made.append(run(tmp_path, sim)))
        worker.start()
        try:
            assert inside.wait(load_rule.scaled(30)), "the write never reached " + method
            assert _process_umask() == 0o002
        finally:
            resume.set()
            worker.join(load_rule.scaled(60))
        assert _process_umask() == 0o002 and made
        assert open_to_others(str(made[0])) == []
    finally:
        os.umask(before)
