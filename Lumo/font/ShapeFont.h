// The glyph source of the render device's text: it measures a string and
// renders it, strip by strip, into a 32-bit bitmap (4 bytes a pixel in the
// order R, G, B, A, rows bottom-up) that the device uploads as textures.
//
// Style bits, shared with the device and the canvas: 1 bold, 2 italic,
// 4 underline, 8 outline, 16 shadow.
#pragma once

#include <cstdint>
#include <string_view>

enum ShapeFontStyle {
    kFontBold = 1,
    kFontItalic = 2,
    kFontUnderline = 4,
    kFontOutline = 8,
    kFontShadow = 16,
};

class ShapeFont {
public:
    ShapeFont() = default;
    virtual ~ShapeFont() = default;
    ShapeFont(const ShapeFont&) = delete;
    ShapeFont& operator=(const ShapeFont&) = delete;

    // Makes the bitmap strips are rendered into; answers whether it has pixels.
    virtual bool SetBitmapSize(int width, int height) = 0;
    // Makes the font of the given pixel-free size (the device has already
    // applied its text scale) and style.
    virtual bool CreateFont(std::string_view face, int size, int style) = 0;
    // True when the text must be rendered in its own colours (baked into the
    // texture) rather than white and coloured at draw time: a character that
    // takes more than three UTF-8 bytes, or an outline or shadow style.
    // Colours are 24-bit 0xBBGGRR.
    virtual bool IsComplexText(std::string_view text, int style, std::uint32_t textColor, std::uint32_t shadowColor);
    // Measures and keeps the text for RenderStrip. The height is negative:
    // the bitmap's rows run bottom-up.
    virtual bool BeginText(std::string_view text, int& width, int& height) = 0;
    // Renders the kept text shifted by x (0, -W, -2W, ... for a bitmap W
    // wide); false when no part of the text falls into the bitmap.
    virtual bool RenderStrip(int x) = 0;
    virtual void EndText() = 0;
    // Measures only; the height is positive.
    virtual bool Measure(std::string_view text, int& width, int& height) = 0;
    virtual bool Accepts(std::string_view face, int size) = 0;
    // The bitmap's pixels (R, G, B, A bytes, bottom row first); null without.
    virtual const std::uint8_t* GetBits() = 0;
    // False while there are no pixels.
    virtual bool GetBitmapSize(int& width, int& height) = 0;
};
