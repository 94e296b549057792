#include "json/JsonNode.h"
#include "text/TextConvert.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The escape letters and the characters they stand for, in the same order.
constexpr std::string_view kEscapeLetters = "\\\"/bfnrt";
constexpr std::string_view kEscapedChars = "\\\"/\b\f\n\r\t";

// For each byte: 0 when it passes unchanged, else the letter written after
// the backslash ('u' for the \u00XX form).
constexpr std::array<char, 256> MakeEscapeTable() {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    for (std::size_t i = 0; i < kEscapedChars.size(); ++i) {
        table[static_cast<unsigned char>(kEscapedChars[i])] = kEscapeLetters[i];
    }
    return table;
}
constexpr std::array<char, 256> kEscapeTable = MakeEscapeTable();

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A run of \uXXXX groups starting at `start` (which holds "\u"): the units
// and the end of the run. Each group takes the hexadecimal digits among its
// four characters up to the first that is not one; a group whose first
// character is not a digit ends the run.
std::size_t CollectUnitRun(std::string_view text, std::size_t start, std::u16string& units) {
    std::size_t end = start;
    while (end + 1 < text.size() && text[end] == '\\' && text[end + 1] == 'u') {
        const std::string_view digits = text.substr(end + 2, 4);
        if (digits.empty() || HexValue(digits[0]) < 0) break;
        unsigned unit = 0;
        for (const char digit : digits) {
            const int v = HexValue(digit);
            if (v < 0) break;
            unit = unit * 16 + static_cast<unsigned>(v);
        }
        units.push_back(static_cast<char16_t>(unit));
        end = std::min(end + 6, text.size());
    }
    return end;
}

// UTF-16 units to narrow text through the same checks as a UTF-16 file: a
// low surrogate without its high half fails.
bool UnitsToNarrow(const std::u16string& units, std::string& out) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::u16string wide;
    if (!Utf16ToWide(bytes.data(), bytes.size(), wide)) return false;
    out += ToNarrow(wide);
    return true;
}

}  // namespace

void AppendJsonEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char letter = kEscapeTable[static_cast<unsigned char>(text[i])];
        if (letter == 0) continue;
        out.append(text, runStart, i - runStart);
        out += '\\';
        out += letter;
        if (letter == 'u') {
            const auto c = static_cast<unsigned char>(text[i]);
            out += "00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        runStart = i + 1;
    }
    out.append(text, runStart, text.size() - runStart);
}

std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendJsonEscaped(out, text);
    return out;
}

std::string JsonUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = text.find('\\', from);
        if (slash == std::string_view::npos || slash + 1 == text.size()) break;
        out.append(text, from, slash - from);
        const char letter = text[slash + 1];
        if (const std::size_t index = kEscapeLetters.find(letter); index != std::string_view::npos) {
            out += kEscapedChars[index];
            from = slash + 2;
            continue;
        }
        std::u16string units;
        const std::size_t runEnd = letter == 'u' ? CollectUnitRun(text, slash, units) : slash;
        if (units.empty()) {
            // Unknown escape: both characters stay; the search goes on after
            // the backslash.
            out += '\\';
            from = slash + 1;
            continue;
        }
        if (!UnitsToNarrow(units, out)) out.append(text, slash, runEnd - slash);
        from = runEnd;
    }
    out.append(text, from, text.size() - from);
    return out;
}
