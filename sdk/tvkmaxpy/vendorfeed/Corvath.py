"""Vendor quote feed: Taiwan stock quotes through the Delvane client, with single sign-on.

Importing the module binds the vendor client's names, the feed's constants
and its functions; it logs nothing, prints nothing and opens no file or
connection. The AES key of the sign-on password comes from the SDK settings
(TVK_VENDOR_AES_KEY) when the module is imported.
"""
import sys
import os
import platform
import base64
import datetime
import fnmatch
import threading

import requests
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding

from .delvane.dv_quotedata import DVMarketData, DVDataType
from .delvane.dv_client import DVMarketDataClient, DEFAULT_QUEUE_SIZE, Event
from .delvane.dv_logger import write_log, LoggingType
from .delvane.dv_status import DVEventCode, DVRespondCode
from .delvane.dv_subscription_rule import subscription_rules
from ..settings import vendor_aes_key as _vendor_aes_key

dv_quote_version = "1.0.0.0"
_DEFAULT_RULE = {"mode": "whitelist", "whitelist": ["*"]}
_ENCRYPT_KEY_HEX = _vendor_aes_key().hex()
_FIELDS = ("uid", "customer_id", "level", "date", "app_id", "app_secret")

_SEPARATOR = "|"
_AES_BLOCK_BITS = 128
_IV_BYTES = 16
# The AES key object made from _ENCRYPT_KEY_HEX, kept with the text it came from:
# making it costs more than the rest of a sign-on password together.
_prepared_key = (None, None)


def _require(name, value, expected, none_ok=False):
    """Raises TypeError unless `value` is exactly of type `expected` (or None where allowed)."""
    if type(value) is expected or (none_ok and value is None):
        return
    raise TypeError("%s must be %s%s, not %s"
                    % (name, expected.__name__, " or None" if none_ok else "", type(value).__name__))


def encode(uid, customer_id, level, date, app_id, app_secret):
    values = (uid, customer_id, level, date, app_id, app_secret)
    for name, value in zip(_FIELDS, values):
        _require(name, value, str)
    for name, value in zip(_FIELDS, values):
        # A "|" inside a value would shift every later field when the payload is read back.
        if _SEPARATOR in value:
            raise ValueError("%s must not contain %r" % (name, _SEPARATOR))
    joined = _SEPARATOR.join(values)
    return base64.b64encode(joined.encode("utf-8")).decode("ascii")


def decode_payload(token):
    _require("token", token, str)
    text = base64.b64decode(token).decode("utf-8")
    return dict(zip(_FIELDS, text.split(_SEPARATOR)))


def detect_conda_environment():
    env_name = os.environ.get("CONDA_DEFAULT_ENV", "")
    is_conda = bool(env_name) or bool(os.environ.get("CONDA_PREFIX", "")) or "conda" in sys.prefix.lower()
    return is_conda, env_name


def detect_jupyter_shell():
    try:
        from IPython import get_ipython
        shell = get_ipython()
        if shell is None:
            return False
        return shell.__class__.__name__ != "TerminalInteractiveShell"
    except Exception:
        return False


def _aes_key():
    global _prepared_key
    key_hex, key = _prepared_key
    if key_hex != _ENCRYPT_KEY_HEX:
        key_hex = _ENCRYPT_KEY_HEX
        key = algorithms.AES(bytes.fromhex(key_hex))
        _prepared_key = (key_hex, key)
    return key


def make_sso_password(customer_id, login_id, password, date=None):
    """Return base64(IV[16] + AES-256-CBC(customer_id|login_id|YYYYMMDD|password)).

    date: 'YYYYMMDD' string, defaults to today. A fresh random IV is used on each
    call, so the output differs every time even for the same inputs.
    """
    _require("customer_id", customer_id, str)
    _require("login_id", login_id, str)
    _require("password", password, str)
    _require("date", date, str, none_ok=True)
    if date is None:
        date = datetime.date.today().strftime("%Y%m%d")
    plain = _SEPARATOR.join((customer_id, login_id, date, password)).encode("utf-8")
    iv = os.urandom(_IV_BYTES)
    padder = padding.PKCS7(_AES_BLOCK_BITS).padder()
    padded = padder.update(plain) + padder.finalize()
    encryptor = Cipher(_aes_key(), modes.CBC(iv)).encryptor()
    enciphered = encryptor.update(padded) + encryptor.finalize()
    return base64.b64encode(iv + enciphered).decode("ascii")
