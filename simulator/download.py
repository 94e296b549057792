"""The download server's strategy files: the block menu and its code files.

GET /upload/Tarnwick/StrategyMenu/ST_Menu.json   the block menu (also served at
                                                 /upload/StrategyMenu/ST_Menu.json,
                                                 the test table's path)
GET /upload/Tarnwick/StrategyCode/<name>.py      one menu strategy's code; 404
                                                 for a name the menu does not have

Every file is one line of standard Base64 text of AES-256-CBC (PKCS7) over the
UTF-8 text, under the strategy-file pair of `settings`. The menu is a folder
in the program's JSON form ({"name", "children", "items", "type"}); its items
carry levels such as "1,3", "1,2" and "", and sources on this server. Each
code file starts with the header the program takes out ("import numpy as np"
to "kvtb_to_dic = api.KVTB.kvtb_to_dic") before the strategy itself.
"""
import base64
import json

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from . import settings
from .http_server import Response

MENU_PATH = "/upload/Tarnwick/StrategyMenu/ST_Menu.json"
TEST_MENU_PATH = "/upload/StrategyMenu/ST_Menu.json"
CODE_PREFIX = "/upload/Tarnwick/StrategyCode/"

CODE_HEADER = (
    "import numpy as np\n"
    "import pandas as pd\n"
    "import tvkmaxpy as tvk\n"
    "api = tvk.Robot()\n"
    "kvtb = api.KVTB\n"
    "uskvtb = api.USKVTB\n"
    "kvtb_to_dic = api.KVTB.kvtb_to_dic\n"
)

# (code file name, item id, item name, description, level, trade, strategy body). Each body
# sets `entry` and `leave`, the days a stock is bought (for the short strategy, sold short)
# and the days it is sold (covered); the stock is held from the one to the other.
STRATEGIES = (
    ("ma_cross", "M1001", "均線黃金交叉", "20 日均線上穿 60 日均線買進，下穿時賣出", "1,3", 2,
     "close = kvtb.get('日_K', 'adj_Close')\n"
     "fast = close.rolling(20).mean()\n"
     "slow = close.rolling(60).mean()\n"
     "entry = (fast > slow) & (fast.shift(1) <= slow.shift(1))\n"
     "leave = (fast < slow) & (fast.shift(1) >= slow.shift(1))\n"),
    ("breakout", "M1002", "突破前高", "收盤價創 60 日新高買進，跌破 60 日均線賣出", "3", 2,
     "close = kvtb.get('日_K', 'adj_Close')\n"
     "entry = close >= close.rolling(60).max()\n"
     "leave = close < close.rolling(60).mean()\n"),
    ("foreign_buy", "M2001", "外資連買", "外資連續五日買超買進，連續五日賣超賣出", "1,2", 2,
     "net = kvtb.get('日_三大法人', '外資買賣超張數')\n"
     "entry = (net > 0).rolling(5).sum() == 5\n"
     "leave = (net < 0).rolling(5).sum() == 5\n"),
    ("weak_short", "M2002", "弱勢放空", "跌破 60 日低點放空，站回 60 日均線回補", "", 3,
     "close = kvtb.get('日_K', 'adj_Close')\n"
     "entry = close <= close.rolling(60).min()\n"
     "leave = close > close.rolling(60).mean()\n"),
    ("rsi_rebound", "M3001", "RSI 超賣反彈", "RSI 低於 30 後回升買進，高於 70 賣出", "2,3", 2,
     "close = kvtb.get('日_K', 'adj_Close')\n"
     "change = close.diff()\n"
     "gain = change.clip(lower=0).rolling(14).mean()\n"
     "loss = (-change.clip(upper=0)).rolling(14).mean()\n"
     "rsi = 100 - 100 / (1 + gain / loss)\n"
     "entry = (rsi.shift(1) < 30) & (rsi >= 30)\n"
     "leave = rsi >= 70\n"),
)

SHORT = 3  # the "trade" of a short strategy

