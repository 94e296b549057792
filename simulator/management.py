"""The management service, the update program and the service's web page.

POST /NovenApi/dataTrans.do   form "txid=PEV_O_xx&data=<sealed>"; answers
                              {"response_data": <sealed reply>}
GET  /files/Tarnwick_Patch.exe (and Tarnwick_Patch_Test.exe)   a small file
GET  /Tarnwick/index          the service's web page (HTML with CJK text)

Sealing, written from the wire form with `cryptography` (not the program's
code): d = hex SHA-256 of the txid; key d[:16] and chaining value d[-16:]
(ASCII); AES-128-CBC with PKCS7 padding; URL-safe Base64 without '='. A
request's JSON carries every value as a string and ends with "checksum" =
hex MD5 of the values in order followed by d[:32]. Replies are sealed under
the request's txid: {"result": 0, "message": ...} plus the operation's
fields. A bad checksum, product id or credentials give a non-zero "result".

Control routes (tests read what the service opened, and set the versions):
GET  /_sim/management?txid=T  the opened requests as JSON, oldest first:
                              [{"txid", "text", "data", "checksum_ok"}]
POST /_sim/management         form currentVersion=..&updateVersion=..
"""
import base64
import hashlib
import json
import secrets
import threading
from urllib.parse import parse_qs

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from . import settings
from .http_server import Response

SERVICE_PATH = "/NovenApi/dataTrans.do"
PATCH_PATH = "/files/Tarnwick_Patch.exe"
TEST_PATCH_PATH = "/files/Tarnwick_Patch_Test.exe"
WEB_PAGE_PATH = "/Tarnwick/index"
CONTROL_PATH = "/_sim/management"

MEMBER_LOGIN, VERSION, FEEDBACK = "PEV_O_01", "PEV_O_10", "PEV_O_22"

# Result codes of refused requests.
NO_TXID, NOT_OPENED, BAD_CHECKSUM, BAD_PRODUCT, UNKNOWN_TXID = 9001, 9002, 9003, 9004, 9005
BAD_CREDENTIALS, NOT_LOGGED_IN, EMPTY_FEEDBACK = 1001, 1002, 1003

PATCH_BYTES = b"MZ" + bytes(i % 251 for i in range(4094))

WEB_PAGE = ("<!DOCTYPE html><html lang=\"zh-Hant\"><head><meta charset=\"utf-8\"><title>霽嵐策略</title></head>"
            "<body><h1>霽嵐策略</h1><p>台股、美股策略回測與 AI 策略助手。</p></body></html>").encode("utf-8")

DEMO_MEMBER = {
    "memberId": "M000001", "account": settings.DEMO_ACCOUNT, "nickname": "示範會員",
    "email": "demo@tarnwick.test", "mobile": "0900000000", "avatar": "", "push_status": "1", "point": "100",
}


def _digest(txid):
    return hashlib.sha256(txid.encode("utf-8")).hexdigest()


def _cipher(txid):
    digest = _digest(txid)
    return Cipher(algorithms.AES(digest[:16].encode("ascii")), modes.CBC(digest[-16:].encode("ascii")))


def seal(txid, text):
    """The sealed form of a text under `txid`."""
    padder = padding.PKCS7(128).padder()
    padded = padder.update(text.encode("utf-8")) + padder.finalize()
    encryptor = _cipher(txid).encryptor()
    return base64.urlsafe_b64encode(encryptor.update(padded) + encryptor.finalize()).rstrip(b"=").decode("ascii")


def open_sealed(txid, data):
    """The text of a sealed form (raises ValueError when it does not open)."""
    raw = base64.urlsafe_b64decode(data + "=" * (-len(data) % 4))
    decryptor = _cipher(txid).decryptor()
    padded = decryptor.update(raw) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")


def checksum(txid, values):
    return hashlib.md5(("".join(values) + _digest(txid)[:32]).encode("utf-8")).hexdigest()


def seal_request(txid, fields):
    """The form body a client sends for `fields` (name -> text, in order)."""
    data = dict(fields)
    data["checksum"] = checksum(txid, list(fields.values()))
    text = json.dumps(data, ensure_ascii=False, separators=(",", ":"))
    return "txid=%s&data=%s" % (txid, seal(txid, text))


def _json_response(value):
    return Response(200, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"),
                    {"Content-Type": "application/json; charset=utf-8"})


