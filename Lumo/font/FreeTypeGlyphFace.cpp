/*
 * Renders text from a font file through FreeType. Open must succeed first: it sets the size, the
 * shear and the line metrics. Extent, Draw and Lay then fetch each character through GlyphOf,
 * which renders it on first use and keeps the result, so that all three work from the same
 * advances. A change of the global smoothing switch empties that store.
 */
#include "font/FreeTypeGlyphFace.h"

#include "font/FontSmoothing.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>

namespace {

// FreeType's 26.6 values count 64 units to the pixel. Rounding up turns 65 into 2, while rounding
// to nearest turns it into 1.
int RoundUp26_6(FT_Pos value) { return static_cast<int>((value + 63) >> 6); }
int Round26_6(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

}  // namespace

FreeTypeGlyphFace::~FreeTypeGlyphFace() {
    // The face has to go before its FT_Library, since FT_Done_FreeType also destroys the faces
    // still open in it.
    if (face_ != nullptr) FT_Done_Face(face_);
}

// Meant for one call per object, as a second would overwrite `face_` without releasing it.
bool FreeTypeGlyphFace::Open(FT_Library library, const FreeTypeFaceOptions& options) {
    if (library == nullptr || options.pixelSize <= 0) return false;
    if (FT_New_Face(library, options.file.c_str(), options.index, &face_) != 0) {
        face_ = nullptr;
        return false;
    }
    // On failure here the face stays in `face_` for the destructor to release.
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(options.pixelSize)) != 0) return false;
    options_ = options;
    if (options.shear != 0.0) {
        // The matrix is in 16.16 fixed point, so a shear of 0.25 becomes 0x4000. Points on the
        // baseline have y 0 and stay where they are.
        FT_Matrix matrix{0x10000, static_cast<FT_Fixed>(std::lround(options.shear * 0x10000)), 0, 0x10000};
        FT_Set_Transform(face_, &matrix, nullptr);
    }
    const FT_Size_Metrics& metrics = face_->size->metrics;
    // The descender is negative below the baseline, hence the sign change. Rounding both up keeps
    // the cell from being too low: 900 and -200 give 15 + 4 = 19 pixels.
    ascent_ = RoundUp26_6(metrics.ascender);
    descent_ = RoundUp26_6(-metrics.descender);
    if (FT_IS_SCALABLE(face_)) {
        // These two are in font units, with the position negative below the baseline; y_scale
        // brings them to 26.6 pixels. Faces that are not scalable keep the defaults.
        underlinePosition_ = std::max(1, Round26_6(-FT_MulFix(face_->underline_position, metrics.y_scale)));
        underlineThickness_ = std::max(1, Round26_6(FT_MulFix(face_->underline_thickness, metrics.y_scale)));
    }
    return true;
}

bool FreeTypeGlyphFace::HasGlyph(char32_t character) const {
    // Index 0 is FreeType's missing glyph.
    return face_ != nullptr && FT_Get_Char_Index(face_, character) != 0;
}

bool FreeTypeGlyphFace::Extent(std::u32string_view text, int& width, int& height) {
    if (face_ == nullptr) return false;
    width = 0;
    for (char32_t c : text) width += GlyphOf(c).advance;
    height = ascent_ + descent_;
    return true;
}

void FreeTypeGlyphFace::Draw(std::u32string_view text, int x, int y, std::uint32_t* bits, int width, int height) {
    if (face_ == nullptr) return;
    const int baseline = y + ascent_;
    int pen = x;
    for (char32_t c : text) {
        const Glyph& glyph = GlyphOf(c);
        const int left = pen + glyph.left;
        // FreeType counts `top` upwards but rows here run down: with the baseline at 15, a top of
        // 12 starts at row 3.
        const int top = baseline - glyph.top;
        for (int row = 0; row < glyph.rows; ++row) {
            const std::uint8_t* source = glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
            for (int column = 0; column < glyph.width; ++column) {
                PutCoverage(bits, width, height, left + column, top + row, source[column]);
            }
        }
        pen += glyph.advance;
    }
    if (options_.underline) DrawUnderline(x, pen, baseline, bits, width, height);
}

void FreeTypeGlyphFace::Lay(std::u32string_view text, GlyphRun& run) {
    run = GlyphRun{};
    run.pens.reserve(text.size() + 1);
    int pen = 0;
    run.pens.push_back(pen);
    for (char32_t c : text) {
        const Glyph& glyph = GlyphOf(c);
        // Blank glyphs have no box and must not widen the reaches. A box with left 1, width 10 and
        // advance 9 ends 2 pixels past the next pen.
        if (glyph.width > 0 && glyph.rows > 0) {
            run.reachLeft = std::max(run.reachLeft, -glyph.left);
            run.reachRight = std::max(run.reachRight, glyph.left + glyph.width - glyph.advance);
        }
        run.pens.push_back(pen += glyph.advance);
    }
}

// Adding characters does not move the entries of an unordered_map, but a smoothing change clears
// them, so use the reference only until the next call.
const FreeTypeGlyphFace::Glyph& FreeTypeGlyphFace::GlyphOf(char32_t character) {
    const bool smooth = GetFontSmoothing();
    if (smooth != smoothGlyphs_) {
        glyphs_.clear();
        smoothGlyphs_ = smooth;
    }
    auto [it, added] = glyphs_.try_emplace(character);
    // A glyph that fails to load stays stored as an empty one with advance 0 and is not tried
    // again until the store is cleared.
    if (added) RenderGlyph(character, it->second);
    return it->second;
}

void FreeTypeGlyphFace::RenderGlyph(char32_t character, Glyph& glyph) {
    const FT_Int32 target = smoothGlyphs_ ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
    // Embedded bitmaps are passed over because emboldening and shear act on outlines. The target
    // makes the hinting fit the render mode used below.
    if (FT_Load_Char(face_, character, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | target) != 0) return;
    FT_GlyphSlot slot = face_->glyph;
    FT_Pos advance = slot->advance.x;
    if (options_.emboldenStrength > 0 && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Only the horizontal strength is set, so the height stays. The slot's advance does not
        // follow the outline and is widened by hand.
        FT_Outline_EmboldenXY(&slot->outline, options_.emboldenStrength, 0);
        advance += options_.emboldenStrength;
    }
    // Stored before rendering, so that a glyph that cannot be rendered still moves the pen.
    glyph.advance = Round26_6(advance);
    if (FT_Render_Glyph(slot, smoothGlyphs_ ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * glyph.rows, 0);
    for (int row = 0; row < glyph.rows; ++row) {
        // Rows lie `pitch` bytes apart, which can differ from the width because of padding or
        // packed bits.
        const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::uint8_t* out = glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
        for (int column = 0; column < glyph.width; ++column) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One-bit rows pack 8 pixels to a byte, highest bit first: column 10 is byte 1,
                // mask 0x20.
                out[column] = (source[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
            } else {
                out[column] = source[column];
            }
        }
    }
}

void FreeTypeGlyphFace::DrawUnderline(int x0, int x1, int baseline, std::uint32_t* bits, int width,
                                      int height) const {
    // Centres the line on its position: baseline 15, position 2 and thickness 3 fill rows 16 to
    // 18. Rows outside the bitmap are left to PutCoverage.
    const int top = baseline + underlinePosition_ - underlineThickness_ / 2;
    const int from = std::max(x0, 0);
    const int to = std::min(x1, width);
    for (int y = top; y < top + underlineThickness_; ++y) {
        for (int x = from; x < to; ++x) PutCoverage(bits, width, height, x, y, 255);
    }
}
