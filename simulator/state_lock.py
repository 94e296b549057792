"""Which running services a state folder belongs to.

A start takes an exclusive lock (flock) on the folder's "services.lock" before it writes anything
there, and holds it until it stops. The kernel drops the lock when the process ends, however it
ends, so a folder whose lock can be taken belongs to no live services, and a start never writes
over the certificate, tokens or config.enc that live services' clients use. The file names its
holder (process id, and once listening its HTTPS address) for the refusal of a second start.
"""
import fcntl
import os

LOCK_FILE = "services.lock"


class StateFolderInUse(Exception):
    """A start on a state folder that live services hold; the text is one line naming them."""

    def __init__(self, folder, holder):
        super().__init__("the state folder %s belongs to the local services running as %s until they stop"
                         % (folder, holder))
        self.folder = folder
        self.holder = holder


class StateLock:
    """The lock of one state folder, held from its making until `release`; making it raises
    StateFolderInUse when live services hold the folder."""

    def __init__(self, folder):
        self.path = os.path.join(folder, LOCK_FILE)
        self._descriptor = os.open(self.path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(self._descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(self._descriptor)
            self._descriptor = None
            raise StateFolderInUse(folder, holder_of(self.path)) from None
        self.name_holder()

    def name_holder(self, address=None):
        """Writes this process's id, and `address` when given, into the lock file."""
        text = "pid %d\n" % os.getpid() + ("https %s\n" % address if address else "")
        data = text.encode("ascii")
        # One write over the old text, which the new one only lengthens, then cut to its length.
        os.pwrite(self._descriptor, data, 0)
        os.ftruncate(self._descriptor, len(data))

    def release(self):
        if self._descriptor is not None:
            os.close(self._descriptor)
            self._descriptor = None


def holder_of(path):
    """Words for the services that hold the lock file at `path`, from what they wrote into it."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        with os.fdopen(descriptor, "rb") as lock_file:
            text = lock_file.read(512).decode("ascii", "replace")
    except OSError:
        text = ""
    fields = dict(line.split(" ", 1) for line in text.splitlines() if " " in line)
    pid = fields.get("pid", "").strip()
    if not pid.isdigit():
        return "another process (starting: its id is not written yet)"
    address = fields.get("https", "").strip()
    return "process %s" % pid + (" (HTTPS on %s)" % address if address else " (starting)")
