"""Tarnwick trading SDK: sessions, Taiwan and US data tables, backtests, live quotes.

    import tvkmaxpy as tvk
    api = tvk.Robot()            # the session of tvk.login(...), else one from the settings
    kvtb, uskvtb = api.KVTB, api.USKVTB
    rp = api.backtest(position)  # position: dates x stock codes, weights or booleans
    rp.dashboard(view=None)      # writes report/dashboard_*.html, prints its path

    from tvkmaxpy.quote import KestoQuoteAPI
    quotes = KestoQuoteAPI(api)  # a Robot is the session the live-quote modules take as `auth`

Importing the package makes no request and writes no log: the session module
is imported only when `login` or `Robot` opens a session. A script started
without credentials (as the desktop program starts its backtests) opens one
from the settings TVK_UID and TVK_PWD (see `settings.py`).
"""
import logging
import threading

from . import settings

__all__ = ["login", "Robot", "SessionError"]

_LOGIN_LOGGER = "tvkmaxpy.Login"
_TW_STORE = "台股資料庫 KVTB"
_US_STORE = "美股資料庫 USKVTB"

_session = None
_session_lock = threading.Lock()


class SessionError(RuntimeError):
    """No session could be opened, or a store it should hold is missing."""


class _ServiceAnswers(logging.Handler):
    """Collects the session logger's error lines while a session opens: they say what the services
    answered, or with the error they carry, why nothing answered."""

    def __init__(self):
        super().__init__(logging.ERROR)
        self.lines = []
        self.errors = []

    def emit(self, record):
        self.lines.append(record.getMessage())
        if record.exc_info and record.exc_info[1] is not None:
            self.errors.append(record.exc_info[1])


def _unreachable(uid, error):
    """The reason of a login whose token request reached no token service, with what to check."""
    from . import _neterror
    where = _neterror.address(error)
    place = "權杖服務" + (" %s:%s" % where if where else "")
    cause = _neterror.one_line(error)
    if _neterror.is_certificate_error(error):
        return ("登入失敗（帳號 " + uid + "）：無法驗證" + place + " 的憑證（" + cause + "）。"
                "請檢查設定 TVK_CA_BUNDLE 是否指向信任的 CA 檔，以及連線設定檔 config.enc 中的服務位址。")
    return ("登入失敗（帳號 " + uid + "）：無法連線到" + place + "（" + cause + "）。"
            "請確認服務已啟動、這台電腦可以連到該位址，並檢查連線設定檔 config.enc（設定 TVK_CONFIG_FILE）"
            "中的服務位址；本機的模擬服務以 .venv/bin/python -m simulator 啟動。")


def _unreadable_config(error):
    """Why config.enc could not be read. A file the key does not decipher raises cryptography's
    InvalidToken, whose text is empty: the reason is said in words instead."""
    from cryptography.fernet import InvalidToken
    from ._config import session_config_path
    if isinstance(error, InvalidToken):
        return ("無法解密連線設定檔 config.enc（" + session_config_path() + "）：檔案已損壞，或不是以設定 "
                "TVK_CONFIG_KEY 的金鑰加密。請換上服務提供的 config.enc（設定 TVK_CONFIG_FILE 可指定位置；"
                "本機的模擬服務以 --write-config 寫出），或檢查 TVK_CONFIG_KEY")
    detail = str(error).strip()
    return ("無法讀取連線設定檔 config.enc（" + session_config_path() + "；" + type(error).__name__
            + (": " + detail if detail else "") + "；檢查設定 TVK_CONFIG_FILE 與 TVK_CONFIG_KEY）")


def _session_class(url):
    """The session class of `login` and `Robot`: the stores are built only once the token service
    has issued a token, so a login that fails ends in its one SessionError, without the stores'
    failure reports."""
    class MemberSession(url.AutoRefresh):
        __doc__ = url.AutoRefresh.__doc__

        def _has_token(self):
            # Asked once: the answer waits for the refresh thread's first fetch, or fetches itself.
            if getattr(self, "_issued", None) is None:
                self._issued = bool(self.token)
            return self._issued

        def _taiwan_store(self, kvtb_url):
            return super()._taiwan_store(kvtb_url) if self._has_token() else None

        def _us_store(self, kvtbus_url):
            return super()._us_store(kvtbus_url) if self._has_token() else None
    return MemberSession


