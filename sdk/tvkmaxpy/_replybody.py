"""A reply's body, read under caps.

Every body the SDK reads comes through `blocks`:

- the bytes as sent are counted as they arrive, whatever the framing (urllib3's own count,
  `raw.tell()`, stays 0 for a chunked body);
- the Content-Encoding is undone here, a block at a time, so a few kilobytes that unpack to
  gigabytes stop at the cap after one block, never after the whole;
- one encoding of those the SDK asks for (`ACCEPT_ENCODING`: gzip or deflate) is taken, or none. A
  stacked one ("gzip, gzip") multiplies the unpacked size at each layer and is never needed, and
  an unknown one cannot be read: both are refused before a byte of the body is read.
"""
import zlib
from urllib.parse import urlsplit

import requests
import urllib3

# What every request of the SDK says it takes; a reply in another encoding is refused.
ACCEPT_ENCODING = "gzip, deflate"
_WINDOW_BITS = {"gzip": 16 + zlib.MAX_WBITS, "x-gzip": 16 + zlib.MAX_WBITS, "deflate": zlib.MAX_WBITS}
_NO_ENCODING = ("", "identity")


class RefusedEncoding(requests.exceptions.ContentDecodingError):
    """A reply sent in a Content-Encoding the SDK does not read (stacked, or one it did not ask for);
    nothing of its body was read."""


def reply_address(response):
    """The address a reply came from, without its query (which may carry a search or a key)."""
    parts = urlsplit(getattr(response, "url", "") or "")
    return parts._replace(query="", fragment="").geturl()


class _Inflater:
    """Undoes one gzip or deflate encoding, giving at most `size` bytes at a time."""

    def __init__(self, window_bits):
        self._window_bits = window_bits
        self._zlib = zlib.decompressobj(window_bits)

    def blocks(self, data, size):
        while data:
            try:
                out = self._zlib.decompress(data, size)
            except zlib.error as error:
                raise requests.exceptions.ContentDecodingError("the body does not unpack: %s" % error) from error
            if self._zlib.eof:
                # A gzip body may hold several members one after the other.
                data = self._zlib.unused_data
                if data:
                    self._zlib = zlib.decompressobj(self._window_bits)
            else:
                data = self._zlib.unconsumed_tail
            if out:
                yield out

    def finish(self):
        if not self._zlib.eof:
            raise requests.exceptions.ContentDecodingError("the body's packed stream ends before its end")


def _inflater(response):
    """The decoder of the reply's Content-Encoding (None for none); RefusedEncoding for another."""
    encoding = response.headers.get("Content-Encoding", "").strip().lower()
    if encoding in _NO_ENCODING:
        return None
    if encoding in _WINDOW_BITS:
        return _Inflater(_WINDOW_BITS[encoding])
    response.close()
    raise RefusedEncoding("the reply of %s is sent with Content-Encoding %r, which is not read: one encoding of %s, "
                          "or none, is taken" % (reply_address(response), encoding, ACCEPT_ENCODING),
                          response=response)


def _sent_blocks(response, block_size):
    """The body's bytes as sent, the framing taken off, with urllib3's errors turned into requests'
    as `iter_content` turns them (a cut-off body is a ChunkedEncodingError, a stall a ConnectionError)."""
    try:
        yield from response.raw.stream(block_size, decode_content=False)
    except urllib3.exceptions.ProtocolError as error:
        raise requests.exceptions.ChunkedEncodingError(error) from error
    except urllib3.exceptions.ReadTimeoutError as error:
        raise requests.exceptions.ConnectionError(error) from error
    except urllib3.exceptions.SSLError as error:
        raise requests.exceptions.SSLError(error) from error


def blocks(response, block_size, sent_limit, unpacked_limit, too_large):
    """The body of `response` (a reply requested with stream=True) in blocks of at most `block_size`
    bytes, its Content-Encoding undone. Raises `too_large(sent)` once the bytes as sent pass
    `sent_limit` (`sent` True) or the bytes given pass `unpacked_limit` (`sent` False)."""
    inflater = _inflater(response)
    sent = unpacked = 0
    for data in _sent_blocks(response, block_size):
        sent += len(data)
        if sent > sent_limit:
            raise too_large(True)
        for block in inflater.blocks(data, block_size) if inflater is not None else (data,):
            unpacked += len(block)
            if unpacked > unpacked_limit:
                raise too_large(False)
            yield block
    if inflater is not None and sent:
        inflater.finish()
