"""Benchmark of the session's token reads and token fetches against the local token service.

    .venv/bin/python sdk/bench/bench_session.py [--repeat R] [--hits N] [--fetches N] [--short]

BM_TokenHit: `session.token` while the token is valid (the property, the
manager's lock and the expiry check) against the peer: taking a lock,
comparing `time.time()` with an expiry and reading an attribute. Goal
ours/peer <= 3.0.
BM_TokenFetch: one `_fetch_token` (an HTTPS POST to the token service with
certificate checks against the test CA, the reply's token taken) against the
peer: `requests.post(json=..., verify=CA)` to the same route. Goal <= 1.2.
Times are per call, best of R rounds measured in alternation. Prints `BM_...`
lines and the ratios; exits 1 when a goal is missed.
"""
import argparse
import logging
import os
import sys
import threading
import time

from benchutil import add_short_option, exit_status, scratch_folder, use_build  # noqa: E402

use_build(os.environ.get("TVK_TEST_SOURCES") == "1")

import requests  # noqa: E402

from benchtiming import best_pair  # noqa: E402
from simulator import auth_service  # noqa: E402
from simulator.app import Simulator  # noqa: E402

GOALS = {"BM_TokenHit": 3.0, "BM_TokenFetch": 1.2}


class _Session:
    """Holds a manager the way the session does, for its `token` property."""

    def __init__(self, manager):
        self._manager = manager


def locked_read(lock, holder):
    def read():
        with lock:
            if holder.token and time.time() < holder.expiry:
                return holder.token
        return ""
    return read


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--hits", type=int, default=200000)
    parser.add_argument("--fetches", type=int, default=100)
    add_short_option(parser)
    args = parser.parse_args(argv)
    if args.short:
        args.repeat, args.hits, args.fetches = 1, 1000, 3

    with Simulator(scratch_folder("tarnwick-bench-")) as sim:
        os.environ.update(sim.client_env())
        from tvkmaxpy import url
        logging.getLogger("tvkmaxpy.Login").setLevel(logging.WARNING)
        token_url = sim.http.base_url + auth_service.TOKEN_PATH
        manager = url.TokenManager(auth_service.APP_ID, auth_service.APP_SECRET, "bench", token_url)
        manager.get_token()
        # The session's `token` property, bound to a holder of the manager.
        session = _Session(manager)
        token_property = url.AutoRefresh.token.fget

        holder = type("Holder", (), {})()
        holder.token, holder.expiry = manager._token, time.time() + 3600
        hit_ours, hit_peer = best_pair(lambda: token_property(session), locked_read(threading.Lock(), holder),
                                       args.repeat, args.hits)

        body = {"appId": auth_service.APP_ID, "appSecret": auth_service.APP_SECRET, "uid": "bench"}
        ca = sim.ca.ca_path

        def peer_fetch():
            return requests.post(token_url, json=body, verify=ca, timeout=60).json()["token"]

        fetch_ours, fetch_peer = best_pair(manager._fetch_token, peer_fetch, args.repeat, args.fetches)

    failed = False
    for name, ours, peer, unit, scale in (("BM_TokenHit", hit_ours, hit_peer, "ns", 1e9),
                                          ("BM_TokenFetch", fetch_ours, fetch_peer, "us", 1e6)):
        ratio = ours / peer
        print("%s/Ours %12.1f %s" % (name, ours * scale, unit))
        print("%s/%s %12.1f %s" % (name, "LockedRead" if name == "BM_TokenHit" else "RequestsPost",
                                   peer * scale, unit))
        print("ratio %s = %.2f (goal <= %.1f)" % (name, ratio, GOALS[name]))
        failed = failed or ratio > GOALS[name]
    return exit_status(not failed, args.short)


if __name__ == "__main__":
    sys.exit(main())
