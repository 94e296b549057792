/*
 * Splits text into lists of strings or integers through one shared scanner, and joins strings
 * again. Empty pieces are dropped, so joining "a;;b" after a split gives "a;b".
 */
#include "strings/StringLists.h"

#include "text/NumberText.h"

namespace {

// Calls `visit` with every non-empty run of characters between separators.
template <typename Visit>
void ForEachPiece(std::string_view text, char separator, Visit visit) {
    std::size_t start = 0;
    // Ends because a last piece sets end to the text's size, which puts start one past it.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) visit(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

void SplitString(StringList& list, std::string_view text, char separator) {
    list.separator = separator;
    list.items.clear();
    ForEachPiece(text, separator, [&](std::string_view piece) { list.items.emplace_back(piece); });
}

std::string JoinStrings(const StringList& list) {
    std::string text;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (i != 0) text += list.separator;
        text += list.items[i];
    }
    return text;
}

void SplitToInts(IntList& list, std::string_view text, char separator) {
    list.separator = separator;
    list.items.clear();
    ForEachPiece(text, separator, [&](std::string_view piece) {
        // Starts at 0 for each piece, so one without a number keeps its place: "1.x.3" gives 1, 0,
        // 3.
        int value = 0;
        ReadIntFromText(piece, value);
        list.items.push_back(value);
    });
}
