"""Fuzz target (atheris) of the STOMP frame decoder: any bytes, fed in pieces, give frames or FrameError,
and every frame decoded encodes back to the same frame.

    .venv/bin/python fuzz/stomp_fuzz.py [libFuzzer options] [CORPUS...]   (scripts/fuzz.sh runs it)
"""
import os
import sys

import atheris

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sdk"))

with atheris.instrument_imports():
    from tvkmaxpy.quote_data.stomp import FrameDecoder, FrameError, encode_frame


def _pieces(data):
    """The input after its first byte, cut into pieces of that byte's size (at least 1)."""
    if not data:
        return []
    size = data[0] % 32 + 1
    rest = data[1:]
    return [rest[i:i + size] for i in range(0, len(rest), size)]


def _without_length(headers):
    return {name: value for name, value in headers.items() if name != "content-length"}


def test_one_input(data):
    decoder = FrameDecoder(max_headers=8, max_line=256, max_frame=4096)
    frames = []
    try:
        for piece in _pieces(data):
            frames += decoder.feed(piece)
    except FrameError:
        pass
    for frame in frames:
        try:
            wire = encode_frame(frame.command, _without_length(frame.headers), frame.body)
        except FrameError:
            if frame.command in ("CONNECT", "CONNECTED"):
                continue  # their headers are not escaped, so a raw CR inside a value cannot be sent again
            raise
        (again,) = FrameDecoder().feed(wire)
        assert again.command == frame.command and again.body == frame.body
        assert _without_length(again.headers) == _without_length(frame.headers)


def main():
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
