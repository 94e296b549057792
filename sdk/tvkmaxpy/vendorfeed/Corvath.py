"""Vendor quote feed: Taiwan stock quotes through the Delvane client, with single sign-on.

Importing the module binds the vendor client's names, the feed's constants
and its functions; it logs nothing, prints nothing and opens no file or
connection. The AES key of the sign-on password comes from the SDK settings
(TVK_VENDOR_AES_KEY), read when each password is made, as every setting is; a
value that is not 64 hexadecimal digits is refused then, in the settings' one
line naming it. `_ENCRYPT_KEY_HEX` holds the key the setting gave at import; a
script that assigns it another key makes the passwords with that one.
"""
import sys
import os
import platform
import base64
import datetime
import fnmatch
import threading

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding

from .delvane.dv_quotedata import DVMarketData, DVDataType
from .delvane.dv_client import DVMarketDataClient, DEFAULT_QUEUE_SIZE, Event
from .delvane.dv_logger import write_log, LoggingType
from .delvane.dv_status import DVEventCode, DVRespondCode
from .delvane.dv_subscription_rule import subscription_rules
from ..settings import vendor_aes_key as _vendor_aes_key
from .._config import read_session_config as _read_session_config
from ..settings import network_timeout as _network_timeout, request_verify as _settings_request_verify
from ..settings import checked_verify_argument as _checked_verify_argument
from ..url import _require_secure_address
from .. import _http
from .._bearer import bearer_request

_AES_KEY_SETTING = "TVK_VENDOR_AES_KEY"
_AES_KEY_BYTES = 32


def _configured_key_hex():
    """The setting's key as hexadecimal digits, or None when the setting is not hexadecimal."""
    try:
        return _vendor_aes_key().hex()
    except ValueError:
        return None


dv_quote_version = "1.0.0.0"
_DEFAULT_RULE = {"mode": "whitelist", "whitelist": ["*"]}
_ENCRYPT_KEY_HEX = _configured_key_hex()
_FIELDS = ("uid", "customer_id", "level", "date", "app_id", "app_secret")

_SEPARATOR = "|"
_AES_BLOCK_BITS = 128
_IV_BYTES = 16
# How much of a service's reply a failure line carries, and what stands in for a secret there.
_REPLY_CHARS = 200
_SECRET_MASK = "***"
_SIGN_ON_TIMEOUT = 10
_CONTRACT_TABLE = "BU1-10039b"
_CONTRACT_TEXT_COLUMNS = (("symbol", "股票代號"), ("name", "股票名稱"), ("update_date", "日期"),
                          ("exchange", "交易所"), ("category", "粗產業"))
_CONTRACT_NUMBER_COLUMNS = (("limit_up", "次日漲停價"), ("limit_down", "次日跌停價"),
                            ("reference", "次日開盤參考價"), ("margin_trading_balance", "融資餘額(千元)"),
                            ("short_selling_balance", "融券餘額(張)"))
_DAY_TRADE_BARRED, _DAY_TRADE_BUY_FIRST, _DAY_TRADE_SELL_FIRST = "當日禁止當沖標的", "可先買後賣當沖標的", "可先賣後買當沖標的"
# (may buy first, may sell first) -> the record's "day_trade" when day trading is not barred.
_DAY_TRADE_KINDS = {(True, True): "Yes", (True, False): "OnlyBuy", (False, True): "OnlySell",
                    (False, False): "No"}
# config.enc's entry keys of the sign-on settings, by the settings' own keys.
_SSO_ENTRY_KEYS = (("url", "_dv_sso_url"), ("app_id", "_dv_sso_appid"), ("app_secret", "_dv_sso_appsecret"),
                   ("customer_id", "_dv_sso_customer_id"), ("password", "_dv_sso_password"))
_CHANNEL_KEYS = ("channel_id", "ip", "port")

# The constant as the import bound it: while it is unchanged, the setting is read at each use.
_IMPORTED_KEY_HEX = _ENCRYPT_KEY_HEX
# The AES key object last made, kept with the text it came from: making it costs more than the
# rest of a sign-on password together.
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


def _request_verify(use_ssl_verify):
    """The `verify` of a request: True checks as the SDK settings say, False turns checks off (with
    one warning per process), a path names the CA to trust; any other value is refused."""
    return _settings_request_verify(use_ssl_verify)


