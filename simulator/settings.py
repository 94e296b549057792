"""Secrets the local services share with the SDK.

Read from the same environment variables as the SDK, with the same fixed test
defaults, so a default installation talks to the simulator without any setup.
"""
import os

_DEFAULTS = {
    "TVK_CONFIG_KEY": "RqjF21tPxz81TkQCCS4IfGQxnsgcqbvfL41MCTghMRc=",
    "TVK_TABLE_KEY": "h3HVhsJYJ0OEUMWYW-DPQMkqTAw6YXOS3xNI-mwR8Uw=",
    "TVK_VENDOR_AES_KEY": "486492f8293ce9bc5897cfa8a81822f341e8b572e3332bc09af390927968266a",
}


def _get(name):
    value = os.environ.get(name, "")
    return value if value.strip() else _DEFAULTS[name]


def config_key():
    """Fernet key of the SDK's enciphered session configuration."""
    return _get("TVK_CONFIG_KEY").encode("ascii")


def table_key():
    """Fernet key of the cached table files."""
    return _get("TVK_TABLE_KEY").encode("ascii")


def vendor_aes_key():
    """AES-256 key of the vendor sign-on password."""
    return bytes.fromhex(_get("TVK_VENDOR_AES_KEY"))


# Sign-on settings of the vendor feed's test customer: the SDK's config.enc
# carries them, and the quote channels accept a logon only with these values.
# The login id is the SDK's test member (auth_service.MEMBER_ID): a vendor
# session opened on a member's session logs on with the session's uid.
_VENDOR_SSO = {
    "customer_id": "TVK-C0001",
    "login_id": "tvk-member",
    "password": "dv-test-pass",
    "app_id": "tvk-dv-app",
    "app_secret": "dv-test-app-secret",
}


def vendor_sso():
    """The vendor test customer: customer_id, login_id, password, app_id, app_secret."""
    return dict(_VENDOR_SSO)


# The strategy files' AES-256-CBC key and chaining value (ASCII). The program
# and the download server share this pair as part of the file format; it is a
# format constant, not a secret, and no setting changes it.
STRATEGY_FILE_KEY = b"ZVHZ4LPIOKIV4CGS71YCIMYKR7JB3DIT"
STRATEGY_FILE_IV = b"FUSIG3KRKLUTQ3P7"


# The program's built-in production table carries these test credentials
# (win32/wickcenter/ServerTable.cpp); the AI service and the management
# service accept them, and the server table the simulator writes repeats them.
AI_APP_ID = "7300000000001"
AI_APP_SECRET = "pr0dappsecret0000000000000000a1"
PRODUCT_ID = "73000000000000000001"

# The management service's demo member (account and password as typed).
DEMO_ACCOUNT = "demo@tarnwick.test"
DEMO_PASSWORD = "demo-pass-2024"
