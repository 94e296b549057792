"""The AI strategy service under "/tarnWickAiApi".

POST /tarnWickAiApi/api/auth      {"appId","appSecret"} -> {"code":0,"message","token"};
                                  wrong credentials: {"code":4001,"message"} (no token)
POST /tarnWickAiApi/api/tarnWick/<name>   needs "Authorization: Bearer <token>"
                                  (401 otherwise); answers {"code","message","data"}

The seven "/api/tarnWick/" paths answer from small deterministic content in
the shapes the program's readers take: the block list and the strategy types
as "data"."types", the backtest code as "data"."code", chat, analysis and ask
replies as "data" (the chat's "response" is mark-up: the member's text it
echoes is escaped), and the stock selection as a top-level "list". Each reply
is made by one function of `REPLIES`, so richer content can replace one
path's answer without touching the others.

POST /_sim/ai  (form: case=NAME)  switches how "ask" and "strategyChat" answer,
until the next switch, /_sim/reset or reset (`CASES`):
  standard   the content above
  refused    {"code":5001,"message":"服務暫停"} with no data
  failed     status 500
  noBlocks   ask: answers without blocks or strategy blocks
  malformed  a body cut off inside the JSON
  rich       ask: blocks with several "${key}" placeholders and "n:label"
             choices whose labels differ from their values
  manyBlocks     blockList: a catalogue of 3,000 side-panel rows
  testDashboard  strategyBacktestCode: code that calls rp.test_dashboard( itself
  exitFailure    strategyBacktestCode: code whose run ends with exit code 1
  failChunk      strategyBacktestCode: code that prints a "fail!" chunk first

The block list and strategy types come from `strategy_content`, the backtest
code from `backtest_code` (Python made from the posted assembly), the stock
selection is picked from the synthetic market's stocks.
"""
import html
import itertools
import json
import secrets
import threading
from urllib.parse import parse_qs

from . import backtest_code, settings, strategy_content
from .http_server import Response
from .market import Market

BASE = "/tarnWickAiApi"
AUTH_PATH = BASE + "/api/auth"
API_PREFIX = BASE + "/api/tarnWick/"
CONTROL_PATH = "/_sim/ai"
CASES = ("standard", "refused", "failed", "noBlocks", "malformed", "rich",
         "manyBlocks", "testDashboard", "exitFailure", "failChunk")
# The paths the cases apply to; the others always answer as standard.
CASE_PATHS = ("ask", "strategyChat")
# The cases that change one other path's "data", with the path and its maker.
DATA_CASES = {
    "manyBlocks": ("blockList", lambda body: strategy_content.many_block_list()),
    "testDashboard": ("strategyBacktestCode", lambda body: {"code": backtest_code.quick_report_code(body)}),
    "exitFailure": ("strategyBacktestCode", lambda body: {"code": backtest_code.failing_code(body)}),
    "failChunk": ("strategyBacktestCode", lambda body: {"code": backtest_code.fail_chunk_code(body)}),
}
REFUSED = {"code": 5001, "message": "服務暫停"}
MALFORMED_BODY = b'{"code":0,"message":"succ'


# The blocks an ask proposes: as the real service sends them, with the chosen
# values filled into "descriptionMatch".
block = strategy_content.block
ENTRY_BLOCK = block("E001", "收盤價突破 ${days} 均線", {"days": ["5:5日", "20:20日", "60:60日"]},
                    {"days": "20:20日"})
FILTER_BLOCK = block("F001", "成交量大於 ${lots} 張", {"lots": ["500:500", "1000:1000"]}, {"lots": "1000:1000"})


# The blocks of the analysed strategy, by list key: a take-profit of its own among the exits.
ANALYSED_BLOCKS = {"selectBlocks": ["S001"], "blocks": ["E001"], "filterBlocks": ["F001"],
                   "exitBlocks": ["TP01", "X001"]}


def _block_list(body):
    return strategy_content.block_list()


def _backtest_code(body):
    return {"code": backtest_code.make_code(body)}


_chat_sessions = itertools.count(1)


def _chat(body):
    session = body.get("sessionId") or "1"
    if session == "1":
        session = "S%04d" % next(_chat_sessions)
    content = body.get("content", "")
    summarize = ["選股: 股價大於 10 元", "進場: 收盤價突破 20 日均線"] if "策略" in content else []
    # The response is mark-up: the member's text is echoed as text, so that
    # "股價 < 10 & 量 > 1000" shows as typed instead of opening a tag.
    return {"sessionId": session, "response": "收到：" + html.escape(content, quote=False), "summarize": summarize}


def _analysis(body):
    return strategy_content.assembly("AN" + str(len(body.get("summarize", []))), "分析策略",
                                     str(body.get("market", "1")), "1", ANALYSED_BLOCKS)


def _ask(body):
    try:
        session = int(body.get("session", "0"))
    except (TypeError, ValueError):
        session = 0
    answers = [{"type": "1", "time": "2024-01-02 09:00:00", "content": "建議：" + body.get("content", "")}]
    return {"session": session, "strategyType": 1, "answers": answers, "blocks": [ENTRY_BLOCK],
            "strategyBlocks": [FILTER_BLOCK]}


