"""Import-time and exit-time behaviour of the two wrapper modules, each in a fresh interpreter."""
import ast
import ctypes
import os
import shutil
import subprocess
import sys

import pytest

from gateway_address import GATEWAY_PORT
from load_rule import scaled, time_out

from conftest import LIBRARY, PACKAGE_DIR, PACKAGE_ROOT, REPO, run_python


def _lines(result):
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def test_linux_import_prints_detect_and_load_lines_and_sets_placeholders():
    result = run_python(
        "from pyBrisko import brkOrderAPI as m\n"
        "slots = [getattr(m, n) for n in dir(m) if n.startswith('gOrderFunPtr_')]\n"
        "assert len(slots) == 8 and all(s is m.brkOrderDummyFun for s in slots)\n"
        "assert m.brkOrderDummyFun() is None\n"
        "try:\n"
        "    m.brkOrderDummyFun(1)\n"
        "except TypeError:\n"
        "    print('refused')\n"
        "assert m.brkOrderAPI.__module__ == 'pyBrisko.brkOrderAPI' and m.brkOrderAPI.__bases__ == (object,)\n"
        "import pyBrisko.brkOrderAPI\n")  # a second import prints nothing
    assert _lines(result) == [
        "----- brkOrderAPI detect : Linux platform -----",
        "Load[" + PACKAGE_DIR + "/pyBriskoAPI_64.so]",
        "refused",
    ]


def test_both_modules_print_their_pairs_and_share_one_library():
    result = run_python(
        "from pyBrisko import brkOrderAPI, brkQuoteAPI\n"
        "print(brkOrderAPI.libBrisko._handle == brkQuoteAPI.libBrisko._handle)\n"
        "maps = open('/proc/self/maps').read().splitlines()\n"
        "print(len({line.split()[4] for line in maps if line.endswith('pyBriskoAPI_64.so')}))\n"
        "q = brkQuoteAPI\n"
        "assert all(getattr(q, n) is q.brkQuoteDummyFun for n in dir(q) if n.startswith('gQuoteFunPtr_'))\n")
    load = "Load[" + PACKAGE_DIR + "/pyBriskoAPI_64.so]"
    assert _lines(result) == [
        "----- brkOrderAPI detect : Linux platform -----", load,
        "", "----- brkQuoteAPI detect : Linux platform -----", load,
        "True", "1",
    ]


@pytest.mark.parametrize("maxsize, library", [
    ("sys.maxsize", "\\pyBriskoAPI_64.dll"),
    ("2147483647", "\\pyBriskoAPI.dll"),
    ("4294967296", "\\pyBriskoAPI.dll"),  # equal to 2**32 is not greater
])
def test_windows_branch_picks_the_library_by_interpreter_width(maxsize, library):
    result = run_python(
        "import platform, sys\n"
        "platform.system = lambda: 'Windows'\n"
        "sys.maxsize = " + maxsize + "\n"
        "for name in ('brkOrderAPI', 'brkQuoteAPI'):\n"
        "    try:\n"
        "        __import__('pyBrisko.' + name)\n"
        "    except OSError:\n"
        "        print('OSError')\n")
    load = "Load[" + PACKAGE_DIR + library + "]"
    assert _lines(result) == [
        "----- brkOrderAPI detect : Windows platform -----", load, "OSError",
        "", "----- brkQuoteAPI detect : Windows platform -----", load, "OSError",
    ]


def test_other_systems_import_silently_and_construction_fails_with_name_error():
    result = run_python(
        "import os, platform\n"
        "platform.system = lambda: 'Darwin'\n"
        "from pyBrisko import brkOrderAPI, brkQuoteAPI\n"
        "print(hasattr(brkOrderAPI, 'libBrisko'), hasattr(brkQuoteAPI, 'libBrisko'))\n"
        "here = os.getcwd()\n"
        "for cls in (brkOrderAPI.brkOrderAPI, brkQuoteAPI.brkQuoteAPI):\n"
        "    try:\n"
        "        cls()\n"
        "    except NameError as error:\n"
        "        print('NameError', 'libBrisko' in str(error), os.getcwd() == here)\n")
    assert _lines(result) == ["False False", "NameError True True", "NameError True True"]


def test_missing_library_fails_every_import_after_printing_both_lines(tmp_path):
    package = tmp_path / "pyBrisko"
    package.mkdir()
    for name in os.listdir(PACKAGE_DIR):
        source = os.path.join(PACKAGE_DIR, name)
        if os.path.isfile(source) and not name.startswith("pyBriskoAPI"):
            shutil.copy(source, str(package / name))
    code = (
        "import sys\n"
        "sys.path.insert(0, %r)\n"
        "for attempt in range(2):\n"
        "    try:\n"
        "        import pyBrisko.brkOrderAPI\n"
        "    except OSError:\n"
        "        print('OSError', 'pyBrisko.brkOrderAPI' in sys.modules)\n" % str(tmp_path))
    load = "Load[" + str(package) + "/pyBriskoAPI_64.so]"
    assert _lines(run_python(code)) == ["----- brkOrderAPI detect : Linux platform -----", load, "OSError False"] * 2


