"""Benchmark of the websocket quote transport against the local quote feed.

    .venv/bin/python sdk/bench/bench_quote_feed.py --case transport [--messages N] [--repeat R]

BM_Transport: a burst of N (200,000) MESSAGE frames of one subscription, sent
by the simulator running as a child process, through `MarketDataClient`
(STOMP decoding, subscription lookup, the dispatcher queue, JSON decoding and
a no-op handler), against the peer: a bare `websockets.sync.client` that
receives the same frames and `json.loads` each body. Figures are messages per
second, best of R rounds measured in alternation; the goal is ours/peer >= 0.6.
Prints `BM_...` lines and `ratio BM_Transport = r (goal >= 0.6)`; exits 1 when
the goal is missed.
"""
import argparse
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from benchutil import ROOT, use_build

GOAL = 0.6
TOPIC = "/topic/stock0.2330"
SUB_ID = "qtTickv0.TWStock.2330"
PAYLOAD = json.dumps({"exchange": "TWSE", "symbol": "2330", "match": "612.0,3,15880,605.0,20241231093015123456",
                      "dayHighLow": "615.0,603.0", "bullBearRefPx": "665.0,545.0,605.0"})
TOKEN = "sim-data-token"


class Feed:
    """`python -m simulator` as a child process, and its quote-feed controls."""

    def __init__(self):
        self.state = tempfile.mkdtemp(prefix="bench-quote-feed-")
        self.process = subprocess.Popen(
            [sys.executable, "-m", "simulator", "--port", "0", "--stop-on-stdin-eof", "--state-dir", self.state],
            cwd=ROOT, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        fields = {}
        for line in self.process.stdout:
            if line.startswith("simulator: endpoints "):
                head, _, self.ca_file = line.rstrip("\n").partition(" ca_file=")
                fields = dict(word.split("=", 1) for word in head.split()[2:])
            if line.startswith("simulator: ready"):
                break
        self.https = "https://127.0.0.1:%s" % fields["https_port"]
        self.ws_url = "wss://127.0.0.1:%s/ws/tw" % fields["ws_port"]
        self.context = ssl.create_default_context(cafile=self.ca_file)

    def subscribers(self):
        url = self.https + "/_sim/quote/subscribers?destination=" + urllib.parse.quote(TOPIC)
        with urllib.request.urlopen(url, context=self.context, timeout=30) as answer:
            return int(answer.read())

    def wait_subscribed(self):
        while self.subscribers() != 1:
            time.sleep(0.01)

    def burst(self, count):
        form = urllib.parse.urlencode({"destination": TOPIC, "body": PAYLOAD, "count": str(count)}).encode()
        request = urllib.request.Request(self.https + "/_sim/quote/publish", data=form, method="POST")
        with urllib.request.urlopen(request, context=self.context, timeout=600) as answer:
            answer.read()

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)


def timed_burst(feed, count, done):
    """Seconds from the start of a burst of `count` messages until `done` is set."""
    start = time.perf_counter()
    sender = threading.Thread(target=feed.burst, args=(count,))
    sender.start()
    done.wait()
    elapsed = time.perf_counter() - start
    sender.join()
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
            data = socket.recv()
            if data.startswith(b"MESSAGE"):
                json.loads(data[data.index(b"\n\n") + 2:-1])
                seen += 1
        done.set()
    reader = threading.Thread(target=receive)
    reader.start()
    try:
        return timed_burst(feed, count, done)
    finally:
        reader.join()
        socket.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--case", choices=["transport"], default="transport")
    parser.add_argument("--messages", type=int, default=200000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args(argv)
    use_build(os.environ.get("TVK_TEST_SOURCES") == "1")

    feed = Feed()
    os.environ["TVK_CA_BUNDLE"] = feed.ca_file
    try:
        ours, peer = [], []
        for _ in range(args.repeat):
            ours.append(args.messages / run_ours(feed, args.messages))
            peer.append(args.messages / run_peer(feed, args.messages))
    finally:
        feed.close()
    ratio = max(ours) / max(peer)
    print("BM_Transport/Ours %12.0f msg/s" % max(ours))
    print("BM_Transport/Peer %12.0f msg/s" % max(peer))
    print("ratio BM_Transport = %.2f (goal >= %.1f)" % (ratio, GOAL))
    return 0 if ratio >= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