RICH_BLOCKS = [
    block("R001", "${days} 日內漲幅大於 ${percent}", {"days": ["1:一日", "5:一週", "20:一個月"],
                                                   "percent": ["3:百分之三", "10:百分之十"]},
          {"days": "5:一週", "percent": "3:百分之三"}),
    block("R002", "外資連續買超 ${days} 日", {"days": ["3:三日", "5:五日"]}, {"days": "3:三日"}),
]


def _ask_case(case, body):
    reply = _ask(body)
    if case == "noBlocks":
        reply["blocks"], reply["strategyBlocks"] = [], []
    elif case == "rich":
        reply["blocks"], reply["strategyBlocks"] = RICH_BLOCKS[:1], RICH_BLOCKS[1:]
    return reply


REPLIES = {
    "blockList": _block_list,
    "strategyBacktestCode": _backtest_code,
    "strategyChat": _chat,
    "strategyAnalysis": _analysis,
    "ask": _ask,
}


def _json(value, status=200):
    return Response(status, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"),
                    {"Content-Type": "application/json; charset=utf-8"})


class AiService:
    """The service's routes; `tokens` holds every token it handed out."""

    def __init__(self, market=None):
        self.market = market or Market()
        self._lock = threading.Lock()
        self.tokens = set()
        self.app_id = settings.AI_APP_ID
        self.app_secret = settings.AI_APP_SECRET
        self.case = "standard"

    def register(self, http):
        http.route(("POST",), AUTH_PATH, self._auth)
        http.route(("GET", "POST"), API_PREFIX, self._api)
        http.route(("POST",), CONTROL_PATH, self._control)
        http.reset_hooks.append(self.clear_case)

    def clear_case(self):
        """Back to the standard answers (with the server's other switches)."""
        with self._lock:
            self.case = "standard"

    def reset(self):
        with self._lock:
            self.tokens.clear()
            self.case = "standard"

    def _control(self, request):
        form = {k: v[0] for k, v in parse_qs(request.body.decode("utf-8", "replace")).items()}
        case = form.get("case", "")
        if case not in CASES:
            return Response(400, ("unknown case: " + case).encode("utf-8"), {"Content-Type": "text/plain"})
        with self._lock:
            self.case = case
        return Response(200, b"ok", {"Content-Type": "text/plain"})

    def _case_reply(self, name, body):
        """The switched case's answer for `name`, or None where the standard one applies."""
        with self._lock:
            case = self.case
        if case in DATA_CASES:
            path, make = DATA_CASES[case]
            return _json({"code": 0, "message": "success", "data": make(body)}) if name == path else None
        if name not in CASE_PATHS or case == "standard":
            return None
        if case == "refused":
            return _json(REFUSED)
        if case == "failed":
            return _json({"code": 500, "message": "internal error"}, status=500)
        if case == "malformed":
            return Response(200, MALFORMED_BODY, {"Content-Type": "application/json; charset=utf-8"})
        if name == "ask":
            return _json({"code": 0, "message": "success", "data": _ask_case(case, body)})
        return None

    def _auth(self, request):
        body = _body(request)
        if body is None:
            return _json({"code": 4000, "message": "格式錯誤"})
        if body.get("appId") != self.app_id or body.get("appSecret") != self.app_secret:
            return _json({"code": 4001, "message": "應用程式驗證失敗"})
        token = secrets.token_urlsafe(24)
        with self._lock:
            self.tokens.add(token)
        return _json({"code": 0, "message": "success", "token": token})

    def _authorized(self, request):
        header = request.headers.get("Authorization", "")
        if not header.startswith("Bearer "):
            return False
        with self._lock:
            return header[len("Bearer "):] in self.tokens

    def _api(self, request):
        if not self._authorized(request):
            return _json({"code": 401, "message": "unauthorized"}, status=401)
        name = request.path[len(API_PREFIX):]
        body = _body(request)
        if body is None:
            return _json({"code": 4000, "message": "格式錯誤"})
        if name == "strategyStockSelection":
            stocks = strategy_content.stock_selection(body, self.market.tw_stocks, self.market.us_stocks)
            return _json({"code": 0, "message": "success", "list": stocks})
        if name == "strategyTypeList":
            codes = [stock.code for stock in self.market.tw_stocks if not stock.code.startswith("00")]
            return _json({"code": 0, "message": "success",
                          "data": strategy_content.strategy_types(str(body.get("market", "1")), codes)})
        switched = self._case_reply(name, body)
        if switched is not None:
            return switched
        reply = REPLIES.get(name)
        if reply is None:
            return _json({"code": 404, "message": "not found"}, status=404)
        return _json({"code": 0, "message": "success", "data": reply(body)})


def _body(request):
    """The posted JSON object, or None."""
    try:
        value = json.loads(request.body.decode("utf-8") or "{}")
    except (UnicodeDecodeError, ValueError):
        return None
    return value if isinstance(value, dict) else None
