// Reading UTF-8 text a character at a time, and the characters that change
// how text looks without being seen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// The well-formed UTF-8 character at the start of `text` (shortest form, no
// surrogate, at most U+10FFFF): its length in bytes, with its code point in
// `code`; 0 when none starts there.
std::size_t DecodeUtf8(std::string_view text, char32_t& code);
// The UTF-8 bytes of the code point `code` (at most U+10FFFF).
std::string EncodeUtf8(char32_t code);

// Characters that are invisible or change the order text is shown in: every
// default-ignorable code point (bidirectional controls, zero-width and other
// format characters, invisible letters, variation selectors, tag
// characters), the line and paragraph separators and the interlinear
// annotation controls. Variation selectors are among them although emoji
// carry them: a name with one looks the same as the name without.
bool IsHiddenCharacter(char32_t code);

// Characters that draw no ink where they stand: every space separator (Zs)
// and format character (Cf), the Braille blank U+2800 and the Hangul fillers
// (U+115F, U+1160, U+3164, U+FFA0). Tabs, form feeds and vertical tabs too.
bool DrawsNoInk(char32_t code);

// Marks that draw over or under the character before them and take no room
// of their own (Mn, Me): accents, and combining marks stacked on a base.
bool IsNonSpacingMark(char32_t code);

// East Asian Wide and Fullwidth characters, which take two columns.
bool IsWideCharacter(char32_t code);

}  // namespace plat
