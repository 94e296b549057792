"""The desktop program fixture: one run of `tarnwick` against the local services."""
import pytest

from desktop_session import DesktopSession


@pytest.fixture
def desktop(tmp_path):
    """A started `DesktopSession` (login dialog showing); stopped and cleaned up after the test."""
    session = DesktopSession(str(tmp_path))
    try:
        yield session.start()
    finally:
        session.stop()
