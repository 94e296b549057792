"""The SDK session: the bearer token manager, the account level query and `AutoRefresh`.

`AutoRefresh` reads the enciphered session configuration config.enc beside
this module, keeps a bearer token fresh through a `TokenManager`, names the
service URLs by type and creates the Taiwan and US data stores.
"""
import sys
import time
import threading
import requests
import traceback
import os
from requests.exceptions import Timeout, ConnectionError, RequestException
from json.decoder import JSONDecodeError
from .kvtb.download import ensure_core_files
from .uskvtb.Mervale import get_kvtbus_client
from .log._log import new_log
from cryptography.fernet import Fernet  # noqa: F401  (config.enc's cipher, read by _config)
import pickle  # noqa: F401  (config.enc's plaintext form, loaded by _config)
import urllib3
import json
import re

from . import _config, _datafiles, _freshness, _http, _neterror, _replybody, _rest, _tablecache, settings

# Certificate checks are on unless the settings turn them off; only then is
# urllib3's warning about unchecked requests silenced.
if settings.tls_verify() is False:
    urllib3.disable_warnings(urllib3.exceptions.InsecureRequestWarning)

Login_logger = new_log("Login", show_console=True, pwd=settings.log_password())

_VERSION = "6.4.17"
_TOKEN_TIMEOUT = 60
_EXPIRY_MARGIN = 60
_EXCERPT_LENGTH = 200
# "name": "value" pairs whose value must not reach a log: tokens, secrets, passwords.
_SECRET_PAIR = re.compile(r'("[^"]*(?:token|secret|pwd|password|passwd)[^"]*"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\s]+)',
                          re.IGNORECASE)


def _mask(match):
    # An empty or null value shows as it is: it tells why no token was found.
    if match.group(2) in ('""', "null"):
        return match.group(0)
    return match.group(1) + '"***"'


def _masked_excerpt(text):
    """The reply text's first characters, with the values of secret-looking members masked."""
    return _SECRET_PAIR.sub(_mask, text)[:_EXCERPT_LENGTH]


def _json_of(response):
    """The reply body parsed as JSON; JSONDecodeError for a body that is no JSON text."""
    try:
        return json.loads(response.content)
    except UnicodeDecodeError as error:
        raise JSONDecodeError("reply is not UTF-8 text: " + str(error), "", 0) from error


def _verify_setting(verify):
    if verify is None:
        return _datafiles.tls_verify()
    if verify is False:
        urllib3.disable_warnings(urllib3.exceptions.InsecureRequestWarning)
    return verify


def _get_ranking(appId, appSecret, _url, login_url, uid, pwd, timeout=20, verify=None):
    """The member's level from the account services; "" after any failure (logged, never raised).

    `verify` None takes the certificate setting; True, False or a CA file are used as given.
    """
    log = Login_logger
    try:
        with requests.Session() as session:
            # Given per request too: a session's own `verify` loses to REQUESTS_CA_BUNDLE.
            session.verify = verify = _verify_setting(verify)
            reply = _http.request("POST", _url, name="_url", session=session,
                                  json={"appId": appId, "appSecret": appSecret, "person_id": uid},
                                  timeout=timeout, verify=verify)
            if reply.status_code != 200:
                log.error("異常 - Failed to get auth token for uid: %s, status: %s, response: %s"
                          % (uid, reply.status_code, _masked_excerpt(reply.text)))
                return ""
            token = _json_of(reply).get("token")
            if not token:
                log.error("異常 - No token in auth response for uid: %s, response: %s"
                          % (uid, _masked_excerpt(reply.text)))
                return ""
            log.info("Successfully obtained ranking token for uid: %s" % (uid,))
            session.headers["Authorization"] = "Bearer " + token
            reply = _http.request("POST", login_url, name="login_url", session=session,
                                  json={"person_id": uid, "pwd": pwd}, timeout=timeout, verify=verify)
            if reply.status_code != 200:
                log.error("異常 - Failed to login for uid: %s, status: %s, response: %s"
                          % (uid, reply.status_code, _masked_excerpt(reply.text)))
                return ""
            level = _json_of(reply).get("ranking", "")
            log.info("Successfully retrieved ranking for uid: %s, level: %s" % (uid, level))
            return level
    except JSONDecodeError as error:
        log.error("異常 - JSON parse error in _get_ranking for uid: %s, error: %s" % (uid, error))
    except (Timeout, ConnectionError) as error:
        log.exception("異常 - Network error in _get_ranking for uid: %s, error: %s" % (uid, error))
    except RequestException as error:
        log.exception("異常 - Request error in _get_ranking for uid: %s, error: %s" % (uid, error))
    except Exception as error:
        log.exception("異常 - Unexpected error in _get_ranking for uid: %s, error: %s" % (uid, error))
    return ""


