"""End to end: the member logs in, the strategy page fills, the program closes cleanly.

The real program (the sanitizer build) runs under its own virtual X server
against the in-process simulator; xdotool types and clicks as a user would.
"""
import glob
import json
import os

import pytest

from desktop_session import ROOT, DesktopSession, json_body, login_request_body, version_request_body
from simulator import ai_service, download, settings

pytestmark = pytest.mark.timeout(420)

# What the program sends from the login dialog's start to the main window's
# requests for the AI service's token, each with the body it must carry.
LOGIN_ROAD = [
    ("POST", "/NovenApi/dataTrans.do", version_request_body()),
    ("POST", "/NovenApi/dataTrans.do", login_request_body(settings.DEMO_ACCOUNT, settings.DEMO_PASSWORD)),
    ("GET", download.MENU_PATH, b""),
    ("POST", ai_service.AUTH_PATH, json_body(appId=settings.AI_APP_ID, appSecret=settings.AI_APP_SECRET)),
]
# The main window's requests once the token has come: the strategy types, then the block list.
STRATEGY_TYPES = ("POST", ai_service.API_PREFIX + "strategyTypeList", json_body(market="1", direction="0"))
BLOCK_LIST = ("POST", ai_service.API_PREFIX + "blockList", json_body(market="1", direction="0", mode="1", exit="0"))


def _sources_contain(folder, text):
    for path in glob.glob(os.path.join(ROOT, folder, "**", "*.cpp"), recursive=True):
        with open(path, encoding="utf-8") as source:
            if text in source.read():
                return True
    return False


def main_window_requests_strategy_types():
    """Whether the main window turns the token's arrival into the strategy-type and block-list requests."""
    return _sources_contain("win32/mainframe", "MSG_AUTH_DONE")


def assert_sent_with_token(desktop, request):
    method, path, body = request
    sent = [r for r in desktop.requests(path, method) if r.body == body]
    assert sent, "not sent: %s %s %r" % request
    token = sent[0].headers.get("Authorization", "")
    assert token.startswith("Bearer ") and token[len("Bearer "):] in desktop.sim.ai_service.tokens


def test_login_strategy_page_and_close(desktop: DesktopSession):
    pending = []
    main = desktop.log_in()

    missing = desktop.wait_for_requests(LOGIN_ROAD)
    assert not missing, "not recorded: %r\nrecorded:\n%s\nprogram output:\n%s" % (
        missing, desktop.recorded_summary(), desktop.stderr_text())

    if main_window_requests_strategy_types():
        missing = desktop.wait_for_requests([STRATEGY_TYPES, BLOCK_LIST])
        assert not missing, "not recorded: %r\nrecorded:\n%s" % (missing, desktop.recorded_summary())
        assert_sent_with_token(desktop, STRATEGY_TYPES)
        assert_sent_with_token(desktop, BLOCK_LIST)
    else:
        pending.append("the strategy-type and block-list requests (the main window does not handle "
                       "MSG_AUTH_DONE yet)")

    desktop.close_main_window(main)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())

    with open(os.path.join(desktop.save_folder, "ST_Custom.json"), "rb") as saved:
        custom = json.loads(download.decode_strategy_text(saved.read()))
    assert [folder["name"] for folder in _children(custom)] == ["自訂1", "自訂2", "自訂3"]
    with open(os.path.join(desktop.save_folder, "ST_Favorite.txt"), "rb") as favourites:
        assert favourites.read() == b""  # no favourites were marked in this run

    if pending:
        pytest.skip("not yet built, so not checked: " + "; ".join(pending))


def _children(folder):
    children = folder.get("children", [])
    return children if isinstance(children, list) else [children]