def _open_session(uid, pwd, simulation):
    """A new session whose token the service has issued; SessionError with the reason otherwise.
    Its log lines go to the log file only: the console hears the SessionError."""
    from .log._log import console_held
    answers = _ServiceAnswers()
    logger = logging.getLogger(_LOGIN_LOGGER)
    logger.addHandler(answers)
    try:
        with console_held():
            return _opened_session(uid, pwd, simulation, answers)
    finally:
        logger.removeHandler(answers)


def _opened_session(uid, pwd, simulation, answers):
    try:
        from . import url
        session = _session_class(url)(uid, pwd, simulation=simulation)
    except FileNotFoundError as error:
        raise SessionError("找不到連線設定檔 config.enc：" + str(error.filename)
                           + "（可由設定 TVK_CONFIG_FILE 指定）") from None
    except Exception as error:
        raise SessionError(_unreadable_config(error)) from None
    if not session.token:
        session._manager.stop()
        from ._http import ReplyTooLarge
        from ._neterror import is_network_error
        from ._replybody import RefusedEncoding
        refused = [error for error in answers.errors if isinstance(error, (ReplyTooLarge, RefusedEncoding))]
        if refused:
            # The service answered, but its reply was not taken: past a cap the member set (the line names
            # the setting to raise) or in an encoding that is not read. Not a service out of reach.
            raise SessionError("登入失敗（帳號 " + uid + "）：" + str(refused[-1]))
        unreached = [error for error in answers.errors if is_network_error(error)]
        if unreached:
            raise SessionError(_unreachable(uid, unreached[-1]))
        answer = answers.lines[-1] if answers.lines else "權杖服務沒有回應"
        raise SessionError("登入失敗：無法取得權杖（帳號 " + uid + "）。服務回覆：" + answer)
    return session


def _check_settings():
    """Every setting read once before a session opens: a wrong one is a SessionError in one line
    naming it and its form, before any request or store."""
    try:
        settings.check_all()
    except settings.SettingError as error:
        raise SessionError(str(error)) from None


def _check_member(uid):
    if not isinstance(uid, str):
        raise SessionError("型別錯誤：帳號必須是文字，收到 " + type(uid).__name__)
    if not uid.strip():
        raise SessionError("登入失敗：沒有帳號。請呼叫 tvk.login(uid, pwd)，或設定環境變數 TVK_UID 與 TVK_PWD")


def login(uid, pwd=None, simulation=True):
    """Opens a session for member `uid` and keeps it for the process; returns its `Robot`.

    `simulation` picks the test (True) or production (False) section of the
    configuration. Raises SessionError with the reason when no session can
    be opened (no configuration, or what the token service answered).
    """
    global _session
    try:
        _check_settings()
        _check_member(uid)
        session = _open_session(uid, pwd, simulation)
    except SessionError as error:
        raise SessionError(str(error)) from None
    with _session_lock:
        _session = session
    return Robot()


def _kept_or_new_session():
    global _session
    with _session_lock:
        if _session is not None:
            return _session
    uid = settings.member_id()
    if not uid:
        raise SessionError("登入失敗：沒有帳號。請先呼叫 tvk.login(uid, pwd)，或設定環境變數 TVK_UID"
                           "（密碼為 TVK_PWD）")
    session = _open_session(uid, settings.member_password(), True)
    with _session_lock:
        if _session is None:
            _session = session
        return _session


class _MissingStore:
    """Stands for a store the session could not make: any use names the store and why it is missing."""

    def __init__(self, title, reason=None):
        self._title = title
        self._reason = reason or "原因見上方的錯誤訊息"

    def __getattr__(self, name):
        if name.startswith("__"):
            # Protocol probes (copy, pickle, hasattr of special names) see a plain missing attribute.
            raise AttributeError(name)
        raise SessionError(self._title + " 未能建立，無法使用 " + name + "：" + self._reason)

    def __bool__(self):
        return False

    def __repr__(self):
        return "<" + self._title + "：未能建立>"


