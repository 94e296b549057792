"""STOMP 1.2 frames as the quote feed reads and writes them, one or more per websocket message.

Kept apart from the SDK's codec so the feed checks the client against the wire
form rather than against its own code.
"""
from collections import namedtuple

Frame = namedtuple("Frame", "command headers body")

_ESCAPE = [("\\", "\\\\"), ("\r", "\\r"), ("\n", "\\n"), (":", "\\c")]
_PLAIN_COMMANDS = ("CONNECT", "CONNECTED", "STOMP")


class WireError(ValueError):
    pass


def _escape(text, command):
    if command in _PLAIN_COMMANDS:
        return text
    for plain, escaped in _ESCAPE:
        text = text.replace(plain, escaped)
    return text


def _unescape(text, command):
    if command in _PLAIN_COMMANDS or "\\" not in text:
        return text
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\":
            pair = text[i:i + 2]
            match = [plain for plain, escaped in _ESCAPE if escaped == pair]
            if not match:
                raise WireError("bad escape %r" % pair)
            out.append(match[0])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def encode(command, headers, body=b""):
    """`headers`: (name, value) pairs, written in order."""
    lines = [command] + ["%s:%s" % (_escape(n, command), _escape(v, command)) for n, v in headers]
    return ("\n".join(lines) + "\n\n").encode("utf-8") + body + b"\0"


def decode(data):
    """Every frame in `data` (heart-beat EOLs skipped); WireError when something is no frame."""
    frames, pos = [], 0
    while True:
        while data[pos:pos + 1] == b"\n" or data[pos:pos + 2] == b"\r\n":
            pos += 1 if data[pos:pos + 1] == b"\n" else 2
        if pos >= len(data):
            return frames
        head_end = data.find(b"\n\n", pos)
        crlf_end = data.find(b"\r\n\r\n", pos)
        if head_end < 0 and crlf_end < 0:
            raise WireError("frame head not terminated")
        if head_end < 0 or (0 <= crlf_end < head_end):
            head, body_start = data[pos:crlf_end], crlf_end + 4
        else:
            head, body_start = data[pos:head_end], head_end + 2
        try:
            lines = head.decode("utf-8").replace("\r\n", "\n").split("\n")
        except UnicodeDecodeError as error:
            raise WireError(str(error)) from None
        command, headers = lines[0], {}
        for line in lines[1:]:
            if ":" not in line:
                raise WireError("header without ':'")
            name, value = line.split(":", 1)
            headers.setdefault(_unescape(name, command), _unescape(value, command))
        if "content-length" in headers:
            end = body_start + int(headers["content-length"])
            if data[end:end + 1] != b"\0":
                raise WireError("body not followed by NUL")
        else:
            end = data.find(b"\0", body_start)
            if end < 0:
                raise WireError("frame not terminated")
        frames.append(Frame(command, headers, data[body_start:end]))
        pos = end + 1
