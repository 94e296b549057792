#include "stringlist/WordWrap.h"

#include "render/RenderDevice.h"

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

// The widths of the heads of one text: measured with the canvas, or through
// the widths kept from an earlier wrap of the same entry.
class HeadMeasure {
public:
    HeadMeasure(Canvas& canvas, std::string_view text, WrapHeadWidths* kept)
        : canvas_(canvas), text_(text), kept_(kept) {}

    int operator()(std::size_t length) {
        return kept_ != nullptr ? kept_->Width(canvas_, length) : WidthOf(canvas_, text_.substr(0, length));
    }

private:
    Canvas& canvas_;
    std::string_view text_;
    WrapHeadWidths* kept_;
};

// The longest head of `head` that fits `width`, by whole characters; at
// least one character stays on the line.
std::size_t FittingHead(HeadMeasure& measure, std::string_view head, int width) {
    std::size_t fit = 0;
    while (fit < head.size()) {
        const auto length = static_cast<std::size_t>(std::max(1, CharLengthAt(head, static_cast<int>(fit))));
        const std::size_t next = std::min(head.size(), fit + length);
        if (fit != 0 && measure(next) > width) break;
        fit = next;
    }
    return fit;
}

// Where the text is cut to fit `width`: the byte position the next line
// starts at, blanks and one line feed after the break staying on this line.
// 0 when the text stays whole.
std::size_t CutPosition(HeadMeasure& measure, std::string_view text, int width) {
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
        cutDue = forcedFeed || measure(headLength) >= width;
        if (cutDue) {
            if (breakAt == 0) breakAt = FittingHead(measure, text.substr(0, headLength), width);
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

std::size_t CutPosition(Canvas& canvas, std::string_view text, int width) {
    HeadMeasure measure(canvas, text, nullptr);
    return CutPosition(measure, text, width);
}

// WrapLine's work once the entry's first cut is known.
int WrapFrom(StringList& list, Canvas& canvas, std::size_t first, std::size_t cut);

}  // namespace

void WrapHeadWidths::Clear() {
    text_ = {};
    covered_.clear();
    heads_.clear();
    epoch_ = 0;
}

void WrapHeadWidths::Begin(const Canvas& canvas, std::string_view text) {
    const RenderDevice* device = RenderDevice::GetCurrent();
    const std::uint64_t epoch = device != nullptr ? device->MeasureEpoch() : 0;
    const FontDesc& font = canvas.Font;
    if (epoch == 0 || epoch != epoch_ || font.Size != size_ || font.MeasureStyle() != style_ || font.Face != face_) {
        heads_.clear();
        epoch_ = epoch;
        face_ = font.Face;
        size_ = font.Size;
        style_ = font.MeasureStyle();
    }
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(text.begin(), text.end(), covered_.begin(), covered_.end()).first - text.begin());
    while (!heads_.empty() && heads_.back().length > shared) heads_.pop_back();
    text_ = text;
}

void WrapHeadWidths::End() {
    covered_.assign(text_.substr(0, heads_.empty() ? 0 : heads_.back().length));
    text_ = {};
}

int WrapHeadWidths::Width(Canvas& canvas, std::size_t headLength) {
    const auto at = std::lower_bound(heads_.begin(), heads_.end(), headLength,
                                     [](const Head& head, std::size_t length) { return head.length < length; });
    if (at != heads_.end() && at->length == headLength) return at->width;
    int width = 0;
    int height = 0;
    // Only a measurement that worked is kept; a failed one answers as the
    // plain wrap would and is tried again next time.
    const bool measured = canvas.MeasureText(text_.substr(0, headLength), width, height);
    if (measured && epoch_ != 0) heads_.insert(at, Head{headLength, width});
    return width;
}

int WrapLine(StringList& list, Canvas& canvas, int index) {
    const auto first = static_cast<std::size_t>(index);
    const std::size_t cut = CutPosition(canvas, list.items[first], canvas.Owner().Width);
    return cut == 0 ? 0 : WrapFrom(list, canvas, first, cut);
}

int WrapLine(StringList& list, Canvas& canvas, int index, WrapHeadWidths& heads) {
    const auto first = static_cast<std::size_t>(index);
    const std::string_view entry = list.items.vector()[first];
    heads.Begin(canvas, entry);
    HeadMeasure measure(canvas, entry, &heads);
    const std::size_t cut = CutPosition(measure, entry, canvas.Owner().Width);
    heads.End();
    return cut == 0 ? 0 : WrapFrom(list, canvas, first, cut);
}

namespace {

int WrapFrom(StringList& list, Canvas& canvas, std::size_t first, std::size_t cut) {
    auto& items = list.items;
    const int width = canvas.Owner().Width;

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

}  // namespace

void WrapLines(StringList& list, Canvas& canvas) {
    std::size_t index = 0;
    while (index < list.items.size()) {
        index += static_cast<std::size_t>(WrapLine(list, canvas, static_cast<int>(index))) + 1;
    }
}