class Robot:
    """A script's handle on the session: the stores `KVTB` and `USKVTB` and `backtest`.

    Uses the session `login` opened, or opens one from the settings TVK_UID
    and TVK_PWD. Errors reach the script as SessionError with the reason.

    A Robot also answers what the live-quote modules read from their `auth`
    (`get_url`, `token`, `renew_token`, `max_topic`, `appId`, `uid`, `level`), from its
    session, so `KestoQuoteAPI(tvk.Robot())` and `DelvaneQuoteAPI(auth=robot)`
    work as `KestoQuoteAPI(robot.session)` does.
    """

    def __init__(self):
        try:
            _check_settings()
            self.session = _kept_or_new_session()
        except SessionError as error:
            raise SessionError(str(error)) from None

    @property
    def KVTB(self):
        """The Taiwan data store: tables as attributes, each field a wide DataFrame (dates x codes).

        `api.KVTB.日_K.adj_Close` and `api.KVTB.get("日_K", "adj_Close")` read the same field;
        `get_table()` prints every table and field, `get("list", "etf")` a symbol list,
        `kvtb_to_dic(names, *frames, startday="20100101")` gives one long frame per stock. A store
        the session could not make stands here as an object whose every use raises SessionError
        with the reason.

        Example::

            close = api.KVTB.日_K.adj_Close
            revenue_growth = api.KVTB.月_營收.YoY
        """
        store = self.session._kvtb
        if store is None:
            return _MissingStore(_TW_STORE, getattr(self.session, "_kvtb_failure", None))
        return store

    @property
    def USKVTB(self):
        """The US data store, read as `KVTB` is (`api.USKVTB.日_K.Close`, `get`, `get_table`,
        `kvtb_to_dic`); it keeps no symbol lists. A store the session could not make raises
        SessionError with the reason at its first use.
        """
        store = self.session._kvtbUS
        if store is None:
            return _MissingStore(_US_STORE, getattr(self.session, "_kvtbUS_failure", None))
        return store

    def get_url(self, url_type):
        """The service address of `url_type` ("tw_stock_ws", "tw_stock_rest", ...)."""
        return self.session.get_url(url_type)

    token = property(lambda self: self.session.token, doc="The session's current bearer token.")
    max_topic = property(lambda self: self.session.max_topic, doc="The subscription topic limit.")
    appId = property(lambda self: self.session.appId, doc="The app id of the session.")
    uid = property(lambda self: self.session.uid, doc="The member's user id.")
    level = property(lambda self: self.session.level, doc="The member's account level.")

    def renew_token(self, refused):
        """A fresh bearer token after a service refused `refused` (a restarted service, an expired token)."""
        return self.session.renew_token(refused)

    def backtest(self, position, **options):
        """Runs the position table through the backtest on this session's stores; returns the report.

        The prices are the store's daily closes of the table's codes (Taiwan's adjusted closes);
        weights above 1 in a row are scaled down to fully invested, with a warning where a weight
        above 1 looks like a percentage (10 for 10 %).

        Args:
            position: a DataFrame of trading days x stock codes: booleans (chosen at equal
                weights) or weights (fractions of the portfolio, the rest cash).
            market: "auto" (the default: the store that knows the codes), "tw" or "us"; it picks the
                store, the benchmark and the default costs.
            benchmark: "TAIEX" (or "Y9999", the default on Taiwan), the code of a stock in the same
                store (such as "0050"), a Series of index levels, or False for none. On the US store
                the default is the equal-weighted market of its stocks.
            fee, tax, name, benchmark_name, names, start, end, etfs, benchmark_note, note: as for
                `tvkmaxpy.backtest.run` (fee and tax are fractions, 0.001425 for 0.1425 %).

        Example::

            rp = api.backtest(position, name="三檔 ETF", benchmark="0050")
            rp.dashboard()
        """
        from .backtest import run_on_stores
        return run_on_stores(self, position, **options)
