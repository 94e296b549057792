"""Shared set-up of the Python suites.

The compiled SDK in build/KestoLocal (made by sdk/build.py) comes first on
sys.path, so the suites test the extension modules users get. With
TVK_TEST_SOURCES=1 they run on the Python sources in sdk/ instead, a quick
check while developing. The repository's top folder is on sys.path too, for
the `simulator` package.
"""
import os
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))
FROM_SOURCES = os.environ.get("TVK_TEST_SOURCES") == "1"

sys.path.insert(0, os.path.join(ROOT, "sdk") if FROM_SOURCES else os.path.join(ROOT, "build", "KestoLocal"))
if ROOT not in sys.path:
    sys.path.insert(1, ROOT)
