"""The quote vendor's sign-on service under "/dv": the vendor token and the customer's channels.

POST "/dv/auth" {"appId", "appSecret"} gives 200 {"token"} for the test app of
`settings.vendor_sso()`, 401 otherwise. POST "/dv/api/getCustomerChannels"
with "Authorization: Bearer <token>" and {"customer_id"} gives 200
{"Result": true, "Channels": [{"channel_id", "ip", "port", "online_amount",
"max_amount"}]} naming the running quote channels; an unknown customer gets
200 {"Result": false, "ResultCode": 404, "ResultMessage": ...}, an unknown
token 401. Other replies (refusals, wrong shapes, slow or failing service)
come from the HTTP server's scenarios on these paths.
"""
from . import settings
from .auth_service import TokenRegistry, _bearer, _posted
from .data_service import json_response

BASE = "/dv"
AUTH_PATH = BASE + "/auth"
CHANNELS_PATH = BASE + "/api/getCustomerChannels"
UNKNOWN_CUSTOMER = 404


class VendorSignOn:
    """The sign-on service of the vendor whose quote channels `feed` runs."""

    def __init__(self, feed):
        self.feed = feed
        self.tokens = TokenRegistry()

    def register(self, http):
        http.route(("POST",), AUTH_PATH, self._auth)
        http.route(("POST",), CHANNELS_PATH, self._channels)

    def reset(self):
        self.tokens.reset()

    def _auth(self, request):
        body = _posted(request)
        sso = settings.vendor_sso()
        if body is None or body.get("appId") != sso["app_id"] or body.get("appSecret") != sso["app_secret"]:
            return json_response(401, {"message": "Invalid app credentials"})
        return json_response(200, {"token": self.tokens.issue()})

    def _channels(self, request):
        if _bearer(request) not in self.tokens:
            return json_response(401, {"message": "Invalid bearer token"})
        body = _posted(request)
        if body is None or body.get("customer_id") != settings.vendor_sso()["customer_id"]:
            return json_response(200, {"Result": False, "ResultCode": UNKNOWN_CUSTOMER,
                                       "ResultMessage": "unknown customer"})
        return json_response(200, {"Result": True, "Channels": self.feed.channel_list()})
