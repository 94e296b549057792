"""Reading of the SDK's enciphered configuration files.

The session configuration config.enc is the file the setting TVK_CONFIG_FILE
names, else config.enc in the package's folder (`session_config_path`); the
vendor sign-on reads it through `read_session_config`, and the session reads
the same file with the same setting and key.

The plaintext is a pickle of one dict of plain types. A pickle may name any
importable callable, so a crafted file would run code when loaded; the
unpickler here refuses every global and so builds only plain values (dicts,
lists, tuples, sets, texts, bytes, numbers, booleans, None).
"""
import io
import os
import pickle

from cryptography.fernet import Fernet

from . import settings


class _PlainUnpickler(pickle.Unpickler):
    def find_class(self, module, name):
        raise pickle.UnpicklingError("config holds a non-plain value: %s.%s" % (module, name))


def loads_plain(data):
    """The dict pickled in `data`; UnpicklingError for any global, ValueError when it is no dict."""
    value = _PlainUnpickler(io.BytesIO(data)).load()
    if not isinstance(value, dict):
        raise ValueError("config is not a dict but " + type(value).__name__)
    return value


def read_enciphered(path, key):
    """Reads `path` whole, deciphers it with the Fernet `key` (no time-to-live) and loads its dict."""
    with open(path, "rb") as source:
        token = source.read()
    return loads_plain(Fernet(key).decrypt(token))


def session_config_path():
    """The session configuration file: TVK_CONFIG_FILE, else config.enc in the package's folder."""
    return settings.config_file(os.path.join(os.path.dirname(os.path.abspath(__file__)), "config.enc"))


def read_session_config():
    """The session configuration's dict, read with the configured key (TVK_CONFIG_KEY)."""
    return read_enciphered(session_config_path(), settings.config_key())
