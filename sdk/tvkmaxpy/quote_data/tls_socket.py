"""A TLS socket that a reading thread and sending threads may share.

An `ssl.SSLSocket` drives one OpenSSL connection object, which two threads must
never enter at once; CPython releases the GIL inside its reads and writes, so a
thread sending while another is inside `recv` corrupts the TLS state (bad
record MAC, internal errors, dropped connections). `LockedTLSSocket` keeps the
TLS socket non-blocking and makes every call into it under one lock, held only
for that call. Waiting until the socket can be read or written happens outside
the lock, so a reader waiting for data never holds up a sender.

It offers the socket methods the websockets library's synchronous connection
uses: `recv`, `sendall`, `settimeout`, `shutdown`, `close`, `fileno`,
`getsockname` and `getpeername`.
"""
import errno
import select
import socket
import ssl
import threading
import time

__all__ = ["LockedTLSSocket"]

# The longest single wait for readiness: every wake-up retries the call, so a
# socket closed by another thread, or data another thread took, ends the wait soon.
WAIT_SLICE = 0.5


class LockedTLSSocket:
    """`tls` (a connected `ssl.SSLSocket` whose handshake is done), serialised.

    Timeouts behave as a socket's: None waits for ever, a number of seconds
    bounds each `recv` or `sendall` call (TimeoutError when it runs out).
    """

    def __init__(self, tls):
        self.tls = tls
        self.family = tls.family
        self._timeout = tls.gettimeout()
        self._lock = threading.Lock()
        self._closed = False
        tls.settimeout(0.0)

    def fileno(self):
        return self.tls.fileno()

    def getsockname(self):
        return self.tls.getsockname()

    def getpeername(self):
        return self.tls.getpeername()

    def gettimeout(self):
        return self._timeout

    def settimeout(self, timeout):
        self._timeout = timeout  # the TLS socket itself stays non-blocking

    def recv(self, size):
        deadline = self._deadline()
        while True:
            with self._lock:
                try:
                    data = self.tls.recv(size)
                except ssl.SSLWantReadError:
                    wanted = select.POLLIN
                except ssl.SSLWantWriteError:
                    wanted = select.POLLOUT
                else:
                    # Take what OpenSSL has decrypted already: a caller waiting on the descriptor
                    # for more would not see it.
                    while data and len(data) < size and self.tls.pending():
                        data += self.tls.recv(size - len(data))
                    return data
            self._wait(wanted, deadline)

    def sendall(self, data):
        deadline = self._deadline()
        rest = memoryview(data).cast("B")
        while rest:
            with self._lock:
                try:
                    # A write refused for want of room is retried with the same bytes, as OpenSSL requires.
                    rest = rest[self.tls.send(rest):]
                    continue
                except ssl.SSLWantWriteError:
                    wanted = select.POLLOUT
                except ssl.SSLWantReadError:
                    wanted = select.POLLIN
            self._wait(wanted, deadline)

    def shutdown(self, how):
        """Shuts the TCP connection down in `how`; the TLS layer stays, so reading goes on decrypting.

        (An SSL socket's own `shutdown` drops its TLS layer: a later `recv` would return raw records.)
        """
        socket.socket.shutdown(self.tls, how)

    def close(self):
        with self._lock:
            self._closed = True
            try:
                # Wakes a thread waiting for the socket at once; closing alone would not.
                socket.socket.shutdown(self.tls, socket.SHUT_RDWR)
            except OSError:  # not connected any more
                pass
            self.tls.close()

    def _deadline(self):
        return None if self._timeout is None else time.monotonic() + self._timeout

    def _wait(self, event, deadline):
        """Waits, outside the lock, until the socket may be ready for `event` (a slice at most)."""
        if self._closed:
            raise OSError(errno.EBADF, "the TLS socket is closed")
        wait = WAIT_SLICE
        if deadline is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("timed out")
            wait = min(wait, left)
        poller = select.poll()
        try:
            poller.register(self.tls, event)
        except ValueError:  # closed by another thread just now
            raise OSError(errno.EBADF, "the TLS socket is closed") from None
        poller.poll(wait * 1000)
