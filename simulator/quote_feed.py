"""The quote services' websocket side: STOMP 1.2 over wss on its own port.

A `websockets` asyncio server runs on a thread of its own. Paths: "/ws/tw"
(Taiwan stocks), "/ws/us" (US stocks) and "/ws/fut" (Taiwan futures). A client sends CONNECT with "Authorization: Bearer <token>"
(the fixed test token or a live token of the token service's registry, `issued`, that
has not been expired here; else ERROR "authentication failed" and close) and gets CONNECTED with
heart-beats; then SUBSCRIBE/UNSUBSCRIBE by id, DISCONNECT answered with its
RECEIPT. `publish(destination, payload)` sends a MESSAGE (destination,
subscription, message-id, content-type, content-length) to every subscriber.

Generated quotes: with a `source` (the synthetic market's `QuoteStream`),
`stream_round()` sends every subscription one message of its destination's
kind, and `start_stream(interval)` does so every `interval` seconds until
`stop_stream()` or `reset()`; destinations the source does not know get nothing.
While it streams, the quote REST services' day goes as far as the stream has got
(`QuoteStream.clock_of`), so the day's ticks and the live k-bars keep in step with it.
While the stream runs, or with `refuse_unknown` set (as `python -m simulator`
sets it), a SUBSCRIBE to a topic naming a symbol the market does not have (and,
once the stream starts, such a subscription already held) is answered
with an ERROR frame naming it (headers message, subscription, destination),
and the connection ends. Nothing is generated unless a test asks, so
hand-pushed messages stay alone and may use any destination.

Test switches: refuse CONNECT, refuse every connection's token right after its CONNECTED
(`expire_on_connect`: ERROR "authentication failed: token expired", then close), refuse it
after each connection's first N messages (`expire_after_messages`: the same ERROR, then close), expire the
open connections' tokens (`expire_tokens`: each hears
ERROR "authentication failed: token expired" and is closed, and those tokens are refused from then
on), send ERROR, close, abort (no close handshake),
silence (nothing sent, heart-beats included), the heart-beat header of
CONNECTED (`connected_heartbeat`), raw bytes (malformed frames),
raw bodies (malformed JSON), and a pre-encoded burst of one message. Every
frame received is recorded. The same controls answer on the HTTPS server
under "/_sim/quote/" for a test that runs the simulator as a child process:
  POST /_sim/quote/publish   form: destination, body (JSON text), count
  POST /_sim/quote/switch    form: refuse_connect=0|1, silence=0|1, stream=SECONDS (0: off),
                             refuse_unknown=0|1, expire_on_connect=0|1,
                             expire_after_messages=N (0: off)
  POST /_sim/quote/action    form: do=error|close|abort|expire, message
  GET  /_sim/quote/subscribers?destination=D   the number of subscribers
"""
import asyncio
import json
import threading
from urllib.parse import parse_qs

from websockets.asyncio.server import serve
from websockets.exceptions import ConnectionClosed
from websockets.http11 import Response as WsResponse
from websockets.datastructures import Headers

from .data_service import DEFAULT_TOKEN
from .http_server import Response
from .stomp_wire import WireError, decode, encode

PATHS = {"/ws/tw": "tw", "/ws/us": "us", "/ws/fut": "fut"}
SUBPROTOCOL = "v12.stomp"
CONTROL = "/_sim/quote/"
SERVER_HEARTBEAT_MS = 1000
BURST_CHUNK = 256


class _Client:
    """One connection: its subscriptions (id -> destination)."""

    def __init__(self, socket, market):
        self.socket = socket
        self.market = market
        self.subscriptions = {}
        self.connected = False
        self.heartbeat = None
        self.token = None
        # MESSAGE frames sent, and whether the token was refused after them (`expire_after_messages`).
        self.messages = 0
        self.token_refused = False


