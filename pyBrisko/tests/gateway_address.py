"""Where the gateway listens for the whole test run: the simulator's gateway, which answers a logon
that carries its secret. The library reads that secret from the file BRISKO_GATEWAY_TOKEN_FILE names,
set here for the test process and the interpreters it starts."""
import atexit
import os
import tempfile

from simulator.gateway import GatewayListener

GATEWAY_SECRET = "test-gateway-secret"
# Connections the tests leave open without logging on stay; the cap and logon time-out have tests of
# their own.
_LISTENER = GatewayListener(max_connections=100000, logon_timeout=3600, logon_secret=GATEWAY_SECRET).start()
atexit.register(_LISTENER.stop)
GATEWAY_PORT = _LISTENER.port

_descriptor, SECRET_FILE = tempfile.mkstemp(prefix="brisko-gateway-secret-")
with os.fdopen(_descriptor, "w") as _out:
    _out.write(GATEWAY_SECRET + "\n")
atexit.register(os.unlink, SECRET_FILE)
os.environ["BRISKO_GATEWAY_TOKEN_FILE"] = SECRET_FILE
