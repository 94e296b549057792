"""pytest fixtures for suites that talk to the local services.

A conftest imports them: `from simulator.fixtures import simulator, sim`.
`simulator` is started once per session; `sim` resets it for one test and
points the SDK's settings at it (certificate checks on, with the test CA).
The session's market ends on a fixed day, so every test reads the same data
whatever the date it runs on.
"""
import pytest

from .app import Simulator
from .market import Market

TEST_MARKET_END = "2024-12-31"


@pytest.fixture(scope="session")
def simulator(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("simulator")), market=Market(end=TEST_MARKET_END)) as running:
        yield running


@pytest.fixture
def sim(simulator, monkeypatch):
    simulator.reset()
    for name in ("TVK_TLS_VERIFY", "TVK_SFTP_KNOWN_HOSTS", "TVK_NET_TIMEOUT"):
        monkeypatch.delenv(name, raising=False)
    # In-process tests place config.enc beside the session module themselves
    # (the `session_config` fixture); children get the whole client_env().
    monkeypatch.delenv("TVK_CONFIG_FILE", raising=False)
    for name, value in simulator.client_env().items():
        if name != "TVK_CONFIG_FILE":
            monkeypatch.setenv(name, value)
    yield simulator
