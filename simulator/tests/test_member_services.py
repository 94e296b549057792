"""The AI strategy service, the management service with its seal, the update
program, the web page and the control routes that show what arrived."""
import json
import re
import pickle
import os
import stat
import subprocess
import sys
import urllib.error
import urllib.request

import pytest
from cryptography.fernet import Fernet

from simulator import Simulator, ai_service, auth_service, management, settings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("sim"))) as sim:
        yield sim


def _call(sim, path, body=None, content_type="application/json", headers=None):
    control = sim.control_headers() if path.startswith("/_sim/") else {}
    request = urllib.request.Request(sim.http.base_url + path, data=None if body is None else body.encode("utf-8"),
                                     headers=dict({"Content-Type": content_type}, **control, **(headers or {})))
    try:
        with urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=5) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def _token(sim):
    status, body = _call(sim, ai_service.AUTH_PATH,
                         json.dumps({"appId": settings.AI_APP_ID, "appSecret": settings.AI_APP_SECRET}))
    reply = json.loads(body)
    assert status == 200 and reply["code"] == 0 and reply["message"]
    return reply["token"]


def _api(sim, name, body, token):
    status, text = _call(sim, ai_service.API_PREFIX + name, json.dumps(body),
                         headers={"Authorization": "Bearer " + token})
    return status, json.loads(text)


def _management(sim, txid, fields):
    status, body = _call(sim, management.SERVICE_PATH, management.seal_request(txid, fields),
                         "application/x-www-form-urlencoded")
    assert status == 200
    envelope = json.loads(body)
    return json.loads(management.open_sealed(txid, envelope["response_data"]))


def _login(sim, password=settings.DEMO_PASSWORD):
    return _management(sim, management.MEMBER_LOGIN, {"account": settings.DEMO_ACCOUNT, "pwd": password,
                                                      "productId": settings.PRODUCT_ID, "deviceType": "W",
                                                      "deviceToken": "", "deviceUUID": "g"})


@pytest.mark.parametrize("credentials", [{"appId": settings.AI_APP_ID, "appSecret": "wrong"},
                                         {"appId": "1", "appSecret": settings.AI_APP_SECRET}, {}])
def test_wrong_app_credentials_get_no_token(running, credentials):
    status, body = _call(running, ai_service.AUTH_PATH, json.dumps(credentials))
    reply = json.loads(body)
    assert status == 200 and reply["code"] != 0 and "token" not in reply


@pytest.mark.parametrize("header", [None, "Bearer ", "Bearer made-up", "Basic x"])
def test_api_paths_need_a_token_the_service_handed_out(running, header):
    _token(running)
    status, _ = _call(running, ai_service.API_PREFIX + "blockList", "{}",
                      headers={"Authorization": header} if header else None)
    assert status == 401


def test_replies_have_the_shapes_the_program_reads(running):
    token = _token(running)
    _, blocks = _api(running, "blockList", {"market": "1", "direction": "0", "mode": "1", "exit": "0"}, token)
    assert blocks["code"] == 0
    for group_list in blocks["data"]["types"]:
        for tag in group_list["tags"]:
            for sub in tag["subs"]:
                for block in sub["blocks"]:
                    assert set(block) == {"id", "description", "descriptionMatch", "parameter", "parameterMatch"}
                    for name in block["parameterMatch"]:
                        assert "${" + name + "}" in block["description"]
    _, types = _api(running, "strategyTypeList", {"market": "2", "direction": "0"}, token)
    assemblies = [a for group in types["data"]["types"] for a in group["list"]]
    assert assemblies and all(a["market"] == "2" and a["selectBlocks"] for a in assemblies)
    _, code = _api(running, "strategyBacktestCode", {"name": "x"}, token)
    assert "kvtb" in code["data"]["code"]
    _, injected = _api(running, "strategyBacktestCode", {"name": "x\nimport os\r\u2028y"}, token)
    first, second = injected["data"]["code"].splitlines()[:2]
    assert first == "# 策略：x import os  y" and second.startswith("# 台股")
    _, chat = _api(running, "strategyChat", {"mid": "M", "sessionId": "1", "content": "做一個策略"}, token)
    assert chat["data"]["sessionId"] != "1" and chat["data"]["summarize"]
    _, small_talk = _api(running, "strategyChat", {"sessionId": chat["data"]["sessionId"], "content": "你好"}, token)
    assert small_talk["data"]["sessionId"] == chat["data"]["sessionId"] and small_talk["data"]["summarize"] == []
    # The response is mark-up: the echoed text is escaped, never read as a tag or an entity.
    _, marked = _api(running, "strategyChat", {"sessionId": "1", "content": "股價 < 10 & 量 > 1000 <b>"}, token)
    assert marked["data"]["response"] == "收到：股價 &lt; 10 &amp; 量 &gt; 1000 &lt;b&gt;"
    _, analysis = _api(running, "strategyAnalysis", {"market": "1", "summarize": ["a"]}, token)
    assert analysis["data"]["market"] == "1" and analysis["data"]["exitBlocks"]
    _, ask = _api(running, "ask", {"session": "3", "content": "突破"}, token)
    assert ask["data"]["session"] == 3 and ask["data"]["answers"][0]["content"].endswith("突破")
    _, selection = _api(running, "strategyStockSelection", {"market": "1", "date": "2024-01-02"}, token)
    codes = {stock.code for stock in running.market.tw_stocks}
    assert "data" not in selection and selection["list"] and {s["code"] for s in selection["list"]} <= codes


