"""Benchmarks of the vendor quote feed.

    .venv/bin/python sdk/bench/bench_vendor.py --case sso [--repeat R] [--number N]

Runs against the compiled build in build/KestoLocal (sdk/build.py first).
Each case times our code against a named peer on the same input, in
alternation, and prints "NAME ns-per-call" for both, then the ratio and its
goal; the script exits 1 when a goal is missed.

Cases:
- sso: `make_sso_password` (BM_SsoPassword/Ours) against the same AES-256-CBC,
  PKCS #7 and Base64 written inline on `cryptography` with the key prepared
  once (BM_SsoPassword/Peer); goal Ours/Peer <= 1.5.
"""
import argparse
import base64
import datetime
import os
import sys
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "build", "KestoLocal"))
sys.path.insert(1, ROOT)

from cryptography.hazmat.primitives import padding  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

from simulator import settings as sim_settings  # noqa: E402
from tvkmaxpy.vendorfeed import Corvath  # noqa: E402


def best_pair(ours, peer, repeat, number):
    """Best seconds per call of each, measured in alternation so load on the machine hits both."""
    times = {ours: [], peer: []}
    for _ in range(repeat):
        for function in (ours, peer):
            times[function].append(timeit.timeit(function, number=number) / number)
    return min(times[ours]), min(times[peer])


def report(family, ours, peer, goal, peer_name="Peer"):
    """Prints the two figures and the ratio; True when the goal is met."""
    ratio = ours / peer
    print("BM_%s/Ours %.0f" % (family, ours * 1e9))
    print("BM_%s/%s %.0f" % (family, peer_name, peer * 1e9))
    print("ratio BM_%s = %.2f (goal <= %.1f)" % (family, ratio, goal))
    return ratio <= goal


def case_sso(args):
    sso = sim_settings.vendor_sso()
    customer_id, login_id, password = sso["customer_id"], sso["login_id"], sso["password"]
    aes = algorithms.AES(sim_settings.vendor_aes_key())

    def ours():
        return Corvath.make_sso_password(customer_id, login_id, password)

    def peer():
        date = datetime.date.today().strftime("%Y%m%d")
        plain = (customer_id + "|" + login_id + "|" + date + "|" + password).encode("utf-8")
        iv = os.urandom(16)
        padder = padding.PKCS7(128).padder()
        padded = padder.update(plain) + padder.finalize()
        encryptor = Cipher(aes, modes.CBC(iv)).encryptor()
        return base64.b64encode(iv + encryptor.update(padded) + encryptor.finalize()).decode("ascii")

    assert len(base64.b64decode(ours())) == len(base64.b64decode(peer()))
    return report("SsoPassword", *best_pair(ours, peer, args.repeat, args.number), goal=1.5)


CASES = {
    "sso": case_sso,
}


def main(argv=None):
    parser = argparse.ArgumentParser(description="Vendor feed benchmarks against their peers.")
    parser.add_argument("--case", choices=sorted(CASES), action="append",
                        help="case to run (repeatable; default: every case)")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--number", type=int, default=20000)
    args = parser.parse_args(argv)
    met = [CASES[name](args) for name in (args.case or sorted(CASES))]
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
