"""A reply's body, and a packed file's, unpacked under caps: the one road of every capped unpacking.

`Unpacker` undoes one gzip or deflate encoding a block at a time, read as urllib3 (and so a plain
requests read) reads them: deflate in its zlib wrapper or raw, a gzip of several members whole, and
bytes after the first whole gzip member that do not unpack (zero padding) left out. `unpacked`
runs blocks through one, `capped` stops them at a cap and `joined` holds them in one buffer; the
gzip table files (`_tablecache.gunzip_capped`), the replies read whole (`_http`) and the streamed
downloads (`blocks`) all go through them.

For a reply (`blocks`):

- the bytes as sent are counted as they arrive, whatever the framing (urllib3's own count,
  `raw.tell()`, stays 0 for a chunked body);
- the Content-Encoding is undone here, a block at a time, so a few kilobytes that unpack to
  gigabytes stop at the cap after one block, never after the whole;
- the encoding of a successful body that is read is judged: one of those the SDK asks for
  (`ACCEPT_ENCODING`: gzip or deflate) is taken, or none. A stacked one ("gzip, gzip") multiplies
  the unpacked size at each layer and is never needed, and an unknown one cannot be read: both are
  refused before a byte of the body is read. The answer to a HEAD, an error and a redirect are not
  judged: their status is what the caller reads, and their body only its message (`message`): at
  most MESSAGE_BYTES of it are read, as sent and once unpacked, whatever the caps, so a small error
  body that unpacks to gigabytes costs no more than a plain one.
"""
import io
import zlib
from urllib.parse import urlsplit

import requests
import urllib3

# What every request of the SDK says it takes; a reply in another encoding is refused.
ACCEPT_ENCODING = "gzip, deflate"
_GZIP = ("gzip", "x-gzip")
_TAKEN = _GZIP + ("deflate",)
_NO_ENCODING = ("", "identity")
_GZIP_BITS = 16 + zlib.MAX_WBITS
# Bytes zlib judges a deflate stream's wrapper on (its header), and a gzip member's start on (its magic).
_ZLIB_HEADER = 2
_GZIP_MAGIC = 2
# Blocks of an unpacking from memory (a table file, a reply's body held whole).
_BLOCK = 1 << 20
# How much of a body that is only a message (an error's, a redirect's) is read, as sent and once
# unpacked: enough for any service's error text, far below a reply cap.
MESSAGE_BYTES = 64 << 10


class RefusedEncoding(requests.exceptions.ContentDecodingError):
    """A reply sent in a Content-Encoding the SDK does not read (stacked, or one it did not ask for);
    nothing of its body was read."""


class Unpacker:
    """Undoes one gzip or deflate encoding (`encoding`), giving at most `size` bytes at a time.

    A stream that does not unpack raises zlib.error; `finish` raises EOFError for one that ended
    before its end, in its first gzip member or a later one. Deflate is tried in its zlib wrapper,
    then raw (some servers send it so); bytes after the end of a deflate stream, and after a whole
    gzip member when they do not unpack (zero padding), are left out, as urllib3 leaves them."""

    def __init__(self, encoding):
        self._gzip = encoding in _GZIP
        self._zlib = zlib.decompressobj(_GZIP_BITS if self._gzip else zlib.MAX_WBITS)
        # Deflate: the first bytes given, read again raw when they are no zlib header. The header is
        # judged on its first bytes, so no more than those are kept, whatever the stream's length.
        self._replay = None if self._gzip else b""
        self._whole = False     # the first stream (member) has ended
        self._done = False      # what follows is left out
        self._held = False      # zlib may hold output of the bytes given that it has not given yet
        self._member_read = 0   # bytes of the current gzip member taken without error

    def blocks(self, data, size):
        if self._replay is not None:
            self._replay += data
        while (data or self._held) and not self._done:
            try:
                out = self._zlib.decompress(data, size)
            except zlib.error as error:
                data = self._after_error(error)
                continue
            if self._replay is not None and (out or len(self._replay) >= _ZLIB_HEADER):
                self._replay = None     # the wrapper is judged
            data = self._after(data, out, size)
            if out:
                yield out

    def _after(self, data, out, size):
        """The data still to read after one step of `data` that gave `out`."""
        if not self._zlib.eof:
            tail = self._zlib.unconsumed_tail
            # A full block may leave output in zlib although all the input was taken (a raw deflate
            # stream has no trailer after its last block to keep the loop going): ask again.
            self._held = len(out) == size
            self._member_read += len(data) - len(tail)
            return tail
        self._whole, self._held = True, False
        rest = self._zlib.unused_data
        if self._gzip and rest:
            self._zlib = zlib.decompressobj(_GZIP_BITS)   # a gzip body may hold several members
            self._member_read = 0
            return rest
        self._done = not self._gzip
        return b""

    def _after_error(self, error):
        if self._gzip and self._whole:
            self._done = True   # bytes after a whole member that are no member: left out
            return b""
        if self._replay:
            replay, self._replay = self._replay, None
            self._zlib = zlib.decompressobj(-zlib.MAX_WBITS)   # deflate without its zlib wrapper
            return replay
        raise error

    def finish(self):
        """Raises EOFError unless the stream (every gzip member begun) reached its end. A later gzip
        member counts as begun once its two magic bytes were taken: a single byte after a whole
        member is left out as padding."""
        cut_member = (self._gzip and not self._done and not self._zlib.eof
                      and self._member_read >= _GZIP_MAGIC)
        if not self._whole or cut_member:
            raise EOFError("the packed stream ends before its end")


