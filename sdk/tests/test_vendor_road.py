"""The vendor feed's documented road: a member's session (`tvk.Robot()`) opens `DelvaneQuoteAPI`
with nothing else passed, reading the same config.enc as the session, and quotes arrive."""
import os
import subprocess
import sys

import pytest

from quote_session import QuoteSession
from simulator import auth_service, settings as sim_settings
from vendor_fixtures import Corvath

pytestmark = pytest.mark.timeout(150)

ROAD = """
import queue, sys
import tvkmaxpy as tvk
from tvkmaxpy.vendorfeed.Corvath import DelvaneQuoteAPI

with DelvaneQuoteAPI(auth=tvk.Robot()) as api:
    records = queue.Queue()
    api.set_cb_marketdata(records.put)
    if not api.connect(10):
        sys.exit("no logon")
    if not api.subscribe("TSE", sys.argv[1]):
        sys.exit("not subscribed")
    record = records.get(timeout=20)
    print("RECORD", record.exchange, record.symbol, record.price > 0, flush=True)
    print("CONTRACTS", sys.argv[1] in api.StockContracts, flush=True)
print("DONE", flush=True)
"""


def test_a_member_session_opens_the_vendor_feed_with_nothing_else_passed(sim, tmp_path):
    code = sim.market.tw_stocks[0].code
    env = dict(os.environ, **sim.client_env(), PYTHONPATH=os.environ["TVK_TEST_PACKAGE_ROOT"],
               TVK_LOG_DIR=str(tmp_path))
    done = subprocess.run([sys.executable, "-u", "-c", ROAD, code], env=env, capture_output=True, text=True,
                          timeout=120, cwd=str(tmp_path))
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout.splitlines()[-3:] == ["RECORD TSE %s True" % code, "CONTRACTS True", "DONE"]
    assert [(logon.uid, logon.accepted) for logon in sim.vendor_feed.logons()] == [(auth_service.MEMBER_ID, True)]


def test_the_sign_on_reads_the_config_file_the_setting_names(sim, tmp_path, monkeypatch):
    path = sim.write_session_config(str(tmp_path / "elsewhere.enc"))
    monkeypatch.setenv("TVK_CONFIG_FILE", path)
    auth = Corvath.DVAuth(QuoteSession.for_simulator(sim), level="pro", uid=auth_service.MEMBER_ID)
    assert auth._dv_base_url.endswith("/dv") and auth.uid == sim_settings.vendor_sso()["login_id"]
    monkeypatch.setenv("TVK_CONFIG_FILE", str(tmp_path / "missing.enc"))
    with pytest.raises(FileNotFoundError):
        Corvath.DVAuth(QuoteSession.for_simulator(sim), level="pro", uid=auth_service.MEMBER_ID)
