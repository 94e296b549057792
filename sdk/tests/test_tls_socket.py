"""`LockedTLSSocket`: one TLS connection read and written by two threads at once stays whole, and the
socket behaves as the websockets library expects of one (time-outs, close, half-close)."""
import asyncio
import socket
import ssl
import threading
import time

import pytest

from simulator.tls import TestCA
from tvkmaxpy.quote_data.tls_socket import LockedTLSSocket

pytestmark = pytest.mark.timeout(60)

LINE = b"x" * 50 + b"\n"
QUOTE = b"q" * 200 + b"\n"


@pytest.fixture(scope="module")
def ca(tmp_path_factory):
    return TestCA(str(tmp_path_factory.mktemp("tls")))


def connect(ca, port):
    raw = socket.create_connection(("127.0.0.1", port), timeout=10)
    tls = ca.client_context().wrap_socket(raw, server_hostname="localhost")
    tls.settimeout(None)
    return LockedTLSSocket(tls)


class StreamingServer:
    """An asyncio TLS server (session tickets on, as most servers send them): it streams quote lines
    to each client while checking every line the client sends, until the client's "END" line."""

    def __init__(self, ca):
        self.ca = ca
        self.errors = []
        self.lines = []
        self.port = None
        self._ready = threading.Event()
        self._loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self._loop.run_until_complete, args=(self._main(),), daemon=True)
        self._thread.start()
        assert self._ready.wait(10)

    async def _main(self):
        self._stop = asyncio.Event()
        server = await asyncio.start_server(self._handle, "127.0.0.1", 0, ssl=self.ca.server_context())
        self.port = server.sockets[0].getsockname()[1]
        self._ready.set()
        async with server:
            await self._stop.wait()

    async def _handle(self, reader, writer):
        async def stream():
            while True:
                writer.write(QUOTE)
                await writer.drain()
                await asyncio.sleep(0)
        streaming = asyncio.ensure_future(stream())
        count = 0
        try:
            while True:
                line = await reader.readline()
                if line == b"END\n":
                    break
                if line != LINE:
                    self.errors.append(("server read", line[:60]))
                    break
                count += 1
        except Exception as error:  # a broken record shows here as an SSL error
            self.errors.append(("server read", repr(error)))
        streaming.cancel()
        self.lines.append(count)
        writer.close()

    def close(self):
        self._loop.call_soon_threadsafe(self._stop.set)
        self._thread.join(10)


@pytest.fixture
def streaming_server(ca):
    server = StreamingServer(ca)
    yield server
    server.close()


def test_reading_and_writing_from_two_threads_keeps_every_connection_whole(ca, streaming_server):
    # A bare SSLSocket used so breaks about one connection in three on this load (bad record MAC,
    # internal errors), mostly while the reader takes in the session tickets that follow the handshake.
    errors, sent = [], []
    for _ in range(12):
        sock = connect(ca, streaming_server.port)
        received = []

        def read():
            try:
                while True:
                    data = sock.recv(65536)
                    if not data:
                        return
                    if data.strip(b"q\n"):
                        errors.append(("client read", data[:60]))
                        return
                    received.append(len(data))
            except Exception as error:
                errors.append(("client read", repr(error)))
        reader = threading.Thread(target=read)
        reader.start()
        count, until = 0, time.monotonic() + 0.1
        try:
            while time.monotonic() < until:
                sock.sendall(LINE)
                count += 1
            sock.sendall(b"END\n")
        except Exception as error:
            errors.append(("client write", repr(error)))
        reader.join(10)
        sock.close()
        assert not reader.is_alive() and sum(received) > 0
        sent.append(count)
    assert errors == [] and streaming_server.errors == []
    assert streaming_server.lines == sent


class QuietServer:
    """A TLS server that completes the handshake, then runs `then(server_socket)` on its thread."""

    def __init__(self, ca, then):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self._ca, self._then = ca, then
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        raw, _ = self.listener.accept()
        context = self._ca.server_context()
        context.options |= ssl.OP_IGNORE_UNEXPECTED_EOF  # a TCP half-close ends reading only
        with context.wrap_socket(raw, server_side=True) as tls:
            self._then(tls)


def test_time_outs_bound_recv_and_sendall(ca):
    release = threading.Event()
    server = QuietServer(ca, lambda tls: release.wait(20))  # reads nothing, sends nothing
    sock = connect(ca, server.port)
    try:
        sock.settimeout(0.2)
        assert sock.gettimeout() == 0.2
        with pytest.raises(TimeoutError):
            sock.recv(100)
        with pytest.raises(TimeoutError):
            sock.sendall(b"z" * (64 << 20))  # far more than the socket buffers hold
    finally:
        release.set()
        sock.close()


def test_close_from_another_thread_ends_a_recv_waiting_for_data(ca):
    release = threading.Event()
    server = QuietServer(ca, lambda tls: release.wait(20))
    sock = connect(ca, server.port)
    ended = []

    def wait_for_data():
        try:
            ended.append(sock.recv(100))
        except OSError as error:
            ended.append(error)
    reader = threading.Thread(target=wait_for_data)
    reader.start()
    time.sleep(0.1)  # let it wait
    sock.close()
    reader.join(5)
    release.set()
    assert not reader.is_alive()
    assert ended == [b""] or isinstance(ended[0], OSError)


def test_half_close_keeps_decrypting_what_the_peer_sends_afterwards(ca):
    def answer_after_eof(tls):
        assert tls.recv(100) == b""  # the client's half-close
        tls.sendall(b"after eof")
    server = QuietServer(ca, answer_after_eof)
    sock = connect(ca, server.port)
    try:
        sock.shutdown(socket.SHUT_WR)
        data = b""
        while len(data) < len(b"after eof"):
            chunk = sock.recv(100)
            assert chunk
            data += chunk
        assert data == b"after eof"
    finally:
        sock.close()