class QuoteFeed:
    def __init__(self, ca, host="127.0.0.1", port=0, source=None):
        self.ca = ca
        self.source = source
        # Whether a SUBSCRIBE of a topic naming a symbol the market lacks is refused even without the
        # stream; off for tests that push their own messages on any destination.
        self.refuse_unknown = False
        self._stream_task = None
        self.host = host
        self.port = port
        self.tokens = {DEFAULT_TOKEN}
        # Tokens the token service issued (any container; `in` is all it needs).
        self.issued = ()
        self._loop = None
        self._server = None
        self._thread = None
        self._ready = threading.Event()
        self._lock = threading.Lock()
        self._clients = set()
        self._message_id = 0
        self.reset()

    @property
    def base_url(self):
        return "wss://%s:%d" % (self.host, self.port)

    def reset(self):
        """No switches, empty records; open connections stay."""
        with self._lock:
            self.received = []          # (market, Frame) of every frame received
            self.connect_count = 0
            self.refuse_connect = False
            # Whether every connection hears ERROR "authentication failed: token expired" right
            # after its CONNECTED (an account the service refuses whatever token it brings).
            self.expire_on_connect = False
            # After how many messages each connection hears ERROR "authentication failed: token
            # expired" and is closed (a service that refuses every token after a message); None: never.
            self.expire_after_messages = None
            self.silent = False
            # The heart-beat header of CONNECTED as sent, when a test sets one (None: the usual).
            self.connected_heartbeat = None
            self.tokens = {DEFAULT_TOKEN}
            # Tokens expired by `expire_tokens`: refused whatever the registry says.
            self.expired = set()
        self.stop_stream()
        if self.source is not None:
            self.source.reset()

    # Life cycle

    def start(self):
        self._thread = threading.Thread(target=self._serve_forever, name="quote-feed", daemon=True)
        self._thread.start()
        if not self._ready.wait(30):
            raise RuntimeError("the quote feed did not start")
        return self

    def stop(self):
        if self._loop is not None:
            self.stop_stream()
            self._loop.call_soon_threadsafe(self._stop_event.set)
            self._thread.join(10)

    def _serve_forever(self):
        self._loop = asyncio.new_event_loop()
        self._loop.run_until_complete(self._main())
        self._loop.close()

    async def _main(self):
        self._stop_event = asyncio.Event()
        async with serve(self._handle, self.host, self.port, ssl=self._tls_context(),
                         process_request=self._check_path, select_subprotocol=self._subprotocol,
                         compression=None, max_size=1 << 20) as server:
            self.port = server.sockets[0].getsockname()[1]
            self._ready.set()
            await self._stop_event.wait()
            for client in list(self._clients):
                client.socket.transport.abort()

    def _tls_context(self):
        context = self.ca.server_context()
        # No TLS 1.3 session tickets: asyncio's TLS layer now and then left a client's first request
        # unread behind the tickets sent after the handshake, and the feed has no use for resumption.
        context.num_tickets = 0
        return context

    @staticmethod
    def _check_path(connection, request):
        if request.path.split("?")[0] not in PATHS:
            return WsResponse(404, "Not Found", Headers([("Content-Length", "0")]), b"")
        return None

    @staticmethod
    def _subprotocol(connection, offered):
        return SUBPROTOCOL if SUBPROTOCOL in offered else None

    # One connection

    async def _handle(self, socket):
        client = _Client(socket, PATHS[socket.request.path.split("?")[0]])
        with self._lock:
            self._clients.add(client)
        try:
            async for data in socket:
                try:
                    frames = decode(data.encode("utf-8") if isinstance(data, str) else data)
                except (WireError, ValueError) as error:
                    await self._send(client, encode("ERROR", [("message", "malformed frame: %s" % error)]))
                    return
                for frame in frames:
                    with self._lock:
                        self.received.append((client.market, frame))
                    if not await self._on_frame(client, frame):
                        return
        except ConnectionClosed:
            pass
        finally:
            with self._lock:
                self._clients.discard(client)
            if client.heartbeat is not None:
                client.heartbeat.cancel()
            await socket.close()

    async def _on_frame(self, client, frame):
        """Handles one frame; False ends the connection."""
        command = frame.command
        if not client.connected:
            if command not in ("CONNECT", "STOMP"):
                await self._send(client, encode("ERROR", [("message", "CONNECT expected")]))
                return False
            return await self._connect(client, frame)
        if command == "SUBSCRIBE":
            sub_id, destination = frame.headers.get("id", ""), frame.headers.get("destination", "")
            if self._refused(client.market, destination):
                await self._refuse_subscription(client, sub_id, destination)
                return False
            client.subscriptions[sub_id] = destination
        elif command == "UNSUBSCRIBE":
            client.subscriptions.pop(frame.headers.get("id", ""), None)
        elif command == "DISCONNECT":
            if "receipt" in frame.headers:
                await self._send(client, encode("RECEIPT", [("receipt-id", frame.headers["receipt"])]))
            return False
        return True

    def _refused(self, market, destination):
        """While the feed streams its quotes (or with `refuse_unknown` set, as `python -m simulator`
        has it), a subscription to a symbol the market lacks is refused, as the service does; by
        hand any destination is open to published messages."""
        return ((self._stream_task is not None or self.refuse_unknown) and self.source is not None
                and self.source.names_no_instrument(market, destination))

    async def _refuse_subscription(self, client, sub_id, destination):
        """An ERROR naming the subscription; the connection then ends, as STOMP has it."""
        await self._send(client, encode("ERROR", [("message", "unknown symbol: " + destination),
                                                  ("subscription", sub_id), ("destination", destination)]))

    async def _connect(self, client, frame):
        authorization = frame.headers.get("Authorization", "")
        token = authorization[len("Bearer "):] if authorization.startswith("Bearer ") else None
        with self._lock:
            self.connect_count += 1
            refused = (self.refuse_connect or token in self.expired
                       or not (token in self.tokens or token in self.issued))
        if refused:
            await self._send(client, encode("ERROR", [("message", "authentication failed")]))
            return False
        wanted = frame.headers.get("heart-beat", "0,0").split(",")
        client_wants = int(wanted[1]) if len(wanted) == 2 and wanted[1].isdigit() else 0
        client.token = token
        client.connected = True  # before the answer: a test may act as soon as it has CONNECTED
        heartbeat = self.connected_heartbeat
        await self._send(client, encode("CONNECTED", [
            ("version", "1.2"), ("server", "tarnwick-sim"),
            ("heart-beat", "%d,0" % SERVER_HEARTBEAT_MS if heartbeat is None else heartbeat)]))
        if self.expire_on_connect:
            await self._send(client, encode("ERROR", [("message", "authentication failed: token expired")]))
            return False
        if client_wants:
            interval = max(SERVER_HEARTBEAT_MS, client_wants) / 1000.0
            client.heartbeat = asyncio.ensure_future(self._beat(client, interval))
        return True

    async def _beat(self, client, interval):
        while True:
            await asyncio.sleep(interval)
            await self._send(client, b"\n")

    async def _send(self, client, data):
        if self.silent:
            return
        try:
            await client.socket.send(data)
        except ConnectionClosed:
            pass

    # What tests do, from any thread

    def _run(self, coroutine, timeout=60):
        return asyncio.run_coroutine_threadsafe(coroutine, self._loop).result(timeout)

    def _subscribers(self, destination):
        with self._lock:
            clients = list(self._clients)
        return [(client, sub_id) for client in clients for sub_id, dest in list(client.subscriptions.items())
                if dest == destination]

    def subscriber_count(self, destination):
        return len(self._subscribers(destination))

    def frames(self, command=None):
        """The frames received so far, of `command` when given."""
        with self._lock:
            return [frame for _, frame in self.received if command is None or frame.command == command]

    def _message(self, destination, sub_id, body):
        with self._lock:
            self._message_id += 1
            message_id = self._message_id
        return encode("MESSAGE", [("destination", destination), ("subscription", sub_id),
                                        ("message-id", str(message_id)), ("content-type", "application/json"),
                                        ("content-length", str(len(body)))], body)

    def publish(self, destination, payload, count=1):
        """Sends `payload` (JSON value, or bytes as the raw body) `count` times to every subscriber.

        The frames are encoded before the first is sent. Returns the number of subscribers reached.
        """
        body = payload if isinstance(payload, bytes) else json.dumps(payload, ensure_ascii=False).encode("utf-8")
        targets = self._subscribers(destination)
        batches = [(client, self._burst(destination, sub_id, body, count)) for client, sub_id in targets]
        self._run(self._send_batches(batches))
        return len(targets)

    def _burst(self, destination, sub_id, body, count):
        """`count` MESSAGE frames differing only in message-id, built from one encoded frame."""
        first = self._message(destination, sub_id, body)
        if count == 1:
            return [first]
        head, _, rest = first.partition(b"\nmessage-id:")
        rest = rest[rest.index(b"\n"):]
        with self._lock:
            start = self._message_id
            self._message_id += count - 1
        return [first] + [head + b"\nmessage-id:" + str(start + i).encode() + rest for i in range(1, count)]

    async def _send_batches(self, batches):
        for client, frames in batches:
            if client.token_refused:
                continue
            if len(frames) == 1:
                await self._send(client, frames[0])
            else:
                for start in range(0, len(frames), BURST_CHUNK):
                    await self._send_chunk(client, frames[start:start + BURST_CHUNK])
            await self._count_messages(client, len(frames))

    async def _count_messages(self, client, count):
        """Refuses the connection's token once it has had `expire_after_messages` messages."""
        client.messages += count
        limit = self.expire_after_messages
        if limit is not None and client.messages >= limit and not client.token_refused:
            client.token_refused = True
            await self._send(client, encode("ERROR", [("message", "authentication failed: token expired")]))
            await client.socket.close()

    async def _send_chunk(self, client, frames):
        """Queues many websocket messages and writes them out together, so a burst outpaces any client."""
        if self.silent:
            return
        try:
            async with client.socket.send_context():
                for frame in frames:
                    client.socket.protocol.send_binary(frame)
        except ConnectionClosed:
            pass

    # Generated quotes

    def stream_round(self):
        """One generated message to every subscription the source knows; returns how many were sent."""
        return self._run(self._stream_round())

    async def _stream_round(self):
        with self._lock:
            clients = [client for client in self._clients if client.connected]
        bodies, batches = {}, []
        for client in clients:
            for sub_id, destination in list(client.subscriptions.items()):
                key = (client.market, destination)
                if key not in bodies:  # one message per destination, the same for all its subscribers
                    value = self.source.payload(client.market, destination)
                    bodies[key] = None if value is None else json.dumps(value, ensure_ascii=False).encode("utf-8")
                if bodies[key] is not None:
                    batches.append((client, [self._message(destination, sub_id, bodies[key])]))
        await self._send_batches(batches)
        return len(batches)

    def start_stream(self, interval):
        """A generated round every `interval` seconds from now on; subscriptions already held to a
        symbol the market lacks are refused first."""
        if self.source is None:
            raise RuntimeError("the quote feed has no quote source")
        self.stop_stream()

        async def start():
            self.source.follow_stream(True)
            self._stream_task = asyncio.ensure_future(self._stream_loop(interval))
            await self._refuse_held()
        self._run(start())

    async def _refuse_held(self):
        with self._lock:
            clients = [client for client in self._clients if client.connected]
        for client in clients:
            refused = [(sub_id, destination) for sub_id, destination in list(client.subscriptions.items())
                       if self._refused(client.market, destination)]
            for sub_id, destination in refused:
                client.subscriptions.pop(sub_id, None)
                await self._refuse_subscription(client, sub_id, destination)
            if refused:
                await client.socket.close()

    async def _stream_loop(self, interval):
        while True:
            await self._stream_round()
            self.source.count_round()
            await asyncio.sleep(interval)

    def stop_stream(self):
        if self._loop is None or self._loop.is_closed():
            return

        async def stop():
            task, self._stream_task = self._stream_task, None
            if task is not None:
                task.cancel()
            if self.source is not None:
                self.source.follow_stream(False)
        self._run(stop())

    def send_raw(self, data, market="tw"):
        """Sends `data` as it stands to every connected client of `market`."""
        with self._lock:
            clients = [client for client in self._clients if client.market == market and client.connected]
        self._run(self._send_batches([(client, [data]) for client in clients]))
        return len(clients)

    def send_error(self, message="server error"):
        """An ERROR frame to every client, then the server closes each connection."""
        self.send_raw(encode("ERROR", [("message", message)]))
        self.close_all()

    def expire_tokens(self):
        """The tokens of the open connections expire now, as a token may while its connection
        lives: each such connection hears ERROR "authentication failed: token expired" and is
        closed, and a CONNECT with one of those tokens is refused from then on. Returns the number
        of connections ended."""
        with self._lock:
            clients = [client for client in self._clients if client.connected]
            self.expired.update(client.token for client in clients)

        async def expire():
            for client in clients:
                await self._send(client, encode("ERROR", [("message", "authentication failed: token expired")]))
                await client.socket.close()
        self._run(expire())
        return len(clients)

    def close_all(self, code=1001):
        with self._lock:
            clients = list(self._clients)

        async def close():
            await asyncio.gather(*(client.socket.close(code) for client in clients))
        self._run(close())
        return len(clients)

    def abort_all(self):
        """Drops every connection without a close handshake."""
        with self._lock:
            clients = list(self._clients)

        async def abort():
            for client in clients:
                client.socket.transport.abort()
        self._run(abort())
        return len(clients)

    def connection_count(self):
        with self._lock:
            return sum(1 for client in self._clients if client.connected)

    # The controls over HTTP

    def register(self, http):
        http.route(("POST",), CONTROL + "publish", self._control_publish)
        http.route(("POST",), CONTROL + "switch", self._control_switch)
        http.route(("POST",), CONTROL + "action", self._control_action)
        http.route(("GET",), CONTROL + "subscribers", self._control_subscribers)

    def _control_publish(self, request):
        form = _form(request)
        reached = self.publish(form.get("destination", ""), form.get("body", "").encode("utf-8"),
                               int(form.get("count", "1")))
        return _text(str(reached))

    def _control_switch(self, request):
        form = _form(request)
        if "refuse_connect" in form:
            self.refuse_connect = form["refuse_connect"] == "1"
        if "refuse_unknown" in form:
            self.refuse_unknown = form["refuse_unknown"] == "1"
        if "expire_on_connect" in form:
            self.expire_on_connect = form["expire_on_connect"] == "1"
        if "expire_after_messages" in form:
            self.expire_after_messages = int(form["expire_after_messages"]) or None
        if "silence" in form:
            self.silent = form["silence"] == "1"
        if "stream" in form:
            interval = float(form["stream"])
            self.start_stream(interval) if interval > 0 else self.stop_stream()
        return _text("ok")

    def _control_action(self, request):
        form = _form(request)
        action = {"error": lambda: self.send_error(form.get("message", "server error")),
                  "close": self.close_all, "abort": self.abort_all,
                  "expire": self.expire_tokens}.get(form.get("do"))
        if action is None:
            return Response(400, b"unknown action")
        action()
        return _text("ok")

    def _control_subscribers(self, request):
        return _text(str(self.subscriber_count(request.query.get("destination", [""])[0])))


def _form(request):
    return {name: values[0] for name, values in
            parse_qs(request.body.decode("utf-8"), keep_blank_values=True).items()}


def _text(text):
    return Response(200, text.encode("utf-8"), {"Content-Type": "text/plain"})