def _masked(text, secrets):
    """`text` with every non-empty secret replaced by "***"."""
    text = str(text)
    for secret in secrets:
        if secret:
            text = text.replace(str(secret), _SECRET_MASK)
    return text


def _reply_excerpt(response, secrets):
    """The first characters of a reply's body, its secrets masked before the cut."""
    return _masked(response.text, secrets)[:_REPLY_CHARS]


def _day_trade(row):
    if row.get(_DAY_TRADE_BARRED) == "Y":
        return "No"
    return _DAY_TRADE_KINDS[(row.get(_DAY_TRADE_BUY_FIRST) == "Y", row.get(_DAY_TRADE_SELL_FIRST) == "Y")]


def _contract_record(row):
    record = {key: row.get(title) for key, title in _CONTRACT_TEXT_COLUMNS}
    for key, title in _CONTRACT_NUMBER_COLUMNS:
        record[key] = float(row.get(title) or 0)
    record["day_trade"] = _day_trade(row)
    return record


def _fetch_tw_stock_contracts(auth, use_ssl_verify=True):
    url = auth.get_url(url_type="tw_stock_rest") + "/api/data/" + _CONTRACT_TABLE
    table = {}
    verify = _request_verify(use_ssl_verify)
    try:
        # A 401 (a restarted service, an expired token) is asked once more with a fresh token.
        response = bearer_request(auth, "GET", url, headers={"Content-Type": "application/json"}, verify=verify,
                                  timeout=_network_timeout())
        if response.status_code != 200:
            write_log(LoggingType.ERROR, "get_tw_stock_contracts failed: HTTP " + str(response.status_code))
            return table
        reply = response.json()
    except Exception as error:
        write_log(LoggingType.ERROR, "get_tw_stock_contracts exception: " + str(error))
        return table
    if not reply or "Title" not in reply or "Data" not in reply:
        return table
    titles = reply["Title"]
    for values in reply["Data"]:
        try:
            row = dict(zip(titles, values))
            symbol = row.get("股票代號")
            if not symbol:
                continue
            # A repeated code replaces the earlier record in the earlier place.
            table[symbol] = _contract_record(row)
        except Exception as error:
            write_log(LoggingType.ERROR, "get_tw_stock_contracts parse error: " + str(error))
    return table


def _current_key_hex():
    """The key a password is made with now: the one a script assigned to `_ENCRYPT_KEY_HEX`, else the
    setting's (SettingError, a ValueError naming it, for a value of the wrong form)."""
    if _ENCRYPT_KEY_HEX != _IMPORTED_KEY_HEX:
        return _ENCRYPT_KEY_HEX
    return _vendor_aes_key().hex()


def _aes_key():
    global _prepared_key
    wanted = _current_key_hex()
    key_hex, key = _prepared_key
    if key_hex != wanted or key is None:
        key_hex = wanted
        key = algorithms.AES(_checked_key(key_hex))
        _prepared_key = (key_hex, key)
    return key


def _checked_key(key_hex):
    """The 32 key bytes of `key_hex`; ValueError naming the setting for anything else (the value
    itself is never shown: it is a secret). A shorter key would make AES-128 or AES-192, which the
    channels cannot read."""
    try:
        key = bytes.fromhex(key_hex) if isinstance(key_hex, str) else None
    except ValueError:
        key = None
    if key is None or len(key) != _AES_KEY_BYTES:
        raise ValueError("the setting %s must be %d hexadecimal digits (a %d-byte AES-256 key)"
                         % (_AES_KEY_SETTING, 2 * _AES_KEY_BYTES, _AES_KEY_BYTES))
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


