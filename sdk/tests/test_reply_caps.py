"""Successful replies read whole (the REST tables) stop at TVK_MAX_REPLY_MB, as sent and once unpacked, whatever
their framing; a successful reply in a stacked or unknown Content-Encoding is refused before its body is read, while
the answer to a HEAD, an error or a redirect is not judged and its body read only as far as a message; bodies are
unpacked as urllib3 unpacks them, every valid one whole. The data files' own caps are in test_download.py."""
import gzip
import json
import random
import re
import tracemalloc
import zlib
from urllib.parse import urlsplit

import pytest
import requests

import tvkmaxpy as tvk
from quote_session import QuoteSession
from rest_fixtures import tw, us, us_cache  # noqa: F401  (fixtures)
from tvkmaxpy import Ossmere, Pellith, Wendrel, _http, _replybody, _rest, quote
from tvkmaxpy.quote_data.quotedata import QuoteData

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
    # Every answer under the path carries the body: the 302s' are read as far as a message, the last answer's whole.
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


@pytest.mark.parametrize("body", [gzip.compress(b"[1, 2]")[:-12], gzip.compress(b"[1, ") + gzip.compress(b"2]")[:-12],
                                  b"not gzip at all"], ids=["cut short", "cut short in its second member", "not gzip"])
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


def _in_pieces(data, size):
    return [data[start:start + size] for start in range(0, len(data), size)]


def _unpacked_in_pieces(packed, encoding, piece, block=8192):
    """What `packed` unpacks to when it comes in pieces of `piece` bytes, read in blocks as a download is read."""
    return b"".join(_replybody.unpacked(_in_pieces(packed, piece), _replybody.Unpacker(encoding), block))


# Repetitive raw deflate bodies a little over one 8 KiB block: zlib takes the last 1 KiB piece whole and still holds
# the end of the output.
HELD_AT_THE_END = {"digits": (b"0123456789", 8267), "words": (b"the quick brown fox jumps over the lazy dog. ", 8305),
                   "rows": (b"2330,1024.5,1030,1019,123456\n", 8193)}