# Two interpreter runs of up to 60 s each on a quiet machine, stretched by the load rule.
@pytest.mark.timeout(time_out(2 * 60))
def test_a_script_beside_the_source_folder_is_told_why_the_library_is_missing_and_what_to_do(tmp_path):
    # The repository's top folder as a script there sees it: pyBrisko/ holds the wrappers' sources
    # (and native/, the library's) but no library, and the script's folder comes first on the path.
    top = tmp_path / "repository"
    shutil.copytree(os.path.join(REPO, "pyBrisko"), str(top / "pyBrisko"),
                    ignore=shutil.ignore_patterns("tests", "bench", "__pycache__", "*.so"))
    script = top / "my_strategy.py"
    script.write_text("from pyBrisko.brkOrderAPI import brkOrderAPI\n")
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)

    def run(path):
        return subprocess.run([sys.executable, str(path)], cwd=str(tmp_path), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=scaled(60))
    result = run(script)
    folder = str(top / "pyBrisko")
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == (
        "OSError: pyBrisko: imported from %s, the wrappers' source folder, which holds no gateway library "
        "(%s/pyBriskoAPI_64.so is missing). A script in the folder above it finds these sources before the "
        "compiled package. Keep scripts in a folder of their own and import the compiled package from %s "
        "(PYTHONPATH=%s; scripts/run.sh or scripts/test.sh builds it)." % (folder, folder, top / "build" / "KestoLocal",
                                                                           top / "build" / "KestoLocal"))
    # The same script kept elsewhere imports the compiled package.
    elsewhere = tmp_path / "scripts"
    elsewhere.mkdir()
    moved = elsewhere / "my_strategy.py"
    moved.write_text(script.read_text() + "print(brkOrderAPI.__module__)\n")
    result = run(moved)
    assert result.stdout.splitlines()[-1] == "pyBrisko.brkOrderAPI", result.stderr


# Registered before the wrapper is imported, so it runs after the wrapper's own
# exit handler (atexit runs the last registered first): it counts the events
# that still reach Python once the script has ended.
COUNT_LATE_EVENTS = (
    "import atexit, ctypes, time\n"
    "events = []\n"
    "def count_late_events():\n"
    "    seen = len(events)\n"
    "    time.sleep(0.1)\n"
    "    print('late events', len(events) - seen)\n"
    "atexit.register(count_late_events)\n")


# Each script ends without disconnecting while its gateways' event threads
# are busy calling Python, one of them no longer referenced by the script.
@pytest.mark.parametrize("script", [
    "from pyBrisko import brkQuoteAPI as m\n"
    "interval = m.libBrisko.pyBriskoTest_SetStreamInterval\n"
    "interval.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
    "class Q(m.brkQuoteAPI):\n"
    "    def OnTrade(self, *values):\n"
    "        events.append(values)\n"
    "gateways = [Q(), Q()]\n"
    "for q in gateways:\n"
    "    interval(q.Obj, 1)\n"
    "    q.Logon('127.0.0.1', " + str(GATEWAY_PORT) + ", 'trader', 'pw', False)\n"
    "    q.Subscribe('TWSE', '2330')\n"
    "    q.Subscribe('TAIFEX', 'TXFA7')\n"
    "del gateways[0]\n",
    "from pyBrisko import brkOrderAPI as m\n"
    "slices = m.libBrisko.pyBriskoTest_SetFillSlices\n"
    "slices.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
    "class G(m.brkOrderAPI):\n"
    "    def OnFill(self, *values):\n"
    "        time.sleep(0.001)\n"
    "        events.append(values)\n"
    "gateways = [G(), G()]\n"
    "for g in gateways:\n"
    "    slices(g.Obj, 999)\n"
    "    g.Connect('127.0.0.1', " + str(GATEWAY_PORT) + ", 5)\n"
    "    g.Logon('trader', 'pw', 'A1')\n"
    "    g.SendNewOrder('TWSE', 'u', '2330', 600, 'B', 999, 'LMT', 'ROD', '')\n"
    "del gateways[0]\n",
], ids=["quote", "order"])
def test_events_stop_before_the_interpreter_ends(script):
    result = run_python(COUNT_LATE_EVENTS + script + "while len(events) < 20:\n    time.sleep(0.001)\n")
    assert _lines(result)[-1] == "late events 0"


def test_fill_prototype_converts_every_argument(order_module):
    received = []
    thunk = order_module.Def_pyOnFill(lambda *values: received.append(values))
    thunk(7, "udd", None, 3, 601.5, 2, "09:00:01.000")
    assert received == [(7, "udd", None, 3, 601.5, 2, "09:00:01.000")]
    assert [type(v) for v in received[0]] == [int, str, type(None), int, float, int, str]


@pytest.mark.parametrize("name", ["brkOrderAPI.py", "brkQuoteAPI.py"])
def test_wrapper_sources_parse_as_python_36(name):
    with open(os.path.join(REPO, "pyBrisko", name), encoding="utf-8") as source:
        ast.parse(source.read(), filename=name, feature_version=(3, 6))


def test_library_exports_every_function_the_wrappers_bind():
    lib = ctypes.CDLL(LIBRARY)
    for kind, operations in (("pyOrderAdapter_", ["New", "Delete", "IsConnected", "Connect", "EnableCA", "Logon",
                                                   "LogonProxy", "SetAccount", "Disconnect", "SendNewOrder",
                                                   "SendCancelOrder", "SendReplaceOrder", "RegEvents"]),
                             ("pyQuoteAdapter_", ["New", "Delete", "IsConnected", "Logon", "Subscribe",
                                                   "DownloadContracts", "RegEvents"])):
        for operation in operations:
            assert hasattr(lib, kind + operation)
