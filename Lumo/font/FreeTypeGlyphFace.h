// A GlyphFace on FreeType: one face of a font file at one pixel size, with
// synthetic emboldening, oblique shear and underline as asked. Rendered
// glyphs are kept per character, so a string renders from memory once its
// characters have been seen.
#pragma once

#include "font/GlyphFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct FreeTypeFaceOptions {
    std::string file;
    int index = 0;
    int pixelSize = 16;        // the em height in pixels
    int emboldenStrength = 0;  // 26.6 pixels added to every stroke; 0 for none
    double shear = 0.0;        // x += shear * y
    bool underline = false;
};

class FreeTypeGlyphFace final : public GlyphFace {
public:
    FreeTypeGlyphFace() = default;
    ~FreeTypeGlyphFace() override;
    FreeTypeGlyphFace(const FreeTypeGlyphFace&) = delete;
    FreeTypeGlyphFace& operator=(const FreeTypeGlyphFace&) = delete;

    // Opens the face; false when the file holds no usable face.
    bool Open(FT_Library library, const FreeTypeFaceOptions& options);

    bool Extent(std::u32string_view text, int& width, int& height) override;
    void Draw(std::u32string_view text, int x, int y, std::uint32_t* bits, int width, int height) override;
    void Lay(std::u32string_view text, GlyphRun& run) override;

    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    bool HasGlyph(char32_t character) const;

private:
    struct Glyph {
        int left = 0;      // from the pen to the bitmap's first column
        int top = 0;       // from the baseline up to the bitmap's first row
        int width = 0;
        int rows = 0;
        int advance = 0;
        std::vector<std::uint8_t> coverage;  // rows top-down
    };

    const Glyph& GlyphOf(char32_t character);
    void RenderGlyph(char32_t character, Glyph& glyph);
    void DrawUnderline(int x0, int x1, int baseline, std::uint32_t* bits, int width, int height) const;

    FT_Face face_ = nullptr;
    FreeTypeFaceOptions options_;
    int ascent_ = 0;
    int descent_ = 0;
    int underlinePosition_ = 0;   // pixels below the baseline
    int underlineThickness_ = 1;
    bool smoothGlyphs_ = true;     // the smoothing the kept glyphs were rendered with
    std::unordered_map<char32_t, Glyph> glyphs_;
};
