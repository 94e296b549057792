"""End to end: the member logs in, the strategy page fills, the program closes cleanly.

The real program (the sanitizer build) runs under its own virtual X server
against the in-process simulator; xdotool types and clicks as a user would.
"""
import json
import os

import pytest

import block_road
from desktop_session import (ROAD_TIME_OUT, RUN_REPORT_WAIT, RUN_TIME_OUT, DesktopSession, act_until,  # noqa: F401
                             desktop, settled_difference, json_body, login_request_body, version_request_body,
                             wait_for)
from simulator import ai_service, download, settings

pytestmark = ROAD_TIME_OUT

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
# The tree's rows from the top: the user's root "自訂" with its three default
# folders, the block menu's root, then its first folder.
FIRST_MENU_FOLDER_ROW = 5
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "strategies.png")
# The building-block page as it opens at the window's default size: the catalogue beside an empty canvas.
BLOCK_PAGE_REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "block-page.png")
# A point of the page's navy top bar, right of its buttons, in window pixels.
BLOCK_PAGE_TOP_BAR, TOP_BAR = (900, 80), (41, 43, 97)


def first_menu_folder_codes():
    """The code files of the block menu's first folder's strategies of level "A+" (level code 3), in order."""
    folder = download.menu_document("")["children"][0]
    return [item["source"][len(download.CODE_PREFIX):] for item in folder["items"]
            if "3" in item["level"].split(",")]


def code_downloads(desktop):
    return [r.path[len(download.CODE_PREFIX):] for r in desktop.requests(download.CODE_PREFIX, "GET")]


def wait_for_code_downloads(desktop, count, timeout=30):
    wait_for(lambda: len(code_downloads(desktop)) >= count, timeout, 0.2)
    return code_downloads(desktop)


def open_first_menu_folder(desktop, main):
    """Clicks the block menu's first folder in the tree once the menu shows there."""
    page = wait_for(lambda: (lambda read: read if len(read.tree_rows) > FIRST_MENU_FOLDER_ROW else None)(
        desktop.strategy_page(main)), 60)
    page = page or desktop.strategy_page(main)
    assert len(page.tree_rows) > FIRST_MENU_FOLDER_ROW, "the tree shows %d rows" % len(page.tree_rows)
    desktop.click_in_window(main, *page.tree_row(FIRST_MENU_FOLDER_ROW))


def assert_list_shows(desktop, main, codes):
    """Clicks the strategy list's rows from the first to the last: each row clicked opens its strategy,
    whose code the program downloads; so the downloads name the rows in order."""
    rows = wait_for(lambda: desktop.strategy_page(main).list_rows(), 30)
    assert len(rows) == len(codes), "the list shows %d rows, the folder has %d strategies" % (len(rows), len(codes))
    for count, row in enumerate(rows, 1):
        desktop.click_in_window(main, *row)
        assert wait_for_code_downloads(desktop, count) == codes[:count]


def assert_sent_with_token(desktop, request):
    method, path, body = request
    sent = [r for r in desktop.requests(path, method) if r.body == body]
    assert sent, "not sent: %s %s %r" % request
    token = sent[0].headers.get("Authorization", "")
    assert token.startswith("Bearer ") and token[len("Bearer "):] in desktop.sim.ai_service.tokens


def test_login_strategy_page_and_close(desktop: DesktopSession):
    main = desktop.log_in()

    missing = desktop.wait_for_requests(LOGIN_ROAD)
    assert not missing, "not recorded: %r\nrecorded:\n%s\nprogram output:\n%s" % (
        missing, desktop.recorded_summary(), desktop.stderr_text())

    missing = desktop.wait_for_requests([STRATEGY_TYPES, BLOCK_LIST])
    assert not missing, "not recorded: %r\nrecorded:\n%s" % (missing, desktop.recorded_summary())
    assert_sent_with_token(desktop, STRATEGY_TYPES)
    assert_sent_with_token(desktop, BLOCK_LIST)
    paths = [r.path for r in desktop.sim.http.requests]
    assert paths.index(STRATEGY_TYPES[1]) < paths.index(BLOCK_LIST[1]), "the block list was asked before the types"

    open_first_menu_folder(desktop, main)
    assert_list_shows(desktop, main, first_menu_folder_codes())
    difference = settled_difference(desktop, main, REFERENCE)
    assert difference is None, "the main window differs from its reference picture: " + difference

    desktop.close_main_window(main)
    exit_code = desktop.wait_exit(180)
    assert exit_code == 0, "exit code %r; program output:\n%s" % (exit_code, desktop.stderr_text())
    # Nothing on the terminal: the view's EGL handles were printed there at exit.
    assert desktop.stdout_text() == ""

    with open(os.path.join(desktop.save_folder, "ST_Custom.json"), "rb") as saved:
        custom = json.loads(download.decode_strategy_text(saved.read()))
    assert [folder["name"] for folder in _children(custom)] == ["自訂1", "自訂2", "自訂3"]
    with open(os.path.join(desktop.save_folder, "ST_Favorite.txt"), "rb") as favourites:
        assert favourites.read() == b""  # no favourites were marked in this run


