"""All local services together: one HTTPS server with every route, plus the SFTP server."""
import json
import os
import secrets
from functools import cached_property

from . import archives, files, settings, tables, testroutes
from . import download
from .data_service import DataService
from . import quote_rest
from .quote_feed import QuoteFeed
from .quote_stream import QuoteStream
from .contract_tables import TW_FUTURE_TABLE, TW_STOCK_TABLE, US_STOCK_TABLE
from .tw_data import taiwan_service
from .us_data import us_service
from .http_server import HttpServer, is_loopback
from .market import Market
from .sftp_server import DEFAULT_PASSWORD, DEFAULT_USER, SftpServer
from .tls import TestCA, make_private_folder, write_private_bytes
from .vendor_feed import VendorFeed
from .gateway import CONTRACTS_SETTING, GatewayListener, contract_file_bytes, write_contract_file
from .vendor_signon import VendorSignOn
from .ai_service import AiService
from .auth_service import AuthServices
from . import session_config
from . import ai_service, auth_service, management
from . import start_cache
from . import scratch
from .state_lock import StateLock

# Remote folders of the archives on the SFTP server.
TW_REMOTE_DIR = "archives/kvtb/"
US_REMOTE_DIR = "archives/uskvtb/"
# Modification time of the archives published at start (2024-01-02 00:00:00 UTC).
ARCHIVE_MTIME = 1704153600


# The gateway's contract file, in the state folder.
GATEWAY_CONTRACTS = "gateway_contracts.tsv"
# The file in the state folder that holds the run's control token.
CONTROL_TOKEN_FILE = "control-token"
# The broker gateway's logon secret of this run, which the stand-in library reads (mode 0600).
GATEWAY_TOKEN_FILE = "gateway-token"


def write_private_file(path, text):
    """Writes `text` to a new file at `path` that only its owner can read (a file or link
    already there is removed first, never followed)."""
    return write_private_bytes(path, text.encode("utf-8"))


