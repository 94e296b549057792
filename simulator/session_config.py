"""The SDK session's configuration file, config.enc, for the running services.

The file is a Fernet token (key: `settings.config_key()`) over a pickle of
one dict of plain types: the two table maps, "test_map", the test and the
production section ("simulation", "formal") and the section of the level
"pro" with the service URLs, the app credentials, the topic limit and the
vendor feed's sign-on settings ("_dv_sso_*").
"""
import os
import pickle

from cryptography.fernet import Fernet

from . import auth_service, settings, vendor_signon
from .files import TW_DATA, US_DATA

MAX_TOPIC = 200

# Title -> (attribute, (first element, ...)); titles holding "===" are headings.
TABLE_MAP = {
    "=== 價量 ===": ("", ("",)),
    "日K": ("日_K", ("Close", "Open", "High", "Low", "Volume")),
    "週K": ("週_K", ("Close", "Volume")),
    "=== 財報 ===": ("", ("",)),
    "資產負債表": ("_資產負債表_千", ("資產總額", "負債總額")),
}
USTABLE_MAP = {
    "=== Prices ===": ("", ("",)),
    "日_K": ("日_K", ("收盤價", "開盤價", "成交量")),
    "季財報_其他": ("季財報_其他", ("財報發布日",)),
}
TEST_MAP = {"日K": ("_日K", ("收盤價",))}


def _section(sim):
    """A test or production section: the host and the account-level query's inputs."""
    base = sim.http.base_url
    return {
        "host": base,
        "appId": auth_service.APP_ID,
        "appSecret": auth_service.APP_SECRET,
        "_url": base + auth_service.MEMBER_TOKEN_PATH,
        "login_url": base + auth_service.LOGIN_PATH,
    }


def _level_section(sim):
    urls = sim.quote_urls()
    section = {"__" + kind + "_url": urls[kind] for kind in
               ("tw_stock_ws", "tw_future_ws", "us_stock_ws", "tw_stock_rest", "tw_future_rest",
                "us_stock_rest")}
    section.update({
        "__auth_url": sim.http.base_url + auth_service.TOKEN_PATH,
        "base_url": sim.tw_data.base_url,
        "USbase_url": sim.us_data.base_url,
        "url": sim.http.base_url + auth_service.TOKEN_PATH,
        "id": auth_service.APP_ID,
        "secret": auth_service.APP_SECRET,
        "max_topic": MAX_TOPIC,
        "kvtb": sim.data_files.url(TW_DATA),
        "kvtbus": sim.data_files.url(US_DATA),
    })
    section.update(_vendor_sign_on(sim))
    return section


def _vendor_sign_on(sim):
    """The vendor feed's sign-on settings: the local sign-on service and its test customer."""
    sso = settings.vendor_sso()
    return {
        "_dv_sso_url": sim.http.base_url + vendor_signon.BASE,
        "_dv_sso_appid": sso["app_id"],
        "_dv_sso_appsecret": sso["app_secret"],
        "_dv_sso_customer_id": sso["customer_id"],
        "_dv_sso_password": sso["password"],
    }


def config_for(sim):
    """The configuration dict for the services of `sim` (a started Simulator)."""
    return {
        "TABLE_MAP": dict(TABLE_MAP),
        "USTABLE_MAP": dict(USTABLE_MAP),
        "test_map": dict(TEST_MAP),
        "simulation": _section(sim),
        "formal": _section(sim),
        "pro": _level_section(sim),
    }


def encipher(config):
    return Fernet(settings.config_key()).encrypt(pickle.dumps(config, protocol=4))


def write(path, config):
    """Writes config.enc to `path`, readable by its owner only (it holds the app secret)."""
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "wb") as out:
        out.write(encipher(config))
    return path
