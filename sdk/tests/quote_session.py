"""A stand-in for the SDK session (`AutoRefresh`) in the quote suites.

It offers what the quote modules read of a session: `get_url(url_type)` for
the six quote URL types (an unknown type raises ValueError "Unknown URL type: "),
the read-only `max_topic` and `token`, and the attributes `appId`, `uid` and
`level`. `QuoteSession.for_simulator(sim)` points it at the local services.
"""
import time

from simulator.data_service import DEFAULT_TOKEN
from load_rule import Deadline

URL_TYPES = ("tw_stock_ws", "tw_future_ws", "us_stock_ws", "tw_stock_rest", "tw_future_rest",
             "us_stock_rest")


class QuoteSession:
    def __init__(self, urls, token=DEFAULT_TOKEN, max_topic=10, app_id="sim-app", uid="sim-user",
                 level="test"):
        self._urls = dict(urls)
        self._token = token
        self._max_topic = max_topic
        self.appId = app_id
        self.uid = uid
        self.level = level
        self.url_requests = []

    @classmethod
    def for_simulator(cls, sim, **settings):
        return cls(sim.quote_urls(), **settings)

    def get_url(self, url_type):
        if type(url_type) is not str:
            raise TypeError("Argument 'url_type' has incorrect type (expected str, got %s)"
                            % type(url_type).__name__)
        self.url_requests.append(url_type)
        if url_type not in URL_TYPES:
            raise ValueError("Unknown URL type: " + url_type)
        return self._urls.get(url_type)

    @property
    def max_topic(self):
        return self._max_topic

    @property
    def token(self):
        return self._token


def wait_until(predicate, timeout=10.0):
    """Polls `predicate` until it is true; AssertionError after `timeout` seconds (on a quiet machine,
    stretched by the load)."""
    deadline = Deadline(timeout)
    while not predicate():
        if deadline.passed():
            raise AssertionError("timed out waiting")
        time.sleep(0.01)


def log_lines(caplog, level):
    """The messages of the captured records of `level` (a level name)."""
    return [record.getMessage() for record in caplog.records if record.levelname == level]