class TokenManager:
    """Holds one session's bearer token and renews it on demand and on a background thread."""

    def __init__(self, appId, appSecret, uid, url, token_label="", token_valid_seconds=3600,
                 auto_refresh_interval=3600):
        version = _VERSION
        Login_logger.info("[v" + version + "]開始執行 TokenManager")
        self.log = Login_logger
        self.appId = appId
        self.appSecret = appSecret
        self.uid = uid
        self.url = url
        self.token_label = token_label
        self.token_valid_seconds = token_valid_seconds
        self.auto_refresh_interval = auto_refresh_interval
        self._token = ""
        self._token_expiry = 0
        self._lock = threading.Lock()
        self._stopped = threading.Event()
        self._start_auto_refresh()

    def stop(self):
        """Ends the refresh thread after the pass under way; `get_token` still answers on demand.

        A session that fails to open stops its manager, so failed logins leave no thread behind.
        """
        self._stopped.set()

    def get_token(self):
        """The current token, fetched anew when there is none or it has expired."""
        with self._lock:
            if self._token and time.time() < self._token_expiry:
                return self._token
            return self._fetch_and_keep()

    def renew(self, refused):
        """A token other than `refused`, which a service has just turned down (a restarted service
        no longer knows the tokens it accepted before, however long they would have lived).

        The token held is returned when it differs from `refused` and has not expired (another
        caller renewed it meanwhile); otherwise a new one is fetched at once. After a failed fetch
        the token held is returned, as `get_token` does.
        """
        with self._lock:
            if self._token and self._token != refused and time.time() < self._token_expiry:
                return self._token
            return self._fetch_and_keep()

    def _fetch_and_keep(self):
        """One fetch, whose token is kept when it gave one; the token held afterwards. The caller holds `_lock`."""
        token = self._fetch_token()
        if token:
            self._token = token
        else:
            self.log.warning("無法刷新 " + self.token_label + " token，將使用過期或即將過期的舊 token")
        return self._token

    def _fetch_token(self):
        """One request to the token service: the new token, or "" on any failure. The caller holds `_lock`."""
        label = self.token_label
        self.log.info("開始執行 " + label + " Token 取得流程")
        for name in ("url", "appId", "appSecret", "uid"):
            Login_logger.pwd(name + "=" + str(getattr(self, name)))
        try:
            response = _http.request("POST", self.url,
                                     json={"appId": self.appId, "appSecret": self.appSecret, "uid": self.uid},
                                     timeout=_TOKEN_TIMEOUT, verify=_datafiles.tls_verify())
            if response.status_code != 200:
                return self._refused(response)
            try:
                token = _json_of(response).get("token")
            except JSONDecodeError:
                self.log.error(label + " token 取得失敗，JSON 解析錯誤")
                return ""
            if not token:
                self.log.error(label + " token 取得失敗，回傳內容無 token")
                return ""
            self._token_expiry = time.time() + self.token_valid_seconds - _EXPIRY_MARGIN
            self.log.info("成功取得 " + label + " Token")
            return token
        except Exception:
            self.log.exception(label + " token 取得發生例外")
            return ""

    def _refused(self, response):
        label = self.token_label
        self.log.error(label + " token 取得失敗，HTTP status: " + str(response.status_code))
        try:
            err_json = _json_of(response)
        except Exception:
            err_json = None
        self.log.pwd(label + " token 取得失敗\nHTTP status: " + str(response.status_code)
                     + "\nresponse.text: " + response.text + "\nheaders: " + str(dict(response.headers))
                     + "\nparsed_json: " + str(err_json))
        return ""

    def _start_auto_refresh(self):
        def _loop():
            while not self._stopped.is_set():
                try:
                    with self._lock:
                        token = self._fetch_token()
                        if token:
                            self._token = token
                except Exception:
                    self.log.exception("自動刷新 token 發生例外")
                self._stopped.wait(self.auto_refresh_interval)

        threading.Thread(target=_loop, daemon=True).start()


