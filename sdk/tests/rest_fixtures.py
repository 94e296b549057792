"""Fixtures of the data-service suites: the two services as the package's API object sees them.

The API object (outside these modules) hands the REST modules the service's
base URL and the session's bearer header; `DataServiceClient` plays that part
against the local services and reads back what reached them.
"""
import importlib.machinery
import json
import os
from urllib.parse import unquote

import pytest

from tvkmaxpy import Ossmere, Pellith, Wendrel

if os.environ.get("TVK_TEST_SOURCES") != "1":
    for _module in (Pellith, Wendrel, Ossmere):
        if not isinstance(_module.__spec__.loader, importlib.machinery.ExtensionFileLoader):
            raise RuntimeError(_module.__name__ + " is not the compiled module (run sdk/build.py): "
                               + str(_module.__file__))

# pandas' copy and chained-assignment warnings fail the tests that carry these marks.
PANDAS_WARNINGS_ARE_ERRORS = [
    pytest.mark.filterwarnings("error::FutureWarning"),
    pytest.mark.filterwarnings("error::pandas.errors.SettingWithCopyWarning"),
    pytest.mark.filterwarnings("error::pandas.errors.ChainedAssignmentError"),
]


class DataServiceClient:
    def __init__(self, sim, service):
        self.sim = sim
        self.service = service
        self.url = service.base_url
        self.headers = service.headers()

    def sent(self):
        """Requests that reached the service, as (method, path under the mount, query, body)."""
        mount = self.service.mount
        return [(r.method, unquote(r.path[len(mount):]), r.query, r.body)
                for r in self.sim.http.requests_to(mount + "/")]

    def raw_paths(self):
        return [r.raw_path[len(self.service.mount):] for r in self.sim.http.requests_to(self.service.mount + "/")]

    def scenario(self, path):
        return self.sim.http.scenario(self.service.mount + path)

    def reply(self, path, value):
        """Every request under `path` is answered 200 with `value` as JSON."""
        scenario = self.scenario(path)
        scenario.status = 200
        scenario.body = json.dumps(value, ensure_ascii=False).encode("utf-8")


@pytest.fixture
def tw(sim):
    return DataServiceClient(sim, sim.tw_data)


@pytest.fixture
def us(sim):
    return DataServiceClient(sim, sim.us_data)


@pytest.fixture
def us_cache():
    """The US disk cache, empty before and after the test."""
    cache = Ossmere._disk_cache()
    cache.clear()
    yield cache
    cache.clear()