class Simulator:
    """The maker's services on a loopback address (127.0.0.1); port 0 picks a free port.

    With `cache` (a `start_cache.StartCache`) the files a start publishes and writes come from its
    entry for this market when there is one, and are stored there when built.

    The routes under "/_sim/" and "/test/" answer only requests that carry `control_token`
    (random for each start) in the "X-Sim-Token" header (or a web view's "sim_token" query
    parameter); the token is also in `control_token_file` (the state folder's
    "control-token", mode 0600) for tests that run it as a process. The state folder is
    made (or closed to) mode 0700. Without `state_dir` it is a new "tarnwick-sim-*" folder in the
    temporary folder, which `stop` removes (and the process's exit or SIGTERM, when `stop` never
    came); a folder given is kept. From their making to `stop` the services hold the folder's lock
    (`state_lock`): a start on a folder that live services hold raises `StateFolderInUse` naming
    them, and writes nothing there.
    """

    def __init__(self, state_dir=None, host="127.0.0.1", http_port=0, sftp_port=0, market=None, plain_port=0,
                 ws_port=0, gateway_port=0, cache=None):
        if not is_loopback(host):
            raise ValueError("the local services listen on a loopback address only, not %r" % host)
        self._ws_port = ws_port
        self._cache = cache
        # It holds the TLS key, the control token, config.enc and the server table: ours alone.
        self._own_state_dir = not state_dir
        self.state_dir = make_private_folder(state_dir or scratch.make_folder("tarnwick-sim-"))
        self._state_lock = None
        try:
            self._state_lock = StateLock(self.state_dir)
            self._build(host, http_port, sftp_port, market, plain_port, gateway_port)
            self._state_lock.name_holder(self.http.base_url)
        except BaseException:
            self._release_state_dir()
            raise

    def _build(self, host, http_port, sftp_port, market, plain_port, gateway_port):
        self.market = market or Market()
        self.ca = TestCA(os.path.join(self.state_dir, "tls"))
        self.http = HttpServer(self.ca.server_context(), host, http_port)
        self.data_files = files.DataPackage()
        self.data_files.register(self.http)
        testroutes.register(self.http)
        self.downloads = download.StrategyDownloads()
        self.downloads.register(self.http)
        self._register_member_services()
        # The same routes over plain HTTP.
        self.plain_http = HttpServer(None, host, plain_port, shared=self.http)
        self.sftp = SftpServer(os.path.join(self.state_dir, "sftp"), host, sftp_port)
        self.sftp_user, self.sftp_password = DEFAULT_USER, DEFAULT_PASSWORD
        self.add_table_sources()
        self._register_data_services()
        self.vendor_feed = VendorFeed(self.ca, self.market, host)
        self.vendor_signon = VendorSignOn(self.vendor_feed)
        self.vendor_signon.register(self.http)
        self.gateway = GatewayListener(host, gateway_port)
        self.gateway_token_file = write_private_file(os.path.join(self.state_dir, GATEWAY_TOKEN_FILE),
                                                     self.gateway.logon_secret)
        self.publish_defaults()
        self._guard_routes()

    def _guard_routes(self):
        """Closes every "/_sim/" and "/test/" path to callers without this run's token."""
        self.control_token = secrets.token_urlsafe(32)
        self.control_token_file = write_private_file(os.path.join(self.state_dir, CONTROL_TOKEN_FILE),
                                                     self.control_token)
        testroutes.guard_routes(self.http, self.control_token)

    def control_headers(self):
        """The header that opens the "/_sim/" and "/test/" routes, for a test that calls them over HTTP."""
        return {testroutes.TOKEN_HEADER: self.control_token}

    def _register_member_services(self):
        """The program's AI strategy service and management service, the update program and web page."""
        self.ai_service = AiService(self.market)
        self.ai_service.register(self.http)
        self.management = management.Management()
        self.management.register(self.http)
        self.auth = AuthServices()
        self.auth.register(self.http)

    def server_table(self):
        """The program's server table for these services (the keys of a TARNWICK_SERVER_TABLE file)."""
        base = self.http.base_url
        return {
            "aiBaseUrl": base + ai_service.BASE,
            "appId": settings.AI_APP_ID,
            "appSecret": settings.AI_APP_SECRET,
            "managementUrl": base + management.SERVICE_PATH,
            "productId": settings.PRODUCT_ID,
            "patchUrl": base + management.PATCH_PATH,
            "webPageUrl": base + management.WEB_PAGE_PATH,
            "menuUrl": base + download.MENU_PATH,
        }

    def session_config(self):
        """The SDK session's configuration for these services (the dict config.enc holds)."""
        return session_config.config_for(self)

    def write_session_config(self, path):
        """Writes the SDK's enciphered session configuration for these services to `path`."""
        return session_config.write(path, self.session_config())

    def write_server_table(self, path):
        """Writes the server table to `path`, readable by its owner only (it holds the app secret)."""
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(descriptor, "w", encoding="utf-8") as out:
            json.dump(self.server_table(), out, ensure_ascii=False, indent=1)
        return path

    def write_stock_names(self, path):
        """Writes the desktop program's stock name table ("BU25-15023b.json") of
        the Taiwan market's stocks to `path`: {"Title", "Data": [[code, name], ...]}."""
        table = {"Title": ["股票代號", "股票名稱"],
                 "Data": [[stock.code, stock.name] for stock in self.market.tw_stocks]}
        with open(path, "w", encoding="utf-8") as out:
            json.dump(table, out, ensure_ascii=False)
        return path

    def _register_data_services(self):
        """The Taiwan and US data services' REST routes, each under its own base path."""
        self.tw_data: DataService = taiwan_service(self.market, self.tw_tables)
        self.us_data: DataService = us_service(self.market)
        for service in (self.tw_data, self.us_data):
            service.register(self.http)
            service.issued = self.auth.registry
        self._register_quote_services()

    def _register_quote_services(self):
        """The quote REST services of the three markets; the data services serve their contract tables too."""
        self.quote_rest = quote_rest.QuoteRest(self.market)
        self.quote_rest.register(self.http)
        for service in self.quote_rest.services:
            service.issued = self.auth.registry
        self.quote_feed = QuoteFeed(self.ca, self.http.host, self._ws_port,
                                    source=QuoteStream(self.market, self.quote_rest.contracts))
        self.quote_rest.follow(self.quote_feed.source)
        self.quote_feed.issued = self.auth.registry
        self.quote_feed.register(self.http)
        self.tw_data.first_routes.append(self.quote_rest.contract_route(TW_STOCK_TABLE))
        self.tw_data.first_routes.append(self.quote_rest.contract_route(TW_FUTURE_TABLE))
        self.us_data.first_routes.append(self.quote_rest.contract_route(US_STOCK_TABLE))

    def quote_urls(self):
        """The six quote URL types of a session: the websocket endpoints and the REST base URLs."""
        feed = getattr(self, "quote_feed", None)
        ws_base = feed.base_url if feed is not None else "wss://%s:%d" % (self.http.host, self.http.port)
        urls = {kind: ws_base + path for kind, path in quote_rest.WS_PATHS.items()}
        urls.update({kind: self.http.base_url + mount for kind, mount in quote_rest.REST_MOUNTS.items()})
        return urls

    @cached_property
    def _start_files(self):
        """{section: {name: bytes}} of every file a start publishes or writes from the market."""
        # A market of another type may make other prices for the same identity: built, never cached.
        if self._cache is None or type(self.market) is not Market:
            return self._build_start_files()
        key = start_cache.entry_key(self.market._identity(), "start")
        return self._cache.get_or_build(key, self._build_start_files)

    def _build_start_files(self):
        published = files.taiwan_files(self.market)
        return {
            "tw": published,
            "index": tables.market_index_files(self.market),
            "archives": {archives.TW_ARCHIVE: archives.build_zip(archives.taiwan_members(self.market, published)),
                         archives.US_ARCHIVE: archives.build_zip(archives.us_members(self.market))},
            "gateway": {GATEWAY_CONTRACTS: contract_file_bytes(self.market)},
        }

    @property
    def _tw_files(self):
        return self._start_files["tw"]

    @property
    def _tw_index_files(self):
        return self._start_files["index"]

    def add_table_sources(self):
        """The cached-table files of the Taiwan and US folders, made on first request."""
        self.tw_tables = tables.TableSource(self.market, tables.TW_TABLES)
        self.us_tables = tables.TableSource(self.market, tables.US_TABLES)
        self.data_files.add_source(files.TW_DATA, self.tw_tables)
        self.data_files.add_source(files.US_DATA, self.us_tables)

    def publish_index_files(self):
        for name, data in self._tw_index_files.items():
            self.data_files.publish(files.TW_DATA + name, data, tables.data_time(self.market))

    @property
    def _tw_archive(self):
        return self._start_files["archives"][archives.TW_ARCHIVE]

    @property
    def _us_archive(self):
        return self._start_files["archives"][archives.US_ARCHIVE]

    def publish_defaults(self):
        """Publishes the standard data files and archives. The core files and the index-futures file
        carry their data's time, as the tables do, so a client's copy stays current across starts."""
        stamp = tables.data_time(self.market)
        for path, data in self._tw_files.items():
            self.data_files.publish(path, data, stamp)
        for path, target in files.TAIWAN_ALIASES.items():
            self.data_files.alias(path, target)
        self.publish_index_files()
        self.put_archive(TW_REMOTE_DIR, archives.TW_ARCHIVE, self._tw_archive, ARCHIVE_MTIME)
        self.put_archive(US_REMOTE_DIR, archives.US_ARCHIVE, self._us_archive, ARCHIVE_MTIME)

    def put_archive(self, remote_dir, name, data, mtime):
        return self.sftp.put(remote_dir + name, data, mtime)

    def reset(self):
        """Back to the state at start: standard files, no switches, empty request logs."""
        self.http.reset()
        self.sftp.reset()
        self.quote_rest.reset()
        self.quote_feed.reset()
        self.data_files.reset()
        self.tw_data.reset()
        self.us_data.reset()
        self.vendor_feed.reset()
        self.vendor_signon.reset()
        self.ai_service.reset()
        self.management.reset()
        self.auth.reset()
        self.publish_defaults()

    def known_hosts_file(self):
        path = os.path.join(self.state_dir, "known_hosts")
        with open(path, "w", encoding="ascii") as out:
            out.write(self.sftp.known_hosts_line() + "\n")
        return path

    def write_gateway_contracts(self, path=None):
        """Writes the broker gateway's contract file of the market (into the state folder by default)."""
        path = path or os.path.join(self.state_dir, GATEWAY_CONTRACTS)
        return write_contract_file(self.market, path, data=self._start_files["gateway"][GATEWAY_CONTRACTS])

    def gateway_env(self):
        """Settings for the broker gateway stand-in: its contract file, the gateway's port and the file
        holding the gateway's logon secret of this run."""
        return {CONTRACTS_SETTING: self.write_gateway_contracts(), "BRISKO_GATEWAY_PORT": str(self.gateway.port),
                "BRISKO_GATEWAY_TOKEN_FILE": self.gateway_token_file}

    def client_env(self):
        """Environment settings that point the SDK at these services, with checks on: all a child
        process running a script needs (the test CA, the URLs, the SFTP server's port and host key,
        the session's config.enc, both written into the state folder, and the test member)."""
        return {
            "TVK_CA_BUNDLE": self.ca.ca_path,
            "TVK_TEST_SERVER": self.http.base_url,
            "TVK_SFTP_PORT": str(self.sftp.port),
            "TVK_SFTP_KNOWN_HOSTS": self.known_hosts_file(),
            "TVK_CONFIG_FILE": self.write_session_config(os.path.join(self.state_dir, "config.enc")),
            "TVK_UID": auth_service.MEMBER_ID,
            "TVK_PWD": auth_service.MEMBER_PASSWORD,
            **self.gateway_env(),
        }

    def start(self):
        self.http.start()
        self.plain_http.start()
        self.sftp.start()
        self.vendor_feed.start()
        self.quote_feed.start()
        self.gateway.start()
        return self

    def stop(self):
        try:
            self.http.stop()
            self.plain_http.stop()
            self.sftp.stop()
            self.vendor_feed.stop()
            self.quote_feed.stop()
            self.gateway.stop()
        finally:
            self._release_state_dir()

    def _release_state_dir(self):
        """Lets the state folder go: its lock released, and the folder removed when this object made
        it itself (one given to it stays)."""
        if self._state_lock is not None:
            self._state_lock.release()
        if self._own_state_dir:
            scratch.remove(self.state_dir)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
