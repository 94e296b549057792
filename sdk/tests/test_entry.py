"""The package entry: tvk.login, tvk.Robot and their errors; the program's backtest script end to end."""
import inspect
import os
import pydoc
import re
import socket
import subprocess
import sys
import threading
import time
from html.parser import HTMLParser
from urllib.parse import urlparse

import pandas as pd
import pytest

import tvkmaxpy as tvk
from load_rule import Deadline
from simulator import auth_service
from simulator import session_config as config_files
from simulator.files import TW_DATA, US_DATA
from tvkmaxpy.uskvtb import Mervale

TOKEN_PATH = auth_service.TOKEN_PATH
REPORT_LINE = re.compile(r"^Dashboard saved to (.+)$", re.M)


def program_script(base_folder, code):
    """The backtest script as the desktop program writes it: its fixed header (CR LF lines, the base
    folder with forward slashes), the code, and the dashboard line when the code names none."""
    header = ("import sys\r\nsys.path.insert(1, '" + base_folder + "\\KestoLocal')\r\n"
              "import tvkmaxpy as tvk\r\n"
              "import numpy as np\r\n"
              "import pandas as pd\r\n"
              "api = tvk.Robot()\r\n"
              "kvtb = api.KVTB\r\n"
              "uskvtb = api.USKVTB\r\n"
              "kvtb_to_dic = api.KVTB.kvtb_to_dic\r\n").replace("\\", "/")
    script = header + code
    if "rp.test_dashboard(" not in code and "rp.dashboard(" not in code:
        script += "\r\nrp.dashboard(view=None)\r\n"
    return script.encode("utf-8")


@pytest.fixture
def fresh(tw_core, us_tables, monkeypatch):
    """No session kept and neither store made yet; none left behind."""
    import tvkmaxpy.kvtb.data as data
    for module in (data, Mervale):
        monkeypatch.setattr(module, "_client", None)
        module._Singleton._instances.clear()
    monkeypatch.setattr(tvk, "_session", None)
    yield
    for module in (data, Mervale):
        module._Singleton._instances.clear()


def token_requests(sim):
    return len(sim.http.requests_to(TOKEN_PATH, "POST"))


def test_login_keeps_the_session_for_robot(sim, session_config, fresh):
    import tvkmaxpy.kvtb.data as data
    robot = tvk.login(auth_service.MEMBER_ID, auth_service.MEMBER_PASSWORD)
    assert robot.KVTB is data._client is not None and robot.USKVTB is Mervale._client is not None
    asked = token_requests(sim)
    again = tvk.Robot()
    assert again.session is robot.session and token_requests(sim) == asked
    assert robot.session.uid == auth_service.MEMBER_ID


def test_robot_without_login_opens_a_session_from_the_settings(sim, session_config, fresh, monkeypatch):
    monkeypatch.setenv("TVK_UID", "member-from-settings")
    robot = tvk.Robot()
    assert robot.session.uid == "member-from-settings" and robot.session.token
    assert tvk.Robot().session is robot.session


def test_the_us_report_names_its_stocks_as_the_stock_list_does(sim, session_config, fresh):
    robot = tvk.login(auth_service.MEMBER_ID, auth_service.MEMBER_PASSWORD)
    stocks = sim.market.us_stocks[:2]
    close = robot.USKVTB.日_K.Close
    position = pd.DataFrame(True, index=close.index[-30:], columns=[s.code for s in stocks])
    report = robot.backtest(position, benchmark=False)
    assert [report.name_of(s.code) for s in stocks] == [s.name for s in stocks]
    assert all(s.name for s in stocks)


def refuse_tokens(sim):
    scenario = sim.http.scenario(TOKEN_PATH)
    scenario.status, scenario.body = 401, b'{"message": "Invalid app credentials"}'


def garbled_config(sim, env):
    """The session's config.enc (which the session_config fixture removes) cut short: no whole Fernet token."""
    from tvkmaxpy import url
    path = os.path.join(os.path.dirname(os.path.abspath(url.__file__)), "config.enc")
    with open(path, "r+b") as config:
        config.truncate(40)
    env.setenv("TVK_CONFIG_FILE", path)


