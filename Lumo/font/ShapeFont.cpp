/*
 * Decides whether a text needs its own colours: the first long character settles it, otherwise the
 * style bits do.
 */
#include "font/ShapeFont.h"

#include "text/TextConvert.h"

bool ShapeFont::IsComplexText(std::string_view text, int style, std::uint32_t, std::uint32_t) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = CharLength(text, pos);
        if (length > 3) return true;
        pos += length;
    }
    return (style & (kFontOutline | kFontShadow)) != 0;
}
