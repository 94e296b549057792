// The text controls' pitch: the character width of the font and a line
// height of 1.2 character heights, rounded.
#pragma once

#include "canvas/Canvas.h"
#include "canvas/PackedColor.h"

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
