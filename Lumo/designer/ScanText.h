// The scanf-style readers property texts are parsed with, made defined for
// every input: numbers past their type's range saturate, and the text ends at
// its first zero byte as a C string would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scan_text {

// The text up to its first zero byte.
std::string_view UpToZero(std::string_view text);

bool IsBlank(char c);

// The value of a hexadecimal digit in either case; -1 for any other byte.
int HexDigit(char c);

// "%d": optional white space, an optional sign and decimal digits from `pos`;
// on success `pos` moves past the number. Saturates at the int range.
bool ReadInt(std::string_view text, std::size_t& pos, int& value);

// "%x": optional white space, an optional sign, an optional "0x" and
// hexadecimal digits. The magnitude saturates at 32 bits; a minus sign
// negates modulo 2^32 as scanf does.
bool ReadHex32(std::string_view text, std::uint32_t& value);

// "%f" limited to finite results: false for no number, "nan", "inf" and
// values beyond the float range.
bool ReadFiniteFloat(std::string_view text, float& value);

// "%s": the first run of non-blank bytes after leading white space; empty
// when the text is blank.
std::string_view FirstWord(std::string_view text);

}  // namespace scan_text