class Management:
    """The service's routes and what it opened."""

    def __init__(self):
        self._lock = threading.Lock()
        self.opened = []
        self.member_tokens = set()
        self.feedback = []
        self.current_version = "1.0.0"
        self.update_version = "1.0.0"

    def register(self, http):
        http.route(("POST",), SERVICE_PATH, self._service)
        for path in (PATCH_PATH, TEST_PATCH_PATH):
            http.route(("GET", "HEAD"), path, self._patch)
        http.route(("GET", "HEAD"), WEB_PAGE_PATH, self._web_page)
        http.route(("GET", "POST"), CONTROL_PATH, self._control)
        http.reset_hooks.append(self.clear_log)

    def clear_log(self):
        """Forgets what was opened (with the server's request log); members stay logged in."""
        with self._lock:
            self.opened.clear()

    def reset(self):
        with self._lock:
            self.opened.clear()
            self.member_tokens.clear()
            self.feedback.clear()
            self.current_version = self.update_version = "1.0.0"

    def _patch(self, request):
        if request.path not in (PATCH_PATH, TEST_PATCH_PATH):
            return Response(404, b"not found")
        return Response(200, PATCH_BYTES, {"Content-Type": "application/octet-stream"})

    def _web_page(self, request):
        return Response(200, WEB_PAGE, {"Content-Type": "text/html; charset=utf-8"})

    def _control(self, request):
        if request.method == "POST":
            form = {k: v[0] for k, v in parse_qs(request.body.decode("utf-8"), keep_blank_values=True).items()}
            with self._lock:
                self.current_version = form.get("currentVersion", self.current_version)
                self.update_version = form.get("updateVersion", self.update_version)
            return Response(200, b"ok", {"Content-Type": "text/plain"})
        txid = request.query.get("txid", [None])[0]
        with self._lock:
            entries = [e for e in self.opened if txid is None or e["txid"] == txid]
        return _json_response(entries)

    def _service(self, request):
        form = {k: v[0] for k, v in parse_qs(request.body.decode("utf-8", "replace"), keep_blank_values=True).items()}
        txid = form.get("txid", "")
        if not txid:
            return _json_response({"result": NO_TXID, "message": "缺少交易代碼"})
        reply = self._answer(txid, form.get("data", ""))
        return _json_response({"response_data": seal(txid, json.dumps(reply, ensure_ascii=False,
                                                                     separators=(",", ":")))})

    def _answer(self, txid, sealed):
        try:
            text = open_sealed(txid, sealed)
            data = json.loads(text)
            if not isinstance(data, dict):
                raise ValueError("not an object")
        except (ValueError, UnicodeDecodeError):
            return {"result": NOT_OPENED, "message": "資料無法解開"}
        values = [str(v) for k, v in data.items() if k != "checksum"]
        checksum_ok = data.get("checksum") == checksum(txid, values)
        with self._lock:
            self.opened.append({"txid": txid, "text": text, "data": data, "checksum_ok": checksum_ok})
        if not checksum_ok:
            return {"result": BAD_CHECKSUM, "message": "檢查碼錯誤"}
        if data.get("productId") != settings.PRODUCT_ID:
            return {"result": BAD_PRODUCT, "message": "產品代碼錯誤"}
        handler = {MEMBER_LOGIN: self._login, VERSION: self._version, FEEDBACK: self._feedback}.get(txid)
        if handler is None:
            return {"result": UNKNOWN_TXID, "message": "未知的交易"}
        return handler(data)

    def _login(self, data):
        if data.get("account") != settings.DEMO_ACCOUNT or data.get("pwd") != settings.DEMO_PASSWORD:
            return {"result": BAD_CREDENTIALS, "message": "帳號或密碼錯誤"}
        token = "MT-" + secrets.token_hex(12)
        with self._lock:
            self.member_tokens.add(token)
        return dict({"result": 0, "message": "登入成功", "memberToken": token}, **DEMO_MEMBER)

    def _version(self, data):
        with self._lock:
            return {"result": 0, "message": "ok", "currentVersion": self.current_version,
                    "updateVersion": self.update_version}

    def _feedback(self, data):
        with self._lock:
            known = data.get("memberToken") in self.member_tokens
        if not known:
            return {"result": NOT_LOGGED_IN, "message": "請先登入"}
        if not data.get("subject") or not data.get("content"):
            return {"result": EMPTY_FEEDBACK, "message": "主旨與內容不可空白"}
        with self._lock:
            self.feedback.append({"subject": data["subject"], "content": data["content"]})
        return {"result": 0, "message": "已收到"}
