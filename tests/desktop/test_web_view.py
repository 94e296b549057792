"""The program's web view as the program itself runs it: the service page's web process sees only
what a web process needs of the environment (no password, whatever its name; no proxy with its
password), the program still reaches its services through the environment's proxy settings, and the
web data lies in a private folder of its own, out of the cache folder WebKit opens to every web
process, from which a former version's web data is gone. What WebKit mounts writable into a web
process is the program's web cache and media-keys folders: never the member's cache, which
unsandboxed programs read, nor the program's own cache (its fontconfig's), nor any part of the web
data folders; and the program itself maps no file from a folder a web process may write.
"""
import os
import shutil
import stat

import pytest

from desktop_session import ROAD_TIME_OUT, DesktopSession, version_request_body, wait_for

pytestmark = ROAD_TIME_OUT

# What the member's environment may hold that no web page's process may see.
SECRETS = {
    "MYSQL_PWD": "secret-mysql-pwd",
    "DB_PASSWD": "secret-db-passwd",
    "SMTP_PASS": "secret-smtp-pass",
    "DATABASE_URL": "postgres://app:secret-database-url@db.invalid/app",
    # A proxy (with its password) that everything but this machine goes through.
    "http_proxy": "http://user:secret-proxy@proxy.invalid:3128",
    "https_proxy": "http://user:secret-proxy@proxy.invalid:3128",
    "no_proxy": "127.0.0.1,localhost",
}
# Where Debian's fontconfig keeps the system fonts' caches.
SYSTEM_FONT_CACHES = "/var/cache/fontconfig"
# What a web process needs and gets.
NEEDED = ("DISPLAY", "HOME", "XDG_RUNTIME_DIR", "LIBGL_ALWAYS_SOFTWARE")


@pytest.fixture
def session(tmp_path):
    started = DesktopSession(str(tmp_path), extra_env=SECRETS)
    # Web data a former version kept in the cache folder.
    former = os.path.join(started.home, ".cache", "tarnwick", "webview")
    os.makedirs(former)
    with open(os.path.join(former, "Cookies"), "w") as cookies:
        cookies.write("session")
    # Media keys a former version kept in the service page's data folder.
    former_keys = os.path.join(started.home, ".local", "share", "tarnwick", "web", "pages", "mediakeys", "v1")
    os.makedirs(former_keys)
    # What unsandboxed programs keep in the member's cache (WebKit binds some by name too).
    for name in ("fontconfig", "mesa_shader_cache", "matplotlib"):
        os.makedirs(os.path.join(started.home, ".cache", name))
    # Font caches a web process could have planted in its cache, newer than the system's: a
    # fontconfig that looked there would map them rather than the system's.
    planted = os.path.join(started.home, ".local", "share", "tarnwick", "web", "cache", "fontconfig")
    os.makedirs(planted)
    for name in os.listdir(SYSTEM_FONT_CACHES):
        if ".cache-" in name:
            shutil.copy(os.path.join(SYSTEM_FONT_CACHES, name), planted)
    # Without a planted cache the test's "maps none from their reach" would hold on nothing.
    assert any(".cache-" in name for name in os.listdir(planted)), \
        "no system font cache in %s to plant (fc-cache -s makes them)" % SYSTEM_FONT_CACHES
    # A thumbnail a web process could have planted there, which GIO would hand a file chooser as a
    # file's icon.
    planted_thumbnails = os.path.join(started.home, ".local", "share", "tarnwick", "web", "cache", "thumbnails",
                                      "normal")
    os.makedirs(planted_thumbnails)
    with open(os.path.join(planted_thumbnails, "0123456789abcdef0123456789abcdef.png"), "wb") as thumbnail:
        thumbnail.write(b"\x89PNG\r\n\x1a\n")
    # The member's compose table, and a cache of it a web process could have planted in its cache
    # folder, where GTK kept them, newer than the table.
    with open(os.path.join(started.home, ".XCompose"), "w") as compose:
        compose.write('<Multi_key> <t> <v> : "\u20ae"\n')
    planted_compose = os.path.join(started.home, ".local", "share", "tarnwick", "web", "cache", "gtk-3.0", "compose")
    os.makedirs(planted_compose)
    with open(os.path.join(planted_compose, compose_cache_name(started.home)), "wb") as cache:
        cache.write(b"GtkComposeTable" + b"\x00\x01\x00\x02\x00\x01" + b"\x00\x41" * 4)
    try:
        yield started.start()
    finally:
        started.stop()


