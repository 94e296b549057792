"""Runs the local services until interrupted: python -m simulator [--http-port N] ...

`--port 0` gives a free port to every service not given one of its own (`--port 0 --ws-port 9100`:
the quote feed on 9100, the others free). Once listening, the simulator
prints one line a program can read:
    simulator: endpoints https_port=N http_port=N sftp_port=N ws_port=N ca_file=PATH
(the CA file's path is the rest of the line), then "simulator: ready". The routes under
"/_sim/" answer only requests whose "X-Sim-Token" header holds the run's token, which is
written to "control-token" in the state folder (mode 0600). `--host` takes a loopback
address only.

`--run SCRIPT [ARG ...]` instead starts every service on a free port, streams
generated quotes, runs the strategy script SCRIPT with the SDK pointed at them
(the compiled SDK in build/KestoLocal, else the sources) and ends with the
script's exit status.

The state folder (--state-dir; build/simulator, or with --run a private temporary
folder removed when it ends) belongs to one running start: another start on it
ends with one line naming the process that holds it, and exit status 1.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import threading

from .app import TW_REMOTE_DIR, US_REMOTE_DIR, Simulator, is_loopback
from .gateway import LOGON_TIMEOUT
from .market import Market
from .start_cache import StartCache
from .state_lock import StateFolderInUse
from .files import TW_DATA, TW_FUT, US_DATA

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Each service's port when neither its option nor --port 0 names one (0: a free port).
DEFAULT_PORTS = {"http_port": 8443, "sftp_port": 2222, "plain_http_port": 0, "ws_port": 0, "gateway_port": 7000}
# The state folder of services started without --run and without --state-dir.
DEFAULT_STATE_DIR = os.path.join(ROOT, "build", "simulator")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m simulator", description=__doc__)
    parser.add_argument("--host", default="127.0.0.1", help="a loopback address (127.0.0.0/8, ::1, localhost)")
    parser.add_argument("--http-port", type=int, help="the HTTPS services (%d)" % DEFAULT_PORTS["http_port"])
    parser.add_argument("--sftp-port", type=int, help="the SFTP archives (%d)" % DEFAULT_PORTS["sftp_port"])
    parser.add_argument("--plain-http-port", type=int, help="the plain HTTP twin of the routes (free)")
    parser.add_argument("--ws-port", type=int, help="the websocket quote feed (free)")
    parser.add_argument("--gateway-port", type=int, help="the broker gateway (%d)" % DEFAULT_PORTS["gateway_port"])
    parser.add_argument("--gateway-logon-timeout", type=float, default=LOGON_TIMEOUT, metavar="SECONDS",
                        help="the broker gateway closes a connection that has not logged on within this time "
                             "(%(default)s)")
    parser.add_argument("--market-end", metavar="YYYY-MM-DD",
                        help="the market's last day (default: the day before today)")
    parser.add_argument("--port", type=int, default=None, choices=[0],
                        help="0: a free port for every service not given one of its own")
    parser.add_argument("--stop-on-stdin-eof", action="store_true",
                        help="stop when standard input ends (the starting program went away)")
    parser.add_argument("--state-dir", help="where the services keep their CA, keys, tokens and written files "
                                            "(%s; with --run a private temporary folder)" % DEFAULT_STATE_DIR)
    parser.add_argument("--cache-dir", default=os.path.join(ROOT, "build", "simulator-cache"),
                        help="keep the files a start builds from the market here, for the next start "
                             "(%(default)s; a private folder)")
    parser.add_argument("--no-cache", action="store_true", help="build the market's files, read and store no cache")
    parser.add_argument("--write-server-table", metavar="PATH",
                        help="write the desktop program's server table for the running services to PATH")
    parser.add_argument("--write-config", metavar="PATH",
                        help="write the SDK session's config.enc for the running services to PATH")
    parser.add_argument("--write-stock-names", metavar="PATH",
                        help="write the desktop program's stock name table of the market to PATH")
    parser.add_argument("--sdk-path", metavar="DIR", action="append",
                        help="with --run: import the SDK from DIR (default build/KestoLocal, else the sources)")
    parser.add_argument("--run", nargs=argparse.REMAINDER, metavar="SCRIPT",
                        help="run a strategy script against the services, then stop (see above)")
    args = parser.parse_args(argv)
    if not is_loopback(args.host):
        parser.error("--host must be a loopback address: another account or machine could otherwise reach "
                     "the services, %s is not one" % args.host)
    if args.run is not None:
        if not args.run:
            parser.error("--run needs a script")
        try:
            return run_script(args.run, args.state_dir, args.host, args.sdk_path or sdk_path(), args.market_end,
                              cache_of(args))
        except StateFolderInUse as error:
            return refuse_state_folder(error)

    for option, default in DEFAULT_PORTS.items():
        # A port given explicitly holds; --port 0 picks the others.
        if getattr(args, option) is None:
            setattr(args, option, default if args.port is None else args.port)
    # Both refusals come before the input's reader starts: a process that ends while a daemon thread
    # reads its standard input can abort at interpreter shutdown.
    refusal = port_refusal(args)
    if refusal:
        print("simulator: " + refusal, file=sys.stderr)
        return 1
    try:
        services = Simulator(args.state_dir or DEFAULT_STATE_DIR, args.host, args.http_port, args.sftp_port,
                             market=Market(end=args.market_end), plain_port=args.plain_http_port,
                             ws_port=args.ws_port, gateway_port=args.gateway_port, cache=cache_of(args))
    except StateFolderInUse as error:
        return refuse_state_folder(error)
    except OSError as error:  # a port taken since the check above
        print("simulator: cannot start the services: %s" % (os.strerror(error.errno) if error.errno else error),
              file=sys.stderr)
        return 1
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    if args.stop_on_stdin_eof:
        threading.Thread(target=lambda: (sys.stdin.buffer.read(), stop.set()), daemon=True).start()
    with services as sim:
        sim.quote_feed.refuse_unknown = True
        sim.gateway.logon_timeout = args.gateway_logon_timeout
        data = sim.data_files
        print("simulator: HTTPS on " + sim.http.base_url + " (CA " + sim.ca.ca_path + ")")
        print("simulator: data files " + data.url(TW_DATA) + ", " + data.url(TW_FUT) + ", "
              + data.url(US_DATA))
        print("simulator: SFTP on %s:%d, archives in %s and %s, host key in %s"
              % (sim.sftp.host, sim.sftp.port, TW_REMOTE_DIR, US_REMOTE_DIR, sim.known_hosts_file()))
        print("simulator: vendor quote channels " + ", ".join(
            "%s on %s:%d" % (ch.channel_id, ch.host, ch.port) for ch in sim.vendor_feed.channels))
        if args.write_server_table:
            print("simulator: server table " + sim.write_server_table(args.write_server_table))
        if args.write_config:
            print("simulator: session config " + sim.write_session_config(args.write_config))
        if args.write_stock_names:
            print("simulator: stock names " + sim.write_stock_names(args.write_stock_names))
        for name, value in sim.client_env().items():
            # The member's password is not shown (it is auth_service.MEMBER_PASSWORD).
            if name != "TVK_PWD":
                print("simulator: export %s=%s" % (name, value))
        print("simulator: quote feed on " + sim.quote_feed.base_url)
        print("simulator: broker gateway on %s:%d" % (sim.gateway.host, sim.gateway.port))
        print("simulator: endpoints https_port=%d http_port=%d sftp_port=%d ws_port=%d ca_file=%s"
              % (sim.http.port, sim.plain_http.port, sim.sftp.port, sim.quote_feed.port, sim.ca.ca_path))
        print("simulator: ready", flush=True)
        try:
            stop.wait()
        except KeyboardInterrupt:
            pass


def refuse_state_folder(error):
    print("simulator: %s: give this start a folder of its own with --state-dir, or stop them" % error,
          file=sys.stderr)
    return 1


def cache_of(args):
    return None if args.no_cache else StartCache(args.cache_dir)


def port_refusal(args):
    """Why the services cannot listen on the ports asked for (a port asked twice, or one another
    program holds), in one line; "" when they can."""
    asked = {}
    for option in ("http_port", "sftp_port", "plain_http_port", "ws_port", "gateway_port"):
        port = getattr(args, option)
        flag = "--" + option.replace("_", "-")
        if port and port in asked:
            return "%s and %s both ask for port %d; give each service a port of its own" % (asked[port], flag, port)
        if port:
            asked[port] = flag
    for port, flag in asked.items():
        try:
            socket.create_server((args.host, port)).close()
        except OSError as error:
            reason = os.strerror(error.errno) if error.errno else str(error)
            return ("cannot listen on %s port %d (%s): %s; name another port with %s, or --port 0 for free ports"
                    % (args.host, port, flag, reason, flag))
    return ""


QUOTE_STREAM_SECONDS = 0.5


def sdk_path():
    """Where a script imports the SDK from: the compiled build when it exists, else the sources."""
    compiled = os.path.join(ROOT, "build", "KestoLocal")
    if os.path.isdir(os.path.join(compiled, "tvkmaxpy")):
        return [compiled]
    return [os.path.join(ROOT, "sdk"), ROOT]


def run_script(command, state_dir, host, sdk_folders, market_end=None, cache=None):
    """Runs `command` (a script and its arguments) with the SDK of `sdk_folders` pointed at fresh
    local services, whose state lies in `state_dir` (None: a private temporary folder, so a run
    beside running services leaves theirs alone)."""
    with Simulator(state_dir, host, 0, 0, market=Market(end=market_end), plain_port=0, ws_port=0,
                   cache=cache) as sim:
        sim.quote_feed.refuse_unknown = True
        sim.quote_feed.start_stream(QUOTE_STREAM_SECONDS)
        env = dict(os.environ, **sim.client_env())
        env["PYTHONPATH"] = os.pathsep.join(sdk_folders + [env.get("PYTHONPATH", "")]).rstrip(os.pathsep)
        print("simulator: running %s against the local services on %s" % (command[0], sim.http.base_url),
              file=sys.stderr, flush=True)
        try:
            return subprocess.run([sys.executable] + command, env=env).returncode
        except KeyboardInterrupt:
            return 130
        finally:
            sim.quote_feed.stop_stream()


if __name__ == "__main__":
    sys.exit(main())
