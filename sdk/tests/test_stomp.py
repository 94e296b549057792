"""The STOMP 1.2 codec: the frame table, escapes, bounds, and round trips over any input."""
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from tvkmaxpy.quote_data.stomp import Frame, FrameDecoder, FrameError, encode_frame


def decode_all(data, **bounds):
    return FrameDecoder(**bounds).feed(data)


@pytest.mark.parametrize("wire, frames", [
    (b"CONNECTED\nversion:1.2\n\n\0", [Frame("CONNECTED", {"version": "1.2"}, b"")]),
    (b"MESSAGE\r\ndestination:/topic/a\r\n\r\n{}\0", [Frame("MESSAGE", {"destination": "/topic/a"}, b"{}")]),
    (b"\n\r\n\nRECEIPT\nreceipt-id:7\n\n\0\n\n", [Frame("RECEIPT", {"receipt-id": "7"}, b"")]),
    (b"MESSAGE\ncontent-length:3\n\na\0b\0", [Frame("MESSAGE", {"content-length": "3"}, b"a\0b")]),
    (b"MESSAGE\nk:first\nk:second\n\n\0", [Frame("MESSAGE", {"k": "first"}, b"")]),
    (b"MESSAGE\na\\cb:x\\ny\\\\z\\r\n\n\0", [Frame("MESSAGE", {"a:b": "x\ny\\z\r"}, b"")]),
    (b"CONNECTED\nserver:a\\cb:c\n\n\0", [Frame("CONNECTED", {"server": "a\\cb:c"}, b"")]),
    (b"ERROR\nmessage:\n\n\0SEND\n\n\0", [Frame("ERROR", {"message": ""}, b""), Frame("SEND", {}, b"")]),
    (b"\n\n", []),
    (b"MESSAGE\nk:v\n\npartial", []),
])
def test_frame_table(wire, frames):
    assert decode_all(wire) == frames


@pytest.mark.parametrize("wire", [
    b"message\n\n\0",                        # commands are upper-case letters
    b"\rMESSAGE\n\n\0",
    b"MESSAGE\nno-colon\n\n\0",
    b"MESSAGE\nk:bad\\t\n\n\0",              # undefined escape
    b"MESSAGE\nk:v\0\n\n\0",                 # NUL in the head
    b"MESSAGE\ncontent-length:2\n\nabc\0",   # body longer than announced
    b"MESSAGE\ncontent-length:-1\n\n\0",
    b"MESSAGE\ncontent-length:\xd9\xa3\n\n\0",  # a non-ASCII digit
    b"MESSAGE\nk:\xff\n\n\0",                # not UTF-8
])
def test_malformed_input_raises_frame_error_and_stays_refused(wire):
    decoder = FrameDecoder()
    with pytest.raises(FrameError):
        decoder.feed(wire)
    with pytest.raises(FrameError):
        decoder.feed(b"MESSAGE\n\n\0")


@pytest.mark.parametrize("bounds, wire, cause", [
    ({"max_headers": 2}, b"M\na:1\nb:2\nc:3\n\n\0", "more than 2 headers"),
    ({"max_line": 16}, b"M\nk:" + b"v" * 20 + b"\n\n\0", "longer than 16"),   # the whole frame at once
    ({"max_line": 16}, b"M\nk:" + b"v" * 20 + b"\n\nbody\0", "longer than 16"),
    ({"max_line": 16}, b"M\nk:" + "台".encode() * 6 + b"\n\n\0", "longer than 16"),  # 8 characters, 20 bytes
    ({"max_line": 16}, b"M" * 40, "longer than 16"),                   # a line that never ends
    ({"max_line": 16}, b"M\nk:v\0" + b"v" * 40, "NUL inside"),
    ({"max_frame": 64}, b"M\n\n" + b"x" * 100, "larger than 64"),      # a body that never ends
    ({"max_frame": 64}, b"M\ncontent-length:1000\n\n", "larger than 64"),  # announced beyond the bound
])
def test_bounds_are_enforced_before_the_frame_completes_and_named(bounds, wire, cause):
    with pytest.raises(FrameError, match=cause):
        decode_all(wire, **bounds)


def test_bounds_admit_frames_that_fit():
    wire = b"M\na:1\nb:2\n\n" + b"x" * 40 + b"\0"
    assert decode_all(wire, max_headers=2, max_line=16, max_frame=64)[0].body == b"x" * 40


@pytest.mark.parametrize("command, headers", [
    ("SEND", {"k": "a\0b"}),
    ("CONNECT", {"Authorization": "Bearer a\nb"}),
    ("CONNECT", {"a:b": "c"}),
    ("send", {}),
    ("SEND\nX", {}),
])
def test_encoder_refuses_what_would_change_the_frame(command, headers):
    with pytest.raises(FrameError):
        encode_frame(command, headers)


def test_encoder_escapes_a_hostile_destination_into_one_header():
    wire = encode_frame("SUBSCRIBE", {"id": "1", "destination": "/topic/AAPL\nx:y\r"})
    assert wire == b"SUBSCRIBE\nid:1\ndestination:/topic/AAPL\\nx\\cy\\r\n\n\0"
    assert decode_all(wire)[0].headers == {"id": "1", "destination": "/topic/AAPL\nx:y\r"}


def test_encoder_adds_and_checks_content_length():
    assert encode_frame("SEND", {}, b"a\0") == b"SEND\ncontent-length:2\n\na\0\0"
    assert encode_frame("SEND", {}, "é") == b"SEND\ncontent-length:2\n\n\xc3\xa9\0"
    with pytest.raises(FrameError):
        encode_frame("SEND", {"content-length": "5"}, b"a")


# Any input

header_text = st.text(st.characters(blacklist_characters="\0", blacklist_categories=("Cs",)), max_size=20)
frames = st.builds(
    Frame,
    st.sampled_from(["SEND", "MESSAGE", "SUBSCRIBE", "ERROR", "RECEIPT"]),
    st.dictionaries(header_text.filter(lambda name: name != "content-length"), header_text, max_size=6),
    st.binary(max_size=200))


@settings(max_examples=200, deadline=None)
@given(st.lists(frames, min_size=1, max_size=5), st.data())
def test_round_trip_over_any_headers_bodies_and_split_points(sent, data):
    wire = b"".join(encode_frame(*frame) + data.draw(st.sampled_from([b"", b"\n", b"\r\n\n"])) for frame in sent)
    cuts = sorted(data.draw(st.lists(st.integers(0, len(wire)), max_size=8)))
    decoder = FrameDecoder()
    received = []
    for start, end in zip([0] + cuts, cuts + [len(wire)]):
        received += decoder.feed(wire[start:end])
    expected = [Frame(f.command, dict(f.headers, **({"content-length": str(len(f.body))} if f.body else {})), f.body)
                for f in sent]
    assert received == expected


@settings(max_examples=500, deadline=None)
@given(st.lists(st.binary(max_size=64), max_size=6))
def test_any_bytes_give_frames_or_frame_error(pieces):
    decoder = FrameDecoder(max_headers=4, max_line=32, max_frame=128)
    try:
        for piece in pieces:
            for frame in decoder.feed(piece):
                assert isinstance(frame, Frame) and isinstance(frame.body, bytes)
    except FrameError:
        pass
