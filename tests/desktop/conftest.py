"""The desktop suites' failure record: when a test fails while a program it started still has its
display, the screen and the last picture a helper looked at are saved beside the program's output
(the session's folder), and the report names them with the step under way and the output's end."""
import pytest

import desktop_session


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when != "call" or not report.failed:
        return
    if getattr(call.excinfo.value, "reported", False):  # a failed step has saved and named its screens
        return
    for session in list(desktop_session.LIVE_SESSIONS):
        if session.display is None:
            continue
        lines = ["step under way: %s" % (session.current_step or "(none named)"), session.failure_report()]
        report.sections.append(("desktop session in " + session.folder, "\n".join(lines)))
