"""A script that makes the SDK write every file it keeps, run as a member would, under a chosen umask.

Used by the SDK suite (the modes of what the SDK made) and by the desktop suite (the program starts
from a folder such a script has written in). `package_root` makes a package folder of one's own:
folders of this process, with a link per file to the SDK it mirrors, so whatever the script adds
is the SDK's doing.
"""
import json
import os
import stat
import subprocess
import sys

from load_rule import scaled, time_out

# The longest the script may take on a quiet machine; its wait stretches by the load rule.
SCRIPT_SECONDS = 170

# Never mirrored: caches and data written at run time.
SKIPPED = {"__pycache__", "_data", "_us_cache", "tests", "native", "bench"}

# Reads that fill every cache and data folder the SDK keeps, and write its logs.
SCRIPT = r"""
import json, sys
given = json.loads(sys.argv[1])
from tvkmaxpy.kvtb import download
download.ensure_core_files(given["tw"])
from tvkmaxpy.kvtb import Haskin
Haskin.getdata("BU1-10001a", "收盤價", given["tw"])
Haskin.getdapan(url=given["tw"])
assert Haskin.get_fut(url=given["tw"]) is not None
from tvkmaxpy.uskvtb import Strandor
Strandor.downloadX("127.0.0.1", given["sftp_user"], given["sftp_password"], given["us_archive"])
Strandor.getdata("US-10011a", "收盤價", given["us"])
from tvkmaxpy import Ossmere, md_logger
from tvkmaxpy.log._log import new_log
Ossmere._get("取得個股每日內外盤(資金流)", given["rest"], given["headers"], given["symbol"])
new_log("script").info("a line for the log file")
md_logger.set_file_logging(True, "quote")
md_logger.logger.warning("a line for the quote log")
print("filled")
"""


def package_root(source, target, bytecode=False):
    """Mirrors the package tree at `source` in `target` (folders made, a link per file), with its
    `__pycache__` folders when `bytecode` (the bytecode a build ships); returns the set of folders
    made."""
    made = set()
    skipped = SKIPPED - {"__pycache__"} if bytecode else SKIPPED
    for folder, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if d not in skipped]
        here = os.path.join(target, os.path.relpath(folder, source))
        os.makedirs(here, mode=0o755, exist_ok=True)
        made.add(os.path.normpath(here))
        for name in files:
            if not name.endswith(".c") and (bytecode or not name.endswith(".pyc")):
                os.symlink(os.path.realpath(os.path.join(folder, name)), os.path.join(here, name))
    return made


def run_script(sim, root, home, umask, us_archive_dir, bytecode=False):
    """Runs SCRIPT on the SDK in `root` against the services `sim`, under `umask`, with `home` as its
    home and its log folder below it; returns the finished process. Without `bytecode` the
    interpreter writes no bytecode (a package root of sources has none shipped)."""
    given = {
        "tw": sim.data_files.url("kvtbTW/_data/"), "us": sim.data_files.url("_data/"),
        "sftp_user": sim.sftp_user, "sftp_password": sim.sftp_password, "us_archive": us_archive_dir,
        "rest": sim.us_data.base_url, "headers": sim.us_data.headers(),
        "symbol": sim.market.us_stocks[1].code,
    }
    env = dict(os.environ, **sim.client_env(), PYTHONPATH=root, HOME=home,
               TVK_LOG_DIR=os.path.join(home, "log"))
    if bytecode:
        env.pop("PYTHONDONTWRITEBYTECODE", None)
    else:
        env["PYTHONDONTWRITEBYTECODE"] = "1"

    def with_umask():
        os.umask(umask)
    return subprocess.run([sys.executable, "-c", SCRIPT, json.dumps(given)], env=env, capture_output=True,
                          text=True, timeout=scaled(SCRIPT_SECONDS), preexec_fn=with_umask)


def script_time_out(own_seconds):
    """A time-out for a test that runs the script and takes `own_seconds` of its own on a quiet
    machine: it outlasts the script's wait however far the load rule may stretch both."""
    return time_out(SCRIPT_SECONDS + own_seconds)


def open_to_others(folder, made=()):
    """Entries below `folder` (besides the folders in `made` and links) that give their group or
    others any access, as "path mode"."""
    found = []
    for here, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(here, name)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode) or os.path.normpath(path) in made:
                continue
            if info.st_mode & 0o077:
                found.append("%s %o" % (os.path.relpath(path, folder), stat.S_IMODE(info.st_mode)))
    return found
