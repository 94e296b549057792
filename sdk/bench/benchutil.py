"""Helpers shared by the SDK's benchmark scripts."""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def use_build(from_sources):
    """Puts the compiled build (or, with `from_sources`, the Python sources) and the top folder on sys.path."""
    sys.path.insert(0, os.path.join(ROOT, "sdk") if from_sources
                    else os.path.join(ROOT, "build", "KestoLocal"))
    sys.path.insert(1, ROOT)


def best_of(repeat, run):
    """The shortest wall-clock time of `repeat` calls of `run`, in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)
