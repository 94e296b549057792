"""The channel sessions' TLS socket: the SDK's `SerialTlsSocket`, loaded from its source file.

A session is read by one thread and written by the tick and burst threads,
which one OpenSSL connection must not see at once; `SerialTlsSocket` makes its
TLS calls one at a time. The simulator does not import the `tvkmaxpy` package
(it also runs where that package is not built), so it loads the one module by
its path: the module needs nothing beyond the standard library.
"""
import importlib.util
import os

_SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                       "sdk", "tvkmaxpy", "_tlsstream.py")
_spec = importlib.util.spec_from_file_location("simulator._sdk_tlsstream", _SOURCE)
_module = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_module)

SerialTlsSocket = _module.SerialTlsSocket
