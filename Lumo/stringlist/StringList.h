// The toolkit's list of narrow strings and the line operations on it.
//
// Multi-line text travels as a StringList: an entry that ends with a line
// feed ends a paragraph; an entry without one is continued by the next entry
// (a soft line that word wrap made, or the text's last line). Carriage returns
// are never kept. The same list, with its separator, also carries the
// program's separated lists (stock codes split at ' ', favourites at ';').
#pragma once

#include "stringlist/StringItems.h"

#include <string>
#include <string_view>
#include <vector>

struct StringList {
    // Read like a std::vector<std::string>; it also tells a memo which
    // entries changed.
    StringItems items;
    // The character SplitString / JoinStrings (win32/strings) split and join
    // at; the line operations below do not use it.
    char separator = ' ';
};

// Byte length of the character that begins at `index` (CharLength); 0 when the
// index is negative or at or past the text's end or its first zero byte.
// Walkers call it for every byte, so the ASCII case is answered inline.
int CharLengthOfNonAscii(std::string_view text, int index);
inline int CharLengthAt(std::string_view text, int index) {
    if (index < 0) return 0;
    const auto at = static_cast<std::size_t>(index);
    if (at >= text.size() || text[at] == '\0') return 0;
    // An ASCII byte is a character of its own (what CharLength answers for it).
    if (static_cast<unsigned char>(text[at]) < 0x80) return 1;
    return CharLengthOfNonAscii(text, index);
}

// Clears the list and fills it with the text's lines, carriage returns
// removed. Each entry keeps its final line feed unless `dropLineFeeds`; a text
// ending with a line feed gives no empty entry after it.
void SplitLines(StringList& list, std::string_view text, bool dropLineFeeds);

// The entries in order, one line feed between two entries when
// `insertLineFeeds` is set.
void JoinLines(const StringList& list, std::string& out, bool insertLineFeeds);
