"""Folders and files the SDK makes are its user's alone: folders 0700, files 0600, whatever the umask.

The SDK writes inside its own package folder (the data folders, the US cache), which the desktop
program refuses to start from when anyone else may write in it. A script run under a desktop's
usual umask 002 would otherwise leave group-writable files there. Everything that creates a folder
or file goes through these helpers, which give the mode at creation and never touch the umask (it
belongs to the whole process: its other threads and the children they start). Files that other
libraries make in the SDK's folders are made private by the caller: the disk cache's database is
made 0600 before the cache opens it, and its value files are closed to others once written,
inside folders that already are.
"""
import logging
import os
import re
import socket
import stat
import tempfile
import time

FOLDER_MODE = 0o700
FILE_MODE = 0o600


def close_to_others(path):
    """Drops the group and other bits of a folder or file of this user that has them (made by an
    older SDK under a looser umask, or by another library); one of another user or a link is left
    as it is."""
    try:
        info = os.lstat(path)
    except OSError:
        return
    kind = stat.S_ISDIR(info.st_mode) or stat.S_ISREG(info.st_mode)
    if kind and info.st_uid == os.geteuid() and info.st_mode & 0o077:
        os.chmod(path, stat.S_IMODE(info.st_mode) & ~0o077)


def private_folder(path, close_existing=True):
    """Makes `path` and its missing parents with mode 0700; an existing folder is closed to others
    when it is this user's, unless `close_existing` is false (a folder the user named, which may
    be shared on purpose). Returns `path`."""
    missing = []
    folder = path
    while folder and not os.path.isdir(folder):
        missing.append(folder)
        parent = os.path.dirname(folder)
        if parent == folder:
            break
        folder = parent
    for made in reversed(missing):
        try:
            os.mkdir(made, FOLDER_MODE)
        except FileExistsError:
            pass
    if not missing and close_existing:
        close_to_others(path)
    return path


def open_private(path, mode="wb", **kwargs):
    """`open(path, mode)` for writing a file of mode 0600: a new file is made so, an existing one
    (of this user) is closed to others before it is written."""
    flags = os.O_WRONLY | os.O_CREAT | getattr(os, "O_CLOEXEC", 0)
    flags |= os.O_APPEND if "a" in mode else os.O_TRUNC
    handle = os.open(path, flags, FILE_MODE)
    try:
        _close_open_file(handle)
        return open(handle, mode, **kwargs)
    except BaseException:
        os.close(handle)
        raise


def _close_open_file(handle):
    """Drops the group and other bits of an open file of this user."""
    info = os.fstat(handle)
    if info.st_mode & 0o077 and info.st_uid == os.geteuid():
        os.fchmod(handle, stat.S_IMODE(info.st_mode) & ~0o077)


def touch_private(path):
    """Makes an empty file of mode 0600 at `path` when none is there; an existing one is left whole
    and closed to others. For a file another library opens and fills (a database)."""
    handle = os.open(path, os.O_WRONLY | os.O_CREAT | getattr(os, "O_CLOEXEC", 0), FILE_MODE)
    try:
        _close_open_file(handle)
    finally:
        os.close(handle)
    return path


# A partial file is "<target name>.<host>.<boot id>-<pid namespace>.<pid>.<random>.part": the host, the
# boot id (/proc/sys/kernel/random/boot_id, dashes left out) and the pid namespace (the inode of
# /proc/self/ns/pid) of the writing process, and its pid there. A home folder shared by several hosts,
# or by containers, holds partial files of processes this one cannot see: their pids say something only
# on the same running system and in the same namespace. The host name alone does not tell two hosts
# apart (two may carry one name) and neither does the namespace (the initial one has the same inode on
# every Linux host): the boot id does, and it changes at every boot, so a pid of an earlier boot is not
# taken for one of this. Older versions wrote "<target name>.<host>.<pid namespace>.<pid>.<random>.part",
# "<target name>.<pid>.<random>.part", "<target name>.<random>.part" or "<target name>.part".
PARTIAL_SUFFIX = ".part"
_PARTIAL_MIDDLE = re.compile(r"(?:(?P<host>[A-Za-z0-9._-]+?)\.(?P<boot>[0-9a-f]{32})-(?P<namespace>\d+)\.(?P<pid>\d+)\."
                             r"|[A-Za-z0-9._-]+\.\d+\.\d+\.|(?:\d+\.)?)"
                             r"[A-Za-z0-9_]*")
