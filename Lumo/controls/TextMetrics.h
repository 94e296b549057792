// The text controls' pitch: the character width of the font and a line
// height of 1.2 character heights, rounded.
#pragma once

#include "canvas/Canvas.h"
#include "canvas/PackedColor.h"
#include "stringlist/StringList.h"

#include <string>
#include <string_view>

// What a shortened text ends with.
inline constexpr std::string_view kTextEllipsis = "...";

// Cuts `line` after the last whole character that fits in `available`
// pixels of the canvas font, with kTextEllipsis after it when `ellipsis`
// (its width counted too). A line that fits stays as it is.
inline void FitLineToWidth(Canvas& canvas, std::string& line, int available, bool ellipsis) {
    int width = 0;
    int height = 0;
    if (ellipsis) {
        canvas.MeasureText(kTextEllipsis, width, height);
        available -= width;
    }
    int end = 0;
    for (int length = CharLengthAt(line, end); length > 0; length = CharLengthAt(line, end)) {
        width = 0;
        canvas.MeasureText(std::string_view(line).substr(0, static_cast<std::size_t>(end + length)), width, height);
        if (width > available) {
            line.resize(static_cast<std::size_t>(end));
            if (ellipsis) line.append(kTextEllipsis);
            return;
        }
        end += length;
    }
}

// Leaves both values as they were when the font cannot be measured.
inline bool MeasureTextPitch(Canvas& canvas, const FontDesc& font, int& charWidth, int& lineHeight) {
    canvas.Font.CopyFrom(font);
    int width = 0;
    int height = 0;
    if (!canvas.GetCharSize(width, height)) return false;
    charWidth = width;
    lineHeight = TruncateToInt(static_cast<double>(height) * 1.2 + 0.5);
    return true;
}
