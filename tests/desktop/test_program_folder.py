"""The program starts from its folder after a script run on its SDK under a desktop's umask 002."""
import os

from desktop_session import ROOT, DesktopSession
from sdk_script_files import package_root, run_script
from simulator.app import US_REMOTE_DIR

UNSAFE_FOLDER = "程式資料夾不安全"


def test_the_program_starts_after_a_script_under_umask_002_filled_the_sdks_caches(tmp_path):
    def run_a_script(session):
        kesto = os.path.join(session.app, "KestoLocal")
        os.remove(kesto)   # the link to the build's: the script writes in a folder of this run
        package_root(os.path.join(ROOT, "build", "KestoLocal"), kesto)
        home = str(tmp_path / "script-home")
        os.makedirs(home, mode=0o700)
        done = run_script(session.sim, kesto, home, 0o002, US_REMOTE_DIR)
        assert done.returncode == 0 and "filled" in done.stdout, done.stderr
        assert os.path.isfile(os.path.join(kesto, "tvkmaxpy", "kvtb", "_data", "date_index.json"))

    session = DesktopSession(str(tmp_path), prepare=run_a_script)
    try:
        session.start()
        session.window("LoginDialog")
        assert UNSAFE_FOLDER not in session.stderr_text()
    finally:
        session.stop()
