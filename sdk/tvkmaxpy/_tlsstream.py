"""A TLS socket that one thread reads while other threads write.

One OpenSSL connection must not be used by two threads at once, and CPython
releases the GIL inside SSL_read and SSL_write: a thread blocked in `recv()`
while another calls `sendall()` on the same `ssl.SSLSocket` corrupts the TLS
state (the peer sees a bad record MAC, the connection drops) and can crash the
process. `SerialTlsSocket` keeps the SSLSocket non-blocking and makes every
call into the TLS layer under one lock, held only for that call; waiting for
the socket to become readable or writable happens outside the lock. A second
lock keeps each `sendall` whole: the bytes of two writers never interleave.

It has the socket methods websockets' synchronous connection calls, which
takes it in place of its socket in the websocket quote client.
"""
import errno
import select
import socket
import ssl
import threading
import time

# The longest single wait for the socket. A wait normally ends when the socket is ready or shut
# down; the bound covers a record the writer's call took in, which a poll cannot see.
_WAIT_SLICE_SECONDS = 0.5


class SerialTlsSocket:
    """A connected `ssl.SSLSocket` whose reads and writes may come from different threads.

    `timeout` bounds each `recv` and `sendall` (TimeoutError); None waits as long as it takes.
    """

    def __init__(self, tls_socket, timeout=None):
        self._sock = tls_socket
        self._timeout = timeout
        self._lock = threading.Lock()
        # Held for a whole `sendall`, so one writer's bytes go out together.
        self._send_lock = threading.Lock()
        self._closed = False
        tls_socket.setblocking(False)

    def fileno(self):
        return self._sock.fileno()

    def getsockname(self):
        return self._sock.getsockname()

    def getpeername(self):
        return self._sock.getpeername()

    def settimeout(self, timeout):
        self._timeout = timeout

    def gettimeout(self):
        return self._timeout

    def recv(self, size):
        """Up to `size` bytes; b"" when the peer ended the connection."""
        deadline = self._deadline()
        while True:
            data, waiting = self._attempt(self._sock.recv, size)
            if waiting is None:
                return data
            self._wait(*waiting, deadline)

    def sendall(self, data):
        """Sends every byte of `data`; another thread's `sendall` waits until this one is done."""
        view = memoryview(data).cast("B")
        deadline = self._deadline()
        if not self._send_lock.acquire(timeout=-1 if deadline is None else max(deadline - time.monotonic(), 0)):
            raise TimeoutError("timed out waiting for another sender")
        try:
            while view:
                # After a "want" the next call repeats the same bytes, as OpenSSL requires.
                sent, waiting = self._attempt(self._sock.send, view)
                if waiting is None:
                    view = view[sent:]
                else:
                    self._wait(*waiting, deadline)
        finally:
            self._send_lock.release()

    def shutdown(self, how):
        """Shuts down the plain socket, which wakes a reader waiting on it; the TLS layer stays."""
        socket.socket.shutdown(self._sock, how)

    def close(self):
        with self._lock:
            self._closed = True
            self._sock.close()

    def _attempt(self, call, argument):
        """One non-blocking TLS call under the lock: (its result, None), or (None, (fd, poll event))
        when the TLS layer must first wait for the socket."""
        with self._lock:
            self._check_open()
            try:
                return call(argument), None
            except ssl.SSLWantReadError:
                wanted = select.POLLIN
            except ssl.SSLWantWriteError:
                wanted = select.POLLOUT
            return None, (self._sock.fileno(), wanted)

    def _deadline(self):
        return None if self._timeout is None else time.monotonic() + self._timeout

    def _check_open(self):
        if self._closed:
            raise OSError(errno.EBADF, "the connection is closed")

    @staticmethod
    def _wait(fd, wanted, deadline):
        seconds = _WAIT_SLICE_SECONDS
        if deadline is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("timed out")
            seconds = min(seconds, left)
        poller = select.poll()
        poller.register(fd, wanted)
        poller.poll(seconds * 1000)
