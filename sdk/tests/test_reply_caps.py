"""Replies read whole (the REST tables, and every redirect's body) stop at TVK_MAX_REPLY_MB, as sent and once
unpacked, whatever their framing; a successful reply in a stacked or unknown Content-Encoding is refused before its
body is read, while the answer to a HEAD or an error is not judged; bodies are unpacked as urllib3 unpacks them. The
data files' own caps are in test_download.py."""
import gzip
import json
import zlib
from urllib.parse import urlsplit

import pytest
import requests

from rest_fixtures import tw, us  # noqa: F401  (fixtures)
from tvkmaxpy import Pellith, Wendrel, _http, _replybody, _rest

MIB = 1 << 20
TW_TABLE, US_TABLE = "BU1-10001a", "US-10015b"


def _read_tw(sim, tw, us):
    return Pellith._get_basic(TW_TABLE, tw.url, tw.headers, sim.market.tw_stocks[7].code)


def _read_us(sim, tw, us):
    return Wendrel._get_basic(US_TABLE, us.url, us.headers)


def _follow_redirect(sim, tw, us):
    return _http.request("GET", sim.http.base_url + "/test/redirect/1", headers=sim.control_headers(),
                         why=_rest.CARRIES_DATA, verify=_rest.tls_verify(), timeout=30)


# road -> (the path whose answers the scenario switches, the read)
ROADS = {
    "Taiwan REST": (lambda tw, us: tw.service.mount + "/api/data/", _read_tw),
    "US REST": (lambda tw, us: us.service.mount + "/api/data/", _read_us),
    # requests reads a redirect's body before it follows it: the first 302 carries the body here.
    "redirect": (lambda tw, us: "/test/redirect/", _follow_redirect),
}
PADDING = b" " * (MIB + 1)
# shape -> (switches of the reply, with TVK_MAX_REPLY_MB=1; what the read raises)
SHAPES = {
    "declared": ({"body": PADDING}, _http.ReplyTooLarge),
    "chunked": ({"body": PADDING, "chunked": True}, _http.ReplyTooLarge),
    "gzip bomb": ({"body": b" " * (3 * MIB), "content_encoding": "gzip"}, _http.ReplyTooLarge),
    "chunked gzip bomb": ({"body": b" " * (3 * MIB), "content_encoding": "gzip", "chunked": True},
                          _http.ReplyTooLarge),
    "stacked": ({"body": b"[]", "content_encoding": "gzip, gzip"}, _replybody.RefusedEncoding),
    "unknown": ({"body": b"[]", "content_encoding": "br"}, _replybody.RefusedEncoding),
}


@pytest.mark.parametrize("shape", list(SHAPES))
@pytest.mark.parametrize("road", list(ROADS))
def test_a_reply_past_the_cap_or_in_a_stacked_encoding_is_refused_in_one_line(sim, tw, us, monkeypatch, road, shape):
    monkeypatch.setenv("TVK_MAX_REPLY_MB", "1")
    path, read = ROADS[road]
    switches, refusal = SHAPES[shape]
    scenario = sim.http.scenario(path(tw, us))
    for name, value in switches.items():
        setattr(scenario, name, value)
    with pytest.raises(refusal) as caught:
        read(sim, tw, us)
    message = str(caught.value)
    assert isinstance(caught.value, requests.RequestException) and "\n" not in message
    assert "?" not in message.partition(" of ")[2]   # the address without its query
    if refusal is _http.ReplyTooLarge:
        assert message.endswith("is larger than TVK_MAX_REPLY_MB allows (%d bytes); it was not read" % MIB)
    else:
        assert message.endswith("which is not read: one encoding of gzip, deflate, or none, is taken")
        assert ("Content-Encoding %r" % switches["content_encoding"]) in message


@pytest.mark.parametrize("switches", [{"content_encoding": "gzip", "chunked": True}, {"content_encoding": "deflate"},
                                      {"chunked": True}], ids=["chunked gzip", "deflate", "chunked"])
def test_a_reply_within_the_cap_reads_as_it_was_sent(sim, tw, us, monkeypatch, switches):
    plain = _read_us(sim, tw, us)
    # Well above the cap once unpacked would be refused; this one unpacks to less than the cap.
    assert len(json.dumps(plain).encode("utf-8")) < MIB
    monkeypatch.setenv("TVK_MAX_REPLY_MB", "1")
    scenario = us.scenario("/api/data/")
    for name, value in switches.items():
        setattr(scenario, name, value)
    assert _read_us(sim, tw, us) == plain
    asked = sim.http.requests_to(us.service.mount + "/api/data/")[-1]
    assert asked.headers.get("Accept-Encoding") == "gzip, deflate"