def compose_cache_name(home):
    """The name GTK gives the cache of the compose table in `home`'s .XCompose: g_str_hash of the
    file's path (over signed chars), in eight hexadecimal digits."""
    value = 5381
    for byte in os.path.join(home, ".XCompose").encode():
        value = (value * 33 + (byte - 256 if byte > 127 else byte)) & 0xFFFFFFFF
    return "%08x.cache" % value


def web_process_environments(pid):
    """The environments of the web processes below process `pid`, by process id: None for one whose
    environment cannot be read (only a process that ended meanwhile is left out)."""
    def parent_of(process):
        with open("/proc/%s/stat" % process, encoding="ascii", errors="replace") as read:
            return int(read.read().rsplit(")", 1)[1].split()[1])

    def below(process):
        while process > 1:
            process = parent_of(process)
            if process == pid:
                return True
        return False

    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry, encoding="utf-8", errors="replace") as comm:
                if not comm.read().startswith("WebKitWebProces") or not below(int(entry)):
                    continue
        except (OSError, ValueError, IndexError):
            continue  # ended while the tree was read
        try:
            with open("/proc/%s/environ" % entry, "rb") as environ:
                pairs = [item.split(b"=", 1) for item in environ.read().split(b"\0") if b"=" in item]
            found[entry] = {name.decode(): value.decode("utf-8", "replace") for name, value in pairs}
        except OSError:
            if os.path.exists("/proc/%s" % entry):
                found[entry] = None
    return found


def writable_mounts(pid):
    """What is mounted writable into the file system process `pid` sees, by (device, inode): the
    mount point, as the process sees it."""
    found = {}
    with open("/proc/%s/mountinfo" % pid, encoding="utf-8", errors="replace") as mounts:
        for line in mounts:
            fields = line.split()
            if "rw" not in fields[5].split(","):
                continue
            try:
                seen = os.stat("/proc/%s/root%s" % (pid, fields[4]))
            except OSError:
                continue  # /proc and /dev of its own, or a point it cannot show
            found[(seen.st_dev, seen.st_ino)] = fields[4]
    return found


def mapped_files(pid):
    """The files process `pid` has mapped, by path."""
    found = set()
    with open("/proc/%s/maps" % pid, encoding="utf-8", errors="replace") as maps:
        for line in maps:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].startswith("/"):
                found.add(fields[5].strip().removesuffix(" (deleted)"))
    return found


def entries_below(*folders):
    """Every folder and file below `folders` (themselves too; links not followed), by (device, inode)."""
    found = {}
    for folder in folders:
        for root, dirs, files in os.walk(folder):
            for path in [root] + [os.path.join(root, name) for name in dirs + files]:
                entry = os.lstat(path)
                found[(entry.st_dev, entry.st_ino)] = path
    return found