def _switch_ai(sim, case):
    return _call(sim, ai_service.CONTROL_PATH, "case=" + case, "application/x-www-form-urlencoded")[0]


def _placeholders_match_choices(block):
    keys = set(re.findall(r"\$\{(\w+)\}", block["description"]))
    return keys == set(block["parameter"]) == set(block["parameterMatch"]) and all(
        block["parameterMatch"][key] in choices for key, choices in block["parameter"].items())


def _raw_api(sim, name, body, token):
    return _call(sim, ai_service.API_PREFIX + name, json.dumps(body), headers={"Authorization": "Bearer " + token})


@pytest.mark.parametrize("case", ["refused", "failed", "malformed", "noBlocks", "rich"])
def test_ai_cases_change_ask_and_chat_until_reset(running, case):
    token = _token(running)
    assert _switch_ai(running, case) == 200
    try:
        ask_status, ask_text = _raw_api(running, "ask", {"session": "7", "content": "x"}, token)
        chat_status, chat_text = _raw_api(running, "strategyChat", {"sessionId": "1", "content": "策略"}, token)
        if case == "failed":
            assert ask_status == chat_status == 500
        elif case == "malformed":
            for text in (ask_text, chat_text):
                with pytest.raises(ValueError):
                    json.loads(text)
        elif case == "refused":
            for text in (ask_text, chat_text):
                reply = json.loads(text)
                assert reply["code"] != 0 and reply["message"] and "data" not in reply
        else:
            ask = json.loads(ask_text)["data"]
            assert ask["session"] == 7 and ask["answers"]
            blocks = ask["blocks"] + ask["strategyBlocks"]
            if case == "noBlocks":
                assert blocks == []
            else:
                assert blocks and all(_placeholders_match_choices(b) for b in blocks)
                assert any(len(b["parameter"]) > 1 for b in blocks)
                labels = [c.split(":", 1) for b in blocks for cs in b["parameter"].values() for c in cs]
                assert all(value.isdigit() and label and label != value for value, label in labels)
            assert json.loads(chat_text)["data"]["summarize"]
        # Paths outside the cases keep answering as standard.
        assert _api(running, "blockList", {}, token)[1]["code"] == 0
    finally:
        running.ai_service.reset()
    _, ask = _api(running, "ask", {"session": "7"}, _token(running))
    assert ask["data"]["blocks"] == [ai_service.ENTRY_BLOCK]


def test_unknown_ai_case_is_refused_and_the_control_reset_clears_a_case(running):
    assert _switch_ai(running, "nonsense") == 400
    _, ask = _api(running, "ask", {"session": "1"}, _token(running))
    assert ask["code"] == 0 and ask["data"]["blocks"]
    assert _switch_ai(running, "refused") == 200
    _call(running, "/_sim/reset", "", "application/x-www-form-urlencoded")
    _, ask = _api(running, "ask", {"session": "1"}, _token(running))
    assert ask["code"] == 0 and ask["data"]["blocks"]


@pytest.mark.parametrize("length,characters", [(0, 22), (15, 22), (31, 43), (32, 64)])
def test_seal_sizes_and_round_trip(length, characters):
    sealed = management.seal("PEV_O_10", "a" * length)
    assert len(sealed) == characters and "=" not in sealed
    assert management.open_sealed("PEV_O_10", sealed) == "a" * length
    with pytest.raises(ValueError):
        management.open_sealed("PEV_O_01", management.seal("PEV_O_10", "a" * 40))


def test_the_demo_member_logs_in_and_sends_feedback(running):
    reply = _login(running)
    assert reply["result"] == 0 and reply["account"] == settings.DEMO_ACCOUNT
    assert {"memberId", "memberToken", "nickname", "email", "mobile", "avatar", "push_status", "point"} <= set(reply)
    feedback = {"memberToken": reply["memberToken"], "productId": settings.PRODUCT_ID, "type": "1",
                "content": "內容", "subject": "主旨"}
    assert _management(running, management.FEEDBACK, feedback)["result"] == 0
    assert _management(running, management.FEEDBACK, dict(feedback, memberToken="MT-x"))["result"] != 0
    assert _management(running, management.FEEDBACK, dict(feedback, subject=""))["result"] != 0


