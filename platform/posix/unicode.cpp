#include "plat/unicode.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace plat {
namespace {

// Ranges of code points, first and last.
struct Range {
    char32_t first;
    char32_t last;
};

// Every Default_Ignorable_Code_Point of Unicode 15.1 (DerivedCoreProperties.txt),
// reserved ones included, which takes in every bidirectional control
// (Bidi_Control: U+061C, U+200E-200F, U+202A-202E, U+2066-2069); then the few
// characters outside that set that still hide or reorder text.
constexpr Range kHiddenRanges[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul fillers: invisible letters
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian free variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width space, joiners, left-to-right and right-to-left marks
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, bidirectional isolates, deprecated formats
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFF8},    // reserved specials
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical beam, tie, slur and phrase controls
    {0xE0000, 0xE0FFF},  // tag characters, variation selectors supplement and reserved
    // Not default-ignorable, yet invisible or reordering:
    {0x2028, 0x2029},  // line and paragraph separators (Python does not end a line at them)
    {0xFFF9, 0xFFFB},  // interlinear annotation controls
};

}  // namespace

std::size_t DecodeUtf8(std::string_view text, char32_t& code) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
    code = value;
    return length;
}

std::string EncodeUtf8(char32_t code) {
    char bytes[6];
    return std::string(bytes, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), bytes)));
}

bool IsHiddenCharacter(char32_t code) {
    return std::any_of(std::begin(kHiddenRanges), std::end(kHiddenRanges),
                       [code](const Range& range) { return code >= range.first && code <= range.last; });
}

bool DrawsNoInk(char32_t code) {
    if (code == '\t' || code == '\f' || code == '\v') return true;
    if (code == 0x2800 || code == 0x115F || code == 0x1160 || code == 0x3164 || code == 0xFFA0) return true;
    const GUnicodeType type = g_unichar_type(static_cast<gunichar>(code));
    return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_FORMAT;
}

bool IsNonSpacingMark(char32_t code) {
    const GUnicodeType type = g_unichar_type(static_cast<gunichar>(code));
    return type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK;
}

bool IsWideCharacter(char32_t code) { return g_unichar_iswide(static_cast<gunichar>(code)) != FALSE; }

}  // namespace plat