def test_web_processes_get_what_they_need_and_web_data_is_private(session: DesktopSession):
    # The service page loads behind the login dialog, through no proxy (this machine is excepted),
    # in a web process of its own; so does the program's version request.
    assert not session.wait_for_requests([("POST", "/NovenApi/dataTrans.do", version_request_body())]), \
        session.stderr_text()
    assert wait_for(lambda: session.requests("/Tarnwick/index", "GET"), 60), "the service page was never asked for"
    # Every web process of the program is judged: one just started may not show its environment yet,
    # so the check waits until all do, and then takes whatever it sees.
    def settled():
        found = web_process_environments(session.process.pid)
        return found if found and all(env and "DISPLAY" in env for env in found.values()) else None
    processes = wait_for(settled, 60) or web_process_environments(session.process.pid)
    assert processes, "no web process of the program"
    for pid, environment in processes.items():
        assert environment is not None, "the environment of web process %s cannot be read" % pid
        for name in NEEDED:
            assert name in environment, "web process %s lacks %s" % (pid, name)
        leaked = [name for name, value in environment.items()
                  if name in SECRETS or "secret-" in value or name.startswith(("TARNWICK_", "TVK_"))]
        assert not leaked, "web process %s sees %s" % (pid, leaked)

    pages = os.path.join(session.home, ".local", "share", "tarnwick", "web", "pages")
    assert stat.S_IMODE(os.stat(pages).st_mode) == 0o700
    assert not os.path.exists(os.path.join(session.home, ".cache", "tarnwick"))

    # The web processes write only the media keys' folders, each 0700. GLib's cache folder, which
    # WebKit binds into them and the program reads (GIO's thumbnails, GTK's compose caches), is a
    # link to a place where no folder can be: nothing of it is bound.
    # The folder a former version handed GLib, with what a web process left there, is gone. The
    # member's cache, the program's own cache and shader cache and the web data are not open to them.
    own = os.path.join(session.home, ".local", "share", "tarnwick")
    program_cache = os.path.join(own, "cache")
    media_keys = os.path.join(own, "web", "media-keys", "pages")
    for folder in (program_cache, media_keys):
        assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700, folder
    assert os.path.islink(os.path.join(pages, "mediakeys"))
    assert not os.path.lexists(os.path.join(own, "web", "cache"))
    no_cache = os.path.join(own, "web", "no-cache")
    assert os.path.islink(no_cache) and not os.path.exists(no_cache)
    member_cache = os.path.join(session.home, ".cache")
    shader_cache = os.path.join(own, "shader-cache")
    kept_from_them = {entry: path for entry, path in entries_below(member_cache, own).items()
                      if not path.startswith(os.path.join(own, "web", "media-keys"))}
    media_keys_entry = os.stat(os.path.join(pages, "mediakeys", "v1"))  # what WebKit binds of them
    checked = 0
    for pid, environment in processes.items():
        # The program's own cache setting, which its fontconfig and Pango read and the web processes
        # inherit, names the program's cache; its view keeps its shader cache apart too.
        assert environment["XDG_CACHE_HOME"] == program_cache, pid
        assert environment["MESA_SHADER_CACHE_DIR"] == shader_cache, pid
        try:
            writable = writable_mounts(pid)
        except FileNotFoundError:
            if os.path.exists("/proc/%s" % pid):
                raise
            continue  # ended since its environment was read
        checked += 1
        # WebKit's writable binds are read: the media keys' folder is one.
        assert (media_keys_entry.st_dev, media_keys_entry.st_ino) in writable, (pid, writable)
        opened = {kept_from_them[entry]: point for entry, point in writable.items() if entry in kept_from_them}
        assert not opened, "web process %s may write %s" % (pid, opened)
    assert checked, "every web process ended before its mounts were read"

    # The program (unsandboxed) maps its fonts' caches, and anything else, from no folder a web
    # process may write, nor from the member's cache that other WebKit programs open.
    mapped = mapped_files(session.process.pid)
    assert any(".cache-" in os.path.basename(path) for path in mapped), "no fontconfig cache is mapped"
    from_their_reach = [path for path in mapped
                        if any(path.startswith(folder + os.sep) for folder in (media_keys, member_cache))]
    assert not from_their_reach, "the program maps %s" % from_their_reach

    # The environment block the program started with no longer shows a secret it held.
    with open("/proc/%d/environ" % session.process.pid, "rb") as environ:
        started_with = environ.read()
    assert b"secret-database-url" not in started_with and b"secret-proxy" not in started_with
