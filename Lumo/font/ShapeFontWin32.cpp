#include "font/ShapeFontWin32.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A pass's coverage (red byte) becomes alpha under the given colour.
void CoverageToColor(std::uint32_t* pixels, std::size_t count, std::uint32_t color) {
    for (std::size_t i = 0; i < count; ++i) pixels[i] = (pixels[i] << 8) | color;
}

// The text pixels laid over the back pixels by the text's alpha.
void LayOver(std::uint32_t* text, const std::uint32_t* back, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t front = text[i];
        const std::uint32_t e = front >> 24;
        std::uint32_t out = ((back[i] >> 24) | e) << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t t = (front >> shift) & 0xFF;
            const std::uint32_t b = (back[i] >> shift) & 0xFF;
            out |= ((t * e + b * (255 - e)) / 255) << shift;
        }
        text[i] = out;
    }
}

}  // namespace

bool ShapeFontWin32::SetBitmapSize(int width, int height) {
    if (width <= 0 || height <= 0 || (width == bitmapWidth_ && height == bitmapHeight_)) return bits_ != nullptr;
    context_ = true;
    bits_.reset();
    bitmapWidth_ = width;
    bitmapHeight_ = height;
    bits_.reset(new (std::nothrow) std::uint32_t[PixelCount()]);
    if (bits_) std::fill_n(bits_.get(), PixelCount(), 0u);
    return bits_ != nullptr;
}

bool ShapeFontWin32::IsComplexText(std::string_view text, int style, std::uint32_t textColor,
                                   std::uint32_t shadowColor) {
    const bool complex = ShapeFont::IsComplexText(text, style, textColor, shadowColor);
    textColor_ = complex ? textColor & 0xFFFFFF : 0xFFFFFF;
    shadowColor_ = complex ? shadowColor & 0xFFFFFF : 0;
    return complex;
}

bool ShapeFontWin32::BeginText(std::string_view text, int& width, int& height) {
    if (!context_ || face_ == nullptr || text.empty()) return false;
    textBegun_ = true;
    text_ = TextCodePoints(text);
    if (!face_->Extent(text_, extentX_, extentY_)) extentX_ = extentY_ = 0;
    face_->Lay(text_, run_);
    width = extentX_;
    height = -extentY_;
    return true;
}

bool ShapeFontWin32::Measure(std::string_view text, int& width, int& height) {
    if (!context_ || face_ == nullptr) return false;
    return face_->Extent(TextCodePoints(text), width, height);
}

bool ShapeFontWin32::RenderStrip(int x) {
    if (!textBegun_ || text_.empty() || !bits_) return false;
    if (x >= bitmapWidth_ || x + extentX_ < 0) return false;
    const std::size_t count = PixelCount();
    std::uint32_t* bits = bits_.get();
    std::fill_n(bits, count, 0u);
    const int top = bitmapHeight_ - extentY_;

    std::unique_ptr<std::uint32_t[]> back;
    if (style_ & (kFontOutline | kFontShadow)) {
        back.reset(new (std::nothrow) std::uint32_t[count]());
        if (!back) return false;
        if (style_ & kFontOutline) {
            DrawOutline(x, back.get());
        } else {
            DrawText(x + 1, top - 1);
            std::memcpy(back.get(), bits, count * sizeof(std::uint32_t));
        }
        CoverageToColor(back.get(), count, shadowColor_);
        std::fill_n(bits, count, 0u);
    }
    DrawText(x, top);
    CoverageToColor(bits, count, textColor_);
    if (back) LayOver(bits, back.get(), count);
    return true;
}

void ShapeFontWin32::EndText() {
    textBegun_ = false;
}

const std::uint8_t* ShapeFontWin32::GetBits() { return reinterpret_cast<const std::uint8_t*>(bits_.get()); }

bool ShapeFontWin32::GetBitmapSize(int& width, int& height) {
    if (!bits_) return false;
    width = bitmapWidth_;
    height = bitmapHeight_;
    return true;
}

void ShapeFontWin32::SelectFace(GlyphFace* face, int style) {
    face_ = face;
    style_ = style;
}

// Only the characters whose glyphs can reach the bitmap are drawn: a long
// line rendered strip by strip draws each glyph into the strips it meets,
// not into every strip. Coverage keeps the larger value wherever glyphs
// meet, so the pixels are those of drawing the whole text.
void ShapeFontWin32::DrawText(int x, int y) {
    const std::vector<int>& pens = run_.pens;
    if (pens.size() != text_.size() + 1) {
        face_->Draw(text_, x, y, bits_.get(), bitmapWidth_, bitmapHeight_);
        return;
    }
    // The first character whose glyph may end right of column 0, and the
    // first after it whose glyph starts at or past the bitmap's right edge.
    const long long leftEdge = -static_cast<long long>(x) - run_.reachRight;
    const auto firstEnd = std::upper_bound(pens.begin() + 1, pens.end(), leftEdge);
    const auto from = static_cast<std::size_t>(firstEnd - (pens.begin() + 1));
    const long long rightEdge = static_cast<long long>(bitmapWidth_) - x + run_.reachLeft;
    const auto beyond = std::lower_bound(pens.begin() + static_cast<std::ptrdiff_t>(from), pens.end() - 1, rightEdge);
    const auto to = static_cast<std::size_t>(beyond - pens.begin());
    if (from >= to) return;
    face_->Draw(std::u32string_view(text_).substr(from, to - from), x + pens[from], y, bits_.get(), bitmapWidth_,
                bitmapHeight_);
}

// Four drawings one pixel apart, without clearing in between, each ORed into
// the back buffer.
void ShapeFontWin32::DrawOutline(int x, std::uint32_t* back) {
    static constexpr int kOffsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const std::size_t count = PixelCount();
    for (const auto& offset : kOffsets) {
        DrawText(x + offset[0], bitmapHeight_ - offset[1] - extentY_);
        for (std::size_t i = 0; i < count; ++i) back[i] |= bits_[i];
    }
}

std::size_t ShapeFontWin32::PixelCount() const {
    return static_cast<std::size_t>(bitmapWidth_) * static_cast<std::size_t>(bitmapHeight_);
}