@pytest.mark.parametrize("case", list(HELD_AT_THE_END))
def test_a_raw_deflate_body_whose_end_zlib_still_holds_is_read_whole(case):
    unit, size = HELD_AT_THE_END[case]
    body = (unit * (size // len(unit) + 1))[:size]
    assert _unpacked_in_pieces(_raw_deflate(body), "deflate", 1024) == body


FIRST, SECOND = gzip.compress(b"first member "), gzip.compress(b"second member")
# gzip bodies -> what they unpack to, or EOFError for a body that ends before its end
GZIP_ENDS = {
    "cut in its first member": (FIRST[:-5], EOFError),
    "cut in its second member": (FIRST + SECOND[:-5], EOFError),
    "cut in the header of its second member": (FIRST + SECOND[:4], EOFError),
    "one stray byte after a whole member": (FIRST + b"\x1f", b"first member "),
    "two whole members": (FIRST + SECOND, b"first member second member"),
}


@pytest.mark.parametrize("piece", [1, 7, MIB], ids=["bytes", "pieces", "whole"])
@pytest.mark.parametrize("case", list(GZIP_ENDS))
def test_a_gzip_body_cut_in_any_member_ends_early(case, piece):
    packed, expected = GZIP_ENDS[case]
    if expected is EOFError:
        with pytest.raises(EOFError, match="ends before its end"):
            _unpacked_in_pieces(packed, "gzip", piece)
    else:
        assert _unpacked_in_pieces(packed, "gzip", piece) == expected


def test_a_deflate_stream_that_gives_nothing_for_long_is_read_without_holding_what_came():
    # A zlib header, 4 MiB of empty blocks (what a flush writes), then the body: the bytes kept to read the stream
    # again raw, were its header no zlib header, are the header's, not all that came before the first output.
    silent = b"x\x9c" + b"\x00\x00\x00\xff\xff" * (4 * MIB // 5) + zlib.compress(b"end")[2:]
    pieces = _in_pieces(silent, 8192)
    tracemalloc.start()
    try:
        got = b"".join(_replybody.unpacked(pieces, _replybody.Unpacker("deflate"), 8192))
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert got == b"end" and peak < MIB // 4, peak


# Text that gzip packs to about half: a message cut as sent still unpacks to a message's length.
HEX_TEXT = random.Random(5).randbytes(150_000).hex().encode("ascii")
# Answers whose encoding is not judged: (method, status, body on the wire, Content-Encoding) -> content read.
NOT_JUDGED = {
    "HEAD in gzip, gzip": ("HEAD", 200, None, "gzip, gzip", b""),
    "503 in br": ("GET", 503, b"busy", "br", b"busy"),
    "503 in gzip, gzip": ("GET", 503, b"busy", "gzip, gzip", b"busy"),
    "404 in gzip": ("GET", 404, gzip.compress(b"gone"), "gzip", b"gone"),
    "503 in gzip that does not unpack": ("GET", 503, b"busy", "gzip", b"busy"),   # kept as sent
    # Only the message is read: its first bytes, as sent and once unpacked.
    "503 longer than a message": ("GET", 503, b"x" * (3 * _replybody.MESSAGE_BYTES), None,
                                  b"x" * _replybody.MESSAGE_BYTES),
    "503 in a gzip bomb": ("GET", 503, gzip.compress(b"\0" * (8 * MIB)), "gzip", b"\0" * _replybody.MESSAGE_BYTES),
    "302 in a deflate bomb": ("GET", 302, zlib.compress(b"\0" * (8 * MIB)), "deflate",
                              b"\0" * _replybody.MESSAGE_BYTES),
    "404 in gzip longer than a message": ("GET", 404, gzip.compress(HEX_TEXT), "gzip", HEX_TEXT[:_replybody.MESSAGE_BYTES]),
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


# An error's body is only its message: every road judges the status first and reads no more of the body than that,
# as sent and once unpacked, so a small error body that unpacks to far more than TVK_MAX_REPLY_MB costs what a plain
# one costs and ends in the same refusal.
ERROR_CAP_MB = 32


def _gzip_bomb(unpacked_mib):
    """A gzip body of a few kilobytes per member that unpacks to `unpacked_mib` MiB of zeros."""
    member = gzip.compress(b"\0" * (8 * MIB), compresslevel=9)
    return member * (unpacked_mib // 8)


# body -> (status, body on the wire, its Content-Encoding)
ERROR_BODIES = {
    "503, plain": (503, b'{"message": "service busy"}', None),
    "503, gzip bomb": (503, _gzip_bomb(4 * ERROR_CAP_MB), "gzip"),
    "404, gzip bomb": (404, _gzip_bomb(4 * ERROR_CAP_MB), "gzip"),
}


def _told(read):
    """What a script meets on a road: the kind and the text of the error `read` raises."""
    try:
        read()
    except Exception as error:
        return type(error), str(error)
    raise AssertionError("the read did not fail")


def _login(sim, tw, us, quote_log):
    from simulator import auth_service
    return lambda: _told(lambda: tvk.login(auth_service.MEMBER_ID, auth_service.MEMBER_PASSWORD))


def _quote_contracts(sim, tw, us, quote_log):
    """The contract table of the Taiwan quote service as a quote object reads it: a failure is an empty
    table and one WARNING line."""
    client = quote.TWStockStaticDataClient(QuoteData.MarketType.TWStock, None, QuoteSession.for_simulator(sim),
                                           sim.quote_urls()["tw_stock_rest"], "/api/stock/mk/",
                                           "/api/v2/stock/matchDetails/")

    def read():
        try:
            table = client.get_contracts()
        finally:
            client.stop()
        warnings = [record.getMessage() for record in quote_log.records if record.levelname == "WARNING"]
        return type(table), warnings[-1]
    return read


def _error_road_path(road, sim, tw, us):
    from simulator import auth_service
    return {"Taiwan REST": tw.service.mount + "/api/data/", "US REST": us.service.mount + "/api/data/",
            "token service": auth_service.TOKEN_PATH,
            "quote contracts": urlsplit(sim.quote_urls()["tw_stock_rest"]).path + "/api/data/"}[road]


# road -> (the read of what the script meets, made outside the measure; the kind, the text as a pattern with the status in {})
ERROR_ROADS = {
    "Taiwan REST": (lambda sim, tw, us, log: lambda: _told(lambda: _read_tw(sim, tw, us)), requests.HTTPError,
                    r"{} \S.* for GET https://\S+/api/data/BU1-10001a/\S+"),
    "US REST": (lambda sim, tw, us, log: lambda: _told(lambda: Ossmere._get("美股產業對照表", us.url, us.headers)),
                requests.HTTPError,
                r"{} \S.* for GET https://\S+/api/data/US-10015b"),
    "token service": (_login, tvk.SessionError,
                      r"登入失敗：無法取得權杖（帳號 \S+）。服務回覆：\S* token 取得失敗，HTTP status: {}"),
    "quote contracts": (_quote_contracts, dict, r".*table BU1-10039b request failed: {} \S.*"),
}


@pytest.mark.parametrize("body", list(ERROR_BODIES))
@pytest.mark.parametrize("road", list(ERROR_ROADS))
def test_an_error_body_is_read_only_as_far_as_its_message_on_every_road(sim, tw, us, us_cache, session_config,
                                                                         no_stores, quote_log, monkeypatch, road, body):
    monkeypatch.setattr(tvk, "_session", None)
    monkeypatch.setenv("TVK_MAX_REPLY_MB", str(ERROR_CAP_MB))
    road_read, kind, pattern = ERROR_ROADS[road]
    status, sent, encoding = ERROR_BODIES[body]
    scenario = sim.http.scenario(_error_road_path(road, sim, tw, us))
    scenario.status, scenario.body = status, sent
    if encoding:
        scenario.headers = {"Content-Encoding": encoding}
    read = road_read(sim, tw, us, quote_log)
    tracemalloc.start()
    try:
        met, text = read()
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert met is kind, (met, text)
    assert re.fullmatch(pattern.format(status), text), text
    assert peak < ERROR_CAP_MB * MIB // 8, peak
