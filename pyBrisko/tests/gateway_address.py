"""Where the gateway listens for the whole test run: the library's Connect and quote Logon open a real
TCP link (the kernel completes it without an accept), so the tests connect here."""
import socket

_LISTENER = socket.create_server(("127.0.0.1", 0))
GATEWAY_PORT = _LISTENER.getsockname()[1]
