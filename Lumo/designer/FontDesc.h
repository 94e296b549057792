// The font of a designer property and of every canvas: face, size, style
// booleans, alignments and the text and shadow colours.
#pragma once

#include "canvas/PackedColor.h"
#include "font/ShapeFont.h"

#include <string>

struct FontDesc {
    std::string Face;
    bool Bold = false;
    bool Underline = false;
    bool Italic = false;
    bool Outline = false;
    bool Shadow = false;
    // 1 right, 2 centre, any other value left.
    int HAlign = 0;
    ColorRGBA Color{1.0f, 1.0f, 1.0f, 1.0f};
    ColorRGBA ShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    // Points.
    int Size = 12;
    // 2 bottom, 3 centre, any other value top; 0 with HAlign 2 centres the
    // text vertically as well.
    int VAlign = 0;

    void CopyFrom(const FontDesc& other) { *this = other; }

    // The render device's style bits: bold 1, italic 2, underline 4, outline
    // 8, shadow 16. Inline: every drawn text asks for them.
    int StyleBits() const { return MeasureStyle() | (Outline ? kFontOutline : 0) | (Shadow ? kFontShadow : 0); }
    // The style text is measured in: bold, italic and underline only.
    int MeasureStyle() const {
        return (Bold ? kFontBold : 0) | (Italic ? kFontItalic : 0) | (Underline ? kFontUnderline : 0);
    }

    // The flags word layouts store: bit 0 bold, 1 underline, 2 italic,
    // 3 outline, bits 4-5 HAlign, bit 6 shadow, bits 8-9 VAlign; other bits
    // are ignored.
    int Flags() const;
    void SetFlags(int flags);
};