_HOST_UNSAFE = re.compile(r"[^A-Za-z0-9.-]")
_PID_NAMESPACE = "/proc/self/ns/pid"
_BOOT_ID = "/proc/sys/kernel/random/boot_id"
_BOOT_ID_FORM = re.compile(r"[0-9a-f]{32}")
# A partial file no one has written to for this long belongs to no living download: a download
# that stalls fails on the network time-out long before.
STALE_PARTIAL_SECONDS = 24 * 3600


def process_place():
    """(host, boot id, pid namespace) of this process as a partial file's name gives them: the host
    name with characters other than letters, digits, "." and "-" as "_", the boot id in 32 hex digits
    (32 zeros where it cannot be read) and the pid namespace's inode (0 where it cannot be read)."""
    host = _HOST_UNSAFE.sub("_", socket.gethostname())[:64] or "_"
    try:
        with open(_BOOT_ID, encoding="ascii") as text:
            boot = text.read().strip().replace("-", "").lower()
    except (OSError, ValueError):
        boot = ""
    if not _BOOT_ID_FORM.fullmatch(boot):
        boot = "0" * 32
    try:
        namespace = os.stat(_PID_NAMESPACE).st_ino
    except OSError:
        namespace = 0
    return host, boot, namespace


def _knows_its_processes(place):
    """Whether a partial file of `place` can be judged by its pid: only where the boot id was read (a
    system without one tells two hosts of one name apart by nothing)."""
    return place[1] != "0" * 32


def new_partial_file(target):
    """(path, binary file) of a new partial file of its own beside `target`, mode 0600: two downloads
    of one file (in two processes) each write their own and never truncate or remove the other's.

    The partial files of `target` that downloads killed mid-way left behind are removed first."""
    here = process_place()
    remove_stale_partials(target, here=here)
    host, boot, namespace = here
    prefix = "%s.%s.%s-%d.%d." % (os.path.basename(target), host, boot, namespace, os.getpid())
    handle, path = tempfile.mkstemp(prefix=prefix, suffix=PARTIAL_SUFFIX, dir=os.path.dirname(target))
    return path, os.fdopen(handle, "wb")


def remove_stale_partials(target, now=None, here=None):
    """Removes the partial files beside `target` that no living download writes: those untouched for
    a day, and those of a process that has ended on this host, in this boot and pid namespace. One
    written elsewhere (another host sharing the folder, even of the same name, a container, an earlier
    boot) or by an older version (whose name lacks the boot id) is judged by its age alone. Returns the
    names removed."""
    folder, base = os.path.split(target)
    now = time.time() if now is None else now
    here = process_place() if here is None else here
    removed = []
    try:
        names = os.listdir(folder or ".")
    except OSError:
        return removed
    for name in names:
        owner = _partial_owner(name, base)
        if owner is False:
            continue
        path = os.path.join(folder, name)
        try:
            idle = now - os.lstat(path).st_mtime
        except OSError:
            continue
        ended_here = (owner is not None and owner[0] == here and _knows_its_processes(here)
                      and not _process_lives(owner[1]))
        if idle > STALE_PARTIAL_SECONDS or ended_here:
            try:
                os.remove(path)
                removed.append(name)
            except OSError:
                pass  # taken away meanwhile, or not ours to remove
    return removed


def _partial_owner(name, base):
    """((host, boot id, pid namespace), pid) that a partial file of `base` names, None for one that
    names no boot id (an older version's), False for any other file."""
    if not (name.startswith(base + ".") and name.endswith(PARTIAL_SUFFIX)):
        return False
    middle = name[len(base) + 1:-len(PARTIAL_SUFFIX)]
    found = _PARTIAL_MIDDLE.fullmatch(middle)
    if found is None:
        return False
    if found.group("pid") is None:
        return None
    return (found.group("host"), found.group("boot"), int(found.group("namespace"))), int(found.group("pid"))


def _process_lives(pid):
    """Whether a process `pid` runs in this pid namespace (one of another user counts)."""
    if pid == os.getpid():
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    except (OverflowError, OSError):
        return False
    return True


class PrivateFileHandler(logging.FileHandler):
    """A logging file handler whose file is made with mode 0600."""

    def _open(self):
        return open_private(self.baseFilename, self.mode, encoding=self.encoding, errors=self.errors)
