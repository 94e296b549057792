"""The bearer token of the quote services' requests: the session's token, and a fresh one after a
service refused it.

The session (`url.AutoRefresh`, or the `Robot` holding it) gives `token`, and `renew_token(refused)`
for a fresh token after a service turned `refused` down (a restarted service no longer knows the
tokens it issued, a token expired). The websocket CONNECT and every quote REST request take their
token here.
"""
from . import _http


def session_token(auth, refused=None):
    """The bearer token of the session `auth`; after a service refused the token `refused` (a
    restarted service, an expired token), a fresh one from the session when it can renew."""
    if refused is not None:
        renew = getattr(auth, "renew_token", None)
        if callable(renew):
            return renew(refused)
    return getattr(auth, "token", None)


def bearer_request(auth, method, url, headers=None, sent_tokens=None, **options):
    """Sends a request of a quote REST service carrying the session's bearer token; every quote
    request that carries the token goes this way.

    A 401 reply (the service restarted and no longer knows the token, or the token expired) is
    answered once: the request goes again with a fresh token from the session, so a service that
    refuses every token is asked twice. Without a session (`auth` None) no token is sent. Returns
    the last reply and raises what the HTTP library raises. `sent_tokens`, a list when given,
    collects the tokens sent, so that the caller can keep them out of its log lines.
    """
    refused = None
    while True:
        token = session_token(auth, refused) if auth is not None else None
        sent = dict(headers or {})
        if token is not None:
            sent["Authorization"] = "Bearer " + str(token)
            if sent_tokens is not None:
                sent_tokens.append(str(token))
        reply = _http.request(method, url, headers=sent, **options)
        if reply.status_code != 401 or auth is None or refused is not None:
            return reply
        refused = "" if token is None else str(token)
