/*
 * Turns text into list entries and back, working on bytes.
 */
#include "stringlist/StringList.h"

#include "text/TextConvert.h"

int CharLengthOfNonAscii(std::string_view text, int index) {
    return static_cast<int>(CharLength(text, static_cast<std::size_t>(index)));
}

void SplitLines(StringList& list, std::string_view text, bool dropLineFeeds) {
    // The entries go before `text` is read, so `text` must not view one of them.
    list.items.clear();
    std::string copy;
    copy.reserve(text.size());
    for (char c : text) {
        if (c != '\r') copy += c;
    }
    std::size_t start = 0;
    while (start < copy.size()) {
        const std::size_t feed = copy.find('\n', start);
        if (feed == std::string::npos) {
            list.items.emplace_back(copy, start);
            return;
        }
        // "a\r\nb" gives "a\n" and "b", or "a" and "b" when feeds are dropped.
        const std::size_t end = dropLineFeeds ? feed : feed + 1;
        list.items.emplace_back(copy, start, end - start);
        start = feed + 1;
    }
}

void JoinLines(const StringList& list, std::string& out, bool insertLineFeeds) {
    out.clear();
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        // Entries that kept their feeds need this off: "a\n" and "b" would join with a blank line
        // between.
        if (insertLineFeeds && i != 0) out += '\n';
        out += list.items[i];
    }
}
