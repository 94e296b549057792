"""The Taiwan and US data services: REST routes under a base path, with bearer tokens.

Each service is mounted under its own base path on the HTTPS server (the SDK
is given base URL + mount as the service's base URL) and answers JSON from the
synthetic market. Requests without a valid "Authorization: Bearer <token>"
header get 401. Tests switch statuses and bodies with the server's scenarios
and make replies empty with `empty(path prefix)`.
"""
import json
import re
import threading
from urllib.parse import unquote

from .http_server import Response

DEFAULT_TOKEN = "sim-data-token"


class Route:
    """One path pattern of a service; `handler(request, *segments)` returns the JSON value."""

    def __init__(self, method, pattern, handler):
        self.method = method
        self.regex = re.compile(pattern.replace("{}", "([^/]+)"))
        self.handler = handler


def json_response(status, value):
    body = json.dumps(value, ensure_ascii=False).encode("utf-8")
    return Response(status, body, {"Content-Type": "application/json; charset=utf-8"})


def emptied(value):
    """The same reply with no rows: an empty list, a table form without Data."""
    if isinstance(value, list):
        return []
    if isinstance(value, dict):
        if "Data" in value:
            return dict(value, Data=[])
        return {key: emptied(item) if isinstance(item, (list, dict)) else item
                for key, item in value.items()}
    return value


class DataService:
    """A data service mounted at `mount` (such as "/tw") with its `routes`."""

    def __init__(self, mount, routes):
        self.mount = mount
        self.routes = routes
        # Routes other services add in front of this service's own (such as the quote contract tables).
        self.first_routes = []
        self.tokens = {DEFAULT_TOKEN}
        # Tokens the token service issued (any container; `in` is all it needs).
        self.issued = ()
        self._empty = set()
        self._lock = threading.Lock()
        self._server_url = ""

    def register(self, http):
        self._server_url = http.base_url
        http.route(("GET", "POST"), self.mount + "/api/", self._handle)

    @property
    def base_url(self):
        return self._server_url + self.mount

    def headers(self, token=DEFAULT_TOKEN):
        return {"Authorization": "Bearer " + token}

    def empty(self, prefix):
        """Replies under `prefix` (relative to the mount, e.g. "/api/stock/") carry no rows."""
        with self._lock:
            self._empty.add(prefix)

    def reset(self):
        with self._lock:
            self._empty.clear()
            self.tokens = {DEFAULT_TOKEN}

    def _authorised(self, request):
        for name, value in request.headers.items():
            if name.lower() == "authorization":
                scheme, _, token = value.partition(" ")
                return scheme == "Bearer" and (token in self.tokens or token in self.issued)
        return False

    def _handle(self, request):
        if not self._authorised(request):
            return json_response(401, {"message": "Unauthorized"})
        path = request.path[len(self.mount):]
        for route in self.first_routes + self.routes:
            if route.method != request.method:
                continue
            match = route.regex.fullmatch(path)
            if match is None:
                continue
            segments = (None if group is None else unquote(group) for group in match.groups())
            value = route.handler(request, *segments)
            if isinstance(value, Response):
                return value
            with self._lock:
                if any(path.startswith(prefix) for prefix in self._empty):
                    value = emptied(value)
            return json_response(200, value)
        return json_response(404, {"message": "No such path"})


def query_value(request, name):
    values = request.query.get(name)
    return values[0] if values else None


def posted_symbols(request):
    return json.loads(request.body or b"{}").get("symbols", [])