@pytest.mark.parametrize("arrange, reason", [
    (lambda sim, env: env.delenv("TVK_UID"), r"沒有帳號.*TVK_UID"),
    (garbled_config, r"^無法解密連線設定檔 config\.enc（/.+/config\.enc）：檔案已損壞，或不是以設定 TVK_CONFIG_KEY "
                     r"的金鑰加密。請換上服務提供的 config\.enc（設定 TVK_CONFIG_FILE 可指定位置"),
    (lambda sim, env: env.setenv("TVK_CONFIG_FILE", "/nonexistent/config.enc"),
     r"config\.enc.*/nonexistent/config\.enc.*TVK_CONFIG_FILE"),
    (lambda sim, env: env.setenv("TVK_CONFIG_KEY", "x" * 43 + "="), r"config\.enc.*TVK_CONFIG_KEY"),
    (lambda sim, env: refuse_tokens(sim), r"無法取得權杖.*HTTP status: 401"),
])
def test_no_session_gives_the_reason_without_our_internals(sim, session_config, fresh, monkeypatch, arrange,
                                                            reason):
    arrange(sim, monkeypatch)
    with pytest.raises(tvk.SessionError, match=reason) as caught:
        tvk.Robot()
    error = caught.value
    assert error.__cause__ is None and error.__suppress_context__
    frames = [entry.name for entry in caught.traceback]
    assert frames[-1] == "__init__" and "_open_session" not in frames
    assert tvk._session is None


def refresh_threads():
    """The running token-refresh threads of the process."""
    return [thread for thread in threading.enumerate()
            if "_start_auto_refresh" in getattr(getattr(thread, "_target", None), "__qualname__", "")]


def test_failed_logins_leave_no_thread_behind(sim, session_config, fresh):
    refuse_tokens(sim)
    before = len(refresh_threads())
    for _ in range(10):
        with pytest.raises(tvk.SessionError, match="無法取得權杖"):
            tvk.login(auth_service.MEMBER_ID)
    deadline = Deadline(10)
    while len(refresh_threads()) > before and not deadline.passed():
        time.sleep(0.02)
    assert len(refresh_threads()) == before


def test_login_refuses_a_missing_member(fresh):
    for uid in ("", "  "):
        with pytest.raises(tvk.SessionError, match="沒有帳號"):
            tvk.login(uid, "pw")
    with pytest.raises(tvk.SessionError, match="型別錯誤"):
        tvk.login(None, "pw")


def test_a_store_the_session_could_not_make_names_itself_on_use(sim, session_config, fresh):
    robot = tvk.login(auth_service.MEMBER_ID)
    robot.session._kvtbUS = None
    store = robot.USKVTB
    assert not store and not hasattr(store, "__array__")
    with pytest.raises(tvk.SessionError, match="USKVTB.*日_K"):
        store.日_K


@pytest.mark.parametrize("folder, status, store, reason", [
    # With no core files on disk (copies would serve the store after one warning), the service's one line.
    (TW_DATA, 500, "KVTB", r"台股資料庫 KVTB 未能建立，無法使用 kvtb_to_dic：無法從資料檔服務 https://\S+ 取得核心資料檔"
                           r"（網址為連線設定檔 config\.enc 的 kvtb）：DataServiceFailed: 下載服務 \S+ 回應失敗"
                           r"（HEAD request failed: 500），本機也沒有 \S+ 的快取。請稍後再讀一次。"),
    (US_DATA, 404, "USKVTB", r"美股資料庫 USKVTB 未能建立，無法使用 kvtb_to_dic：無法以資料檔服務 https://\S+ 建立"
                             r"（網址為連線設定檔 config\.enc 的 kvtbus）：MembershipLevelError: Access denied.*"),
])
def test_a_store_that_could_not_be_made_says_why_in_one_line(sim, session_config, fresh, tw_core, capsys, folder,
                                                              status, store, reason):
    from tvkmaxpy.kvtb import download
    if folder == TW_DATA:
        for name in download.CORE_FILES:
            os.remove(tw_core.local(name))
    sim.http.scenario(urlparse(sim.data_files.url(folder)).path).status = status
    robot = tvk.login(auth_service.MEMBER_ID)
    with pytest.raises(tvk.SessionError) as caught:
        getattr(robot, store).kvtb_to_dic  # the program's script header reads this line
    message = str(caught.value)
    assert re.fullmatch(reason, message) and "\n" not in message
    out, err = capsys.readouterr()
    assert "未成功加載" in out  # the full report still comes first
    if folder == TW_DATA:   # then the service's one line, whole: not the bare "HEAD request failed: 500" first
        said = [line for line in err.splitlines() if "request failed" in line]
        assert said == [message[message.index("DataServiceFailed: "):]], said


