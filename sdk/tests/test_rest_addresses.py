"""Every data-service call passes its address through the secure-address rule before anything is
sent, and a data-file download refuses a redirect that leaves https."""
import os

import pytest
import requests

from rest_fixtures import tw, us, us_cache  # noqa: F401  (fixtures)
from simulator.files import TW_DATA, TW_FUT
from tvkmaxpy import Ossmere, Pellith, Wendrel
from tvkmaxpy.kvtb import download

CALLS = {
    "Pellith._get_basic": ("tw", "base_url", lambda base, headers: Pellith._get_basic(
        "BU1-10001a", base, headers, "0050")),
    "Wendrel._get_basic": ("us", "base_url", lambda base, headers: Wendrel._get_basic("US-10015b", base, headers)),
    "Wendrel.api_get": ("us", "url", lambda base, headers: Wendrel.api_get(base + "/api/data/US-10015b", headers)),
    "Wendrel.api_post": ("us", "url", lambda base, headers: Wendrel.api_post(
        base + "/api/stock/snapshot", headers, {"symbols": ["AAPL"]})),
    "Ossmere._get": ("us", "base_url", lambda base, headers: Ossmere._get("美股產業對照表", base, headers)),
}


@pytest.fixture
def sent(monkeypatch):
    """Every request that left the process, as (method, URL)."""
    seen = []
    real = requests.Session.send

    def send(session, request, **options):
        seen.append((request.method, request.url))
        return real(session, request, **options)
    monkeypatch.setattr(requests.Session, "send", send)
    return seen


@pytest.mark.parametrize("address", [
    "http://data.example.com",            # plain http to another host
    "http://10.20.30.40:8080/api",        # a private address is no loopback host
    "http://127.0.0.1.example.com",       # a name that merely starts like one
    "ftp://127.0.0.1",                    # no web scheme at all
    "127.0.0.1:8443",                     # no scheme
    "https://user@127.0.0.1/api",         # a user name before the host
])
@pytest.mark.parametrize("call", sorted(CALLS))
def test_an_insecure_address_is_refused_before_anything_is_sent(tw, us, us_cache, sent, call, address):
    service, name, run = CALLS[call]
    headers = (tw if service == "tw" else us).headers
    with pytest.raises(ValueError) as caught:
        run(address, headers)
    assert str(caught.value).startswith(name + " must be an https or wss address")
    assert ": " + repr(address)[:-1] in str(caught.value) and sent == []


@pytest.mark.parametrize("call", sorted(CALLS))
def test_https_and_plain_http_to_a_loopback_host_are_served(sim, tw, us, us_cache, sent, call):
    service, _, run = CALLS[call]
    client = tw if service == "tw" else us
    plain = client.url.replace(sim.http.base_url, sim.plain_http.base_url)
    assert plain.startswith("http://127.0.0.1:")
    for base in (client.url, plain):
        del sent[:]
        us_cache.clear()
        reply = run(base, client.headers)
        assert reply is not None and len(sent) == 1 and sent[0][1].startswith(base)


def test_a_data_file_redirect_that_leaves_https_is_refused(sim, tw_files, monkeypatch, sent):
    tw_files("moved.json", b"moved-content")
    tw_files("t.json", b"moved-content").redirect_get = TW_DATA + "moved.json"
    # The redirect names the same file on the plain-http port of the same loopback host.
    monkeypatch.setattr(sim.data_files, "_base_url", sim.plain_http.base_url)
    with pytest.raises(requests.exceptions.RequestException, match="refused a redirect from https"):
        download.smart_download("t.json", url=tw_files.url, retries=0)
    assert [url for method, url in sent if url.startswith("http:")] == []
    assert not os.path.exists(tw_files.local("t.json"))


def test_the_futures_file_redirect_that_leaves_https_is_refused(sim, fut_files, monkeypatch, sent, capsys):
    fut_files.sim.data_files.file(TW_FUT + download.FUT_FILE_NAME).redirect_get = TW_FUT + "elsewhere.parquet"
    monkeypatch.setattr(sim.data_files, "_base_url", sim.plain_http.base_url)
    assert download.download_data_fut(fut_files.url) is False
    assert "refused a redirect from https" in capsys.readouterr().out
    assert [url for method, url in sent if url.startswith("http:")] == []
    assert not os.path.exists(fut_files.local(download.FUT_FILE_NAME))