class DVAuth:
    """The vendor sign-on of one account level: settings from config.enc, the vendor token, the
    logon password, and the customer's quote channels handed out least loaded first."""

    def __init__(self, auth, level=None, uid=None, use_ssl_verify=True):
        _require("level", level, str, none_ok=True)
        _require("uid", uid, str, none_ok=True)
        self._auth = auth
        self._use_ssl_verify = _checked_verify_argument(use_ssl_verify)
        self._sso_config = DVAuth._get_dv_sso_config(level)
        self._uid = uid
        self._password = self._sso_config["password"]
        self._validate_credentials()
        self._dv_base_url = self._sso_config["url"].rstrip("/")
        self.__token = None
        self._channels = []
        self._chan_idx = 0
        self._chan_lock = threading.Lock()
        self._sso = self.__decode_sso()

    # Sign-on settings and token.

    @staticmethod
    def _get_dv_sso_config(level):
        _require("level", level, str)
        # The session's own configuration file (the setting TVK_CONFIG_FILE, else the package's config.enc).
        config = _read_session_config()
        if level not in config:
            message = ("[DVQuote] config error: level " + repr(level) + " not found. Available levels: "
                       + ", ".join(repr(key) for key in config))
            print(message)
            raise KeyError(message)
        entry = config[level]
        sso = {key: entry.get(entry_key) for key, entry_key in _SSO_ENTRY_KEYS}
        missing = [key for key, value in sso.items() if not value]
        if missing:
            message = ("[DVQuote] config error: level " + repr(level) + " missing/empty SSO field(s): "
                       + ", ".join(missing))
            print(message)
            raise KeyError(message)
        # The sign-on sends the app secret, the logon password and the vendor token to this address.
        try:
            _require_secure_address("_dv_sso_url", sso["url"])
        except ValueError as error:
            print("[DVQuote] " + str(error))
            raise
        return sso

    def _validate_credentials(self):
        missing = []
        if not self._uid:
            missing.append("uid")
        if not self._password:
            missing.append("password")
        if not missing:
            return None
        message = ("[DVQuote] auth error: missing " + "/".join(missing)
                   + ". Pass uid=... when creating DelvaneQuoteAPI/DVQuote, or provide auth.uid.")
        write_log(LoggingType.ERROR, message)
        raise ValueError(message)

    def __decode_sso(self):
        payload = getattr(self._auth, "_dv_sso_payload", None)
        if not payload:
            return {}
        try:
            return decode_payload(payload)
        except Exception as error:
            write_log(LoggingType.ERROR, "Delvane sso payload decode failed: " + str(error), show_console=False)
            return {}

    def __dv_headers(self):
        return {"Content-Type": "application/json", "Authorization": "Bearer " + str(self.__token)}

    def _secrets(self):
        """What no log line may carry: the app secret, the settings password and the token."""
        return (self._sso_config["app_secret"], self._password, self.__token)

    def __auth(self):
        app_id, app_secret = self._sso_config["app_id"], self._sso_config["app_secret"]
        try:
            response = _http.request("POST", self._dv_base_url + "/auth",
                                     json={"appId": app_id, "appSecret": app_secret},
                                     timeout=_SIGN_ON_TIMEOUT, verify=_request_verify(self._use_ssl_verify))
            if response.status_code == 200:
                token = response.json().get("token")
                self.__token = token
                write_log(LoggingType.INFO, "Delvane auth succeeded", show_console=False)
                return token
            write_log(LoggingType.ERROR, "Delvane auth failed: HTTP " + str(response.status_code) + " "
                      + _reply_excerpt(response, self._secrets()),
                      show_console=False)
            return None
        except Exception as error:
            write_log(LoggingType.ERROR, "Delvane auth exception: " + _masked(error, self._secrets()),
                      show_console=False)
            return None

    @property
    def dv_token(self):
        return self.__token

    @property
    def uid(self):
        return self._uid

    @property
    def password(self):
        return make_sso_password(self._sso_config["customer_id"], self._uid, self._password)

    # Customer channels and rotation.

    def get_customer_channels(self, customer_id=None):
        _require("customer_id", customer_id, str, none_ok=True)
        if customer_id is None:
            customer_id = self._sso_config["customer_id"]
            _require("customer_id", customer_id, str)
        if not self.__token and not self.__auth():
            return []
        try:
            response = _http.request("POST", self._dv_base_url + "/api/getCustomerChannels",
                                     json={"customer_id": customer_id}, headers=self.__dv_headers(),
                                     timeout=_SIGN_ON_TIMEOUT, verify=_request_verify(self._use_ssl_verify))
            if response.status_code != 200:
                write_log(LoggingType.ERROR, "Delvane getCustomerChannels failed: HTTP " + str(response.status_code)
                          + " " + _reply_excerpt(response, self._secrets()))
                return []
            return self.__accepted_channels(response.json())
        except Exception as error:
            write_log(LoggingType.ERROR, "Delvane getCustomerChannels exception: " + _masked(error, self._secrets()))
            return []

    def __accepted_channels(self, reply):
        """The channel list of a parsed reply, or [] when the service refused; raises on a wrong shape."""
        flag = reply["Result"] if "Result" in reply else reply.get("result")
        if str(flag).lower() == "false":
            code = reply["ResultCode"] if "ResultCode" in reply else reply.get("resultCode")
            text = reply["ResultMessage"] if "ResultMessage" in reply else reply.get("resultMessage")
            write_log(LoggingType.ERROR, "Delvane getCustomerChannels rejected: " + str(code) + " "
                      + _masked(text, self._secrets()))
            return []
        channels = reply.get("Channels") or reply.get("channels") or []
        write_log(LoggingType.INFO, "Delvane getCustomerChannels: " + str(len(channels)) + " channel(s)",
                  show_console=False)
        if type(channels) is not list:
            raise TypeError("the channel list is %s, not a list" % type(channels).__name__)
        return channels

    def _fetch_sorted_channels(self, customer_id=None):
        records = [{"channel_id": entry.get("channel_id"), "ip": entry.get("ip"), "port": entry.get("port"),
                    "online_amount": entry.get("online_amount") or 0, "max_amount": entry.get("max_amount") or 0}
                   for entry in self.get_customer_channels(customer_id)]
        records.sort(key=_online_amount)
        return records

    def build_channel_list(self, customer_id=None):
        channels = self._fetch_sorted_channels(customer_id)
        with self._chan_lock:
            self._channels = channels
            self._chan_idx = 0
            return list(self._channels)

    def next_channel(self):
        with self._chan_lock:
            if self._chan_idx < len(self._channels):
                channel = self._channels[self._chan_idx]
                self._chan_idx += 1
                return channel
        fresh = self._fetch_sorted_channels()
        with self._chan_lock:
            if fresh:
                self._channels = fresh
            self._chan_idx = 0
            if not self._channels:
                return None
            self._chan_idx = 1
            return self._channels[0]

    def channel_count(self):
        with self._chan_lock:
            return len(self._channels)

    @property
    def channels(self):
        return self._channels


