"""Benchmark of the memory a table file's gzip read holds at its peak.

`_tablecache.gunzip_capped` unpacks a gzip stream a block at a time under TVK_MAX_UNPACKED_MB,
into one buffer whose bytes it hands out without a copy. Its peer keeps the blocks and joins them,
holding the unpacked file twice. Both unpack the same stream; the peak is tracemalloc's, less what
was held before the call.

    .venv/bin/python sdk/bench/bench_unpack.py [--mib N] [--sources] [--short]

`--short`: 4 MiB, the goal not checked.
"""
import argparse
import gzip
import io
import sys
import tracemalloc

from benchutil import add_short_option, exit_status, use_build

MIB = 1 << 20
BLOCK = 1 << 20
GOAL = 0.6


def _joined_blocks(packed):
    blocks = []
    with gzip.GzipFile(fileobj=io.BytesIO(packed)) as stream:
        while block := stream.read(BLOCK):
            blocks.append(block)
    return b"".join(blocks)


def _peak(unpack, packed):
    """(bytes unpacked, peak bytes held above what was held before)."""
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        tracemalloc.reset_peak()
        unpacked = unpack(packed)
        return len(unpacked), tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--mib", type=int, default=256, help="size of the unpacked file in MiB")
    parser.add_argument("--sources", action="store_true", help="run on the Python sources")
    add_short_option(parser)
    args = parser.parse_args()
    size = 4 * MIB if args.short else args.mib * MIB
    use_build(args.sources)
    from tvkmaxpy import _tablecache

    # A table file's text: digits and separators, which pack about as well as real tables.
    text = b"".join(b"[%d.%02d,%d]," % (i % 997, i % 100, i) for i in range(size // 16))[:size]
    packed = gzip.compress(text, compresslevel=6)
    ours_size, ours = _peak(lambda data: _tablecache.gunzip_capped(data, "bench.json.gz"), packed)
    peer_size, peer = _peak(_joined_blocks, packed)
    assert ours_size == peer_size == len(text)
    for name, peak in (("Ours", ours), ("Blocks", peer)):
        print("BM_UnpackPeak/%-6s %8.1f MiB for %.1f MiB unpacked (%.2fx)"
              % (name, peak / MIB, len(text) / MIB, peak / len(text)))
    ratio = ours / peer
    print("ratio BM_UnpackPeak = %.2f (goal <= %.1f)" % (ratio, GOAL))
    return exit_status(ratio <= GOAL, args.short)


if __name__ == "__main__":
    sys.exit(main())
