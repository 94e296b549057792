/*
 * Supplies a font whose glyphs are plain boxes with computed widths. CreateFont makes or finds the
 * face for a size and selects it; the inherited text methods then measure, lay out and draw
 * through that face. Measuring, drawing and layout all take their widths from AdvanceOf, so they
 * agree.
 */
#include "font/FixedMetricsFont.h"

#include <algorithm>

namespace {

class FixedGlyphFace final : public GlyphFace {
public:
    explicit FixedGlyphFace(int size) : size_(size) {}

    bool Extent(std::u32string_view text, int& width, int& height) override {
        width = 0;
        for (char32_t c : text) width += FixedMetricsFont::AdvanceOf(c, size_);
        height = size_;
        return true;
    }

    void Draw(std::u32string_view text, int x, int y, std::uint32_t* bits, int width, int height) override {
        for (char32_t c : text) {
            const int advance = FixedMetricsFont::AdvanceOf(c, size_);
            // The pen moves on for a space as well. At size 1 the advance is 1 and the box 0 wide,
            // so nothing is drawn.
            if (c != U' ') FillBox(x, y, advance - 1, bits, width, height);
            x += advance;
        }
    }

    // Every box lies within its advance.
    void Lay(std::u32string_view text, GlyphRun& run) override {
        // Both reaches stay 0. The pens number one more than the characters, which DrawText in
        // ShapeFontWin32 checks before it relies on them: "AB" at size 16 gives 0, 8, 16.
        run = GlyphRun{};
        run.pens.reserve(text.size() + 1);
        int pen = 0;
        run.pens.push_back(pen);
        for (char32_t c : text) run.pens.push_back(pen += FixedMetricsFont::AdvanceOf(c, size_));
    }

private:
    void FillBox(int left, int top, int boxWidth, std::uint32_t* bits, int width, int height) const {
        const int x0 = std::max(left, 0);
        const int x1 = std::min(left + boxWidth, width);
        const int y0 = std::max(top, 0);
        const int y1 = std::min(top + size_, height);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) PutCoverage(bits, width, height, x, y, 255);
        }
    }

    int size_;
};

}  // namespace

int FixedMetricsFont::AdvanceOf(char32_t character, int size) {
    return character < 0x1100 ? std::max(1, size / 2) : size;
}

bool FixedMetricsFont::CreateFont(std::string_view, int size, int style) {
    ++createCount_;
    lastSize_ = size;
    // The request is counted before this check, and clearing the selection makes later texts fail
    // instead of using the previous face.
    if (size < 1) {
        SelectFace(nullptr, style);
        return false;
    }
    // The map owns the faces and keeps them, so the plain pointer handed to SelectFace stays valid
    // when other sizes are added.
    std::unique_ptr<GlyphFace>& face = faces_[size];
    if (!face) face = std::make_unique<FixedGlyphFace>(size);
    SelectFace(face.get(), style);
    return true;
}

bool FixedMetricsFont::BeginText(std::string_view text, int& width, int& height) {
    ++beginCount_;
    return ShapeFontWin32::BeginText(text, width, height);
}