def test_a_us_store_the_session_could_not_make_stays_missing_for_the_process_until_a_new_login(
        sim, session_config, fresh, capsys):
    scenario = sim.http.scenario(urlparse(sim.data_files.url(US_DATA)).path)
    scenario.status = 503
    tvk.login(auth_service.MEMBER_ID)
    out = capsys.readouterr().out
    assert out.count("=======未成功加載USKVTB=======") == 1 and "未成功加載KVTB" not in out
    scenario.status = None   # the service is back: the session made without the store keeps none
    for _ in range(2):
        with pytest.raises(tvk.SessionError, match="美股資料庫 USKVTB 未能建立，無法使用 日_K："):
            tvk.Robot().USKVTB.日_K
    assert tvk.Robot().KVTB.日_K is not None
    assert tvk.login(auth_service.MEMBER_ID).USKVTB.日_K.Close.shape[0] > 0   # a new session makes it
    assert "未成功加載" not in capsys.readouterr().out


def _listed_fields(text):
    """The names under a help text's "Fields:" heading."""
    return " ".join(text.split("Fields:\n", 1)[1].split()).split(", ")


def test_help_describes_each_store_its_tables_and_its_index_series(sim, session_config, fresh):
    api = tvk.login(auth_service.MEMBER_ID)
    for store in (api.KVTB, api.USKVTB):
        assert type(store).__doc__ is None   # the help is the object's own, naming its tables
        text = pydoc.plain(pydoc.render_doc(store))
        assert all(name in text for name in store._data_map) and "get_table()" in text and "kvtb_to_dic" in text
        for name, fields in store._data_map.items():
            assert _listed_fields(inspect.getdoc(getattr(store, name))) == fields, name
    # The table's two ways to one field, as its help writes them, read the same.
    ways = re.findall(r"^    (api\..+)$", inspect.getdoc(api.KVTB.日_K), re.M)
    assert len(ways) == 2 and eval(ways[0], {"api": api}).equals(eval(ways[1], {"api": api}))
    series = inspect.getdoc(api.KVTB.TSE_週)
    assert series.startswith("The weekly bars") and "named 'TSE'" in series and "ask no service" in series
    assert "the OTC market's index 'OTC99'" in inspect.getdoc(api.KVTB.OTC_月)


def run_child(args, cwd, env):
    return subprocess.run([sys.executable, "-u"] + args, cwd=cwd, env=env, capture_output=True, timeout=170)


def child_env(sim, **changes):
    env = dict(os.environ, **sim.client_env(), PYTHONPATH=os.environ["TVK_TEST_PACKAGE_ROOT"])
    env.update(changes)
    return {name: value for name, value in env.items() if value is not None}


def _pointed_at(value, old, new):
    """The configuration with every address of the services' port moved to another."""
    if isinstance(value, dict):
        return {key: _pointed_at(item, old, new) for key, item in value.items()}
    return value.replace(":%d" % old, ":%d" % new) if isinstance(value, str) else value


def _closed_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_a_login_with_the_services_down_says_why_in_one_error_and_logs_the_rest_to_the_file(sim, tmp_path):
    port = _closed_port()
    config = tmp_path / "config.enc"
    config_files.write(str(config), _pointed_at(sim.session_config(), sim.http.port, port))
    logs = tmp_path / "logs"
    done = run_child(["-c", "import tvkmaxpy as tvk; tvk.Robot()"], tmp_path,
                     child_env(sim, TVK_CONFIG_FILE=str(config), TVK_NET_TIMEOUT="5", TVK_LOG_DIR=str(logs)))
    err, out = done.stderr.decode("utf-8"), done.stdout.decode("utf-8")
    last = err.rstrip().splitlines()[-1]
    assert last.startswith("tvkmaxpy.SessionError: 登入失敗（帳號 %s）：無法連線到權杖服務 127.0.0.1:%d"
                           "（ConnectionRefusedError: " % (auth_service.MEMBER_ID, port)), last
    assert "TVK_CONFIG_FILE" in last and "simulator" in last
    # The console holds the script's traceback and the one error: no log lines, no store reports.
    assert err.startswith("Traceback (most recent call last)") and err.count("Traceback") == 1, err
    assert "[tvkmaxpy.Login]" not in err and "ConnectionRefusedError: [Errno" not in err.replace(last, "")
    assert out == ""
    [log_file] = logs.iterdir()
    logged = log_file.read_text("utf-8")
    for line in ("開始執行 TokenManager", "青嶼 token 取得發生例外",
                 "無法刷新 青嶼 token，將使用過期或即將過期的舊 token"):
        assert line in logged
    assert (logs.stat().st_mode & 0o777) == 0o700


