"""A TLS socket read by one thread while others write: data intact both ways, time-outs, shutdown and close."""
import socket
import threading
import time

import pytest

from load_rule import Deadline
from simulator.tls import TestCA
from tvkmaxpy._tlsstream import SerialTlsSocket


@pytest.fixture(scope="module")
def ca(tmp_path_factory):
    return TestCA(str(tmp_path_factory.mktemp("tls")))


@pytest.fixture
def tls_pair(ca):
    """A connected (client, server) pair of SerialTlsSockets over TLS on 127.0.0.1."""
    listener = socket.create_server(("127.0.0.1", 0))
    accepted = []
    server_thread = threading.Thread(
        target=lambda: accepted.append(ca.server_context().wrap_socket(listener.accept()[0], server_side=True)))
    server_thread.start()
    client = ca.client_context().wrap_socket(socket.create_connection(listener.getsockname()),
                                             server_hostname="127.0.0.1")
    server_thread.join(10)
    listener.close()
    pair = SerialTlsSocket(client), SerialTlsSocket(accepted[0])
    yield pair
    for end in pair:
        end.close()


def _read_lines(sock, count, out, errors):
    pending = b""
    try:
        while len(out) < count:
            chunk = sock.recv(1 << 16)
            if not chunk:
                break
            lines = (pending + chunk).split(b"\n")
            pending = lines.pop()
            out.extend(lines)
    except Exception as error:  # the test reports whatever stopped a reader
        errors.append(repr(error))


def _write_lines(sock, lines, errors):
    try:
        for line in lines:
            sock.sendall(line + b"\n")
    except Exception as error:
        errors.append(repr(error))


def test_both_ends_read_and_write_at_once_and_every_byte_arrives(tls_pair):
    # Four threads: each end reads in one thread while another writes to it. A plain SSLSocket
    # used like this breaks within a second or two here (bad record MAC, decode errors).
    count = 30000
    to_server = [b"c%06d" % n + b"x" * 60 for n in range(count)]
    to_client = [b"s%06d" % n + b"y" * 150 for n in range(count)]
    client, server = tls_pair
    got_server, got_client, errors = [], [], []
    threads = [threading.Thread(target=_read_lines, args=(server, count, got_server, errors)),
               threading.Thread(target=_read_lines, args=(client, count, got_client, errors)),
               threading.Thread(target=_write_lines, args=(client, to_server, errors)),
               threading.Thread(target=_write_lines, args=(server, to_client, errors))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert errors == []
    assert got_server == to_server
    assert got_client == to_client


def test_a_receive_waits_no_longer_than_the_timeout(tls_pair):
    client, _ = tls_pair
    client.settimeout(0.2)
    started = time.monotonic()
    with pytest.raises(TimeoutError):
        client.recv(10)
    assert 0.15 <= time.monotonic() - started < 5


def test_a_send_into_a_full_connection_times_out(tls_pair):
    client, _ = tls_pair  # the server never reads
    client.settimeout(0.3)
    with pytest.raises(TimeoutError):
        client.sendall(b"z" * (64 << 20))


def test_two_writers_sends_arrive_whole_one_after_the_other(tls_pair):
    # Each send is larger than the socket buffers, so it goes out in many TLS calls.
    client, server = tls_pair
    size = 4 << 20
    errors = []
    writers = [threading.Thread(target=_write_lines, args=(client, [fill * size], errors)) for fill in (b"a", b"b")]
    for writer in writers:
        writer.start()
    received = bytearray()
    while len(received) < 2 * (size + 1):
        received += server.recv(1 << 16)
    for writer in writers:
        writer.join(30)
    assert errors == []
    first = received[:1]
    other = b"b" if first == b"a" else b"a"
    assert received == first * size + b"\n" + other * size + b"\n"


def test_a_writer_waiting_for_another_gives_up_at_its_timeout(tls_pair):
    client, _ = tls_pair  # the server never reads: the first writer blocks holding the send lock
    first = threading.Thread(target=_write_lines, args=(client, [b"z" * (64 << 20)], []))
    first.start()
    locked = Deadline(10)
    while not client._send_lock.locked() and not locked.passed():
        time.sleep(0.01)
    client.settimeout(0.3)
    # The late send runs in a thread of its own, so a lock wait without a time-out shows as a
    # writer still waiting here, not as a test that hangs.
    late_errors = []
    late = threading.Thread(target=_write_lines, args=(client, [b"late"], late_errors))
    late.start()
    gave_up = Deadline(5)
    while late.is_alive() and not gave_up.passed():
        late.join(0.05)
    still_waiting = late.is_alive()
    client.shutdown(socket.SHUT_RDWR)
    first.join(10)
    late.join(10)
    assert not still_waiting, "the late writer still waited for the first after %.0f s" % gave_up.waited()
    # The lock's own time-out ended it: a send that skipped the lock would have timed out on the
    # full socket instead ("timed out"), its bytes in the middle of the first writer's.
    assert late_errors == [repr(TimeoutError("timed out waiting for another sender"))]


def test_shutdown_from_another_thread_ends_a_waiting_receive(tls_pair):
    client, _ = tls_pair
    result = []
    reader = threading.Thread(target=lambda: result.append(client.recv(10)))
    reader.start()
    time.sleep(0.1)
    client.shutdown(socket.SHUT_RDWR)
    reader.join(2)
    assert not reader.is_alive() and result == [b""]


def test_close_from_another_thread_ends_a_waiting_receive(tls_pair):
    client, _ = tls_pair
    ended = []

    def receive():
        try:
            ended.append(client.recv(10))
        except OSError as error:
            ended.append(error)
    reader = threading.Thread(target=receive)
    reader.start()
    time.sleep(0.1)
    client.close()
    reader.join(5)
    assert not reader.is_alive() and isinstance(ended[0], OSError)


def test_after_a_half_close_what_the_peer_sends_is_still_decrypted(tls_pair):
    # websockets half-closes once its close frame is out, then reads on; an SSLSocket's own
    # shutdown would drop the TLS layer and hand it the raw records.
    client, server = tls_pair
    client.shutdown(socket.SHUT_WR)
    server.sendall(b"after the half-close")
    received = b""
    while len(received) < len(b"after the half-close"):
        chunk = client.recv(100)
        assert chunk
        received += chunk
    assert received == b"after the half-close"
    assert client.getpeername() == server.getsockname()


@pytest.mark.parametrize("call", [lambda s: s.recv(1), lambda s: s.sendall(b"x")], ids=["recv", "sendall"])
def test_calls_after_close_raise_os_error(tls_pair, call):
    client, _ = tls_pair
    client.close()
    with pytest.raises(OSError):
        call(client)


def test_the_peer_closing_reads_as_the_end(tls_pair):
    client, server = tls_pair
    server.sendall(b"last")
    server.close()
    received = b""
    while True:
        chunk = client.recv(100)
        if not chunk:
            break
        received += chunk
    assert received == b"last"
