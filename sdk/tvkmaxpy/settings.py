"""Settings of the SDK: environment variables, every one read and checked here.

Each setting is read from the environment at each use, through `_SETTINGS`, which holds its form,
its default and its check. A value of the wrong form is refused with `SettingError`, one line that
names the variable and the form it takes (a secret's value is never shown); `check_all` reads
every setting at once, as a session does when it opens, so a wrong one stops a script before
anything is fetched. A blank value counts as unset.

The cipher keys and the logger password (TVK_CONFIG_KEY, TVK_TABLE_KEY,
TVK_VENDOR_AES_KEY, TVK_LOG_PASSWORD) have built-in defaults that every copy
of the SDK shares, and the local test services use the same values. With the
defaults these keys only obfuscate: anyone holding the SDK can open what they
encipher (config.enc, the table cache, the vendor sign-on password, the
logger's files), so they protect nothing. A real installation that needs
protection sets its own values in the environment. Nothing here is ever
logged.
"""
import base64
import binascii
import math
import os
import sys
import threading
from urllib.parse import urlsplit

# Fixed defaults shared by every copy of the SDK and the local test services:
# obfuscation, not secrets.
_DEFAULT_CONFIG_KEY = "RqjF21tPxz81TkQCCS4IfGQxnsgcqbvfL41MCTghMRc="
_DEFAULT_TABLE_KEY = "h3HVhsJYJ0OEUMWYW-DPQMkqTAw6YXOS3xNI-mwR8Uw="
_DEFAULT_VENDOR_AES_KEY = "486492f8293ce9bc5897cfa8a81822f341e8b572e3332bc09af390927968266a"
_DEFAULT_LOG_PASSWORD = "tvk,local"

_OFF_WORDS = ("0", "false", "no", "off")
_ON_WORDS = ("1", "true", "yes", "on")
_MIB = 1 << 20


class SettingError(ValueError):
    """A setting (an environment variable) of the wrong form: one line naming it and the form it takes."""


class _Setting:
    """One setting: its form in words (as the refusal says it), its default as text (None: the caller's
    or none), how its text is read (`read(text)` gives the value or raises ValueError), and whether
    its value is a secret, which a refusal never shows."""

    def __init__(self, form, default, read=str, secret=False):
        self.form = form
        self.default = default
        self.read = read
        self.secret = secret


# The largest values taken: far above any real need, and within what a socket's time-out and the
# unpackers' sizes (C integers) hold, so no value that passes its check fails later with OverflowError.
MAX_SECONDS = 86400
MAX_MEBIBYTES = 1048576


def _above_zero(text, most):
    number = float(text)
    if not math.isfinite(number) or not 0 < number <= most:
        raise ValueError(text)
    return number


def _seconds(text):
    return _above_zero(text, MAX_SECONDS)


def _mebibytes(text):
    """Bytes of a size in MiB; a fraction is taken (0.5 is 512 KiB), but not one below a byte."""
    size = int(_above_zero(text, MAX_MEBIBYTES) * _MIB)
    if size < 1:
        raise ValueError(text)
    return size


def _whole_number(low, high):
    def read(text):
        number = int(text.strip())
        if not low <= number <= high:
            raise ValueError(text)
        return number
    return read


def _switch(text):
    word = text.strip().lower()
    if word not in _ON_WORDS + _OFF_WORDS:
        raise ValueError(text)
    return word in _ON_WORDS


def _existing(kind):
    def read(text):
        if not (os.path.isfile(text) or (kind == "file or folder" and os.path.isdir(text))):
            raise ValueError(text)
        return text
    return read


def _web_origin(text):
    """Scheme, host and port, and nothing else: a path, a query, a fragment or a user name is refused
    (the SDK appends its own paths to it)."""
    parts = urlsplit(text.strip())
    if parts.scheme.lower() not in ("http", "https") or not parts.hostname:
        raise ValueError(text)
    if parts.path not in ("", "/") or parts.query or parts.fragment or "@" in parts.netloc:
        raise ValueError(text)
    parts.port  # noqa: B018  (a port that is no number raises ValueError here)
    return text.strip().rstrip("/")


def _writable_folder(text):
    """A folder the log files can go to: an existing folder this process may write in, or a path
    whose nearest existing part is such a folder (the missing ones are made when a log opens)."""
    path = os.path.abspath(text)
    while not os.path.lexists(path):
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    if not os.path.isdir(path) or not os.access(path, os.W_OK | os.X_OK):
        raise ValueError(text)
    return text