def test_a_gzip_reply_of_several_members_is_read_whole(sim, tw, us):
    body = json.dumps({"Title": ["a"], "Data": [[1], [2]]}).encode("utf-8")
    scenario = us.scenario("/api/data/")
    scenario.body = gzip.compress(body[:10]) + gzip.compress(body[10:])
    scenario.headers = {"Content-Encoding": "gzip"}
    assert _read_us(sim, tw, us) == json.loads(body)


@pytest.mark.parametrize("body", [gzip.compress(b"[1, 2]")[:-12], b"not gzip at all"], ids=["cut short", "not gzip"])
def test_a_gzip_reply_that_does_not_unpack_is_a_decoding_error(sim, tw, us, body):
    scenario = us.scenario("/api/data/")
    scenario.body, scenario.headers = body, {"Content-Encoding": "gzip"}
    with pytest.raises(requests.exceptions.ContentDecodingError):
        _read_us(sim, tw, us)


def _raw_deflate(data):
    packer = zlib.compressobj(wbits=-zlib.MAX_WBITS)
    return packer.compress(data) + packer.flush()


FILE_BODY = b"payload-bytes " * 100
# Bodies that a plain requests read takes, as urllib3 unpacks them: (body on the wire, its Content-Encoding).
TAKEN_AS_REQUESTS_TAKES = {
    "raw deflate": (_raw_deflate(FILE_BODY), "deflate"),
    "zlib deflate, bytes after it": (zlib.compress(FILE_BODY) + b"\0\0\0\0", "deflate"),
    "gzip, zero padding after it": (gzip.compress(FILE_BODY) + b"\0" * 8, "gzip"),
    "gzip, other bytes after it": (gzip.compress(FILE_BODY) + b"trailing", "gzip"),
    "gzip of two members": (gzip.compress(FILE_BODY[:7]) + gzip.compress(FILE_BODY[7:]), "gzip"),
}


@pytest.mark.parametrize("stream", [False, True], ids=["read whole", "streamed"])
@pytest.mark.parametrize("shape", list(TAKEN_AS_REQUESTS_TAKES))
def test_a_body_that_a_plain_requests_read_takes_is_taken_whole_or_streamed(sim, tw_files, shape, stream):
    from tvkmaxpy import _datafiles
    tw_files("t.json", FILE_BODY)
    url = tw_files.url + "t.json"
    scenario = sim.http.scenario(urlsplit(url).path)
    scenario.body, encoding = TAKEN_AS_REQUESTS_TAKES[shape]
    scenario.headers = {"Content-Encoding": encoding}
    assert requests.get(url, verify=_rest.tls_verify(), timeout=30).content == FILE_BODY
    with _http.request("GET", url, why=_rest.CARRIES_DATA, verify=_rest.tls_verify(), timeout=30,
                       stream=stream) as response:
        got = (b"".join(_datafiles.capped_blocks(response, "t", "t.json", 1000)) if stream
               else response.content)
    assert got == FILE_BODY


# Answers whose encoding is not judged: (method, status, body on the wire, Content-Encoding) -> content read.
NOT_JUDGED = {
    "HEAD in gzip, gzip": ("HEAD", 200, None, "gzip, gzip", b""),
    "503 in br": ("GET", 503, b"busy", "br", b"busy"),
    "503 in gzip, gzip": ("GET", 503, b"busy", "gzip, gzip", b"busy"),
    "404 in gzip": ("GET", 404, gzip.compress(b"gone"), "gzip", b"gone"),
    "503 in gzip that does not unpack": ("GET", 503, b"busy", "gzip", b"busy"),   # kept as sent
}


@pytest.mark.parametrize("case", list(NOT_JUDGED))
def test_the_encoding_of_a_head_or_an_error_is_not_judged_so_its_status_is_what_the_caller_meets(sim, tw_files,
                                                                                                    case):
    method, status, body, encoding, content = NOT_JUDGED[case]
    tw_files("t.json", FILE_BODY)
    url = tw_files.url + "t.json"
    scenario = sim.http.scenario(urlsplit(url).path)
    scenario.status, scenario.headers = status, {"Content-Encoding": encoding}
    if body is not None:
        scenario.body = body
    response = _http.request(method, url, why=_rest.CARRIES_DATA, verify=_rest.tls_verify(), timeout=30,
                             allow_redirects=False)
    assert (response.status_code, response.content) == (status, content)
