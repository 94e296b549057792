"""The websocket quote feed on its own, spoken to with a bare websocket client and the feed's wire codec."""
import json
import time
import urllib.parse
import urllib.request

import pytest
from load_rule import Deadline, scaled
from websockets.exceptions import ConnectionClosed, InvalidStatus
from websockets.sync.client import connect

from simulator import Simulator
from simulator.data_service import DEFAULT_TOKEN
from simulator.stomp_wire import decode, encode

pytestmark = pytest.mark.timeout(60)

TOPIC = "/topic/stock0.2330"


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("sim"))) as sim:
        yield sim


@pytest.fixture
def sim(running):
    running.reset()
    yield running
    running.quote_feed.close_all()


def open_socket(sim, path="/ws/tw"):
    return connect(sim.quote_feed.base_url + path, ssl=sim.ca.client_context(), subprotocols=["v12.stomp"],
                   proxy=None, compression=None, legacy=True, open_timeout=15)


def frames_of(socket, timeout=5):
    return decode(socket.recv(timeout=scaled(timeout)))


def stomp_session(sim, token=DEFAULT_TOKEN, heart_beat="0,0"):
    socket = open_socket(sim)
    socket.send(encode("CONNECT", [("accept-version", "1.2"), ("host", "127.0.0.1"), ("heart-beat", heart_beat),
                                   ("Authorization", "Bearer " + token)]))
    return socket, frames_of(socket)


def subscribe(sim, socket, sub_id="sub-1", destination=TOPIC):
    socket.send(encode("SUBSCRIBE", [("id", sub_id), ("destination", destination)]))
    deadline = Deadline(5)
    while sim.quote_feed.subscriber_count(destination) == 0:
        assert not deadline.passed()
        time.sleep(0.01)


def wait_closed(socket):
    """The close code the server sent, or None when it sent none."""
    with pytest.raises(ConnectionClosed) as closed:
        for _ in range(10):
            socket.recv(timeout=5)
    return closed.value.rcvd.code if closed.value.rcvd is not None else None


def test_the_feed_is_started_by_the_simulator_and_named_in_the_quote_urls(sim):
    urls = sim.quote_urls()
    assert urls["tw_stock_ws"] == "wss://127.0.0.1:%d/ws/tw" % sim.quote_feed.port
    assert sim.quote_feed.port not in (sim.http.port, 0)


def test_connect_with_the_token_gets_connected(sim):
    socket, (frame,) = stomp_session(sim)
    assert frame.command == "CONNECTED"
    assert frame.headers["version"] == "1.2" and frame.headers["heart-beat"].split(",")[0] == "1000"
    assert socket.subprotocol == "v12.stomp"


@pytest.mark.parametrize("token", ["wrong", ""])
def test_connect_with_a_bad_token_gets_error_and_close(sim, token):
    socket, (frame,) = stomp_session(sim, token=token)
    assert (frame.command, frame.headers["message"]) == ("ERROR", "authentication failed")
    wait_closed(socket)


def test_a_live_token_of_the_token_service_connects_and_an_expired_one_does_not(sim):
    socket, (frame,) = stomp_session(sim, token=sim.auth.registry.issue())
    assert frame.command == "CONNECTED"
    sim.auth.registry.lifetime = -1.0
    socket, (frame,) = stomp_session(sim, token=sim.auth.registry.issue())
    assert (frame.command, frame.headers["message"]) == ("ERROR", "authentication failed")


def test_an_unknown_path_is_refused_at_the_handshake(sim):
    with pytest.raises(InvalidStatus) as refused:
        open_socket(sim, "/ws/nowhere")
    assert refused.value.response.status_code == 404


def test_messages_reach_subscribers_with_their_headers_until_unsubscribed(sim):
    socket, _ = stomp_session(sim)
    subscribe(sim, socket)
    assert sim.quote_feed.publish(TOPIC, {"close": "612.0", "名稱": "台積電"}) == 1
    (message,) = frames_of(socket)
    assert message.command == "MESSAGE"
    assert {k: message.headers[k] for k in ("destination", "subscription", "content-type")} == {
        "destination": TOPIC, "subscription": "sub-1", "content-type": "application/json"}
    assert int(message.headers["content-length"]) == len(message.body)
    assert json.loads(message.body) == {"close": "612.0", "名稱": "台積電"}
    sim.quote_feed.publish(TOPIC, b"{raw, not json")
    assert frames_of(socket)[0].body == b"{raw, not json"
    socket.send(encode("UNSUBSCRIBE", [("id", "sub-1")]))
    deadline = Deadline(5)
    while sim.quote_feed.subscriber_count(TOPIC):
        assert not deadline.passed()
        time.sleep(0.01)
    assert sim.quote_feed.publish(TOPIC, {}) == 0
    assert [f.command for f in sim.quote_feed.frames()] == ["CONNECT", "SUBSCRIBE", "UNSUBSCRIBE"]


def test_a_burst_carries_distinct_message_ids_in_order(sim):
    socket, _ = stomp_session(sim)
    subscribe(sim, socket)
    sim.quote_feed.publish(TOPIC, {"n": 1}, count=200)
    ids = []
    while len(ids) < 200:
        ids += [int(frame.headers["message-id"]) for frame in frames_of(socket)]
    assert ids == list(range(ids[0], ids[0] + 200))


def test_disconnect_is_answered_with_its_receipt(sim):
    socket, _ = stomp_session(sim)
    socket.send(encode("DISCONNECT", [("receipt", "bye-7")]))
    (receipt,) = frames_of(socket)
    assert (receipt.command, receipt.headers["receipt-id"]) == ("RECEIPT", "bye-7")
    wait_closed(socket)


