"""Settings of the SDK, read from the environment at each use.

The cipher keys and the logger password (TVK_CONFIG_KEY, TVK_TABLE_KEY,
TVK_VENDOR_AES_KEY, TVK_LOG_PASSWORD) have built-in defaults that every copy
of the SDK shares, and the local test services use the same values. With the
defaults these keys only obfuscate: anyone holding the SDK can open what they
encipher (config.enc, the table cache, the vendor sign-on password, the
logger's files), so they protect nothing. A real installation that needs
protection sets its own values in the environment. Nothing here is ever
logged.
"""
import os
import sys
import threading

# Fixed defaults shared by every copy of the SDK and the local test services:
# obfuscation, not secrets.
_DEFAULT_CONFIG_KEY = "RqjF21tPxz81TkQCCS4IfGQxnsgcqbvfL41MCTghMRc="
_DEFAULT_TABLE_KEY = "h3HVhsJYJ0OEUMWYW-DPQMkqTAw6YXOS3xNI-mwR8Uw="
_DEFAULT_VENDOR_AES_KEY = "486492f8293ce9bc5897cfa8a81822f341e8b572e3332bc09af390927968266a"
_DEFAULT_LOG_PASSWORD = "tvk,local"

_DEFAULT_NET_TIMEOUT = 30.0
_DEFAULT_MAX_ARCHIVE_MB = 2048
_DEFAULT_MAX_EXTRACTED_MB = 8192
# Far above any real data file (a table of every stock over twenty years is tens of megabytes packed).
_DEFAULT_MAX_DOWNLOAD_MB = 1024
_DEFAULT_MAX_UNPACKED_MB = 2048
# A REST reply is read whole into memory, then decoded as JSON (several times its size again).
_DEFAULT_MAX_REPLY_MB = 256
_DEFAULT_SFTP_PORT = 22
_DEFAULT_TEST_SERVER = "https://127.0.0.1:8443"

_OFF_WORDS = ("0", "false", "no", "off")


def _get(name, default):
    value = os.environ.get(name, "")
    return value if value.strip() else default


def config_key():
    """Fernet key of the enciphered session configuration (bytes)."""
    return _get("TVK_CONFIG_KEY", _DEFAULT_CONFIG_KEY).encode("ascii")


def table_key():
    """Fernet key of the cached table files (bytes)."""
    return _get("TVK_TABLE_KEY", _DEFAULT_TABLE_KEY).encode("ascii")


def vendor_aes_key():
    """AES-256 key of the vendor sign-on password (32 bytes)."""
    return bytes.fromhex(_get("TVK_VENDOR_AES_KEY", _DEFAULT_VENDOR_AES_KEY))


def log_password():
    """Password handed to the session's logger."""
    return _get("TVK_LOG_PASSWORD", _DEFAULT_LOG_PASSWORD)


_TLS_OFF_WARNING = (
    "tvkmaxpy WARNING: %s turns certificate checks off: HTTPS and TLS connections accept any "
    "server, so tokens and passwords can go to an impostor. %s")
_TLS_OFF_ADVICE = {
    "setting": "Unset TVK_TLS_VERIFY (use TVK_CA_BUNDLE to trust a test CA).",
    "argument": "Pass True (checks as the settings say) or the path of a CA file to trust a test CA.",
}
_tls_off_lock = threading.Lock()
_tls_off_warned = set()


def _warn_tls_off(what, kind="setting"):
    """Prints the warning about unchecked certificates on standard error, once per process for
    each setting or argument `what` names."""
    with _tls_off_lock:
        if what in _tls_off_warned:
            return
        _tls_off_warned.add(what)
    print(_TLS_OFF_WARNING % (what, _TLS_OFF_ADVICE[kind]), file=sys.stderr, flush=True)


def tls_verify():
    """The `verify` argument for HTTPS requests.

    Certificate checks are on unless TVK_TLS_VERIFY says off (then one
    warning per process goes to standard error); TVK_CA_BUNDLE names a CA
    file (such as a test CA) to check against instead of the system's store.
    """
    setting = _get("TVK_TLS_VERIFY", "1").strip()
    if setting.lower() in _OFF_WORDS:
        _warn_tls_off("TVK_TLS_VERIFY=" + setting)
        return False
    bundle = _get("TVK_CA_BUNDLE", "")
    return bundle if bundle else True