def _online_amount(channel):
    return channel["online_amount"]


def _logon_refusal(client):
    """The channel's reason for refusing the last logon, or None when it did not answer in time."""
    reason = getattr(client, "last_logon_refusal", None)
    return reason() if callable(reason) else None


def _as_timeout(value):
    """A logon time-out as a float; TypeError for anything that is not a number."""
    if not isinstance(value, (int, float)):
        raise TypeError("logon_timeout must be float, not %s" % type(value).__name__)
    return float(value)


def _checked_result(name, value, expected):
    """`value` when it is exactly of type `expected` or None; TypeError otherwise."""
    if value is None or type(value) is expected:
        return value
    raise TypeError("%s must return %s, not %s" % (name, expected.__name__, type(value).__name__))


def _require_pair(exchange, symbol):
    _require("exchange", exchange, str)
    _require("symbol", symbol, str)


def _text_or_none(name, value):
    _require(name, value, str, none_ok=True)
    return value


# The defaults of the sessions' queue size are fixed here, when the classes are made.
_require("DEFAULT_QUEUE_SIZE", DEFAULT_QUEUE_SIZE, int, none_ok=True)


class DVQuote:
    """One vendor quote session: logon over the customer's channels, subscriptions under the
    exchange rules and the account's limit, and the Taiwan stock contract table."""

    version = dv_quote_version
    DVMarketData = DVMarketData
    Event = Event
    DVDataType = DVDataType

    def __init__(self, dll_path=None, max_queue_size=DEFAULT_QUEUE_SIZE, locale="en", auth=None, uid=None,
                 level=None):
        _require("dll_path", dll_path, str, none_ok=True)
        _require("max_queue_size", max_queue_size, int)
        _require("locale", locale, str)
        _require("uid", uid, str, none_ok=True)
        _require("level", level, str, none_ok=True)
        if dll_path is None:
            dll_path = os.path.join(os.path.dirname(__file__), "delvane", "DelvaneCAPI_64.dll")
        self.version = dv_quote_version
        self.__need_download_contracts = False
        if uid is None:
            uid = _text_or_none("auth.uid", getattr(auth, "uid", None))
        if level is None:
            level = _text_or_none("auth.level", getattr(auth, "level", None))
        self.__auth = auth
        self.__stock_contracts = None
        self.__subscription_rules = subscription_rules
        # Rule test, limit test and subscription run as one step, so concurrent callers cannot
        # pass the account's limit together.
        self.__subscribe_lock = threading.Lock()
        self.__subscribe_limit = self.__resolve_subscribe_limit(auth)
        self.__dv_auth = DVAuth(auth, level=level, uid=uid)
        self.__dv_client = DVMarketDataClient(dll_path, version=dv_quote_version, max_queue_size=max_queue_size,
                                              locale=locale, auth=auth)

    def __resolve_subscribe_limit(self, auth):
        limit = int(auth.max_topic)
        write_log(LoggingType.INFO, "Delvane subscribe limit = %d (from config max_topic)" % limit,
                  show_console=False)
        return limit

    # Logon.

    def connect(self, logon_timeout=10.0):
        logon_timeout = _as_timeout(logon_timeout)
        client = self.__dv_client
        client.ensure_worker()
        if client.is_connected():
            write_log(LoggingType.INFO, "Already connected to Delvane", show_console=False)
            return True
        if self.__dv_auth is None:
            client.notify_login_failed("No channel source available.")
            return False
        ch = self.__dv_auth.next_channel()
        if ch is None:
            client.notify_login_failed("No channel available from server.")
            return False
        max_tries = max(self.__dv_auth.channel_count(), 1)
        for _ in range(max_tries):
            if ch is None:
                break
            if self.__try_login(ch, logon_timeout):
                return True
            ch = self.__dv_auth.next_channel()
        client.notify_login_failed("Login failed on all %d channel(s) this pass; gave up." % max_tries)
        return False

    def __try_login(self, ch, logon_timeout=10.0):
        _require("ch", ch, dict)
        logon_timeout = _as_timeout(logon_timeout)
        try:
            port = int(ch.get("port"))
        except (TypeError, ValueError):
            print("[DVQuote] skip channel " + str(ch.get("channel_id")) + ": invalid port " + repr(ch.get("port")))
            return False
        channel_id = ch.get("channel_id")
        write_log(LoggingType.INFO, "Try to login Delvane(channel: " + str(channel_id) + ")")
        client = self.__dv_client
        client._current_channel = channel_id
        uid = self.__dv_auth.uid
        password = self.__dv_auth.password
        if not uid or not password:
            client.notify_login_failed("Missing Delvane uid/password.")
            return False
        if not client.logon(ch.get("ip"), port, uid, password, self.__need_download_contracts):
            return False
        if client.wait_logon(logon_timeout):
            return True
        refusal = _logon_refusal(client)
        if refusal is not None:
            write_log(LoggingType.WARNING, "Delvane login refused on channel " + str(channel_id) + ": " + refusal)
            return False
        write_log(LoggingType.WARNING, "Delvane login not confirmed on channel " + str(channel_id) + " within "
                  + str(logon_timeout) + "s")
        return False

    # Callbacks.

    def set_cb_marketdata(self, func):
        if not callable(func):
            raise TypeError("callback must be callable")
        self.__dv_client._on_cb_DVMarketData = func

    def set_cb_event(self, func):
        if not callable(func):
            raise TypeError("callback must be callable")
        self.__dv_client._on_cb_Event = func

    # Subscriptions.

    def subscribe(self, exchange, symbol):
        _require_pair(exchange, symbol)
        with self.__subscribe_lock:
            if not self.__is_symbol_allowed(exchange, symbol):
                self.__dv_client._log_and_trigger_event(LoggingType.WARNING, DVEventCode.SUBSCRIBE_FAIL,
                                                        DVRespondCode.DV_SUBSCRIBE_REJECTED,
                                                        exchange=exchange, symbol=symbol)
                return False
            if not self.__within_subscribe_limit(exchange, symbol):
                return False
            return self.__dv_client.subscribe(exchange, symbol)

    def __is_symbol_allowed(self, exchange, symbol):
        _require_pair(exchange, symbol)
        rules = self.__subscription_rules.get(exchange) if exchange else None
        if rules is None:
            rules = _DEFAULT_RULE
        mode = rules.get("mode")
        pattern_list = rules.get(mode, [])
        matched = any(fnmatch.fnmatch(symbol, pattern) for pattern in pattern_list)
        if mode == "whitelist":
            return matched
        if mode == "blacklist":
            return not matched
        return False

    def __within_subscribe_limit(self, exchange, symbol):
        _require_pair(exchange, symbol)
        client = self.__dv_client
        if exchange + "." + symbol in client.get_subscriptions():
            return True
        used = client.get_subscriptions_count()
        if used >= self.__subscribe_limit:
            client._log_and_trigger_event(LoggingType.WARNING, DVEventCode.SUBSCRIBE_FAIL,
                                          DVRespondCode.DV_SUBSCRIBE_LIMITED, exchange=exchange, symbol=symbol,
                                          used=used, limit=self.__subscribe_limit)
            return False
        return True

    def unsubscribe(self, exchange, symbol):
        _require_pair(exchange, symbol)
        return self.__dv_client.unsubscribe(exchange, symbol)

    def unsubscribeAll(self):
        self.__dv_client.unsubscribe_all()

    def get_subscriptions(self):
        return self.__dv_client.get_subscriptions()

    def get_subscriptions_count(self):
        return _checked_result("get_subscriptions_count", self.__dv_client.get_subscriptions_count(), int)

    def get_record(self, exchange, symbol):
        _require_pair(exchange, symbol)
        return self.__dv_client.get_record(exchange, symbol)

    def is_connected(self):
        return self.__dv_client.is_connected()

    def stop(self):
        self.__dv_client.shutdown()

    def disconnect(self):
        self.__dv_client.disconnect()

    # The Taiwan stock contract table.

    def __get_tw_stock_contracts(self):
        if self.__stock_contracts is None:
            self.__stock_contracts = _fetch_tw_stock_contracts(self.__auth)
        return self.__stock_contracts

    @property
    def StockContracts(self):
        return _checked_result("StockContracts", self.__get_tw_stock_contracts(), dict)