def test_heart_beats_flow_when_asked_for_and_stop_under_silence(sim):
    socket, _ = stomp_session(sim, heart_beat="0,500")
    assert socket.recv(timeout=3) == b"\n"
    sim.quote_feed.silent = True
    with pytest.raises(TimeoutError):
        socket.recv(timeout=2.5)


@pytest.mark.parametrize("action, check", [
    ("send_error", lambda socket: frames_of(socket)[0].headers["message"] == "server error"),
    ("close_all", lambda socket: wait_closed(socket) == 1001),
    ("abort_all", lambda socket: wait_closed(socket) is None),
])
def test_the_feed_can_fail_its_connections(sim, action, check):
    socket, _ = stomp_session(sim)
    getattr(sim.quote_feed, action)()
    assert check(socket)


def test_malformed_frames_from_a_client_get_error(sim):
    socket, _ = stomp_session(sim)
    socket.send(b"SUBSCRIBE\nid\n\n\0")
    (error,) = frames_of(socket)
    assert error.command == "ERROR" and error.headers["message"].startswith("malformed frame")
    wait_closed(socket)


def post(sim, path, **form):
    request = urllib.request.Request(sim.http.base_url + "/_sim/quote/" + path, method="POST",
                                     data=urllib.parse.urlencode(form).encode(), headers=sim.control_headers())
    with urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=5) as answer:
        return answer.read().decode()


def test_http_controls_switch_publish_and_count(sim):
    socket, _ = stomp_session(sim)
    subscribe(sim, socket)
    url = sim.http.base_url + "/_sim/quote/subscribers?destination=" + urllib.parse.quote(TOPIC)
    with urllib.request.urlopen(urllib.request.Request(url, headers=sim.control_headers()),
                                context=sim.ca.client_context(), timeout=5) as answer:
        assert answer.read() == b"1"
    assert post(sim, "publish", destination=TOPIC, body='{"n": 3}', count="3") == "1"
    bodies = []
    while len(bodies) < 3:
        bodies += [frame.body for frame in frames_of(socket)]
    assert bodies == [b'{"n": 3}'] * 3
    post(sim, "switch", refuse_connect="1")
    refused, (frame,) = stomp_session(sim)
    assert frame.command == "ERROR"
    post(sim, "action", do="close")
    assert wait_closed(socket) == 1001


def test_a_generated_round_reaches_every_known_subscription_once(sim):
    code = sim.market.tw_stocks[4].code
    socket, _ = stomp_session(sim)
    for sub_id, destination in (("a", "/topic/stock0." + code), ("b", "/topic/stock0." + code),
                                ("c", "/topic/quote.%s.Odd" % code), ("d", "/topic/stock0.NOPE")):
        subscribe(sim, socket, sub_id, destination)
    assert sim.quote_feed.stream_round() == 3
    frames = []
    while len(frames) < 3:
        frames += frames_of(socket)
    by_id = {frame.headers["subscription"]: json.loads(frame.body) for frame in frames}
    assert set(by_id) == {"a", "b", "c"} and by_id["a"] == by_id["b"]  # one message per destination
    assert by_id["a"]["symbol"] == code and by_id["c"][0]["symbol"] == code + ".Odd"


def test_the_stream_runs_until_reset_and_starts_its_day_again(sim):
    socket, _ = stomp_session(sim)
    subscribe(sim, socket, "a", "/topic/securitiesIndex0.IX0001")
    post(sim, "switch", stream="0.05")
    bodies = []
    while len(bodies) < 3:
        bodies += [frame.body for frame in frames_of(socket)]
    stamps = [json.loads(body)["data"].split(",")[4] for body in bodies]
    assert stamps == sorted(stamps) and len(set(stamps)) == len(stamps)
    sim.reset()
    with pytest.raises(TimeoutError):  # what was on its way has arrived; then nothing more
        while True:
            socket.recv(timeout=0.5)
    assert sim.quote_feed.stream_round() == 1
    assert frames_of(socket)[0].body == bodies[0]


@pytest.mark.parametrize("destination, refused", [
    ("/topic/stock0.0000", True), ("/topic/quote.NOPE.Odd", True), ("/topic/securitiesIndex0.IX9999", True),
    ("/topic/kbar.0050", False),  # no topic of the feed's own: open to published messages
])
def test_while_streaming_a_symbol_the_market_lacks_is_refused_by_an_error_naming_it(sim, destination, refused):
    code = sim.market.tw_stocks[4].code
    socket, _ = stomp_session(sim)
    subscribe(sim, socket, "known", "/topic/stock0." + code)
    sim.quote_feed.start_stream(0.05)
    assert json.loads(frames_of(socket)[0].body)["symbol"] == code
    socket.send(encode("SUBSCRIBE", [("id", "asked"), ("destination", destination)]))
    if not refused:
        deadline = Deadline(5)
        while sim.quote_feed.subscriber_count(destination) == 0:
            assert not deadline.passed()
            time.sleep(0.01)
        return
    frames = []
    while not any(frame.command == "ERROR" for frame in frames):
        frames += frames_of(socket)
    error = next(frame for frame in frames if frame.command == "ERROR")
    assert (error.headers["subscription"], error.headers["destination"]) == ("asked", destination)
    wait_closed(socket)


def test_a_held_subscription_the_market_lacks_is_refused_when_the_stream_starts(sim):
    socket, _ = stomp_session(sim)
    subscribe(sim, socket, "held", "/topic/stock0.NOSUCH")  # by hand, any destination is open
    assert sim.quote_feed.subscriber_count("/topic/stock0.NOSUCH") == 1
    sim.quote_feed.start_stream(0.05)
    (error,) = frames_of(socket)
    assert error.command == "ERROR" and error.headers["subscription"] == "held"
    wait_closed(socket)