_URL_TYPES = ("tw_stock_ws", "tw_future_ws", "us_stock_ws", "tw_stock_rest", "tw_future_rest", "us_stock_rest")
_LEVEL_URL_KEYS = _URL_TYPES + ("auth",)
_TW_BANNER = "========未成功加載KVTB========"
_US_BANNER = "=======未成功加載USKVTB======="


# Errors whose one line, written whole, says all there is (what failed where and what to do, which
# setting to mend): no traceback follows it, and it is not cut as a network error's root is.
_ONE_LINE_ERRORS = (_freshness.DataServiceError, _datafiles.DataTooLarge, _replybody.RefusedEncoding,
                    _tablecache.TableKeyError, settings.SettingError)


def _report_failure(banner, error):
    """The store's failure report. A failure of the network or of the service (nothing answered, an
    HTTP error) ends with the error at its root in one line: its traceback would only show the
    HTTP library's insides; so does a setting to mend (a wrong TVK_TABLE_KEY). Any other error ends
    with its traceback."""
    print(banner)
    print("錯誤類型:", type(error).__name__)
    print("錯誤訊息:", error)
    print("詳細 traceback：", flush=True)
    if isinstance(error, _ONE_LINE_ERRORS):
        print(type(error).__name__ + ": " + str(error), file=sys.stderr, flush=True)
    elif _neterror.is_network_error(error):
        print(_neterror.one_line(error), file=sys.stderr, flush=True)
    else:
        traceback.print_exc()


def _failure_line(step, error):
    """What failed and the error's kind and first line, as one line."""
    lines = str(error).strip().splitlines()
    return step + "：" + type(error).__name__ + (": " + lines[0] if lines else "")


def _print_tables(tables):
    for title, value in tables.items():
        if "===" in title:
            print(title)
        else:
            print("'" + title + "':", value[0])


def _second_elements(table_map):
    return {title: entry[1] for title, entry in table_map.items()}


_CARRIES_TOKEN = _rest.CARRIES_TOKEN
_CARRIES_DATA = _rest.CARRIES_DATA


def _require_secure_address(name, address, why=_CARRIES_TOKEN):
    """Raises ValueError unless `address` is https/wss, or http/ws to a loopback host.

    Most of these addresses carry the app secret or the bearer token, which a
    plain scheme would send in the clear to anyone on the way; the data-file
    addresses serve the market data, which a plain scheme lets anyone on the
    way forge (the files' cipher key is a shared default). `why` says which.
    """
    _rest.require_secure_address(name, address, why, source="config.enc: ")


