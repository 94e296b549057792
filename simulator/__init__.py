"""Local stand-ins for the maker's services, for the tests and for scripts/run.sh.

`Simulator` starts them all in-process on free ports; `python -m simulator`
runs them until interrupted.
"""
from .app import Simulator

__all__ = ["Simulator"]
