"""STOMP 1.2 frames: the encoder and an incremental decoder.

A frame is a command line, header lines "name:value", an empty line, the body
and a NUL byte. Lines end with LF or CR LF; EOLs between frames are
heart-beats. Header names and values escape CR, LF, ":" and "\\" as "\\r",
"\\n", "\\c" and "\\\\", except in CONNECT and CONNECTED frames, which carry
them as they stand and therefore may not hold CR or LF at all. No header may
hold NUL. A "content-length" header gives the body's size, so such a body may
hold NUL; without it the body ends at the first NUL. Of a repeated header the
first one counts.

The decoder bounds what a peer can make it hold: the number of headers, the
length of a header line and the size of a frame. Input beyond them, or input
that is no frame, raises `FrameError`; the decoder then refuses further input,
as the connection it reads is no longer in step.
"""
import re
from typing import NamedTuple

__all__ = ["Frame", "FrameDecoder", "FrameError", "encode_frame", "HEARTBEAT"]

HEARTBEAT = b"\n"
MAX_HEADERS = 64
MAX_LINE = 8192
MAX_FRAME = 1 << 20
_WHOLE_HEAD_SEARCH = 4096

_UNESCAPED_COMMANDS = frozenset({"CONNECT", "CONNECTED"})
_COMMAND = re.compile(r"[A-Z]{1,32}\Z")
# The commands of STOMP 1.2, which `_COMMAND` accepts: a frame's command is looked up here before
# the pattern is tried, which costs a message a set lookup instead of a match.
_STOMP_COMMANDS = frozenset({"MESSAGE", "RECEIPT", "ERROR", "CONNECTED", "CONNECT", "STOMP", "SEND", "SUBSCRIBE",
                             "UNSUBSCRIBE", "ACK", "NACK", "BEGIN", "COMMIT", "ABORT", "DISCONNECT"})
_EOLS = (10, 13)
_ESCAPES = {"\\": "\\\\", "\r": "\\r", "\n": "\\n", ":": "\\c"}
_UNESCAPES = {"\\\\": "\\", "\\r": "\r", "\\n": "\n", "\\c": ":"}
_TO_ESCAPE = re.compile(r"[\\\r\n:]")
_ESCAPE_SEQUENCE = re.compile(r"\\(.?)", re.S)


class FrameError(ValueError):
    """Bytes that are no STOMP 1.2 frame, or a frame beyond the decoder's bounds."""


class Frame(NamedTuple):
    command: str
    headers: dict
    body: bytes = b""


# Makes a decoded frame without the Python-level step of the named tuple's own constructor.
_new_frame = tuple.__new__


def _escape(text):
    return _TO_ESCAPE.sub(lambda match: _ESCAPES[match.group(0)], text)


def _unescape(text):
    def one(match):
        sequence = match.group(0)
        if sequence not in _UNESCAPES:
            raise FrameError("undefined header escape %r" % sequence)
        return _UNESCAPES[sequence]
    return _ESCAPE_SEQUENCE.sub(one, text) if "\\" in text else text


def _header_text(command, name, value):
    name, value = str(name), str(value)
    if "\0" in name or "\0" in value:
        raise FrameError("a header may not hold NUL")
    if command not in _UNESCAPED_COMMANDS:
        return _escape(name) + ":" + _escape(value)
    if any(c in name for c in "\r\n:") or "\r" in value or "\n" in value:
        raise FrameError("%s headers may not hold CR or LF, nor ':' in a name" % command)
    return name + ":" + value


def encode_frame(command, headers, body=b""):
    """The bytes of one frame; `headers` a mapping or (name, value) pairs, `body` bytes or text.

    A non-empty body gets a "content-length" header unless it has one, which
    must then give the body's size.
    """
    if not isinstance(command, str) or not _COMMAND.match(command):
        raise FrameError("invalid command %r" % (command,))
    if isinstance(body, str):
        body = body.encode("utf-8")
    pairs = list(headers.items()) if hasattr(headers, "items") else list(headers)
    lines = [command]
    has_length = False
    for name, value in pairs:
        if str(name) == "content-length":
            if str(value) != str(len(body)):
                raise FrameError("content-length %r does not match a body of %d bytes" % (value, len(body)))
            has_length = True
        lines.append(_header_text(command, name, value))
    if body and not has_length:
        lines.append("content-length:%d" % len(body))
    return ("\n".join(lines) + "\n\n").encode("utf-8") + bytes(body) + b"\0"