def _fernet_key(text):
    try:
        raw = base64.urlsafe_b64decode(text.encode("ascii"))
    except (binascii.Error, UnicodeEncodeError):
        raise ValueError("not base64") from None
    if len(raw) != 32:
        raise ValueError("not 32 bytes")
    return text.encode("ascii")


def _aes256_key(text):
    key = bytes.fromhex(text)
    if len(key) != 32:
        raise ValueError("not 32 bytes")
    return key


_FERNET_FORM = "a Fernet key: 32 bytes in URL-safe base64, 44 characters (as Fernet.generate_key() makes)"
_MIB_FORM = ("a size in MiB, a number above 0 and at most %d (1 TiB; such as %%s, or 0.5 for 512 KiB)"
             % MAX_MEBIBYTES)

# Every setting the SDK reads, in the order of the settings table of docs/sdk.md.
_SETTINGS = {
    "TVK_UID": _Setting("the member's account, as text", ""),
    "TVK_PWD": _Setting("the member's password, as text", "", secret=True),
    "TVK_CONFIG_FILE": _Setting("the path of config.enc", None),
    "TVK_CA_BUNDLE": _Setting("the path of a CA file or folder that exists", None, _existing("file or folder")),
    "TVK_TLS_VERIFY": _Setting("1, true, yes or on (checks on), or 0, false, no or off (checks off)", "1",
                               _switch),
    "TVK_TEST_SERVER": _Setting("a web address of scheme, host and port, without a path (such as "
                                "https://127.0.0.1:8443)",
                                "https://127.0.0.1:8443", _web_origin),
    "TVK_SFTP_PORT": _Setting("a port number, a whole number from 1 to 65535 (such as 22)", "22",
                              _whole_number(1, 65535)),
    "TVK_SFTP_KNOWN_HOSTS": _Setting("the path of a known_hosts file that exists", None, _existing("file")),
    "TVK_NET_TIMEOUT": _Setting("seconds, a number above 0 and at most %d (a day; such as 30 or 2.5)"
                                % MAX_SECONDS, "30", _seconds),
    "TVK_MAX_ARCHIVE_MB": _Setting(_MIB_FORM % 2048, "2048", _mebibytes),
    "TVK_MAX_EXTRACTED_MB": _Setting(_MIB_FORM % 8192, "8192", _mebibytes),
    # Far above any real data file (a table of every stock over twenty years is tens of megabytes packed).
    "TVK_MAX_DOWNLOAD_MB": _Setting(_MIB_FORM % 1024, "1024", _mebibytes),
    "TVK_MAX_UNPACKED_MB": _Setting(_MIB_FORM % 2048, "2048", _mebibytes),
    # A REST reply is read whole into memory, then decoded as JSON (several times its size again).
    "TVK_MAX_REPLY_MB": _Setting(_MIB_FORM % 256, "256", _mebibytes),
    "TVK_LOG_DIR": _Setting("the path of a folder this user may write in (made when missing)", None,
                            _writable_folder),
    "TVK_CONFIG_KEY": _Setting(_FERNET_FORM, _DEFAULT_CONFIG_KEY, _fernet_key, secret=True),
    "TVK_TABLE_KEY": _Setting(_FERNET_FORM, _DEFAULT_TABLE_KEY, _fernet_key, secret=True),
    "TVK_VENDOR_AES_KEY": _Setting("64 hexadecimal digits (a 32-byte AES-256 key)", _DEFAULT_VENDOR_AES_KEY,
                                   _aes256_key, secret=True),
    "TVK_LOG_PASSWORD": _Setting("the logger's password, as text", _DEFAULT_LOG_PASSWORD, secret=True),
}


def refusal(name, text):
    """The one line that refuses the value `text` of the setting `name`."""
    setting = _SETTINGS[name]
    shown = name + ("" if setting.secret else "=" + repr(text))
    return "the setting %s is refused: it takes %s" % (shown, setting.form)


def _text(name):
    """The setting's text as set, or None when it is unset or blank."""
    text = os.environ.get(name, "")
    return text if text.strip() else None


def _value(name, default=None):
    """The setting's value, read by its form; its default (or `default`) when unset. SettingError
    for a value of the wrong form."""
    setting = _SETTINGS[name]
    text = _text(name)
    if text is None:
        text = setting.default if setting.default is not None else default
        if text is None:
            return None
    try:
        return setting.read(text)
    except ValueError:
        raise SettingError(refusal(name, text)) from None


