#include "stringlist/WordWrap.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool IsBreakBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int WidthOf(Canvas& canvas, std::string_view text) {
    int width = 0;
    int height = 0;
    canvas.MeasureText(text, width, height);
    return width;
}

// The longest head of `head` that fits `width`, by whole characters; at
// least one character stays on the line.
std::size_t FittingHead(Canvas& canvas, std::string_view head, int width) {
    std::size_t fit = 0;
    while (fit < head.size()) {
        const auto length = static_cast<std::size_t>(std::max(1, CharLengthAt(head, static_cast<int>(fit))));
        const std::size_t next = std::min(head.size(), fit + length);
        if (fit != 0 && WidthOf(canvas, head.substr(0, next)) > width) break;
        fit = next;
    }
    return fit;
}

// Where the text is cut to fit `width`: the byte position the next line
// starts at, blanks and one line feed after the break staying on this line.
// 0 when the text stays whole.
std::size_t CutPosition(Canvas& canvas, std::string_view text, int width) {
    const std::size_t n = text.size();
    std::size_t breakAt = 0;
    std::size_t p = 0;
    bool cutDue = false;
    while (p < n && !cutDue) {
        const int c = CharLengthAt(text, static_cast<int>(p));
        const bool wide = c >= 2;
        const bool last = !wide && p + static_cast<std::size_t>(c) == n;
        const bool blank = !wide && !last && IsBreakBlank(text[p]);
        if (!wide && !last && !blank) {
            ++p;
            continue;
        }
        const std::size_t headLength = std::min(n, p + static_cast<std::size_t>(c));
        const bool forcedFeed = text[p] == '\n' && headLength != n;
        cutDue = forcedFeed || WidthOf(canvas, text.substr(0, headLength)) >= width;
        if (cutDue) {
            if (breakAt == 0) breakAt = FittingHead(canvas, text.substr(0, headLength), width);
        } else if (wide) {
            breakAt = p + static_cast<std::size_t>(c);
            p += static_cast<std::size_t>(c);
        } else if (blank) {
            breakAt = p++;
        } else {
            p = n;
        }
    }
    if (!cutDue) return 0;
    while (breakAt < n && IsBreakBlank(text[breakAt])) {
        if (text[breakAt++] == '\n') break;
    }
    return breakAt >= n ? 0 : breakAt;
}

}  // namespace

int WrapLine(StringList& list, Canvas& canvas, int index) {
    auto& items = list.items;
    const int width = canvas.Owner().Width;
    const auto first = static_cast<std::size_t>(index);
    std::size_t cut = CutPosition(canvas, items[first], width);
    if (cut == 0) return 0;

    // The entry being wrapped is `pending` from `offset` on; each cut moves
    // its head into `lines` and goes on with the rest, either on its own (a
    // new entry) or put in front of the next original entry. The list is
    // rebuilt once at the end, so a long paragraph costs no quadratic copies.
    std::string pending = std::move(items[first]);
    std::size_t offset = 0;
    std::size_t nextOriginal = first + 1;
    std::vector<std::string> lines;
    int cuts = 0;
    while (cut != 0) {
        ++cuts;
        const std::string_view text = std::string_view(pending).substr(offset);
        lines.emplace_back(text.substr(0, cut));
        const std::string_view rest = text.substr(cut);
        if (nextOriginal == items.size() || rest.back() == '\n') {
            offset += cut;
        } else {
            pending = std::string(rest) + items[nextOriginal++];
            offset = 0;
        }
        cut = CutPosition(canvas, std::string_view(pending).substr(offset), width);
    }
    lines.emplace_back(pending, offset);

    const auto replaced = items.erase(items.cbegin() + static_cast<std::ptrdiff_t>(first),
                                      items.cbegin() + static_cast<std::ptrdiff_t>(nextOriginal));
    items.insert(replaced, std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    return cuts;
}

void WrapLines(StringList& list, Canvas& canvas) {
    std::size_t index = 0;
    while (index < list.items.size()) {
        index += static_cast<std::size_t>(WrapLine(list, canvas, static_cast<int>(index))) + 1;
    }
}
