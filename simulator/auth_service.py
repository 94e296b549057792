"""The token service and the account services, with one registry of issued tokens.

Token service: POST /auth/api/token {"appId", "appSecret", "uid"} gives
200 {"token"}; a wrong app gets 401. Each token is random and lives
`lifetime` seconds (3600 by default); the data services, the quote REST
service and the quote feed accept every live token of the registry besides
their fixed test token.

Account services: POST /member/api/token {"appId", "appSecret", "person_id"}
gives 200 {"token"}; POST /member/api/login with "Authorization: Bearer" that
token and {"person_id", "pwd"} gives 200 {"ranking"}. A wrong bearer, app or
password gets 401. There is one member, whose level is "pro".

Tests switch statuses, delays and bodies with the server's scenarios on the
paths below.
"""
import json
import secrets
import threading
import time

from .data_service import json_response

TOKEN_PATH = "/auth/api/token"
MEMBER_TOKEN_PATH = "/member/api/token"
LOGIN_PATH = "/member/api/login"

# The SDK's test app and member (the config.enc the simulator writes carries them).
APP_ID = "tvk-sdk-app"
APP_SECRET = "sdk-test-app-secret"
MEMBER_ID = "tvk-member"
MEMBER_PASSWORD = "member-test-pass"
MEMBER_LEVEL = "pro"
DEFAULT_LIFETIME = 3600.0


class TokenRegistry:
    """Issued tokens and their expiry times; thread-safe."""

    def __init__(self, lifetime=DEFAULT_LIFETIME):
        self.lifetime = lifetime
        self._expiry = {}
        self._lock = threading.Lock()

    def issue(self):
        token = secrets.token_urlsafe(24)
        with self._lock:
            self._expiry[token] = time.time() + self.lifetime
        return token

    def __contains__(self, token):
        with self._lock:
            expiry = self._expiry.get(token)
        return expiry is not None and time.time() < expiry

    def issued(self):
        with self._lock:
            return list(self._expiry)

    def reset(self):
        with self._lock:
            self._expiry.clear()
        self.lifetime = DEFAULT_LIFETIME


class AcceptedTokens:
    """A service's fixed tokens together with the registry's live ones (`in` checks both)."""

    def __init__(self, fixed, registry):
        self.fixed = set(fixed)
        self.registry = registry

    def __contains__(self, token):
        return token in self.fixed or token in self.registry


def _posted(request):
    """The JSON object of a request body, or None."""
    try:
        value = json.loads(request.body or b"")
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def _bearer(request):
    for name, value in request.headers.items():
        if name.lower() == "authorization":
            scheme, _, token = value.partition(" ")
            return token if scheme == "Bearer" else None
    return None


def _refused(message):
    return json_response(401, {"message": message})


class AuthServices:
    """Both services on one HTTP server, sharing `registry`."""

    def __init__(self):
        self.registry = TokenRegistry()
        # Member tokens are the account services' own: they open no data service.
        self.member_tokens = TokenRegistry()

    def register(self, http):
        http.route(("POST",), TOKEN_PATH, self._token)
        http.route(("POST",), MEMBER_TOKEN_PATH, self._member_token)
        http.route(("POST",), LOGIN_PATH, self._login)

    def reset(self):
        self.registry.reset()
        self.member_tokens.reset()

    @staticmethod
    def _app_ok(body):
        return body is not None and body.get("appId") == APP_ID and body.get("appSecret") == APP_SECRET

    def _token(self, request):
        body = _posted(request)
        if not self._app_ok(body) or not body.get("uid"):
            return _refused("Invalid app credentials")
        return json_response(200, {"token": self.registry.issue()})

    def _member_token(self, request):
        body = _posted(request)
        if not self._app_ok(body):
            return _refused("Invalid app credentials")
        return json_response(200, {"token": self.member_tokens.issue()})

    def _login(self, request):
        if _bearer(request) not in self.member_tokens:
            return _refused("Invalid bearer token")
        body = _posted(request)
        if body is None or body.get("person_id") != MEMBER_ID or body.get("pwd") != MEMBER_PASSWORD:
            return _refused("Wrong member id or password")
        return json_response(200, {"ranking": MEMBER_LEVEL})
