/*
 * Turns narrow text into code points by way of UTF-16, so that a glyph face sees one element per
 * character.
 */
#include "font/GlyphFace.h"

#include "text/TextConvert.h"

std::u32string TextCodePoints(std::string_view text) {
    const std::u16string units = ToWide(text);
    std::u32string points;
    points.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // For D83D DE00: 0x10000 + 0xF400 + 0x200 = 0x1F600.
            points.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            points.push_back(high || low ? U'\uFFFD' : unit);
        }
    }
    return points;
}