class FrameDecoder:
    """Turns a byte stream, fed in pieces of any size, into frames."""

    def __init__(self, max_headers=MAX_HEADERS, max_line=MAX_LINE, max_frame=MAX_FRAME):
        self.max_headers = max_headers
        self.max_line = max_line
        self.max_frame = max_frame
        self._pending = b""
        self._broken = None

    def feed(self, data):
        """The frames completed by `data`; heart-beats give none."""
        if self._broken is not None:
            raise FrameError("the stream is out of step: " + self._broken)
        buffer = self._pending + bytes(data) if self._pending else bytes(data)
        frames = []
        position = 0
        size = len(buffer)
        try:
            while True:
                if position < size and buffer[position] in _EOLS:
                    position = _skip_eols(buffer, position)
                if position >= size:
                    break
                parsed = self._frame_at(buffer, position)
                if parsed is None:
                    break
                frame, position = parsed
                frames.append(frame)
        except FrameError as error:
            self._broken = str(error)
            self._pending = b""
            raise
        self._pending = buffer[position:]
        return frames

    def _frame_at(self, buffer, start):
        """(frame, end) of the frame at `start`, or None while it is incomplete."""
        lines, body_start = self._head_at(buffer, start)
        if lines is None:
            return None
        command = lines[0]
        if command not in _STOMP_COMMANDS and not _COMMAND.match(command):
            raise FrameError("invalid command %r" % command[:40])
        headers = self._headers(command, lines[1:])
        length = headers.get("content-length")
        if length is not None:
            if not length.isdigit() or not length.isascii():
                raise FrameError("invalid content-length %r" % length[:40])
            end = body_start + int(length)
            self._check_size(end - start)
            if len(buffer) <= end:
                return None
            if buffer[end] != 0:
                raise FrameError("the body does not end with NUL after content-length bytes")
        else:
            end = buffer.find(b"\0", body_start)
            if end < 0:
                self._check_size(len(buffer) - start)
                return None
            self._check_size(end - start)
        return _new_frame(Frame, (command, headers, buffer[body_start:end])), end + 1

    def _head_at(self, buffer, start):
        """The command and header lines of the frame at `start` and where its body begins.

        The usual head, complete and within bounds with LF line ends, is read in one step;
        anything else goes line by line, which reports what is wrong with it.
        """
        # Quote heads are a few hundred bytes. The search stops at 4 kB, so a stream with
        # CR LF line ends (no empty LF line in the head) costs a short scan a frame, not one
        # through the frames behind it.
        end = buffer.find(b"\n\n", start, start + min((self.max_headers + 1) * (self.max_line + 1) + 1,
                                                        _WHOLE_HEAD_SEARCH))
        if end >= 0:
            head = buffer[start:end]
            # A head no longer than a line holds no line beyond the bound.
            if (b"\r" not in head and b"\0" not in head and len(head) <= self.max_line
                    and head.count(b"\n") <= self.max_headers):
                try:
                    return head.decode("utf-8").split("\n"), end + 2
                except UnicodeDecodeError:
                    pass
        return self._head_lines_at(buffer, start)

    def _head_lines_at(self, buffer, start):
        lines = []
        position = start
        while True:
            window = position + self.max_line + 2
            newline = buffer.find(b"\n", position, window)
            if newline < 0:
                # Only the bytes a line may hold count: a NUL further on may end a body that
                # follows an over-long line, which is the fault to report.
                if buffer.find(b"\0", position, window) >= 0:
                    raise FrameError("NUL inside the frame's head")
                if len(buffer) - position > self.max_line + 1:
                    raise FrameError("a line is longer than %d bytes" % self.max_line)
                self._check_size(len(buffer) - start)
                return None, None
            line = buffer[position:newline]
            if line.endswith(b"\r"):
                line = line[:-1]
            if len(line) > self.max_line:
                raise FrameError("a line is longer than %d bytes" % self.max_line)
            position = newline + 1
            if not line:
                return lines, position
            if b"\0" in line:
                raise FrameError("NUL inside the frame's head")
            if len(lines) > self.max_headers:
                raise FrameError("more than %d headers" % self.max_headers)
            try:
                lines.append(line.decode("utf-8"))
            except UnicodeDecodeError as error:
                raise FrameError("a header line is not UTF-8: %s" % error) from None

    def _headers(self, command, lines):
        escaped = command not in _UNESCAPED_COMMANDS
        headers = {}
        for line in lines:
            name, colon, value = line.partition(":")
            if not colon:
                raise FrameError("a header line without ':'")
            if escaped and "\\" in line:
                name, value = _unescape(name), _unescape(value)
            headers.setdefault(name, value)
        return headers

    def _check_size(self, size):
        if size > self.max_frame:
            raise FrameError("a frame is larger than %d bytes" % self.max_frame)


def _skip_eols(buffer, position):
    size = len(buffer)
    while position < size:
        byte = buffer[position]
        if byte == 10:
            position += 1
        elif byte == 13 and position + 1 < size and buffer[position + 1] == 10:
            position += 2
        else:
            break
    return position
