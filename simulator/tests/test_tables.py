"""The data service's cached-table and market-index files."""
import gzip
import hashlib
import json
import urllib.error
import urllib.request

import pytest
from cryptography.fernet import Fernet

from simulator import Simulator, settings, tables
from simulator.files import PREFIX, TW_DATA, US_DATA
from simulator.market import Market


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    with Simulator(str(tmp_path_factory.mktemp("sim"))) as sim:
        yield sim


def _get(sim, path):
    request = urllib.request.Request(sim.http.base_url + PREFIX + path)
    with urllib.request.urlopen(request, context=sim.ca.client_context(), timeout=10) as answer:
        return answer.read(), answer.headers


def test_cached_table_file_is_fernet_over_gzip_over_split_json(running):
    running.reset()
    name = hashlib.md5("BU25-15026a_稅後淨利".encode("utf-8")).hexdigest() + ".json.gz"
    body, headers = _get(running, TW_DATA + name)
    document = json.loads(gzip.decompress(Fernet(settings.table_key()).decrypt(body)))
    assert set(document) == {"columns", "index", "data"}
    assert document["index"][:2] == ["2019-Q1", "2019-Q2"]
    assert document["columns"][:3] == ["0050", "0056", "00878"]
    frame, _ = running.tw_tables.frame("BU25-15026a", "稅後淨利")
    assert document["data"][-1][-1] == frame.iloc[-1, -1]
    assert document["data"][0][0] is None  # listed part-way: null
    assert headers["Last-Modified"] == "Tue, 02 Jan 2024 00:00:00 GMT"


def test_unknown_name_is_refused_and_made_files_take_switches(running):
    running.reset()
    with pytest.raises(urllib.error.HTTPError) as caught:
        _get(running, US_DATA + "0" * 32 + ".json.gz")
    assert caught.value.code == 404
    name = tables.table_file_name("US-10011a", "收盤價") + ".json.gz"
    running.data_files.file(US_DATA + name).refused = True
    with pytest.raises(urllib.error.HTTPError):
        _get(running, US_DATA + name)


def test_market_index_files_are_gzip_only(running):
    running.reset()
    body, _ = _get(running, TW_DATA + "OTC99_W.json.gz")
    document = json.loads(gzip.decompress(body))
    assert document["columns"] == list(tables.INDEX_COLUMNS)
    assert document["index"][0] == "2019-01-04"  # the week's last trading day


def test_generated_data_is_deterministic():
    first = tables.TableSource(Market(), tables.US_TABLES).frame("US-10010a", "財報發布日")[0]
    second = tables.TableSource(Market(), tables.US_TABLES).frame("US-10010a", "財報發布日")[0]
    assert first.equals(second)
