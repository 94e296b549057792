"""Benchmarks of live quotes against the local quote feed.

    .venv/bin/python sdk/bench/bench_quote_feed.py --case transport|e2e [--messages N] [--repeat R] [--short]

Both cases send a burst of N (200,000) MESSAGE frames of one subscription (the
ETF 0050, which the local market lists: it refuses a symbol it lacks) from the
simulator, running as a child process, and compare with the peer: a bare
`websockets.sync.client` that receives the same frames and `json.loads` each
body. Figures are messages per second, best of R rounds measured in alternation.
Every wait has a deadline (SECONDS_TO_WAIT): the script ends with a message instead
of hanging. `--short` runs both cases on 2,000 messages once, goals not checked.

BM_Transport: the burst through `MarketDataClient` (STOMP decoding,
subscription lookup, the dispatcher queue, JSON decoding and a no-op handler);
goal ours/peer >= 0.6.

BM_EndToEnd: trade v1 payloads through `KestoQuoteAPI` ->
`Quote.subscribe_tick(code, 0, v1)` -> the script's callback (the handler's
kept record, parser, reference-price step and facade delivery included);
goal ours/peer >= 0.4, aim 20,000 msg/s. Also prints the median `delay_time`
the callback saw.

Prints `BM_...` lines (with the bench process's CPU time a message during the bursts,
the least of the rounds: the client's work; the simulator is a child process)
and `ratio BM_... = r (goal >= g)`; exits 1 when the goal is missed.
"""
import argparse
import json
import os
import queue
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request

from benchutil import ROOT, add_short_option, exit_status, scratch_folder, use_build, wait_or_exit

GOALS = {"transport": 0.6, "e2e": 0.4}
AIM_E2E = 20000
SYMBOL = "0050"
TOPIC = "/topic/stock0." + SYMBOL
SUB_ID = "qtTickv0.TWStock." + SYMBOL
PAYLOAD = json.dumps({"exchange": "TWSE", "symbol": SYMBOL, "match": "182.5,3,15880,181.0,20241231093015123456",
                      "dayHighLow": "183.0,180.5", "bullBearRefPx": "199.0,163.0,181.0"})
TOKEN = "sim-data-token"
# The longest any wait may take: the simulator's start, a subscription, a burst's delivery.
SECONDS_TO_WAIT = 300
SHORT_MESSAGES = 2000


class Feed:
    """`python -m simulator` as a child process, and its quote-feed controls."""

    def __init__(self):
        self.state = scratch_folder("bench-quote-feed-")
        self.process = subprocess.Popen(
            [sys.executable, "-m", "simulator", "--port", "0", "--stop-on-stdin-eof", "--state-dir", self.state],
            cwd=ROOT, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in self.process.stdout] + [lines.put(None)],
                         daemon=True).start()
        fields = {}
        deadline = time.monotonic() + SECONDS_TO_WAIT
        while True:
            try:
                line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                self.process.kill()
                raise SystemExit("bench: the simulator was not ready within %d s" % SECONDS_TO_WAIT)
            if line is None:
                raise SystemExit("bench: the simulator ended before it was ready")
            if line.startswith("simulator: endpoints "):
                head, _, self.ca_file = line.rstrip("\n").partition(" ca_file=")
                fields = dict(word.split("=", 1) for word in head.split()[2:])
            if line.startswith("simulator: ready"):
                break
        self.https = "https://127.0.0.1:%s" % fields["https_port"]
        self.ws_base = "wss://127.0.0.1:%s" % fields["ws_port"]
        self.ws_url = self.ws_base + "/ws/tw"
        self.context = ssl.create_default_context(cafile=self.ca_file)
        # The control routes answer only the run's token.
        with open(os.path.join(self.state, "control-token"), encoding="ascii") as token:
            self.control = {"X-Sim-Token": token.read()}

    def subscribers(self):
        url = self.https + "/_sim/quote/subscribers?destination=" + urllib.parse.quote(TOPIC)
        with urllib.request.urlopen(urllib.request.Request(url, headers=self.control), context=self.context,
                                    timeout=30) as answer:
            return int(answer.read())

    def wait_subscribed(self):
        deadline = time.monotonic() + SECONDS_TO_WAIT
        while self.subscribers() != 1:
            if time.monotonic() > deadline:
                raise SystemExit("bench: %s was not subscribed within %d s (refused?)" % (TOPIC, SECONDS_TO_WAIT))
            time.sleep(0.01)

    def burst(self, count):
        form = urllib.parse.urlencode({"destination": TOPIC, "body": PAYLOAD, "count": str(count)}).encode()
        request = urllib.request.Request(self.https + "/_sim/quote/publish", data=form, method="POST",
                                         headers=self.control)
        with urllib.request.urlopen(request, context=self.context, timeout=600) as answer:
            answer.read()

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)


# This process's CPU seconds during the last burst (the client's work; the simulator is a child).
_burst_cpu = [0.0]


def timed_burst(feed, count, done):
    """Seconds from the start of a burst of `count` messages until `done` is set."""
    start, cpu = time.perf_counter(), time.process_time()
    sender = threading.Thread(target=feed.burst, args=(count,), daemon=True)
    sender.start()
    wait_or_exit(done, SECONDS_TO_WAIT, "the delivery of a burst of %d messages" % count)
    elapsed = time.perf_counter() - start
    _burst_cpu[0] = time.process_time() - cpu
    sender.join(SECONDS_TO_WAIT)
    return elapsed


