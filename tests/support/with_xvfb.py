"""Runs a command on a virtual X server of its own and ends the server after it.

  with_xvfb.py WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]

Xvfb picks a free display number itself and reports it (-displayfd), so servers started side by
side (CTest's jobs, each running one suite of the GUI tests) never race for a number the way
`xvfb-run -a` can; a cookie of its own keeps other clients out. The command gets DISPLAY and
XAUTHORITY and its exit status is this script's. Plain standard library, as the load rule it
waits by (tests/support/load_rule.py).
"""
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import load_rule  # noqa: E402

# Seconds on a quiet machine for the server to take connections (it takes well under one).
START_DEADLINE = 30
# Seconds on a quiet machine for the command, then the server, to end once told to (tests/CMakeLists.txt
# counts both waits and the start into the GUI tests' time limits).
STOP_WAIT = 20


def write_authority(path):
    """An authority file with one MIT-MAGIC-COOKIE-1 entry for any display of this host (family
    FamilyWild, no display number): the display's number is known only once the server runs."""
    def counted(data):
        return struct.pack(">H", len(data)) + data
    with open(path, "wb") as out:
        out.write(struct.pack(">H", 0xFFFF) + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1")
                  + counted(os.urandom(16)))
    os.chmod(path, 0o600)


def read_display_number(reader, server):
    """The number the server writes once it takes connections, or None when it ended or the
    deadline passed first."""
    deadline = load_rule.Deadline(START_DEADLINE)
    text = b""
    while not text.endswith(b"\n"):
        if deadline.passed() or server.poll() is not None:
            return None
        if select.select([reader], [], [], 0.2)[0]:
            chunk = os.read(reader, 32)
            if not chunk:
                return None
            text += chunk
    return text.decode("ascii").strip()


def start_server(folder, screen):
    """(the Xvfb process, its display number or None)."""
    authority = os.path.join(folder, "Xauthority")
    write_authority(authority)
    reader, writer = os.pipe()
    try:
        with open(os.path.join(folder, "Xvfb.log"), "wb") as log:
            server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writer), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                 "-auth", authority], pass_fds=(writer,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        os.close(writer)
        writer = None
        return server, read_display_number(reader, server)
    finally:
        os.close(reader)
        if writer is not None:
            os.close(writer)


def stop(process):
    if process.poll() is None:
        process.terminate()
        if load_rule.wait_for_exit(process, STOP_WAIT) is None:
            process.kill()
            process.wait()


def main(screen, command):
    # A time-out's SIGTERM ends the command and the server too, not just this script.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    with tempfile.TemporaryDirectory(prefix="tarnwick-xvfb-") as folder:
        server, number = start_server(folder, screen)
        try:
            if number is None:
                with open(os.path.join(folder, "Xvfb.log"), encoding="utf-8", errors="replace") as log:
                    sys.stderr.write("with_xvfb: Xvfb did not start:\n" + log.read()[-3000:])
                return 1
            env = dict(os.environ, DISPLAY=":" + number, XAUTHORITY=os.path.join(folder, "Xauthority"))
            child = subprocess.Popen(command, env=env)
            try:
                code = child.wait()
            finally:
                stop(child)
            return code if code >= 0 else 128 - code
        finally:
            stop(server)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
