"""The AI strategy service under "/tarnWickAiApi".

POST /tarnWickAiApi/api/auth      {"appId","appSecret"} -> {"code":0,"message","token"};
                                  wrong credentials: {"code":4001,"message"} (no token)
POST /tarnWickAiApi/api/tarnWick/<name>   needs "Authorization: Bearer <token>"
                                  (401 otherwise); answers {"code","message","data"}

The seven "/api/tarnWick/" paths answer from small deterministic content in
the shapes the program's readers take: the block list and the strategy types
as "data"."types", the backtest code as "data"."code", chat, analysis and ask
replies as "data", and the stock selection as a top-level "list". Each reply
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
"""
import itertools
import json
import secrets
import threading
from urllib.parse import parse_qs

from . import settings
from .http_server import Response

BASE = "/tarnWickAiApi"
AUTH_PATH = BASE + "/api/auth"
API_PREFIX = BASE + "/api/tarnWick/"
CONTROL_PATH = "/_sim/ai"
CASES = ("standard", "refused", "failed", "noBlocks", "malformed", "rich")
# The paths the cases apply to; the others always answer as standard.
CASE_PATHS = ("ask", "strategyChat")
REFUSED = {"code": 5001, "message": "服務暫停"}
MALFORMED_BODY = b'{"code":0,"message":"succ'


def block(block_id, description, parameter, match):
    """One building block: "${name}" placeholders, "value:label" choices."""
    return {"id": block_id, "description": description, "descriptionMatch": description,
            "parameter": parameter, "parameterMatch": match}


SELECT_BLOCK = block("S001", "股價大於 ${price} 元", {"price": ["10:10", "50:50", "100:100"]}, {"price": "10:10"})
ENTRY_BLOCK = block("E001", "收盤價突破 ${days} 日均線", {"days": ["5:5日", "20:20日", "60:60日"]},
                    {"days": "20:20日"})
FILTER_BLOCK = block("F001", "成交量大於 ${lots} 張", {"lots": ["500:500", "1000:1000"]}, {"lots": "1000:1000"})
EXIT_BLOCK = block("X001", "收盤價跌破 ${days} 日均線", {"days": ["5:5日", "20:20日"]}, {"days": "5:5日"})

# (category id, name, key of the assembly the blocks go to, the blocks)
CATEGORIES = (
    ("1", "選股", "selectBlocks", [SELECT_BLOCK]),
    ("2", "進場條件", "blocks", [ENTRY_BLOCK]),
    ("3", "濾網條件", "filterBlocks", [FILTER_BLOCK]),
    ("6", "出場條件", "exitBlocks", [EXIT_BLOCK]),
)

STOCKS = (("2330", "台積電"), ("2317", "鴻海"), ("2454", "聯發科"), ("2303", "聯電"), ("2412", "中華電"))


def assembly(assembly_id, name, market="1", direction="1"):
    """A ready-made strategy with one block of each category."""
    record = {"id": assembly_id, "name": name, "description": name + "範本", "market": market,
              "direction": direction, "feeDiscount": "0.1", "startDate": "2023-01-01", "endDate": "2023-12-31",
              "earn": "0", "loss": "0", "pool": ["2330", "2317"]}
    for _, _, key, blocks in CATEGORIES:
        record[key] = list(blocks)
    return record


def _block_list(body):
    types = []
    for category_id, name, _, blocks in CATEGORIES:
        sub = {"id": category_id + "-1", "name": name + "常用", "blocks": blocks}
        tag = {"id": category_id + "-t", "name": name, "subs": [sub]}
        types.append({"id": category_id, "name": name, "tags": [tag]})
    return {"types": types}


def _strategy_types(body):
    market = str(body.get("market", "1"))
    return {"types": [
        {"id": "T1", "name": "趨勢", "list": [assembly("A1001", "均線多頭", market)]},
        {"id": "T2", "name": "籌碼", "list": [assembly("A2001", "量增價漲", market),
                                             assembly("A2002", "弱勢放空", market, "2")]},
    ]}


def _backtest_code(body):
    # The name is a user's text: it stays on its comment line, or a line break would put code in.
    name = " ".join(str(body.get("name") or "strategy").splitlines())
    return {"code": "# %s\nclose = kvtb.get('日_K', 'adj_Close')\nprint(close.shape)\n" % name}


_chat_sessions = itertools.count(1)


def _chat(body):
    session = body.get("sessionId") or "1"
    if session == "1":
        session = "S%04d" % next(_chat_sessions)
    content = body.get("content", "")
    summarize = ["選股: 股價大於 10 元", "進場: 收盤價突破 20 日均線"] if "策略" in content else []
    return {"sessionId": session, "response": "收到：" + content, "summarize": summarize}


def _analysis(body):
    return assembly("AN" + str(len(body.get("summarize", []))), "分析策略", str(body.get("market", "1")))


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
    "strategyTypeList": _strategy_types,
    "strategyBacktestCode": _backtest_code,
    "strategyChat": _chat,
    "strategyAnalysis": _analysis,
    "ask": _ask,
}


def _stock_selection(body):
    return [{"code": code, "name": name, "checked": "0"} for code, name in STOCKS]


def _json(value, status=200):
    return Response(status, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"),
                    {"Content-Type": "application/json; charset=utf-8"})


class AiService:
    """The service's routes; `tokens` holds every token it handed out."""

    def __init__(self):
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
            return _json({"code": 0, "message": "success", "list": _stock_selection(body)})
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