def run_ours(feed, count):
    from tvkmaxpy.quote_data.basic_quote import MarketDataClient

    class Session:
        token = TOKEN

    done = threading.Event()

    class Client(MarketDataClient):
        seen = 0

        def on_message(self, sub_quote, sub_exchange, sub_symbol, data, timestamp):
            self.seen += 1
            if self.seen == count:
                done.set()

    client = Client(name="bench", url=feed.ws_url, auth=Session(), api_id="bench", max_queue_size=count + 1)
    client.set_subscription_handlers({"qtTickv0": "on_message"})
    client._subscribe_websocket(TOPIC, SUB_ID)
    feed.wait_subscribed()
    try:
        return timed_burst(feed, count, done)
    finally:
        client.stop()


class Session:
    """What the quote module reads of a session, pointed at the child simulator."""

    appId = "bench"
    token = TOKEN
    max_topic = 10

    def __init__(self, feed):
        from simulator.quote_rest import REST_MOUNTS, WS_PATHS
        self._urls = {kind: feed.ws_base + path for kind, path in WS_PATHS.items()}
        self._urls.update({kind: feed.https + mount for kind, mount in REST_MOUNTS.items()})

    def get_url(self, url_type):
        return self._urls[url_type]


def run_end_to_end(feed, count, delays):
    from tvkmaxpy import quote

    version = quote.QuoteData.QuoteVersion.v1
    api = quote.KestoQuoteAPI(Session(feed), need_record_log=False, show_env_log_info=False,
                              max_queue_size=count + 1)
    done = threading.Event()
    seen = []

    def on_tick(tick):
        seen.append(tick.delay_time)
        if len(seen) == count:
            done.set()
    api.Quote.set_on_tick_callback(on_tick, version)
    api.Quote.subscribe_tick(SYMBOL, 0, version)
    feed.wait_subscribed()
    try:
        return timed_burst(feed, count, done)
    finally:
        api.stop()
        delays.extend(seen)


def run_peer(feed, count):
    from websockets.sync.client import connect

    socket = connect(feed.ws_url, ssl=feed.context, subprotocols=["v12.stomp"], compression=None, proxy=None,
                     legacy=True)
    socket.send(b"CONNECT\naccept-version:1.2\nhost:127.0.0.1\nheart-beat:0,0\nAuthorization:Bearer " + TOKEN.encode()
                + b"\n\n\0")
    socket.recv(timeout=30)
    socket.send(b"SUBSCRIBE\nid:" + SUB_ID.encode() + b"\ndestination:" + TOPIC.encode() + b"\n\n\0")
    feed.wait_subscribed()
    done = threading.Event()

    def receive():
        seen = 0
        while seen < count:
            data = socket.recv(timeout=SECONDS_TO_WAIT)
            if data.startswith(b"MESSAGE"):
                json.loads(data[data.index(b"\n\n") + 2:-1])
                seen += 1
        done.set()
    reader = threading.Thread(target=receive, daemon=True)
    reader.start()
    try:
        return timed_burst(feed, count, done)
    finally:
        socket.close()
        reader.join(SECONDS_TO_WAIT)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", choices=["transport", "e2e"],
                        help="default: transport (with --short: both)")
    parser.add_argument("--messages", type=int, default=200000)
    parser.add_argument("--repeat", type=int, default=3)
    add_short_option(parser)
    args = parser.parse_args(argv)
    if args.short:
        args.messages, args.repeat = SHORT_MESSAGES, 1
    cases = [args.case] if args.case else ["transport", "e2e"] if args.short else ["transport"]
    use_build(os.environ.get("TVK_TEST_SOURCES") == "1")

    feed = Feed()
    os.environ["TVK_CA_BUNDLE"] = feed.ca_file
    met = True
    try:
        for case in cases:
            met = run_case(feed, case, args.messages, args.repeat) and met
    finally:
        feed.close()
    return exit_status(met, args.short)


def cpu_timed(run, cpu, messages):
    """Runs `run` (which returns a burst's seconds); appends this process's CPU time a message
    during the burst, in microseconds, to `cpu` (the simulator runs in a process of its own)."""
    seconds = run()
    cpu.append(_burst_cpu[0] / messages * 1e6)
    return seconds


def run_case(feed, case, messages, repeat):
    """Runs one case against the peer and prints its figures; True when its goal is met."""
    delays = []
    run = {"transport": lambda: run_ours(feed, messages),
           "e2e": lambda: run_end_to_end(feed, messages, delays)}[case]
    ours, peer, ours_cpu, peer_cpu = [], [], [], []
    for _ in range(repeat):
        ours.append(messages / cpu_timed(run, ours_cpu, messages))
        peer.append(messages / cpu_timed(lambda: run_peer(feed, messages), peer_cpu, messages))
    name, goal = {"transport": "BM_Transport", "e2e": "BM_EndToEnd"}[case], GOALS[case]
    ratio = max(ours) / max(peer)
    print("%s/Ours %12.0f msg/s %8.1f us CPU a message" % (name, max(ours), min(ours_cpu)))
    print("%s/Peer %12.0f msg/s %8.1f us CPU a message" % (name, max(peer), min(peer_cpu)))
    if delays:
        delays.sort()
        print("%s/Ours p50 delay_time %.3f ms (aim >= %d msg/s)" % (name, delays[len(delays) // 2] * 1000, AIM_E2E))
    print("ratio %s = %.2f (goal >= %.1f)" % (name, ratio, goal))
    return ratio >= goal


if __name__ == "__main__":
    sys.exit(main())
