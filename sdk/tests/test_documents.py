"""The documents' examples run as shown, and their settings table names every setting there is."""
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "docs", "examples")


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as source:
        return source.read()


def test_the_settings_table_names_every_setting_of_the_sdk_and_the_local_services():
    from simulator.app import Simulator
    table = re.findall(r"^\| `([A-Z_]+)` \|", read("docs", "sdk.md"), flags=re.M)
    settings = set(re.findall(r'"(TVK_[A-Z_]+)"', read("sdk", "tvkmaxpy", "settings.py")))
    client_env = set(re.findall(r'"(TVK_[A-Z_]+)":', read("simulator", "app.py")))
    gateway = set(re.findall(r'"(BRISKO_[A-Z_]+)"', read("pyBrisko", "native", "OrderAdapter.cpp")))
    assert hasattr(Simulator, "client_env") and client_env and gateway
    assert len(table) == len(set(table))
    assert set(table) == settings | client_env | gateway


@pytest.mark.parametrize("document, example", [("README.md", "first_strategy.py"),
                                               ("docs/sdk.md", "order_amend_cancel.py")])
def test_the_documents_show_the_example_files_as_they_are(document, example):
    blocks = re.findall(r"```python\n(.*?)```", read(document), flags=re.S)
    assert read("docs", "examples", example) in blocks


@pytest.mark.timeout(240)
@pytest.mark.parametrize("example, expected", [
    ("first_strategy.py", [r"^CAGR -?\d+\.\d\d%, max drawdown -?\d+\.\d\d%$", r"^Dashboard saved to /.+\.html$",
                           r"^tick \S+ \d+ \d", r"^tick ", r"^tick "]),
    ("order_amend_cancel.py", [r"^0050 reference \d+\.\d+ limits", r"^logon True", r"^new A\d+ 0050 B \d+\.\d+ 2$",
                               r"^replaced A\d+ \d+\.\d+ 1$", r"^cancelled A\d+$"]),
])
def test_each_example_runs_against_the_local_services(tmp_path, example, expected):
    done = subprocess.run(
        [sys.executable, "-m", "simulator", "--state-dir", str(tmp_path / "sim"),
         "--sdk-path", os.environ["TVK_TEST_PACKAGE_ROOT"], "--run", os.path.join(EXAMPLES, example)],
        cwd=str(tmp_path), env=dict(os.environ, PYTHONPATH=ROOT), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, timeout=220)
    out = done.stdout.decode("utf-8")
    assert done.returncode == 0, done.stderr.decode("utf-8", "replace")[-3000:]
    lines = out.splitlines()
    for pattern in expected:
        found = [i for i, line in enumerate(lines) if re.search(pattern, line)]
        assert found, pattern + " not in:\n" + out
        lines = lines[found[0] + 1:]  # in order
