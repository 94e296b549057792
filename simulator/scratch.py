"""Private temporary folders that go away with the run that made them.

`make_folder(prefix)` makes a folder of mode 0700 in the system's temporary folder (TMPDIR) and
keeps it on a list until `remove(folder)` deletes it with all it holds; `scratch_folder(prefix)`
does both around a `with` block. A folder still on the list is removed at interpreter exit (an
uncaught exception, `sys.exit`) and, where SIGTERM still has its default action, when SIGTERM
ends the process (the folders go first, then the process ends by the signal as before).

A script that holds more than folders (child processes, a display server) calls
`interrupt_on_sigterm()` first: SIGTERM then raises KeyboardInterrupt like Ctrl-C, so its own
`finally` blocks and `with` exits run.
"""
import atexit
import contextlib
import os
import shutil
import signal
import tempfile
import threading

# Reentrant: the SIGTERM handler runs in the main thread, which may hold it at that moment.
_lock = threading.RLock()
_folders = []
_exit_hooked = False


def make_folder(prefix):
    """A new private folder `<TMPDIR>/<prefix>XXXXXXXX`, removed by `remove` or when the process ends."""
    folder = tempfile.mkdtemp(prefix=prefix)  # mode 0700
    with _lock:
        _folders.append(folder)
    _hook_exit()
    return folder


def remove(folder):
    """Deletes `folder` and everything in it (nothing when it is gone already) and forgets it."""
    with _lock:
        if folder in _folders:
            _folders.remove(folder)
    shutil.rmtree(folder, ignore_errors=True)


@contextlib.contextmanager
def scratch_folder(prefix):
    """A private temporary folder for the `with` block, removed when the block ends however it ends."""
    folder = make_folder(prefix)
    try:
        yield folder
    finally:
        remove(folder)


def remove_all():
    """Removes every folder still on the list."""
    with _lock:
        folders = list(_folders)
    for folder in folders:
        remove(folder)


def interrupt_on_sigterm():
    """Makes SIGTERM raise KeyboardInterrupt in the main thread, as Ctrl-C does, so that a script's
    cleanup runs when it is terminated. Call it from the main thread."""
    signal.signal(signal.SIGTERM, _raise_interrupt)


_held = 0  # main thread only: depth of interrupts_held()
_pending = None  # the signal that came while interrupts were held


def _raise_interrupt(signum, frame):
    global _pending
    if _held:
        _pending = signum
        return
    raise KeyboardInterrupt("terminated (signal %d)" % signum)


@contextlib.contextmanager
def interrupts_held():
    """Holds back the KeyboardInterrupt of SIGTERM (as interrupt_on_sigterm makes it) and of SIGINT
    while the body runs, and raises it once the body is done. A child process started in the body
    is then always in its handle when the interrupt comes: raised inside subprocess.Popen, after the
    child was started, it lost the handle and left the child running."""
    global _held, _pending
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    int_handler = signal.getsignal(signal.SIGINT)
    takes_int = int_handler is signal.default_int_handler
    if takes_int:
        signal.signal(signal.SIGINT, _raise_interrupt)
    _held += 1
    try:
        yield
    finally:
        _held -= 1
        if takes_int:
            signal.signal(signal.SIGINT, int_handler)
        # Raised here whether the body ended or raised: an interrupt held over a body that raised
        # would otherwise wait for the end of some later, unrelated block.
        if not _held and _pending is not None:
            signum, _pending = _pending, None
            raise KeyboardInterrupt("terminated (signal %d)" % signum)


def _hook_exit():
    global _exit_hooked
    with _lock:
        if not _exit_hooked:
            _exit_hooked = True
            atexit.register(remove_all)
    # Python sets signal handlers in the main thread only; elsewhere the exit hook must do. A handler
    # the program set itself is left alone.
    if threading.current_thread() is threading.main_thread() \
            and signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _remove_then_terminate)


def _remove_then_terminate(signum, frame):
    """SIGTERM's default action, with the folders removed first."""
    remove_all()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)