class AutoRefresh:
    """A member's session: service URLs, the bearer token, the topic limit and both data stores."""

    def __init__(self, uid, pwd, simulation=True):
        config_path = settings.config_file(os.path.join(os.path.dirname(os.path.abspath(__file__)), "config.enc"))
        config = _config.read_enciphered(config_path, settings.config_key())
        table_map, us_table_map = config["TABLE_MAP"], config["USTABLE_MAP"]
        config["test_map"]  # present in every configuration; nothing of it is used at the level "pro"
        self.host = config["simulation" if simulation else "formal"]["host"]
        level = "pro"
        self._AutoRefresh__Data_table = _second_elements(table_map)
        self._AutoRefresh__USData_table = _second_elements(us_table_map)
        section = config[level]
        for kind in _LEVEL_URL_KEYS:
            setattr(self, "_AutoRefresh__" + kind + "_url", section["__" + kind + "_url"])
        self.base_url = section["base_url"]
        self.USbase_url = section["USbase_url"]
        self.appId = section["id"]
        self._AutoRefresh__max_topic = section["max_topic"]
        token_url, app_secret = section["url"], section["secret"]
        for name in ["__" + kind + "_url" for kind in _LEVEL_URL_KEYS] + ["base_url", "USbase_url", "url"]:
            _require_secure_address(name, section[name])
        kvtb_url, kvtbus_url = section["kvtb"], section["kvtbus"]
        for name in ("kvtb", "kvtbus"):
            _require_secure_address(name, section[name], _CARRIES_DATA)
        self.uid = uid
        self.level = level
        self._manager = TokenManager(appId=self.appId, appSecret=app_secret, uid=uid, url=token_url,
                                     token_label="青嶼")
        # Why a store is None, in one line (None while the store exists).
        self._kvtb_failure = self._kvtbUS_failure = None
        self._kvtb = self._taiwan_store(kvtb_url)
        self._kvtbUS = self._us_store(kvtbus_url)

    def _taiwan_store(self, kvtb_url):
        step = "無法從資料檔服務 " + kvtb_url + " 取得核心資料檔（網址為連線設定檔 config.enc 的 kvtb）"
        try:
            ensure_core_files(kvtb_url)
            step = "無法載入模組 tvkmaxpy.kvtb.data"
            from .kvtb.data import get_kvtb_client
            step = "無法以資料檔服務 " + kvtb_url + " 建立（網址為連線設定檔 config.enc 的 kvtb）"
            return get_kvtb_client(kvtb_url, False)
        except Exception as error:
            _report_failure(_TW_BANNER, error)
            self._kvtb_failure = _failure_line(step, error)
            return None

    def _us_store(self, kvtbus_url):
        try:
            return get_kvtbus_client(kvtbus_url, False)
        except Exception as error:
            _report_failure(_US_BANNER, error)
            self._kvtbUS_failure = _failure_line(
                "無法以資料檔服務 " + kvtbus_url + " 建立（網址為連線設定檔 config.enc 的 kvtbus）", error)
            return None

    def _get_table(self):
        _print_tables(self._AutoRefresh__Data_table)

    def _get_UStable(self):
        _print_tables(self._AutoRefresh__USData_table)

    @property
    def token(self):
        """The session's current bearer token, fetched again by the token manager before it expires;
        the empty text when the session has no token manager or no token could be fetched.

        The live-quote and data requests send it as "Authorization: Bearer <token>"; after a service
        refused it, `renew_token(refused)` gives a fresh one.
        """
        try:
            manager = self._manager
        except Exception:
            return ""
        return manager.get_token()

    def renew_token(self, refused):
        """A fresh bearer token after a service refused `refused` (see `TokenManager.renew`);
        the empty text when the session has no token manager."""
        try:
            manager = self._manager
        except Exception:
            return ""
        return manager.renew(refused)

    @property
    def max_topic(self):
        """The account's subscription topic limit (config.enc's "max_topic" of the member's level):
        how many websocket topics each quote object (`Quote`, `FutQuote`, `USQuote`) may hold."""
        return self._AutoRefresh__max_topic

    def get_url(self, url_type):
        """The address config.enc gives for one of the quote services.

        Args:
            url_type: "tw_stock_ws", "tw_future_ws" or "us_stock_ws" (the websocket endpoints of
                Taiwan stocks, Taiwan futures and US stocks), or "tw_stock_rest", "tw_future_rest"
                or "us_stock_rest" (their REST bases).

        Returns:
            The address as text.

        Raises:
            TypeError: `url_type` is not text.
            ValueError: "Unknown URL type: " and the type, for any other text.
        """
        if type(url_type) is not str:
            raise TypeError("Argument 'url_type' has incorrect type (expected str, got %s)"
                            % type(url_type).__name__)
        for kind in _URL_TYPES:
            if url_type == kind:
                return getattr(self, "_AutoRefresh__" + kind + "_url")
        raise ValueError("Unknown URL type: " + url_type)