def _children(folder):
    children = folder.get("children", [])
    return children if isinstance(children, list) else [children]


# ---- the main road of the building-block page: the catalogue, a strategy on the canvas, a run,
# the backtest code in its window, the backtest with the program's Python and the report.
BACKTEST_CODE = ai_service.API_PREFIX + "strategyBacktestCode"


def child_interpreters(pid):
    """The command lines of the processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="ascii", errors="replace") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            if parent != pid:
                continue
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                found.append(cmdline.read().split(b"\0")[0].decode("utf-8", "replace"))
        except (OSError, ValueError, IndexError):
            continue
    return found


def report_written(desktop):
    """The HTML reports in the program's report folder."""
    folder = os.path.join(desktop.app, "report")
    return os.path.isdir(folder) and [name for name in os.listdir(folder) if name.endswith(".html")]


@RUN_TIME_OUT
def test_block_strategy_runs_to_its_report(desktop: DesktopSession):
    main = desktop.log_in()
    missing = desktop.wait_for_requests([BLOCK_LIST])
    assert not missing, "no block list asked:\n" + desktop.recorded_summary()
    assert_sent_with_token(desktop, BLOCK_LIST)

    desktop.click_in_window(main, *block_road.BLOCK_PAGE_BUTTON)
    shown = wait_for(lambda: block_road.near_colour(desktop.grab(main).getpixel(BLOCK_PAGE_TOP_BAR), TOP_BAR), 30)
    assert shown, "the building-block page did not open"
    difference = settled_difference(desktop, main, BLOCK_PAGE_REFERENCE)
    assert difference is None, "the building-block page differs from its reference picture: " + difference
    desktop.build_and_run_block_strategy(main)

    missing = desktop.wait_for_requests([("POST", BACKTEST_CODE, None)])
    assert not missing, "no backtest code asked:\n" + desktop.recorded_summary()
    sent = desktop.requests(BACKTEST_CODE, "POST")[0]
    assert sent.headers.get("Authorization", "").startswith("Bearer ")
    body = json.loads(sent.body)
    for key in ("selectBlocks", "blocks", "filterBlocks", "exitBlocks", "earn", "loss"):
        assert key in body, "%s missing from %r" % (key, body)
    assert [block["id"] for block in body["exitBlocks"][:2]] == ["earn", "loss"]
    assert float(body["earn"]) > 0 and float(body["loss"]) > 0
    # The option set on the canvas: the entry block's first choice.
    entry = body["blocks"][0]
    name, choices = next(iter(entry["parameter"].items()))
    assert entry["parameterMatch"][name] == choices[0]
    # The whole market: an empty stock list, which the strategy's JSON form leaves out.
    assert body.get("pool", []) == []

    window = desktop.window("PythonForm")
    assert desktop.xdo.run("getwindowname", window) == "Python回測"
    program = desktop._program_pid()
    venv = os.path.realpath(os.path.join(desktop.app, "python"))

    def is_venv_python(command):
        return (command.endswith("/python/bin/python3")
                and os.path.realpath(os.path.dirname(os.path.dirname(command))) == venv)
    with desktop.step("執行 in the backtest window"):
        desktop.wait_until_still(window, calm=2)
        # The child may end before a look sees it: a report written counts as started too.
        act_until(lambda: desktop.click_in_window(window, *block_road.BACKTEST_RUN),
                  lambda: [c for c in child_interpreters(program) if is_venv_python(c)] or report_written(desktop),
                  "a backtest child running python/bin/python3", timeout=20)

    reports = wait_for(lambda: report_written(desktop), RUN_REPORT_WAIT)
    assert reports, "no report written; program output:\n" + desktop.stderr_text()
    # The report tab shows the page: its title band fills the window below the tab strip.
    shown = wait_for(lambda: block_road.near_colour(
        desktop.wait_until_still(window).getpixel(block_road.REPORT_BAND_POINT), block_road.REPORT_BAND), 60)
    assert shown, "the backtest window shows no report"

    # The backtest's Python got the member's cache folder back, not the program's own: its plotting
    # library kept its font list in the member's.
    own_cache = os.path.join(desktop.home, ".local", "share", "tarnwick", "cache")
    member_fonts = os.path.join(desktop.home, ".cache", "matplotlib")
    assert os.path.isdir(member_fonts) and any(name.startswith("fontlist") for name in os.listdir(member_fonts))
    assert os.path.isdir(own_cache) and not os.path.exists(os.path.join(own_cache, "matplotlib"))