def checked_verify_argument(value, name="use_ssl_verify"):
    """A script's certificate argument as it may be: True, False, or the path of a CA file or folder.

    True checks certificates as the settings say (`tls_verify`), False turns
    the checks off, a path checks against that CA. Anything else is refused
    here, so that no value (0, "", None, "no") turns checks off by being false:
    TypeError for another type, ValueError for a path where nothing is.
    """
    if value is True or value is False:
        return value
    if isinstance(value, (str, os.PathLike)):
        path = os.fspath(value)
        if isinstance(path, str) and path and os.path.exists(path):
            return path
        raise ValueError("%s: no CA file or folder at %r (True checks certificates, False turns the checks "
                         "off, a path names the CA to trust)" % (name, path))
    raise TypeError("%s must be True, False or the path of a CA file, got %s %.60r"
                    % (name, type(value).__name__, value))


def request_verify(value, name="use_ssl_verify"):
    """The `verify` argument of a request for a script's certificate argument (see
    `checked_verify_argument`): False prints the warning of `tls_verify` once per process."""
    value = checked_verify_argument(value, name)
    if value is True:
        return tls_verify()
    if value is False:
        _warn_tls_off(name + "=False", "argument")
    return value


def network_timeout():
    """Seconds to wait for a connection or for the next bytes of an answer."""
    return float(_get("TVK_NET_TIMEOUT", _DEFAULT_NET_TIMEOUT))


def max_archive_bytes():
    """Largest SFTP archive downloaded (TVK_MAX_ARCHIVE_MB, mebibytes; default 2048)."""
    return int(_get("TVK_MAX_ARCHIVE_MB", _DEFAULT_MAX_ARCHIVE_MB)) << 20


def max_extracted_bytes():
    """Largest total size of an archive's members once unpacked (TVK_MAX_EXTRACTED_MB; default 8192)."""
    return int(_get("TVK_MAX_EXTRACTED_MB", _DEFAULT_MAX_EXTRACTED_MB)) << 20


def max_download_bytes():
    """Largest data file downloaded over HTTP, as sent (TVK_MAX_DOWNLOAD_MB, mebibytes; default 1024)."""
    return int(_get("TVK_MAX_DOWNLOAD_MB", _DEFAULT_MAX_DOWNLOAD_MB)) << 20


def max_unpacked_bytes():
    """Largest data file once unpacked: a download the server sent compressed, a gzip table file read
    (TVK_MAX_UNPACKED_MB, mebibytes; default 2048)."""
    return int(_get("TVK_MAX_UNPACKED_MB", _DEFAULT_MAX_UNPACKED_MB)) << 20


def max_reply_bytes():
    """Largest reply of a service read whole (a REST table, a token, a quote service's table), as sent
    and once unpacked (TVK_MAX_REPLY_MB, mebibytes; default 256)."""
    return int(_get("TVK_MAX_REPLY_MB", _DEFAULT_MAX_REPLY_MB)) << 20


def sftp_port():
    """Port of the SFTP archive server."""
    return int(_get("TVK_SFTP_PORT", _DEFAULT_SFTP_PORT))


SYSTEM_KNOWN_HOSTS = "/etc/ssh/ssh_known_hosts"


def user_known_hosts():
    """The user's own known_hosts file (~/.ssh/known_hosts)."""
    return os.path.join(os.path.expanduser("~"), ".ssh", "known_hosts")


def sftp_known_hosts():
    """Extra known_hosts file (TVK_SFTP_KNOWN_HOSTS) trusted beside the system's and the user's, or None."""
    path = _get("TVK_SFTP_KNOWN_HOSTS", "")
    return path if path else None


def log_dir():
    """Folder of the quote log files (TVK_LOG_DIR; default ~/.tvkmaxpy/log)."""
    return _get("TVK_LOG_DIR", os.path.join(os.path.expanduser("~"), ".tvkmaxpy", "log"))


def member_id():
    """The member's account (TVK_UID) for a session opened without credentials; "" when unset."""
    return _get("TVK_UID", "").strip()


def member_password():
    """The member's password (TVK_PWD) for a session opened without credentials; "" when unset."""
    return _get("TVK_PWD", "")


def config_file(default):
    """The session configuration file: TVK_CONFIG_FILE, else `default` (config.enc beside the session module)."""
    return _get("TVK_CONFIG_FILE", default)


def test_server():
    """Scheme, host and port of the download service's test server."""
    return _get("TVK_TEST_SERVER", _DEFAULT_TEST_SERVER).rstrip("/")