# Every built-in strategy ends the same way: a stock is held from its entry day until its
# leave day, and the last year of that position is backtested into the report object `rp`,
# which the program's appended dashboard line then shows. The last day's row is left out: a
# row decided on a close trades on the next day's, which the data do not have yet. Each line
# fits the program's code editor docked at the main window's least size, and the strategy's
# name, however long, stands alone on its own line: code never goes on out of sight behind it.
HOLD_TAIL = (
    "print('進場訊號', int(entry.sum().sum()))\n"
    "# 從進場那天起持有，直到出場那天\n"
    "held = entry.astype(float).where(entry | leave).ffill() > 0\n"
    "position = held.set_axis(pd.to_datetime(held.index), axis=0)\n"
    "START, END = position.index[-250], position.index[-1]\n"
    "NAME = %r\n"
)
REPORT_TAIL = HOLD_TAIL + (
    "rp = api.backtest(position.loc[START:position.index[-2]], market='tw',\n"
    "                  name=NAME, start=START, end=END)\n"
)
# The SDK's backtest holds stocks long only: a short strategy holds each stock's daily
# inverse price instead, which gains as much as the stock loses each day, against the TAIEX.
SHORT_TAIL = HOLD_TAIL + (
    "# 放空：持有每日反向的價格，股價跌 1%%，部位就賺 1%%\n"
    "from tvkmaxpy.backtest import run\n"
    "move = close.ffill().pct_change(fill_method=None)\n"
    "inverse = (1 - move.fillna(0)).cumprod().where(close.notna())\n"
    "inverse = inverse.set_axis(pd.to_datetime(inverse.index), axis=0)\n"
    "taiex = kvtb.TSE.Close.iloc[:, 0]\n"
    "rp = run(position.loc[START:position.index[-2]], inverse, taiex,\n"
    "         market='tw', name=NAME, start=START, end=END,\n"
    "         benchmark_name='加權指數 (TAIEX)')\n"
)


def strategy_body(strategy):
    """A built-in strategy's code after the header: its own lines, then the holding from each
    entry to its leave day and the backtest into `rp`."""
    return strategy[6] + (SHORT_TAIL if strategy[5] == SHORT else REPORT_TAIL) % strategy[2]


def encode_strategy_text(text):
    """The strategy-file form of a text: Base64 of AES-256-CBC with PKCS7 padding."""
    padder = padding.PKCS7(128).padder()
    padded = padder.update(text.encode("utf-8")) + padder.finalize()
    encryptor = Cipher(algorithms.AES(settings.STRATEGY_FILE_KEY), modes.CBC(settings.STRATEGY_FILE_IV)).encryptor()
    return base64.b64encode(encryptor.update(padded) + encryptor.finalize())


def decode_strategy_text(data):
    """The text of a strategy file (raises ValueError when it does not open)."""
    decryptor = Cipher(algorithms.AES(settings.STRATEGY_FILE_KEY), modes.CBC(settings.STRATEGY_FILE_IV)).decryptor()
    padded = decryptor.update(base64.b64decode(data, validate=True)) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")


def code_text(body):
    """A downloadable code file's text: a comment line, the header, the strategy."""
    return "# -*- coding: utf-8 -*-\n" + CODE_HEADER + body


def _item(base_url, strategy):
    file_name, item_id, name, description, level, trade, _ = strategy
    return {
        "name": name, "id": item_id, "source": base_url + CODE_PREFIX + file_name + ".py",
        "description": description, "data": "", "level": level,
        "last_read": "1900/01/00 00:00:00", "last_run": "2024/01/02 09:00:00",
        "favorite": "0", "trade": str(trade), "tag": "",
    }


def menu_document(base_url):
    """The block menu: items in two folders, one of them with a single sub-folder
    and a single item (written as plain objects, as the program's writer does)."""
    items = [_item(base_url, strategy) for strategy in STRATEGIES]
    trend = {"name": "趨勢策略", "items": items[0:2], "type": "0"}
    chips = {"name": "籌碼策略", "items": items[2:4], "type": "0",
             "children": {"name": "技術指標", "items": items[4], "type": "0"}}
    return {"name": "機器人策略", "children": [trend, chips], "type": "0"}


class StrategyDownloads:
    """Serves the block menu and the code files, sources pointing at `http`'s base URL."""

    def __init__(self):
        self._base_url = ""
        self.codes = {strategy[0]: code_text(strategy_body(strategy)) for strategy in STRATEGIES}

    def register(self, http):
        self._base_url = http.base_url
        for path in (MENU_PATH, TEST_MENU_PATH):
            http.route(("GET", "HEAD"), path, self._menu)
        http.route(("GET", "HEAD"), CODE_PREFIX, self._code)

    def menu_text(self):
        return json.dumps(menu_document(self._base_url), ensure_ascii=False, separators=(",", ":"))

    def _menu(self, request):
        if request.path not in (MENU_PATH, TEST_MENU_PATH):
            return Response(404, b"not found")
        return _file(self.menu_text())

    def _code(self, request):
        name = request.path[len(CODE_PREFIX):]
        if not name.endswith(".py") or name[:-3] not in self.codes:
            return Response(404, b"not found")
        return _file(self.codes[name[:-3]])


def _file(text):
    return Response(200, encode_strategy_text(text), {"Content-Type": "application/octet-stream"})