def unpacked(chunks, unpacker, size):
    """The blocks (at most `size` bytes) that the packed `chunks` unpack to through `unpacker` (None:
    they are given as they are); EOFError when they stop before the packed stream's end."""
    given = False
    for chunk in chunks:
        given = given or bool(chunk)
        if unpacker is None:
            yield chunk
        else:
            yield from unpacker.blocks(chunk, size)
    if unpacker is not None and given:
        unpacker.finish()


def capped(chunks, limit, too_large):
    """The `chunks` until their total passes `limit`: then the error `too_large()` is raised."""
    total = 0
    for chunk in chunks:
        total += len(chunk)
        if total > limit:
            raise too_large()
        yield chunk


def joined(chunks):
    """The `chunks` as one bytes object, written into one growing buffer whose value is taken without
    a copy, so the whole is held once, not once in blocks and again joined."""
    whole = io.BytesIO()
    for chunk in chunks:
        whole.write(chunk)
    return whole.getvalue()


def unpack_whole(packed, encoding, limit, too_large):
    """The bytes `packed` unpacks to in `encoding` (gzip or deflate), up to `limit` (then
    `too_large()` is raised); zlib.error or EOFError for a stream that does not unpack."""
    return joined(capped(unpacked(_pieces(packed, _BLOCK), Unpacker(encoding), _BLOCK), limit, too_large))


def _pieces(data, size):
    """`data` in views of `size` bytes: zlib then keeps at most one piece's unread rest between steps,
    never a copy of the whole."""
    view = memoryview(data)
    return (view[start:start + size] for start in range(0, len(data), size))


def reply_address(response):
    """The address a reply came from, without its query (which may carry a search or a key)."""
    parts = urlsplit(getattr(response, "url", "") or "")
    return parts._replace(query="", fragment="").geturl()


def _encoding(response):
    return response.headers.get("Content-Encoding", "").strip().lower()


def _unpacker(response):
    """The unpacker of the reply's Content-Encoding (None for none); RefusedEncoding for another."""
    encoding = _encoding(response)
    if encoding in _NO_ENCODING:
        return None
    if encoding in _TAKEN:
        return Unpacker(encoding)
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


def _decoding_errors(chunks):
    """The `chunks`, a stream that does not unpack raising requests' ContentDecodingError, as a
    requests read raises it."""
    try:
        yield from chunks
    except (zlib.error, EOFError) as error:
        raise requests.exceptions.ContentDecodingError("the body does not unpack: %s" % error) from error


def blocks(response, block_size, sent_limit, unpacked_limit, too_large):
    """The body of `response` (a successful reply requested with stream=True, or read whole) in
    blocks of at most `block_size` bytes, its Content-Encoding judged and undone. Raises
    `too_large(sent)` once the bytes as sent pass `sent_limit` (`sent` True) or the bytes given pass
    `unpacked_limit` (`sent` False)."""
    unpacker = _unpacker(response)
    sent = capped(_sent_blocks(response, block_size), sent_limit, lambda: too_large(True))
    return capped(_decoding_errors(unpacked(sent, unpacker, block_size)), unpacked_limit, lambda: too_large(False))


def judges_encoding(response):
    """Whether the reply's encoding is judged: a successful answer to a request that reads a body."""
    return 200 <= response.status_code < 300 and getattr(response.request, "method", None) != "HEAD"


def _first(chunks, size):
    """The first `size` bytes of the blocks `chunks`, and whether the blocks ended within them; no
    block after the one that reaches `size` is taken."""
    kept = io.BytesIO()
    for chunk in chunks:
        kept.write(chunk[:size - kept.tell()])
        if kept.tell() >= size:
            return kept.getvalue(), False
    return kept.getvalue(), True


def _arrived(response):
    """The body's bytes as sent until it ends or its reading fails (cut off on its way, stalled): the
    status of a reply whose body is only its message is its answer either way."""
    try:
        yield from _sent_blocks(response, MESSAGE_BYTES)
    except requests.RequestException:
        response.close()


def message(response):
    """The start of the body of a reply whose body is not what the caller reads (an error, a
    redirect, the answer to a HEAD): at most MESSAGE_BYTES as sent, then, in an encoding taken,
    unpacked to at most MESSAGE_BYTES when it unpacks, else kept as sent. The status is the answer
    and the body only its message, so however much the body is, as sent or once unpacked, no more
    is read; a body cut at the cap ends its connection, which is not used again."""
    sent, ended = _first(_arrived(response), MESSAGE_BYTES)
    if not ended:
        response.close()
    encoding = _encoding(response)
    if not sent or encoding not in _TAKEN:
        return sent
    unpacker = Unpacker(encoding)
    # A body cut at the cap is unpacked as far as it goes; one read to its end must unpack whole.
    chunks = unpacked((sent,), unpacker, MESSAGE_BYTES) if ended else unpacker.blocks(sent, MESSAGE_BYTES)
    try:
        return _first(chunks, MESSAGE_BYTES)[0]
    except (zlib.error, EOFError):
        return sent


def body(response, limit, too_large):
    """The body of a reply read whole. A successful body is the caller's: its encoding is judged and
    it is read whole, as sent and once unpacked under `limit` (then `too_large(sent)`, `blocks`).
    Any other reply's body is only its message (`message`)."""
    if judges_encoding(response):
        return joined(blocks(response, _BLOCK, limit, limit, too_large))
    return message(response)
