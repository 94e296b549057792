// The glyph sources' own rules on the fixed-metrics font: bitmap sizes, text
// measuring, strips, and how outline and shadow passes are composed.
#include "font/FixedMetricsFont.h"
#include "font/ShapeFontWin32Ex.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The fields follow the byte order of the bitmap, and the defaulted comparison lets one EXPECT_EQ
// check colour and alpha together.
struct Pixel {
    std::uint8_t r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

// The pixel at (x, y) counted from the bitmap's top row (rows are stored bottom-up).
Pixel PixelAt(ShapeFont& font, int x, int y) {
    int width = 0;
    int height = 0;
    font.GetBitmapSize(width, height);
    // In a 32-row bitmap y = 31 gives row 0, the start of the buffer, and y = 0 gives row 31. The
    // size query's result is not looked at, so a bitmap must exist and (x, y) must lie inside it.
    const std::uint8_t* p = font.GetBits() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
}

TEST(ShapeFontBitmap, MakesANewBitmapOnlyForANewValidSize) {
    FixedMetricsFont font;
    int width = 0;
    int height = 0;
    EXPECT_FALSE(font.GetBitmapSize(width, height));
    EXPECT_EQ(font.GetBits(), nullptr);
    struct Step {
        int w, h;
        int expectW, expectH;
    };
    // The steps share one font, so a refused size is expected to show the size before it: {0, 10}
    // and {10, -1} both leave 128 x 256 standing.
    for (const Step& s : {Step{128, 128, 128, 128}, Step{256, 256, 256, 256}, Step{128, 256, 128, 256},
                          Step{128, 256, 128, 256}, Step{0, 10, 128, 256}, Step{10, -1, 128, 256}}) {
        font.SetBitmapSize(s.w, s.h);
        ASSERT_TRUE(font.GetBitmapSize(width, height));
        EXPECT_EQ(width, s.expectW);
        EXPECT_EQ(height, s.expectH);
    }
}

TEST(ShapeFontText, MeasuresAndBeginsTextsWithTheirExtent) {
    FixedMetricsFont font;
    int width = 0;
    int height = 0;
    // BeginText has three preconditions, added here one at a time: a bitmap, a font and a text
    // that is not empty. Measure differs in the last one, giving an empty text width 0 and the
    // full height.
    EXPECT_FALSE(font.BeginText("AB", width, height)) << "no bitmap context yet";
    font.SetBitmapSize(64, 32);
    EXPECT_FALSE(font.BeginText("AB", width, height)) << "no font yet";
    ASSERT_TRUE(font.CreateFont("any", 16, 0));
    EXPECT_FALSE(font.BeginText("", width, height));
    ASSERT_TRUE(font.Measure("", width, height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 16);
    ASSERT_TRUE(font.BeginText("A中 b", width, height));  // 8 + 16 + 8 + 8
    EXPECT_EQ(width, 40);
    // For the same text BeginText reports the height as negative and Measure as positive, so the
    // two results are not interchangeable.
    EXPECT_EQ(height, -16);
    ASSERT_TRUE(font.Measure("A中 b", width, height));
    EXPECT_EQ(height, 16);
    // A refused CreateFont also ends the use of the font before it: Measure worked two lines
    // earlier and now fails.
    EXPECT_FALSE(font.CreateFont("any", 0, 0));
    EXPECT_FALSE(font.Measure("A", width, height));
}

TEST(ShapeFontText, RendersOnlyStripsThatShowPartOfTheText) {
    FixedMetricsFont font;
    font.SetBitmapSize(256, 32);
    font.CreateFont("", 20, 0);  // narrow characters 10 wide: 60 of them are 600 pixels
    int width = 0;
    int height = 0;
    ASSERT_TRUE(font.BeginText(std::string(60, 'x'), width, height));
    ASSERT_EQ(width, 600);
    // The argument is the x at which the text starts in the 256-pixel bitmap. At -512 the last 88
    // of 600 pixels show, at -768 the text ends 168 pixels left of the bitmap, and at 256 it
    // starts just past the right edge.
    EXPECT_TRUE(font.RenderStrip(0));
    EXPECT_TRUE(font.RenderStrip(-256));
    EXPECT_TRUE(font.RenderStrip(-512));
    EXPECT_FALSE(font.RenderStrip(-768));
    EXPECT_FALSE(font.RenderStrip(256));
    // The third strip starts at text pixel 512, inside character 51 (pixels
    // 510-518, its gap column 519), on the bitmap's bottom 20 rows.
    ASSERT_TRUE(font.RenderStrip(-512));
    EXPECT_EQ(PixelAt(font, 0, 31), (Pixel{255, 255, 255, 255}));
    // Row 12 is the top of the cell: 32 bitmap rows less the font's 20.
    EXPECT_EQ(PixelAt(font, 0, 12), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(PixelAt(font, 0, 11), (Pixel{255, 255, 255, 0})) << "above the text's cell";
    EXPECT_EQ(PixelAt(font, 7, 20), (Pixel{255, 255, 255, 0})) << "the gap column";
    font.EndText();
    EXPECT_FALSE(font.RenderStrip(0)) << "no text after EndText";
}

TEST(ShapeFontText, ComplexTextIsRenderedInItsOwnColours) {
    FixedMetricsFont font;
    struct Case {
        const char* text;
        int style;
        bool complex;
    };
    const Case cases[] = {
        {"plain", 0, false},
        {"中文", kFontBold | kFontItalic | kFontUnderline, false},
        {"emoji \xF0\x9F\x98\x80", 0, true},
        {"shadow", kFontShadow, true},
        {"outline", kFontOutline, true},
    };
    for (const Case& c : cases) {
        // This query also stores the colours that the next render uses, with the alpha byte
        // dropped: 0xFF112233 becomes 0x112233. Plain text gets white and no shadow colour
        // whatever was passed.
        EXPECT_EQ(font.IsComplexText(c.text, c.style, 0xFF112233, 0x80445566), c.complex) << c.text;
        EXPECT_EQ(font.GetTextColor(), c.complex ? 0x112233u : 0xFFFFFFu) << c.text;
        EXPECT_EQ(font.GetShadowColor(), c.complex ? 0x445566u : 0u) << c.text;
    }
}

class ComposedStripTest : public ::testing::Test {
protected:
    // One 6-pixel-wide glyph box (columns 0-4, rows 20-31 of a 16 x 32 bitmap)
    // rendered with red text over a blue shadow.
    void Render(int style) {
        font_.SetBitmapSize(16, 32);
        font_.CreateFont("", 12, style);
        // The added shadow flag makes the text complex for any style, so both colours are kept.
        // The low byte is red, so 0x0000FF is the red text and 0xFF0000 the blue shadow. An ASSERT
        // failing in this helper ends only the helper, and the test still goes on to its pixel
        // checks.
        font_.IsComplexText("A", style | kFontShadow, 0x0000FF, 0xFF0000);
        int width = 0;
        int height = 0;
        ASSERT_TRUE(font_.BeginText("A", width, height));
        ASSERT_TRUE(font_.RenderStrip(0));
        font_.EndText();
    }
    Pixel At(int x, int y) { return PixelAt(font_, x, y); }

    static constexpr Pixel kText{255, 0, 0, 255};
    static constexpr Pixel kShadow{0, 0, 255, 255};
    FixedMetricsFont font_;
};

TEST_F(ComposedStripTest, OutlineSurroundsTheTextOnePixelEachWay) {
    Render(kFontOutline);
    EXPECT_EQ(At(0, 20), kText);
    EXPECT_EQ(At(4, 31), kText);
    // The outline is the glyph box moved one pixel along each axis: to column 5 on the right and
    // row 19 above. No single move reaches (5, 19), which is why that corner stays empty.
    EXPECT_EQ(At(5, 25), kShadow) << "right";
    EXPECT_EQ(At(2, 19), kShadow) << "above";
    EXPECT_EQ(At(5, 19).a, 0) << "diagonal corner stays empty";
    EXPECT_EQ(At(6, 25).a, 0);
}

TEST_F(ComposedStripTest, ShadowLiesOnePixelRightAndUp) {
    Render(kFontShadow);
    EXPECT_EQ(At(0, 20), kText);
    // The shadow box covers columns 1-5 and rows 19-30, so (0, 19) lies left of it and (5, 31)
    // below it.
    EXPECT_EQ(At(5, 25), kShadow);
    EXPECT_EQ(At(1, 19), kShadow);
    EXPECT_EQ(At(0, 19).a, 0);
    EXPECT_EQ(At(5, 31).a, 0) << "the shadow ends a row above the text's bottom";
}

TEST(ShapeFontWin32ExSize, PointSizesBecomeEmHeights) {
    // Points become pixels at four thirds: 10 gives 13.33 and so 13. For 1 << 30, multiplying by
    // four already leaves the 32-bit range, so the result has to be clamped, not wrapped.
    EXPECT_EQ(ShapeFontWin32Ex::PixelSizeOf(12), 16);
    EXPECT_EQ(ShapeFontWin32Ex::PixelSizeOf(10), 13);
    EXPECT_EQ(ShapeFontWin32Ex::PixelSizeOf(9), 12);
    EXPECT_EQ(ShapeFontWin32Ex::PixelSizeOf(0), 0);
    EXPECT_EQ(ShapeFontWin32Ex::PixelSizeOf(1 << 30), ShapeFontWin32Ex::kMaxPixelSize);
}

TEST(TextCodePoints, CombinesSurrogatesAndReplacesBrokenText) {
    // The four UTF-8 bytes come back as one code point, not as two surrogate halves. The byte 0xFF
    // cannot occur in UTF-8 and yields a single replacement character.
    EXPECT_EQ(TextCodePoints("a中\xF0\x9F\x98\x80"), (std::u32string{U'a', U'中', U'\U0001F600'}));
    EXPECT_EQ(TextCodePoints("\xFF"), std::u32string{U'\uFFFD'});
}

}  // namespace