def test_refused_management_requests(running):
    assert _login(running, "wrong")["result"] == management.BAD_CREDENTIALS
    assert _management(running, management.VERSION, {"productId": "1"})["result"] == management.BAD_PRODUCT
    assert _management(running, "PEV_O_99", {"productId": settings.PRODUCT_ID})["result"] == management.UNKNOWN_TXID
    tampered = management.seal_request(management.VERSION, {"productId": settings.PRODUCT_ID}).replace(
        "txid=PEV_O_10", "txid=PEV_O_01")
    _, body = _call(running, management.SERVICE_PATH, tampered, "application/x-www-form-urlencoded")
    assert json.loads(management.open_sealed("PEV_O_01", json.loads(body)["response_data"]))["result"] != 0
    text = json.dumps({"productId": settings.PRODUCT_ID, "checksum": "0" * 32})
    _, body = _call(running, management.SERVICE_PATH, "txid=PEV_O_10&data=" + management.seal("PEV_O_10", text),
                    "application/x-www-form-urlencoded")
    assert json.loads(management.open_sealed("PEV_O_10", json.loads(body)["response_data"]))["result"] == \
        management.BAD_CHECKSUM
    _, body = _call(running, management.SERVICE_PATH, "data=x", "application/x-www-form-urlencoded")
    assert "response_data" not in json.loads(body)


def test_control_routes_show_bodies_and_opened_requests_and_set_versions(running):
    running.http.reset()
    _call(running, management.CONTROL_PATH, "currentVersion=1.0.0&updateVersion=2.0.0",
          "application/x-www-form-urlencoded")
    reply = _management(running, management.VERSION, {"productId": settings.PRODUCT_ID, "deviceType": "W"})
    assert (reply["currentVersion"], reply["updateVersion"]) == ("1.0.0", "2.0.0")
    _, opened = _call(running, management.CONTROL_PATH + "?txid=PEV_O_10")
    [entry] = json.loads(opened)
    assert entry["checksum_ok"] and entry["text"].startswith('{"productId":"%s","deviceType":"W",' % settings.PRODUCT_ID)
    _, bodies = _call(running, "/_sim/bodies?prefix=" + management.SERVICE_PATH)
    [logged] = json.loads(bodies)
    assert logged["method"] == "POST" and logged["body"].startswith("txid=PEV_O_10&data=")
    running.http.reset()
    assert json.loads(_call(running, management.CONTROL_PATH)[1]) == []


def test_update_program_and_web_page(running):
    for path in (management.PATCH_PATH, management.TEST_PATCH_PATH):
        status, body = _call(running, path)
        assert status == 200 and body == management.PATCH_BYTES
    status, page = _call(running, management.WEB_PAGE_PATH)
    assert status == 200 and "霽嵐策略" in page.decode("utf-8")


def test_the_server_table_names_these_services_over_https(running, tmp_path):
    path = running.write_server_table(str(tmp_path / "table.json"))
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    table = json.load(open(path, encoding="utf-8"))
    assert list(table) == ["aiBaseUrl", "appId", "appSecret", "managementUrl", "productId", "patchUrl",
                           "webPageUrl", "menuUrl"]
    for key in ("aiBaseUrl", "managementUrl", "patchUrl", "menuUrl"):
        assert table[key].startswith(running.http.base_url + "/")
    assert _call(running, table["menuUrl"][len(running.http.base_url):])[0] == 200


def test_the_command_line_writes_the_table_and_config_before_the_endpoints_line(tmp_path):
    table, config = tmp_path / "table.json", tmp_path / "config.enc"
    process = subprocess.Popen([sys.executable, "-m", "simulator", "--port", "0", "--stop-on-stdin-eof",
                                "--state-dir", str(tmp_path / "state"), "--write-server-table", str(table),
                                "--write-config", str(config)],
                               cwd=ROOT, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        lines = []
        for line in process.stdout:
            lines.append(line.strip())
            if line.startswith("simulator: endpoints "):
                assert table.exists()
                port = int(line.split("https_port=")[1].split()[0])
                assert json.load(open(table))["aiBaseUrl"] == "https://127.0.0.1:%d/tarnWickAiApi" % port
                plain = Fernet(settings.config_key()).decrypt(config.read_bytes())
                assert pickle.loads(plain)["pro"]["url"] == "https://127.0.0.1:%d/auth/api/token" % port
                assert stat.S_IMODE(os.stat(config).st_mode) == 0o600
                break
        assert any(l.startswith("simulator: server table ") for l in lines)
        # What a child process needs is exported, the member's password is not shown.
        exported = {l.split()[2].split("=")[0] for l in lines if l.startswith("simulator: export ")}
        assert {"TVK_CA_BUNDLE", "TVK_CONFIG_FILE", "TVK_UID", "TVK_SFTP_KNOWN_HOSTS"} <= exported
        assert "TVK_PWD" not in exported
        assert not any(auth_service.MEMBER_PASSWORD in l for l in lines)
    finally:
        process.stdin.close()
        process.wait(timeout=20)
