/*
 * Packs styles and alignments into the layout flags word and back.
 */
#include "designer/FontDesc.h"

#include "font/ShapeFont.h"

int FontDesc::Flags() const {
    // Masking keeps alignments within their two bits; bold, HAlign 2 and VAlign 3 give 801.
    return (Bold ? 1 : 0) | (Underline ? 2 : 0) | (Italic ? 4 : 0) | (Outline ? 8 : 0) | ((HAlign & 3) << 4) |
           (Shadow ? 64 : 0) | ((VAlign & 3) << 8);
}

void FontDesc::SetFlags(int flags) {
    Bold = (flags & 1) != 0;
    Underline = (flags & 2) != 0;
    Italic = (flags & 4) != 0;
    Outline = (flags & 8) != 0;
    HAlign = (flags >> 4) & 3;
    Shadow = (flags & 64) != 0;
    VAlign = (flags >> 8) & 3;
}
