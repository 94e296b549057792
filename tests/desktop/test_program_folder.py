"""The program starts from its folder after a script run on its SDK under a desktop's umask 002."""
import os

import pytest

from desktop_session import ROOT, DesktopSession
from sdk_script_files import open_to_others, package_root, run_script, script_time_out
from simulator.app import US_REMOTE_DIR

# The program's start and stop around the script.
pytestmark = pytest.mark.timeout(script_time_out(120))

UNSAFE_FOLDER = "程式資料夾不安全"


def test_the_program_starts_after_a_script_under_umask_002_filled_the_sdks_caches(tmp_path):
    def run_a_script(session):
        kesto = os.path.join(session.app, "KestoLocal")
        os.remove(kesto)   # the link to the build's: the script writes in a folder of this run
        made = package_root(os.path.join(ROOT, "build", "KestoLocal"), kesto, bytecode=True)
        home = str(tmp_path / "script-home")
        os.makedirs(home, mode=0o700)
        # As a member's run: the interpreter may write bytecode, and finds the build's own.
        done = run_script(session.sim, kesto, home, 0o002, US_REMOTE_DIR, bytecode=True)
        assert done.returncode == 0 and "filled" in done.stdout, done.stderr
        assert os.path.isfile(os.path.join(kesto, "tvkmaxpy", "kvtb", "_data", "date_index.json"))
        assert open_to_others(kesto, made) == []

    session = DesktopSession(str(tmp_path), prepare=run_a_script)
    try:
        session.start()
        session.window("LoginDialog")
        assert UNSAFE_FOLDER not in session.stderr_text()
    finally:
        session.stop()
