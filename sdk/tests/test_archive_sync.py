"""SFTP archive sync of the Taiwan and US data packages."""
import os

import paramiko
import pytest

from simulator import archives
from simulator.app import ARCHIVE_MTIME, TW_REMOTE_DIR, US_REMOTE_DIR
from tvkmaxpy.kvtb import download
from tvkmaxpy.uskvtb import Strandor

ERROR_LINE = "An error occurred during SFTP download: "
UP_TO_DATE = "本地資料已是最新，跳過下載。"


@pytest.fixture(autouse=True)
def trusted_simulator(sim, monkeypatch, tmp_path):
    """An empty home (no user known_hosts) and the simulator's key named in TVK_SFTP_KNOWN_HOSTS."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("TVK_SFTP_KNOWN_HOSTS", sim.known_hosts_file())
    return home


@pytest.fixture
def sync(sim, kvtb_dir, capsys):
    """Runs the Taiwan sync against the simulator; returns the printed lines."""
    def run(remote_dir=TW_REMOTE_DIR, password=None):
        download.downloadX("127.0.0.1", sim.sftp_user, password or sim.sftp_password, remote_dir)
        return capsys.readouterr().out.splitlines()
    run.data = os.path.join(kvtb_dir, "_data")
    run.record = os.path.join(run.data, ".last_update")
    return run


def _tree(folder):
    found = set()
    for base, _, names in os.walk(folder):
        found.update(os.path.relpath(os.path.join(base, n), folder) for n in names)
    return found


def _read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def _publish(sim, members_or_bytes, mtime, remote_dir=TW_REMOTE_DIR, name=archives.TW_ARCHIVE):
    data = members_or_bytes
    if not isinstance(data, bytes):
        data = archives.build_zip(data)
    sim.put_archive(remote_dir, name, data, mtime)


def _beside_modules(package_dir):
    """What lies in the package folder besides its modules (no archive or staging folder)."""
    return sorted(name for name in os.listdir(package_dir)
                  if not name.endswith((".py", ".so")) and name != "__pycache__")


def test_first_sync_installs_the_archive(sim, sync, kvtb_dir):
    lines = sync()
    assert lines == [
        "遠端資料有更新，開始下載與解壓...",
        "Downloaded ZIP to: " + os.path.join(kvtb_dir, "data.zip"),
        "Extracted ZIP to: " + kvtb_dir,
        "Deleted ZIP file: " + os.path.join(kvtb_dir, "data.zip"),
        "Updated record time: " + str(ARCHIVE_MTIME),
    ]
    assert {"list.json", "info.json", "date_index.json", "TXF.parquet", ".last_update"} <= _tree(sync.data)
    assert _read(sync.record) == str(ARCHIVE_MTIME)
    assert _beside_modules(kvtb_dir) == ["_data"]


def test_current_record_skips(sim, sync):
    sync()
    before = {name: os.stat(os.path.join(sync.data, name)).st_mtime_ns for name in os.listdir(sync.data)}
    sim.sftp.reset()
    assert sync() == [UP_TO_DATE]
    assert [kind for kind, _ in sim.sftp.requests] == ["stat"]
    after = {name: os.stat(os.path.join(sync.data, name)).st_mtime_ns for name in os.listdir(sync.data)}
    assert after == before


@pytest.mark.parametrize("record, installs", [
    (str(ARCHIVE_MTIME) + "\n", False),
    ("not a number", True),
    ("", True),
    (str(ARCHIVE_MTIME - 1), True),
])
def test_record_text(sync, record, installs):
    os.makedirs(sync.data)
    with open(sync.record, "w", encoding="utf-8") as out:
        out.write(record)
    lines = sync()
    assert (lines != [UP_TO_DATE]) is installs
    if installs:
        assert "Deleted existing folder: " + sync.data in lines


def test_newer_archive_replaces_the_whole_folder(sim, sync):
    sync()
    _publish(sim, [("_data/only.json", b"{}")], ARCHIVE_MTIME + 60)
    lines = sync()
    # What happened, in order: the old folder is gone before the archive's files are in place.
    assert lines[2:4] == ["Deleted existing folder: " + sync.data, "Extracted ZIP to: " + os.path.dirname(sync.data)]
    assert _tree(sync.data) == {"only.json", ".last_update"}
    assert _read(sync.record) == str(ARCHIVE_MTIME + 60)


def _old_data(sync):
    os.makedirs(sync.data)
    with open(os.path.join(sync.data, "old.json"), "w") as out:
        out.write("old")
    with open(sync.record, "w") as out:
        out.write("5")


@pytest.mark.parametrize("breakage", ["bad_crc", "truncated", "missing", "transfer_breaks",
                                      "wrong_password", "archive_too_large", "unpacks_too_large"])
def test_failures_leave_the_old_folder_whole(sim, sync, kvtb_dir, breakage, monkeypatch):
    _old_data(sync)
    members = [("_data/new.json", b"new")]
    password = None
    if breakage == "bad_crc":
        _publish(sim, archives.with_bad_crc(members), ARCHIVE_MTIME + 1)
    elif breakage == "truncated":
        _publish(sim, archives.truncated(archives.build_zip(
            [("_data/f%d.json" % i, os.urandom(200)) for i in range(50)])), ARCHIVE_MTIME + 1)
    elif breakage == "missing":
        os.remove(os.path.join(sim.sftp.root, TW_REMOTE_DIR, archives.TW_ARCHIVE))
    elif breakage == "transfer_breaks":
        sim.sftp.break_transfer_at = 1000
    elif breakage == "archive_too_large":
        _publish(sim, [("_data/big.json", os.urandom(2 << 20))], ARCHIVE_MTIME + 1)
        monkeypatch.setenv("TVK_MAX_ARCHIVE_MB", "1")
    elif breakage == "unpacks_too_large":
        _publish(sim, [("_data/zeros.json", bytes(3 << 20))], ARCHIVE_MTIME + 1)  # packs to a few KiB
        monkeypatch.setenv("TVK_MAX_EXTRACTED_MB", "2")
    else:
        password = "wrong"
    lines = sync(password=password)
    assert lines[-1].startswith(ERROR_LINE)
    if breakage.endswith("too_large"):
        assert "TVK_MAX_" in lines[-1]
    assert _tree(sync.data) == {"old.json", ".last_update"}
    assert _read(sync.record) == "5"
    assert _beside_modules(kvtb_dir) == ["_data"]
    # Once the archive is sound again, the next call installs it.
    sim.reset()
    assert sync()[-1] == "Updated record time: " + str(ARCHIVE_MTIME)


def test_hostile_member_names_stay_inside_the_data_folder(sim, sync, kvtb_dir):
    _publish(sim, [
        ("_data/ok.json", b"ok"),
        ("../_data/up.json", b"up"),
        ("/_data/abs.json", b"abs"),
        ("C:/_data/drive.json", b"drive"),
        ("_data/../../escape.txt", b"x"),
        ("_data/sub/../../../deep.txt", b"x"),
        ("../evil.py", b"x"),
        ("kvtb_module.py", b"x"),
        ("_data/nested/dir/", b""),
        ("_data\\win.json", b"win"),
    ], ARCHIVE_MTIME + 1)
    sync()
    # ".." parts are dropped, so these land inside the data folder too.
    assert _tree(sync.data) == {"ok.json", "up.json", "abs.json", "drive.json", "win.json",
                                "escape.txt", os.path.join("sub", "deep.txt"), ".last_update"}
    assert os.path.isdir(os.path.join(sync.data, "nested", "dir"))
    assert _beside_modules(kvtb_dir) == ["_data"]
    parent = os.path.dirname(kvtb_dir)
    assert not os.path.exists(os.path.join(parent, "evil.py"))
    assert not os.path.exists(os.path.join(parent, "escape.txt"))


@pytest.mark.parametrize("remote_dir, requested", [
    ("archives\\kvtb", "archives/kvtb/data.zip"),
    ("archives/kvtb/", "archives/kvtb/data.zip"),
    ("", "data.zip"),
])
def test_remote_path_joining(sim, sync, remote_dir, requested):
    sim.put_archive("", archives.TW_ARCHIVE, archives.build_zip([("_data/a.json", b"1")]), 1)
    sync(remote_dir)
    assert sim.sftp.requests[0] == ("stat", requested)


def test_remote_dir_must_be_text(sim, kvtb_dir):
    with pytest.raises(TypeError):
        download.downloadX("127.0.0.1", "u", "p", 5)


class TestHostKey:
    def _assert_refused(self, sim, sync, lines):
        assert len(lines) == 1 and lines[0].startswith(ERROR_LINE)
        assert sim.sftp.logins == []
        assert not os.path.exists(sync.data)

    def test_unknown_key_is_refused_with_advice(self, sim, sync, monkeypatch):
        monkeypatch.delenv("TVK_SFTP_KNOWN_HOSTS")
        lines = sync()
        self._assert_refused(sim, sync, lines)
        assert "not in any known_hosts file" in lines[0] and "TVK_SFTP_KNOWN_HOSTS" in lines[0]
        assert "SHA256:" in lines[0]

    def test_user_known_hosts_is_trusted(self, sim, sync, monkeypatch, trusted_simulator):
        monkeypatch.delenv("TVK_SFTP_KNOWN_HOSTS")
        ssh_dir = trusted_simulator / ".ssh"
        ssh_dir.mkdir()
        (ssh_dir / "known_hosts").write_text(sim.sftp.known_hosts_line() + "\n")
        assert sync()[-1].startswith("Updated record time: ")

    def test_configured_key_is_accepted(self, sim, sync):
        assert sync()[-1].startswith("Updated record time: ")

    def test_other_key_is_refused(self, sim, sync, monkeypatch, tmp_path):
        other = paramiko.RSAKey.generate(1024)
        known = tmp_path / "known_hosts"
        known.write_text("[127.0.0.1]:%d ssh-rsa %s\n" % (sim.sftp.port, other.get_base64()))
        monkeypatch.setenv("TVK_SFTP_KNOWN_HOSTS", str(known))
        self._assert_refused(sim, sync, sync())


def test_us_package_syncs_its_own_archive(sim, uskvtb_dir, capsys):
    Strandor.downloadX("127.0.0.1", sim.sftp_user, sim.sftp_password, US_REMOTE_DIR)
    lines = capsys.readouterr().out.splitlines()
    assert lines[1] == "Downloaded ZIP to: " + os.path.join(uskvtb_dir, "dataUS.zip")
    assert _tree(os.path.join(uskvtb_dir, "_data")) == {"symbols.json", ".last_update"}
    assert sim.sftp.requests[0] == ("stat", "archives/uskvtb/dataUS.zip")
