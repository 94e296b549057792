// The document's line model: adding pieces, breaking lines, starting and
// closing lines, and the vertical layout that places every item.
#include "html/HtmlDocument.h"
#include "html/HtmlLimits.h"

#include "stringlist/StringList.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

namespace {

// One-byte characters a line may break at: after a space, before the others.
bool IsBreakByte(char c) { return std::string_view(" \t\r\n!?%()-{}[]").find(c) != std::string_view::npos; }

// The byte position in the run's text where the line may break (the last
// one), or -1.
int FindBreak(const std::string& text) {
    int found = -1;
    const int length = static_cast<int>(text.size());
    for (int i = 0; i < length;) {
        const int n = CharLengthAt(text, i);
        if (n <= 0) break;
        if (n == 1) {
            if (text[static_cast<std::size_t>(i)] == ' ') {
                found = i + 1;
            } else if (IsBreakByte(text[static_cast<std::size_t>(i)]) && i > 0) {
                found = i;
            }
        } else {
            found = i + n;  // after every multi-byte character, as in CJK text
        }
        i += n;
    }
    return found;
}

}  // namespace

void HtmlDocument::AddItem(HtmlItem& item) {
    if (lines.empty()) return;
    HtmlBlock& last = *lines.back();
    if (last.TryAdd(item)) return;
    auto line = std::make_unique<HtmlBlock>(width, item.height);
    line->align = last.align;
    line->valign = last.valign;
    BreakLine(last, *line, item);
    line->items.push_back(item);
    line->MergeRuns();
    lines.push_back(std::move(line));
}

// Moves the tail of the last word of the full line to the next one, when the
// new item continues that word's run.
void HtmlDocument::BreakLine(HtmlBlock& last, HtmlBlock& next, const HtmlItem& item) {
    if (last.items.empty()) return;
    HtmlItem& run = last.items.back();
    if (run.kind != HI_TEXT || run.text.empty() || !run.SameStyle(item)) return;
    const int at = FindBreak(run.text);
    const int length = static_cast<int>(run.text.size());
    if (at == -1) {
        // No break position: a run alone on its line is cut here; after other
        // items it moves whole.
        if (last.items.size() < 2) return;
        next.items.push_back(run);
        run.text.clear();
        run.width = 0;  // an emptied run keeps no width the line would count
        last.Measure(false);
        return;
    }
    if (at < 1 || at >= length) return;
    HtmlItem tail = run;
    tail.text.erase(0, static_cast<std::size_t>(at));
    run.text.resize(static_cast<std::size_t>(at));
    next.items.push_back(std::move(tail));
    last.Measure(false);
}

void HtmlDocument::NewLine(int lineHeight, bool closed) {
    if (lineHeight <= 0) {
        int unused = 0;
        MeasureDocumentText("W", unused, lineHeight);
    }
    if (!lines.empty()) {
        HtmlBlock& last = *lines.back();
        last.Measure(false);
        if (closed && last.items.empty()) {
            last.height = std::max(last.height, lineHeight);
            last.closed = true;
            return;
        }
    }
    auto line = std::make_unique<HtmlBlock>(width, lineHeight);
    line->closed = closed;
    lines.push_back(std::move(line));
}

void HtmlDocument::EndLine(bool force) {
    if (lines.empty()) return;
    HtmlBlock& last = *lines.back();
    if (last.items.empty() && !force) return;
    last.Measure(false);
    last.closed = true;
}

void HtmlDocument::SetLineAlign(int align) {
    if (!lines.empty()) lines.back()->align = align;
}

void HtmlDocument::SetLineVAlign(int valign) {
    if (!lines.empty()) lines.back()->valign = valign;
}

// Positions are summed in 64 bits and saturated when stored: a megabyte of
// tall images would overflow an int.
void HtmlDocument::LayoutLines() {
    std::int64_t y = 0;
    std::int64_t extent = 0;
    bool aligned = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        HtmlBlock& line = *lines[k];
        std::int64_t offset = 0;
        if (line.align == 1) offset = static_cast<std::int64_t>(width) - line.width;
        if (line.align == 2) offset = (static_cast<std::int64_t>(width) - line.width) / 2;
        aligned = aligned || line.align == 1 || line.align == 2;
        if (line.items.empty()) {
            if (k + 1 == lines.size()) line.height = 0;
            y += line.height;
        } else {
            if (k > 0) y += lineSpacing;
            y += line.height;
            bool pageFeed = false;
            for (HtmlItem& item : line.items) {
                item.x = SaturateToInt(offset);
                if (line.valign == 0) {
                    item.y = SaturateToInt(y - line.height);
                } else if (line.valign == 1) {
                    item.y = SaturateToInt(y - item.height);
                } else {
                    item.y = SaturateToInt(y - (static_cast<std::int64_t>(item.height) + line.height) / 2);
                }
                offset += item.width;
                pageFeed = pageFeed || item.pageFeed;
            }
            // The next line starts on the next page; without a page height
            // there are no pages to break.
            if (pageFeed && pageHeight > 0) {
                const std::int64_t top = y - line.height;
                const std::int64_t intoPage = ((top % pageHeight) + pageHeight) % pageHeight;
                line.height = SaturateToInt(pageHeight - intoPage);
                y = top + line.height;
            }
        }
        extent = std::max(extent, offset);
    }
    if (extent > 0 && !aligned) width = SaturateToInt(extent);
    height = y > 0 ? SaturateToInt(y) : 0;
}
