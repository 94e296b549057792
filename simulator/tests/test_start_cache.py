"""The start cache: a start served from it publishes and writes the very bytes a start without it does."""
import hashlib
import os
import stat
import subprocess
import sys

import pytest

from simulator import Simulator
from simulator import start_cache
from simulator.files import TW_DATA
from simulator.market import Market
from simulator.start_cache import StartCache

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
END = "2024-06-28"


def _market(end=END):
    return Market(tw_count=40, us_count=6, start="2022-01-03", end=end)


def _published(tmp_path, market, cache):
    """SHA-256 of everything a start serves and writes: every data file, every SFTP archive, the
    gateway's contract file and the stock names."""
    state = tmp_path / ("state-%d" % len(list(tmp_path.iterdir())))
    with Simulator(str(state), market=market, cache=cache) as sim:
        digests = {"http:" + path: hashlib.sha256(sim.data_files.file(path).data).hexdigest()
                   for path in sorted(sim.data_files._files)}
        for folder, _, names in os.walk(sim.sftp.root):
            for name in names:
                with open(os.path.join(folder, name), "rb") as archive:
                    digests["sftp:" + name] = hashlib.sha256(archive.read()).hexdigest()
        for written in (sim.write_gateway_contracts(), sim.write_stock_names(str(state / "names.json"))):
            with open(written, "rb") as data:
                digests[os.path.basename(written)] = hashlib.sha256(data.read()).hexdigest()
    return digests


def _entries(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(start_cache.SUFFIX))


def test_a_start_from_the_cache_serves_the_bytes_of_a_start_without_it(tmp_path):
    cache = StartCache(str(tmp_path / "cache"))
    built = _published(tmp_path, _market(), None)
    assert {"http:" + TW_DATA + "list.json", "sftp:data.zip", "sftp:dataUS.zip", "gateway_contracts.tsv"} <= set(built)
    assert _published(tmp_path, _market(), cache) == built and cache.last == "built"
    assert _published(tmp_path, _market(), cache) == built and cache.last == "hit"
    folder = tmp_path / "cache"
    assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700
    assert [stat.S_IMODE(os.stat(folder / name).st_mode) for name in os.listdir(folder)] == [0o600]


def test_another_market_end_has_its_own_entry(tmp_path):
    cache = StartCache(str(tmp_path / "cache"))
    first = _published(tmp_path, _market(), cache)
    later = _published(tmp_path, _market("2024-07-31"), cache)
    assert cache.last == "built" and len(_entries(tmp_path / "cache")) == 2
    assert later["http:" + TW_DATA + "date_index.json"] != first["http:" + TW_DATA + "date_index.json"]
    assert later == _published(tmp_path, _market("2024-07-31"), None)


def test_the_key_follows_the_sources_and_the_market(tmp_path):
    identity = _market()._identity()
    key = start_cache.entry_key(identity, "start")
    assert key == start_cache.entry_key(_market()._identity(), "start")
    assert key != start_cache.entry_key(_market("2024-07-01")._identity(), "start")
    assert key != start_cache.entry_key(Market(seed=7, tw_count=40, us_count=6, start="2022-01-03",
                                               end=END)._identity(), "start")
    (tmp_path / "a.py").write_text("x = 1\n")
    before = start_cache.source_digest(str(tmp_path))
    (tmp_path / "a.py").write_text("x = 2\n")
    assert start_cache.source_digest(str(tmp_path)) != before
    assert start_cache.entry_key(identity, "start", sources=before) != start_cache.entry_key(
        identity, "start", sources=start_cache.source_digest(str(tmp_path)))


def _truncate(path):
    data = path.read_bytes()
    path.write_bytes(data[:len(data) // 2])


def _flip_last_byte(path):
    data = bytearray(path.read_bytes())
    data[-40] ^= 0x01
    path.write_bytes(bytes(data))


def _rename_a_member(path):
    # Member names carry no CRC: only the entry's digest tells this damage.
    path.write_bytes(path.read_bytes().replace(b"list.json", b"lisT.json"))


def _open_to_others(path):
    os.chmod(path, 0o644)


def _replace_by_link(path):
    target = path.with_name("elsewhere")
    os.replace(path, target)
    os.symlink(target, path)


@pytest.mark.parametrize("damage", [_truncate, _flip_last_byte, _rename_a_member, _open_to_others, _replace_by_link,
                                    lambda path: path.write_bytes(b"")])
def test_a_damaged_or_foreign_entry_is_rebuilt_not_served(tmp_path, damage):
    cache = StartCache(str(tmp_path / "cache"))
    sections = {"tw": {"kvtbTW/_data/list.json": b"[1, 2]"}, "gateway": {"contracts.tsv": b"a\tb\n"}}
    key = "k" * 64
    cache.store(key, sections)
    assert cache.get_or_build(key, lambda: pytest.fail("built again")) == sections and cache.last == "hit"
    damage(tmp_path / "cache" / (key + start_cache.SUFFIX))
    rebuilt = {"tw": {"kvtbTW/_data/list.json": b"[3]"}}
    assert cache.get_or_build(key, lambda: rebuilt) == rebuilt and cache.last == "built"
    assert cache.load(key) == rebuilt


def test_storing_removes_old_entries_and_nothing_else(tmp_path):
    folder = tmp_path / "cache"
    cache = StartCache(str(folder))
    cache.store("old", {"a": {"b": b"1"}})
    (folder / (start_cache.PARTIAL + "left")).write_bytes(b"half")
    (folder / "notes.txt").write_text("not the cache's")
    long_ago = 1_000_000_000
    for name in os.listdir(folder):
        os.utime(folder / name, (long_ago, long_ago))
    cache.store("new", {"a": {"b": b"2"}})
    assert sorted(os.listdir(folder)) == ["new" + start_cache.SUFFIX, "notes.txt"]


def _start(state, *options):
    """Starts the simulator as a process until "ready"; gives its gateway contract file's bytes."""
    process = subprocess.Popen([sys.executable, "-m", "simulator", "--port", "0", "--stop-on-stdin-eof",
                                "--market-end", END, "--state-dir", str(state)] + list(options),
                               cwd=ROOT, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert any(line.startswith("simulator: ready") for line in process.stdout)
        return (state / "gateway_contracts.tsv").read_bytes()
    finally:
        process.stdin.close()
        process.wait(timeout=60)


def test_the_program_keeps_its_cache_where_asked_and_not_with_no_cache(tmp_path):
    folder = tmp_path / "cache"
    without = _start(tmp_path / "a", "--cache-dir", str(folder), "--no-cache")
    assert not folder.exists()
    assert _start(tmp_path / "b", "--cache-dir", str(folder)) == without
    assert len(_entries(folder)) == 1
    assert _start(tmp_path / "c", "--cache-dir", str(folder)) == without
