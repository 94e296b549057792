// Lists and their items: ol, ul and li with their markers.
#include "html/HtmlDocument.h"
#include "html/HtmlTags.h"
#include "html/HtmlText.h"

#include <climits>

namespace {

// A missing or unknown name falls back on the kind of list: numbers for ol, the circle marker for
// ul. The leading-zero style counts as plain decimal, so no zero is printed.
int MarkerStyleNamed(const std::string& value, bool ordered) {
    if (value == "decimal" || value == "decimal-leading-zero") return HtmlListTag::kDecimal;
    if (value == "none") return HtmlListTag::kNone;
    if (value == "disc") return HtmlListTag::kDisc;
    if (value == "circle") return HtmlListTag::kCircle;
    if (value == "square") return HtmlListTag::kSquare;
    if (value == "upper-roman") return HtmlListTag::kUpperRoman;
    if (value == "lower-roman") return HtmlListTag::kLowerRoman;
    if (value == "upper-alpha") return HtmlListTag::kUpperAlpha;
    if (value == "lower-alpha" || value == "lower-latin") return HtmlListTag::kLowerAlpha;
    return ordered ? HtmlListTag::kDecimal : HtmlListTag::kCircle;
}

// I to C; empty outside 1 to 100 (the marker is then empty as well).
std::string Roman(int number, bool lowerCase) {
    // The values must stay in falling order with the subtractive pairs among them, because the
    // loop takes the largest that fits each time: 94 gives XC, then IV.
    static constexpr struct {
        int value;
        const char* upper;
        const char* lower;
    } kNumerals[] = {{100, "C", "c"}, {90, "XC", "xc"}, {50, "L", "l"}, {40, "XL", "xl"}, {10, "X", "x"},
                     {9, "IX", "ix"}, {5, "V", "v"},    {4, "IV", "iv"}, {1, "I", "i"}};
    std::string text;
    if (number < 1 || number > 100) return text;
    for (const auto& numeral : kNumerals) {
        for (; number >= numeral.value; number -= numeral.value) text += lowerCase ? numeral.lower : numeral.upper;
    }
    return text;
}

// A, B, ... Z, then AA, AB, ... as column letters run.
std::string Letters(int number, char first) {
    std::string text;
    // There is no digit for zero, hence the number - 1. For 28, 27 % 26 gives B and 27 / 26 leaves
    // 1, which puts A in front: "AB".
    for (; number > 0; number = (number - 1) / 26) text.insert(text.begin(), static_cast<char>(first + (number - 1) % 26));
    return text;
}

}  // namespace

bool HtmlListTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (!isClosing) {
        bool unused = false;
        ordered = TagNameOf(tagText, unused) == "ol";
        markerStyle = MarkerStyleNamed(GetStyleProperty(GetAttribute(tagText, "style"), "list-style-type"), ordered);
        counter = 1;
    }
    // Both the opening and the closing tag leave a closed last line, raising an empty one instead
    // of adding another; the first li then has to start its own line.
    document_->NewLine(0, true);
    return true;
}

// Closing an inner list leaves no current list, so the outer one selects itself again at the next
// character inside it.
void HtmlListTag::Apply(HtmlItem&) { document_->currentList = this; }

// An li may follow with no character in between, before Apply has run. The pointer must name the
// open copy, whose counter advances, and not the prototype.
void HtmlListTag::Opened() { document_->currentList = this; }

void HtmlListTag::Closed() { document_->currentList = nullptr; }

std::string HtmlListTag::Marker() const {
    switch (markerStyle) {
    case kDecimal: return std::to_string(counter) + ".";
    case kNone: return {};
    case kDisc: return ". ";
    case kCircle: return "* ";
    case kSquare: return "- ";
    case kUpperRoman:
    case kLowerRoman: {
        const std::string numeral = Roman(counter, markerStyle == kLowerRoman);
        return numeral.empty() ? numeral : numeral + ".";
    }
    case kUpperAlpha: return Letters(counter, 'A') + ".";
    case kLowerAlpha: return Letters(counter, 'a') + ".";
    default: return {};
    }
}

void HtmlListTag::Advance() {
    // A ul keeps its counter at 1, so one styled decimal shows "1." at every item. The counter
    // stops at INT_MAX rather than overflow.
    if (ordered && counter < INT_MAX) ++counter;
}

// The marker is offered to the last line only: one that does not fit is
// dropped rather than moved to a line of its own.
bool HtmlListItemTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) {
        document_->NewLine(0, false);
        return true;
    }
    HtmlListTag* list = document_->currentList;
    // An li outside a list is recognised but adds nothing.
    if (list == nullptr) return true;
    HtmlItem marker;
    marker.text = "  " + list->Marker();
    document_->StyleItem(marker);
    // The list tag closed its line; the marker needs an open one.
    if (!document_->lines.empty() && document_->lines.back()->closed) document_->NewLine(0, false);
    if (!document_->lines.empty()) document_->lines.back()->TryAdd(marker);
    // The count goes on even when the marker was dropped, so later items keep their numbers.
    list->Advance();
    return true;
}