def test_a_token_renewal_writes_its_lines_to_the_session_log_not_the_console(sim, tmp_path):
    logs = tmp_path / "logs"
    code = ("import tvkmaxpy as tvk\n"
            "session = tvk.Robot()\n"
            "old = session.token\n"
            "print('renewed', session.renew_token(old) not in ('', old))\n")
    done = run_child(["-c", code], tmp_path, child_env(sim, TVK_LOG_DIR=str(logs)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.decode("utf-8").splitlines()[-1] == "renewed True"
    assert "tvkmaxpy.Login" not in done.stderr.decode("utf-8")
    [log_file] = logs.glob("Login_*.log")
    assert log_file.read_text("utf-8").count("成功取得 青嶼 Token") == 2  # the login's and the renewal's


def test_importing_the_package_makes_no_request_and_writes_no_log(sim, tmp_path):
    code = ("import sys, tvkmaxpy\n"
            "print(sorted(m for m in sys.modules if m.startswith('tvkmaxpy')))\n")
    done = run_child(["-c", code], tmp_path, child_env(sim))
    assert done.returncode == 0 and done.stderr == b""
    assert done.stdout.decode() == "['tvkmaxpy', 'tvkmaxpy.settings']\n"
    assert sim.http.requests_to("/") == []


@pytest.fixture
def base_folder(tmp_path):
    """The program's base folder: the package under KestoLocal, the script in temp/."""
    base = tmp_path / "程式 base"
    (base / "temp").mkdir(parents=True)
    os.symlink(os.environ["TVK_TEST_PACKAGE_ROOT"], base / "KestoLocal")
    return base


TW_STRATEGY = """\
close = kvtb.日_K.adj_Close
above = close > close.rolling(60).mean()
# Decided on each month's first trading day, held for the month.
position = above.groupby(above.index.to_period("M")).transform("first")
position = position[position.index >= "2021-01-01"]
rp = api.backtest(position, name="月換股 <均線> 策略")
"""

US_STRATEGY = """\
close = uskvtb.日_K.Close
position = close.rank(axis=1, ascending=False) <= 5
rp = api.backtest(position, name="US top five")
rp.test_dashboard("2023-01-01", "2023-12-31")
"""


class Texts(HTMLParser):
    def __init__(self):
        super().__init__()
        self.texts = []

    def handle_data(self, data):
        self.texts.append(data)


def page_text(path):
    with open(path, encoding="utf-8") as source:
        parser = Texts()
        parser.feed(source.read())
    return "".join(parser.texts)


@pytest.mark.parametrize("code, expected", [
    (TW_STRATEGY, ["月換股 <均線> 策略", "台股", "加權指數 (TAIEX)", "2021-01-05 至 {last}",
                    "基準為價格指數（不含股息）", "0.30%（", "0.10%（0050、0056、00878）"]),
    (US_STRATEGY, ["US top five", "美股", "美股等權指數", "至 2023-12-29"]),
])
def test_the_programs_backtest_script_runs_and_announces_its_report(sim, base_folder, code, expected):
    script = base_folder / "temp" / "test.py"
    script.write_bytes(program_script(str(base_folder), code.replace("\n", "\r\n")))
    done = run_child([str(script)], base_folder, child_env(sim))
    out = done.stdout.decode("utf-8")
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")[-3000:]
    reports = REPORT_LINE.findall(out)
    assert len(reports) == 1 and ("Dashboard saved to " + reports[0] + "\n") in out
    path = reports[0]
    assert os.path.dirname(path) == str(base_folder / "report") and os.path.isfile(path)
    text = page_text(path)
    last = sim.market.trading_days[-1].strftime("%Y-%m-%d")  # the backtest runs to the market's last day
    for piece in expected:
        assert piece.format(last=last) in text


def test_a_script_without_credentials_ends_with_the_reason(sim, base_folder):
    script = base_folder / "temp" / "test.py"
    script.write_bytes(program_script(str(base_folder), "rp = None\r\n"))
    done = run_child([str(script)], base_folder, child_env(sim, TVK_UID=None, TVK_PWD=None))
    err = done.stderr.decode("utf-8")
    assert done.returncode == 1 and done.stdout == b""
    assert err.rstrip().splitlines()[-1].startswith("tvkmaxpy.SessionError: 登入失敗：沒有帳號")
    frames = re.findall(r'File "([^"]+)"', err)
    assert [os.path.basename(name) for name in frames] == ["test.py", "__init__.py"]