def check_all():
    """Reads every setting once; SettingError, in one line naming each wrong one and its form, when
    any is not of the form it takes."""
    wrong = []
    for name in _SETTINGS:
        try:
            _value(name)
        except SettingError as error:
            wrong.append(str(error))
    if wrong:
        raise SettingError("; ".join(wrong))


def config_key():
    """Fernet key of the enciphered session configuration (bytes)."""
    return _value("TVK_CONFIG_KEY")


def table_key():
    """Fernet key of the cached table files (bytes)."""
    return _value("TVK_TABLE_KEY")


def table_key_set():
    """Whether TVK_TABLE_KEY gives a key other than the built-in one."""
    return table_key() != _DEFAULT_TABLE_KEY.encode("ascii")


def built_in_table_key():
    """The built-in Fernet key of the cached table files (bytes)."""
    return _DEFAULT_TABLE_KEY.encode("ascii")


def vendor_aes_key():
    """AES-256 key of the vendor sign-on password (32 bytes)."""
    return _value("TVK_VENDOR_AES_KEY")


def log_password():
    """Password handed to the session's logger."""
    return _value("TVK_LOG_PASSWORD")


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
    if not _value("TVK_TLS_VERIFY"):
        _warn_tls_off("TVK_TLS_VERIFY=" + _text("TVK_TLS_VERIFY").strip())
        return False
    bundle = _value("TVK_CA_BUNDLE")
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
    """Seconds to wait for a connection or for the next bytes of an answer (TVK_NET_TIMEOUT; default 30)."""
    return _value("TVK_NET_TIMEOUT")


def max_archive_bytes():
    """Largest SFTP archive downloaded (TVK_MAX_ARCHIVE_MB, mebibytes; default 2048)."""
    return _value("TVK_MAX_ARCHIVE_MB")


def max_extracted_bytes():
    """Largest total size of an archive's members once unpacked (TVK_MAX_EXTRACTED_MB; default 8192)."""
    return _value("TVK_MAX_EXTRACTED_MB")


def max_download_bytes():
    """Largest data file downloaded over HTTP, as sent (TVK_MAX_DOWNLOAD_MB, mebibytes; default 1024)."""
    return _value("TVK_MAX_DOWNLOAD_MB")


def max_unpacked_bytes():
    """Largest data file once unpacked: a download the server sent compressed, a gzip table file read
    (TVK_MAX_UNPACKED_MB, mebibytes; default 2048)."""
    return _value("TVK_MAX_UNPACKED_MB")


def max_reply_bytes():
    """Largest reply of a service read whole (a REST table, a token, a quote service's table), as sent
    and once unpacked (TVK_MAX_REPLY_MB, mebibytes; default 256)."""
    return _value("TVK_MAX_REPLY_MB")


def sftp_port():
    """Port of the SFTP archive server (TVK_SFTP_PORT; default 22)."""
    return _value("TVK_SFTP_PORT")


SYSTEM_KNOWN_HOSTS = "/etc/ssh/ssh_known_hosts"


def user_known_hosts():
    """The user's own known_hosts file (~/.ssh/known_hosts)."""
    return os.path.join(os.path.expanduser("~"), ".ssh", "known_hosts")


def sftp_known_hosts():
    """Extra known_hosts file (TVK_SFTP_KNOWN_HOSTS) trusted beside the system's and the user's, or None."""
    return _value("TVK_SFTP_KNOWN_HOSTS")


def log_dir():
    """Folder of the quote log files (TVK_LOG_DIR; default ~/.tvkmaxpy/log)."""
    if _text("TVK_LOG_DIR") is None:
        return os.path.join(os.path.expanduser("~"), ".tvkmaxpy", "log")
    return _value("TVK_LOG_DIR")


def member_id():
    """The member's account (TVK_UID) for a session opened without credentials; "" when unset."""
    return _value("TVK_UID").strip()


def member_password():
    """The member's password (TVK_PWD) for a session opened without credentials; "" when unset."""
    return _value("TVK_PWD")


def config_file(default):
    """The session configuration file: TVK_CONFIG_FILE, else `default` (config.enc beside the session module)."""
    return _value("TVK_CONFIG_FILE", default)


def test_server():
    """Scheme, host and port of the download service's test server."""
    return _value("TVK_TEST_SERVER")
