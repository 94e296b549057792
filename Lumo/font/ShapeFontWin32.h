// The glyph source that renders through a GlyphFace into one reusable 32-bit
// bitmap: it keeps the text between BeginText and EndText, renders it strip
// by strip, and composes the outline and shadow passes. Subclasses make the
// faces (CreateFont): the program's system-font source (ShapeFontWin32Ex) and
// the fixed-metrics source of the tests (FixedMetricsFont).
//
// Pixels are little-endian 32-bit words; GetBits hands them out as bytes R, G,
// B, A: colour from the text or shadow colour, alpha from the glyph coverage.
#pragma once

#include "font/GlyphFace.h"
#include "font/ShapeFont.h"

#include <bit>
#include <memory>
#include <string>

static_assert(std::endian::native == std::endian::little, "glyph bitmaps are read as little-endian words");

class ShapeFontWin32 : public ShapeFont {
public:
    ShapeFontWin32() = default;
    ~ShapeFontWin32() override = default;

    bool SetBitmapSize(int width, int height) override;
    // The base rule; when true the text is rendered in the given colours,
    // otherwise white with a black shadow.
    bool IsComplexText(std::string_view text, int style, std::uint32_t textColor, std::uint32_t shadowColor) override;
    bool BeginText(std::string_view text, int& width, int& height) override;
    bool RenderStrip(int x) override;
    void EndText() override;
    bool Measure(std::string_view text, int& width, int& height) override;
    bool Accepts(std::string_view, int) override { return true; }
    const std::uint8_t* GetBits() override;
    bool GetBitmapSize(int& width, int& height) override;

    // The render colours the last IsComplexText chose (24-bit 0xBBGGRR).
    std::uint32_t GetTextColor() const { return textColor_; }
    std::uint32_t GetShadowColor() const { return shadowColor_; }
    int GetStyle() const { return style_; }
    bool HasFont() const { return face_ != nullptr; }

protected:
    // The face of the font made by CreateFont; null when none could be made.
    // The subclass keeps it alive until the next SelectFace or its destructor.
    void SelectFace(GlyphFace* face, int style);

private:
    void DrawText(int x, int y);
    void DrawOutline(int x, std::uint32_t* back);
    std::size_t PixelCount() const;

    GlyphFace* face_ = nullptr;
    int style_ = 0;
    bool context_ = false;  // the bitmap's drawing context, made at the first valid size
    std::unique_ptr<std::uint32_t[]> bits_;
    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    std::u32string text_;
    GlyphRun run_;  // where text_'s glyphs lie
    int extentX_ = 0;
    int extentY_ = 0;
    bool textBegun_ = false;  // between BeginText and EndText
    std::uint32_t textColor_ = 0xFFFFFF;
    std::uint32_t shadowColor_ = 0;
};
