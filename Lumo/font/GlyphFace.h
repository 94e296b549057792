// One font made for one size and style: what the glyph sources need from a
// rasteriser. It measures a line of text and draws its glyph coverage into a
// 32-bit bitmap the way a system text call draws red text on black: the
// coverage (0-255) lands in the red byte of each pixel word (bits 16-23; the
// words hold blue, green, red, unused from the low byte up).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where a text's glyphs lie along its line: pens[i] is the pen before
// character i and pens.back() the text's width. No glyph's box starts more
// than reachLeft pixels before its pen or ends more than reachRight pixels
// after the next character's pen.
struct GlyphRun {
    std::vector<int> pens;
    int reachLeft = 0;
    int reachRight = 0;
};

class GlyphFace {
public:
    virtual ~GlyphFace() = default;

    // The extent of the text on one line: the sum of its advances and the
    // height of the font's cell (ascent + descent).
    virtual bool Extent(std::u32string_view text, int& width, int& height) = 0;
    // Draws the text with the top-left corner of its cell at (x, y), y counted
    // down from the bitmap's top row. The bitmap's rows are stored bottom-up
    // (the first row in memory is the bottom row). Where glyphs overlap or the
    // bitmap already holds coverage, the larger value stays. Parts outside
    // the bitmap are cut.
    virtual void Draw(std::u32string_view text, int x, int y, std::uint32_t* bits, int width, int height) = 0;
    // The pens and reaches of the text's glyphs, from the advances Draw uses.
    virtual void Lay(std::u32string_view text, GlyphRun& run) = 0;
};

// The code points of narrow text in the toolkit's code page (surrogate pairs
// combined, lone surrogates and malformed bytes as U+FFFD).
std::u32string TextCodePoints(std::string_view text);

// Adds `coverage` to the red byte of the pixel at (x, y) counted from the
// bitmap's top row, keeping the larger value; nothing outside the bitmap.
inline void PutCoverage(std::uint32_t* bits, int width, int height, int x, int y, std::uint8_t coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage == 0) return;
    std::uint32_t& pixel = bits[static_cast<std::size_t>(height - 1 - y) * width + x];
    const std::uint32_t red = (pixel >> 16) & 0xFF;
    if (coverage > red) pixel = (pixel & ~0x00FF0000u) | (static_cast<std::uint32_t>(coverage) << 16);
}
