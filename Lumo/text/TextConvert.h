// Conversions between the toolkit's narrow text (bytes in the text code page,
// UTF-8 after start-up) and wide text (UTF-16 units), plus the character-length
// rule every text walker uses.
//
// Wide text is std::u16string: wchar_t is 32 bits on this platform, so it
// cannot stand for UTF-16 units.
//
// Narrow UTF-8 text may also hold a character above U+FFFF as its two
// surrogates, each coded on three bytes (ED A0..AF xx ED B0..BF xx); that is
// the form WideToUtf8 writes, and the readers here accept it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The code page of every narrow string; start-up sets it to 65001 (UTF-8).
// UTF-8 is the only code page this build converts, so any other value is
// treated as UTF-8 as well.
extern int TextCodePage;
inline constexpr int kUtf8CodePage = 65001;

// Narrow text (up to its first zero byte) to UTF-16. A byte that does not start
// a well-formed UTF-8 sequence becomes U+FFFD, as the system converter does.
std::u16string ToWide(std::string_view narrow);

// UTF-16 (up to its first zero unit) to narrow UTF-8. A surrogate pair becomes
// one 4-byte sequence; a lone surrogate becomes U+FFFD.
std::string ToNarrow(std::u16string_view wide);

// Strict UTF-8 decoder. Clears `out`, then converts; on a malformed sequence it
// returns false and `out` keeps the units converted before it. 3-byte-coded
// surrogates are kept as they are, overlong forms are accepted.
bool Utf8ToWide(std::string_view utf8, std::u16string& out);

// UTF-16LE bytes to units. Clears `out`; converts byteLength / 2 units. A low
// surrogate without its high half fails; a high surrogate without its low half
// is kept.
bool Utf16ToWide(const void* bytes, std::size_t byteLength, std::u16string& out);

// Encodes each unit on its own (surrogates are not combined, so a character
// above U+FFFF becomes six bytes). Zero units are dropped. Clears `out` first.
void WideToUtf8(std::u16string_view wide, std::string& out);

// Byte-order marks at the start of a file's first bytes: 3 for EF BB BF, 2 for
// FF FE; 0 when absent.
std::size_t Utf8BomLength(const void* bytes, std::size_t size);
std::size_t Utf16BomLength(const void* bytes, std::size_t size);

// Byte length of the character cluster that starts at p in zero-terminated
// UTF-8 text: the character itself, one variation selector or skin-tone
// modifier, and any characters chained to it by zero-width joiners.
// Never reads past the terminator. A byte that starts no well-formed sequence
// counts as one byte, so walkers always move forward; 0 only for a null p.
std::size_t Utf8CharLength(const char* p);

// The same rule on a text that need not be terminated: the cluster starting at
// byte `pos` of `text`, never reading past its end. 0 when pos is at or past
// the end.
std::size_t Utf8CharLength(std::string_view text, std::size_t pos);

// Byte length of the character that starts at p in narrow text of the current
// code page (the UTF-8 rule above).
std::size_t CharLength(const char* p);
std::size_t CharLength(std::string_view text, std::size_t pos);
