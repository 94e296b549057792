// Reading UTF-8 text a character at a time, and the characters that change
// how text looks without being seen.
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

// The well-formed UTF-8 character at the start of `text` (shortest form, no
// surrogate, at most U+10FFFF): its length in bytes, with its code point in
// `code`; 0 when none starts there.
std::size_t DecodeUtf8(std::string_view text, char32_t& code);

// Characters that are invisible or change the order text is shown in:
// bidirectional marks, embeddings, overrides and isolates, zero-width and
// other invisible format characters, invisible letters (Hangul fillers), the
// line and paragraph separators and the tag characters. Variation selectors
// are not among them (emoji carry them).
bool IsHiddenCharacter(char32_t code);

}  // namespace plat