class DelvaneQuoteAPI:
    """The script's entry to the vendor quote feed: Taiwan stock quotes through the vendor's channels.

    It signs on with the session's member and level (the sign-on settings of that level in the
    session's config.enc), logs on to the least loaded of the customer's channels and hands
    each update of the subscribed stocks to the script's callable, on the feed's worker thread.
    Each update is a new `DVMarketData` record (exchange, symbol, data_type, date, time, price,
    volume, total_volume, bid, ask, bid_size, ask_size, seq), which may be kept. Exchanges are
    named "TSE" (listed) and "OTC". Use it in a `with` block, or call `stop()`.

    Args:
        auth: the session (`tvk.Robot()` or its `session`): its member id, level and topic limit.
        dll_path: kept for reference; no native library is loaded.
        max_queue_size: updates and events that may wait for the worker; when full, the oldest
            is dropped and counted.
        locale: the locale sent to the channel at logon ("en" by default).
        uid, level: the member id and level to sign on with, instead of the session's.

    Raises TypeError for an argument of another type, KeyError (printed too) when config.enc lacks
    the level's sign-on settings, ValueError for a missing member id or password.

    Example::

        with DelvaneQuoteAPI(auth=api) as feed:
            feed.set_cb_marketdata(records.put)
            if feed.connect(10):
                feed.subscribe("TSE", "0050")
    """

    version = dv_quote_version
    DVMarketData = DVMarketData
    Event = Event

    def __init__(self, auth=None, dll_path=None, max_queue_size=DEFAULT_QUEUE_SIZE, locale="en", uid=None,
                 level=None):
        _require("dll_path", dll_path, str, none_ok=True)
        _require("max_queue_size", max_queue_size, int)
        _require("locale", locale, str)
        _require("uid", uid, str, none_ok=True)
        _require("level", level, str, none_ok=True)
        self.DVQuote = DVQuote(auth=auth, dll_path=dll_path, max_queue_size=max_queue_size, locale=locale, uid=uid,
                               level=level)
        self.version = self.DVQuote.version
        is_conda, conda_name = detect_conda_environment()
        is_jupyter = detect_jupyter_shell()
        os_line = ("OS: " + str(platform.system()) + " " + str(platform.release()) + " (" + str(platform.version())
                   + ") | Architecture: " + str(platform.machine()) + " | Python Version: "
                   + str(platform.python_version()) + " [" + str(platform.python_implementation()) + "]")
        env_line = ("Conda: " + (conda_name or "-") + " (" + ("yes" if is_conda else "no") + ") | Jupyter: "
                    + ("yes" if is_jupyter else "no"))
        write_log(LoggingType.INFO, "DelvaneQuoteAPI version: " + str(self.version))
        write_log(LoggingType.INFO, os_line, show_console=False)
        write_log(LoggingType.INFO, env_line, show_console=False)

    def connect(self, logon_timeout=10.0):
        """Signs on and logs on to a channel, trying the customer's channels least loaded first.

        Waits up to `logon_timeout` seconds for each channel's answer. Returns True once logged on
        (also when already connected), False when every channel refused or did not answer; the
        event callable hears LOGIN_SUCCESS or LOGIN_FAIL. A connection that ends later is reported
        as DISCONNECTED, and `connect()` logs on again. Raises TypeError for a time-out that is no
        number.
        """
        return self.DVQuote.connect(_as_timeout(logon_timeout))

    def is_connected(self):
        """True while logged on to a channel."""
        return self.DVQuote.is_connected()

    def set_cb_marketdata(self, func):
        """Calls `func(record)` on the feed's worker for every update of a subscribed stock.

        `record` is a new `DVMarketData` per update (it may be kept). An exception the callable
        raises is logged and the feed goes on. Raises TypeError for a `func` that cannot be called.
        """
        self.DVQuote.set_cb_marketdata(func)

    def set_cb_event(self, func):
        """Calls `func(event)` on the feed's worker for logons, subscriptions and disconnections.

        `event` is an `Event`: `event_code` (a `DVEventCode`: LOGIN_SUCCESS, LOGIN_FAIL,
        DISCONNECTED, SUBSCRIBE_SUCCESS, SUBSCRIBE_FAIL, ...), `respond_code` (a `DVRespondCode`),
        `message`, `fields` (exchange, symbol, ...) and `channel`. Raises TypeError for a `func`
        that cannot be called.
        """
        self.DVQuote.set_cb_event(func)

    def subscribe(self, exchange, symbol):
        """Subscribes `symbol` ("0050") of `exchange` ("TSE" or "OTC").

        Returns True when the request went to the channel (its answer comes as SUBSCRIBE_SUCCESS or
        SUBSCRIBE_FAIL), False when the exchange's rule or the account's limit (the session's
        `max_topic`) refuses it, which the event callable hears as SUBSCRIBE_FAIL. A symbol
        already subscribed counts once. Raises TypeError unless both are text.
        """
        _require_pair(exchange, symbol)
        return self.DVQuote.subscribe(exchange, symbol)

    def unsubscribe(self, exchange, symbol):
        """Ends the subscription of `symbol` on `exchange`; returns whether one was held."""
        _require_pair(exchange, symbol)
        return self.DVQuote.unsubscribe(exchange, symbol)

    def unsubscribeAll(self):
        """Ends every subscription of the feed."""
        self.DVQuote.unsubscribeAll()

    def get_subscriptions(self):
        """The subscriptions held, each "exchange.symbol" ("TSE.0050")."""
        return _checked_result("get_subscriptions", self.DVQuote.get_subscriptions(), list)

    def get_subscriptions_count(self):
        """How many subscriptions are held (the account's limit is the session's `max_topic`)."""
        return _checked_result("get_subscriptions_count", self.DVQuote.get_subscriptions_count(), int)

    def get_record(self, exchange, symbol):
        """The latest `DVMarketData` of `symbol` on `exchange`, or None before its first update."""
        _require_pair(exchange, symbol)
        return self.DVQuote.get_record(exchange, symbol)

    @property
    def StockContracts(self):
        """The Taiwan stock contract table, loaded once from the data service: a dict of code to
        record (symbol, name, exchange "TSE" or "OTC", category, limit_up, limit_down, reference,
        margin and short balances, day_trade "Yes", "OnlyBuy", "OnlySell" or "No"); empty when the
        service could not be read (logged)."""
        return _checked_result("StockContracts", self.DVQuote.StockContracts, dict)

    def stop(self):
        """Logs out, ends the connection and stops the worker that calls the script's callables."""
        self.DVQuote.stop()

    def disconnect(self):
        """Logs out and ends the connection; the subscriptions and the worker stay, and `connect()` logs
        on again with them."""
        self.DVQuote.disconnect()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_val, exc_tb):
        self.stop()
        return False
