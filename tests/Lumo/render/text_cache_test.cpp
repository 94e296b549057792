// Fonts and the text cache of the device base, on the recording device with
// the fixed-metrics glyph source.
#include "font/FixedMetricsFont.h"
#include "render/RecordingRenderDevice.h"

#include <gtest/gtest.h>

namespace {

// Sets up one device with one fixed-metrics font selected at size 20, where a narrow character is
// 10 px wide. The tests count the font's BeginCount to tell a rendered text from one taken out of
// the cache.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        font_ = new FixedMetricsFont;
        device_.SetSize(640, 480);
        device_.SetViewport(nullptr);
        device_.AddFont(font_);
        // The arguments are the glyph bitmap's width and height and the cache's entry limit. The
        // 64 px width is also the width of a strip in the tests below.
        device_.ResetFonts(64, 32, 200);
        device_.SelectFont("UI", 20, 0);  // narrow characters 10 x 20
        device_.SetTextColors(0xFF0000FF, 0xFF000000);
    }
    // Lists the cached texts from front to back, which is from the most to the least recently
    // used.
    std::vector<std::string> CachedTexts() const {
        std::vector<std::string> texts;
        for (const TextEntry* entry : device_.GetTextCache().Entries()) texts.push_back(entry->text);
        return texts;
    }

    RecordingRenderDevice device_;
    FixedMetricsFont* font_ = nullptr;  // owned by the device
};

TEST_F(TextTest, TheSameTextIsRenderedOnceAndDrawnFromTheCache) {
    ASSERT_TRUE(device_.DrawText("hello", 5, 6));
    // Taken after the first draw, so that any texture made by the second one shows up as a
    // difference.
    const int textures = device_.TexturesCreated();
    ASSERT_TRUE(device_.DrawText("hello", 50, 60));
    EXPECT_EQ(font_->BeginCount(), 1);
    EXPECT_EQ(device_.TexturesCreated(), textures);
    const auto draws = device_.CallsNamed("DrawTexture");
    ASSERT_EQ(draws.size(), 2u);
    // Five characters of 10 px give a 50 x 20 source, drawn from 50,60 to 100,80.
    EXPECT_EQ(draws[1].values, (std::vector<int>{0, 0, 50, 20, 50, 60, 100, 80}));
    EXPECT_EQ(draws[1].color, 0xFF0000FFu) << "plain text is coloured at draw time";
    EXPECT_EQ(draws[0].texture, draws[1].texture);
    EXPECT_EQ(draws[0].texture->GetBlendMode(), 1);
    const auto texts = device_.CallsNamed("DrawText");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].text, "hello");
    EXPECT_EQ(texts[1].values, (std::vector<int>{50, 60}));
}

TEST_F(TextTest, LongTextsAreCutIntoStripsOneGlyphBitmapWide) {
    ASSERT_TRUE(device_.DrawText("abcdefghijklm", 100, 10));  // 130 pixels: strips at 0, 64, 128
    const auto draws = device_.CallsNamed("DrawTexture");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].values, (std::vector<int>{0, 0, 64, 20, 100, 10, 164, 30}));
    EXPECT_EQ(draws[1].values, (std::vector<int>{0, 0, 64, 20, 164, 10, 228, 30}));
    // Just 2 of the 130 pixels fall into the last strip, yet it is made and drawn at the full 64
    // px width.
    EXPECT_EQ(draws[2].values, (std::vector<int>{0, 0, 64, 20, 228, 10, 292, 30}));
    // Each strip holds bitmap width x text height RGBA pixels: white glyphs.
    auto* strip = static_cast<MemoryTexture*>(draws[1].texture);
    ASSERT_EQ(strip->GetWidth(), 64);
    ASSERT_EQ(strip->GetHeight(), 20);
    EXPECT_TRUE(strip->HasAlpha());
    const std::uint8_t* first = strip->Pixels().data();
    EXPECT_EQ(first[0], 255);
    // Strip 2 begins at pixel 64 and character 6, counted from zero, covers pixels 60 to 69.
    // Column 0 of the strip is thus inside the glyph, and column 5 is pixel 69, the character's
    // last column, which is empty.
    EXPECT_EQ(first[3], 255) << "strip 2 starts inside character 6";
    EXPECT_EQ(first[4 * 5 + 3], 0) << "the gap column of character 6";
}

// A plain text is stored white and tinted when drawn, so a new colour can reuse its entry.
// Shadowed, outlined and emoji texts have their colours in the pixels, so a new text colour needs
// a new rendering.
TEST_F(TextTest, ColoursBelongToTheKeyOnlyOfBakedTexts) {
    struct Case {
        const char* text;
        int style;
        bool rerendered;
    };
    const Case cases[] = {
        {"plain", 0, false},
        {"shadowed", kFontShadow, true},
        {"outlined", kFontOutline, true},
        {"smile \xF0\x9F\x98\x80", 0, true},
    };
    for (const Case& c : cases) {
        device_.SelectFont("UI", 20, c.style);
        device_.SetTextColors(0xFF0000FF, 0xFF000000);
        device_.DrawText(c.text, 0, 0);
        // The count is taken between the two draws, so the difference below belongs to the second
        // draw alone.
        const int begun = font_->BeginCount();
        device_.SetTextColors(0x8000FF00, 0xFF000000);
        // Clears the first draw's calls, so that entry 0 below is the draw in the new colour.
        device_.ClearCalls();
        device_.DrawText(c.text, 0, 0);
        EXPECT_EQ(font_->BeginCount() - begun, c.rerendered ? 1 : 0) << c.text;
        // Baked strips carry their colours; the device colour keeps only the alpha.
        EXPECT_EQ(device_.CallsNamed("DrawTexture").at(0).color, c.rerendered ? 0x80FFFFFFu : 0x8000FF00u) << c.text;
    }
}

TEST_F(TextTest, TheCacheKeepsTheMostRecentlyUsedEntriesUpToItsLimitPlusOne) {
    device_.ResetFonts(64, 32, 2);
    // With a limit of 2 three entries stay: adding D pushes out A, the one unused for longest.
    for (const char* text : {"A", "B", "C", "D"}) device_.DrawText(text, 0, 0);
    EXPECT_EQ(CachedTexts(), (std::vector<std::string>{"D", "C", "B"}));
    device_.DrawText("B", 0, 0);  // a hit moves to the front
    // The hit has made the order B, D, C, so E pushes out C although D and C were both drawn after
    // B was first added.
    device_.DrawText("E", 0, 0);
    EXPECT_EQ(CachedTexts(), (std::vector<std::string>{"E", "B", "D"}));

    device_.ResetFonts(64, 32, 0);  // no limit
    for (int i = 0; i < 50; ++i) device_.DrawText(std::to_string(i), 0, 0);
    EXPECT_EQ(device_.GetTextCache().Size(), 50u);
}

TEST_F(TextTest, TheCacheAlsoKeepsItsStripsWithinItsByteLimit) {
    EXPECT_EQ(device_.GetTextCacheByteLimit(), RenderDevice::kDefaultTextCacheBytes);
    // 64 x 20 pixels of 4 bytes are 5120 bytes, so the limit set below is 20480.
    constexpr std::size_t kStrip = 64 * 20 * 4;  // one strip of a 20 px high text
    device_.SetTextCacheByteLimit(4 * kStrip);
    const std::string long3 = "abcdefghijklm";      // 130 px: three strips
    const std::string long7(40, 'x');               // 400 px: seven strips, more than the limit
    device_.DrawText("A", 0, 0);
    device_.DrawText("B", 0, 0);
    EXPECT_EQ(device_.GetTextCache().Bytes(), 2 * kStrip);
    // The two strips held and three new ones would make five. Dropping "A", the oldest, brings the
    // total to exactly four, which is still within the limit.
    device_.DrawText(long3, 0, 0);  // "A" goes to make room
    EXPECT_EQ(CachedTexts(), (std::vector<std::string>{long3, "B"}));
    EXPECT_EQ(device_.GetTextCache().Bytes(), 4 * kStrip);
    // 400 px over 64 px strips rounds up to seven. The newest entry is kept even when it exceeds
    // the limit by itself, since it is the one being drawn.
    device_.DrawText(long7, 0, 0);  // alone above the limit: it stays, the rest goes
    EXPECT_EQ(CachedTexts(), (std::vector<std::string>{long7}));
    // Once a newer entry exists the oversized one is no longer exempt and goes, leaving one strip.
    device_.DrawText("C", 0, 0);
    EXPECT_EQ(CachedTexts(), (std::vector<std::string>{"C"}));
    EXPECT_EQ(device_.GetTextCache().Bytes(), kStrip);
    device_.SetTextCacheByteLimit(0);  // no bound
    device_.DrawText(long7, 0, 0);
    device_.DrawText(long3, 0, 0);
    // One strip of "C", seven of the long text and three of the shorter one, with nothing dropped.
    EXPECT_EQ(device_.GetTextCache().Bytes(), 11 * kStrip);
    device_.ReleaseFonts();
    EXPECT_EQ(device_.GetTextCache().Bytes(), 0u);
}

TEST_F(TextTest, FaceSizeAndStyleAreKeysButTheTextScaleIsNot) {
    device_.DrawText("key", 0, 0);
    device_.SelectFont("Other", 20, 0);
    device_.DrawText("key", 0, 0);
    device_.SelectFont("UI", 22, 0);
    device_.DrawText("key", 0, 0);
    device_.SelectFont("UI", 20, kFontBold);
    device_.DrawText("key", 0, 0);
    // Four renderings for four combinations: the first, another face, another size and another
    // style.
    EXPECT_EQ(font_->BeginCount(), 4);
    device_.SelectFont("UI", 20, 0);
    device_.SetTextScale(1.5f, 2.0f);
    // Found under the entry made at scale 1, so changing the scale alone does not render a cached
    // text again.
    device_.DrawText("key", 0, 0);
    EXPECT_EQ(font_->BeginCount(), 4);
    // A text not yet cached has to be rendered, which shows the size now asked of the font: 20 x
    // 1.5 = 30.
    device_.DrawText("new", 0, 0);
    EXPECT_EQ(font_->LastSize(), 30) << "the font is made at size x text scale x";
    float sx = 0;
    float sy = 0;
    device_.GetTextScale(sx, sy);
    EXPECT_FLOAT_EQ(sy, 2.0f);
}

TEST_F(TextTest, MeasureTextAnswersFromTheCacheOrTheFont) {
    int width = 0;
    int height = 0;
    ASSERT_TRUE(device_.MeasureText("中a", width, height));
    // The CJK character counts 20 px and the narrow one 10 px.
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 20);
    EXPECT_EQ(font_->BeginCount(), 0) << "measuring renders nothing";
    device_.DrawText("中a", 0, 0);
    ASSERT_EQ(device_.GetTextCache().Entries().front()->height, -20);
    // Reset so that the second answer cannot pass on values left over from the first.
    width = height = 0;
    ASSERT_TRUE(device_.MeasureText("中a", width, height));
    EXPECT_EQ(height, 20) << "positive although the entry keeps it negative";
}

// Twice as wide as the fixed metrics, counting what it was asked to measure.
class WideFont : public FixedMetricsFont {
public:
    // Doubles only the width, so a result tells which font answered, and counts each call that
    // reaches the font.
    bool Measure(std::string_view text, int& width, int& height) override {
        ++measured;
        const bool measuredOk = FixedMetricsFont::Measure(text, width, height);
        width *= 2;
        return measuredOk;
    }
    int measured = 0;
};

// Measured sizes are kept, but every part of what a size depends on is a
// key: the text, the font size with the text scale, the style and the font;
// a change of the device's fonts starts the kept sizes over.
TEST_F(TextTest, KeptMeasurementsFollowTextSizeScaleStyleAndFont) {
    auto* wide = new WideFont;
    // The font added last comes first, so the next SelectFont picks this one over the fixture's
    // font.
    device_.AddFont(wide);
    device_.SelectFont("UI", 20, 0);
    // Answers success, width and height in one vector. The sizes start at -1 so that values left
    // unset would not look like a measurement.
    const auto measure = [this](std::string_view text) {
        int width = -1;
        int height = -1;
        const bool measured = device_.MeasureText(text, width, height);
        return std::vector<int>{measured ? 1 : 0, width, height};
    };
    // Two characters of 10 px, doubled by WideFont, are 40 px.
    EXPECT_EQ(measure("ab"), (std::vector<int>{1, 40, 20}));
    EXPECT_EQ(measure("ab"), (std::vector<int>{1, 40, 20}));
    EXPECT_EQ(wide->measured, 1) << "the second answer is the kept one";
    EXPECT_EQ(measure("abc"), (std::vector<int>{1, 60, 20}));
    device_.SelectFont("UI", 30, 0);
    EXPECT_EQ(measure("ab"), (std::vector<int>{1, 60, 30}));
    // Size 30 at scale 2 measures like size 60: 30 px a character, two characters, doubled, gives
    // 120 x 60.
    device_.SetTextScale(2.0f, 2.0f);
    EXPECT_EQ(measure("ab"), (std::vector<int>{1, 120, 60}));
    device_.SetTextScale(1.0f, 1.0f);
    device_.SelectFont("UI", 30, kFontBold);
    const int before = wide->measured;
    // Bold measures the same here, so the numbers cannot show whether a kept size was used. The
    // font's call count below does.
    EXPECT_EQ(measure("ab"), (std::vector<int>{1, 60, 30}));
    EXPECT_EQ(wide->measured, before + 1) << "another style is measured anew";

    device_.SelectFont("UI", 0, 0);  // a size the font cannot make: never kept
    EXPECT_FALSE(measure("ab")[0]);
    EXPECT_FALSE(measure("ab")[0]);

    device_.AddFont(font_);  // the plain font first again
    device_.SelectFont("UI", 20, 0);
    EXPECT_EQ(measure("ab"), (std::vector<int>{1, 20, 20}));
    // The device owns its fonts, so font_ and wide must not be used from here on.
    device_.ClearFonts();
    device_.AddFont(new WideFont);  // may take a freed font's address
    device_.ResetFonts(64, 32, 200);
    device_.SelectFont("UI", 20, 0);
    EXPECT_EQ(measure("ab"), (std::vector<int>{1, 40, 20}));
}

TEST_F(TextTest, NothingIsDrawnWithoutAFontOrForAnEmptyText) {
    // Here the font is fine and the text is empty. Further down the text is fine and first the
    // size, then the font itself, is missing.
    EXPECT_FALSE(device_.DrawText("", 0, 0));
    EXPECT_EQ(device_.GetTextCache().Size(), 0u) << "a text the font cannot begin is not cached";
    device_.SelectFont("UI", 0, 0);  // a size the font cannot make
    EXPECT_FALSE(device_.DrawText("x", 0, 0));

    device_.ClearFonts();
    EXPECT_EQ(device_.GetCurrentFont(), nullptr);
    EXPECT_FALSE(device_.SelectFont("UI", 20, 0));
    EXPECT_FALSE(device_.DrawText("x", 0, 0));
    int width = 0;
    int height = 0;
    EXPECT_FALSE(device_.MeasureText("x", width, height));
    EXPECT_TRUE(device_.CallsNamed("DrawTexture").empty());
}

TEST_F(TextTest, AStripWhoseTextureFailsIsLeftOut) {
    device_.SetFailUploads(true);
    // Failed uploads do not make DrawText fail: the entry is cached with no strips, and drawing it
    // again would find that empty entry.
    EXPECT_TRUE(device_.DrawText("abcdefghijklm", 0, 0));
    EXPECT_TRUE(device_.CallsNamed("DrawTexture").empty());
    ASSERT_EQ(device_.GetTextCache().Size(), 1u);
    EXPECT_TRUE(device_.GetTextCache().Entries().front()->strips.empty());
}

TEST_F(TextTest, FontsAreOrderedMostRecentlyAddedFirstAndGetTheGlyphBitmapSize) {
    auto* second = new FixedMetricsFont;
    // AddFont hands the device's current glyph bitmap size to the new font, without another
    // ResetFonts.
    device_.AddFont(second);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(second->GetBitmapSize(width, height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 32);
    ASSERT_TRUE(device_.SelectFont("UI", 20, 0));
    EXPECT_EQ(device_.GetCurrentFont(), second);
    // Adding a font the device already has reorders the list, so the count below stays at 2 and
    // the font is not held twice.
    device_.AddFont(font_);  // already there: moves to the front
    EXPECT_EQ(device_.GetFontCount(), 2u);
    device_.SelectFont("UI", 20, 0);
    EXPECT_EQ(device_.GetCurrentFont(), font_);
    // The new bitmap size reaches the second font too, although it is neither first nor selected
    // at this point.
    device_.ResetFonts(128, 16, 200);
    ASSERT_TRUE(second->GetBitmapSize(width, height));
    EXPECT_EQ(width, 128);
    EXPECT_EQ(device_.GetTextCacheLimit(), 200);
}

TEST_F(TextTest, ReleasingFontsEmptiesTheCacheButKeepsTheFonts) {
    device_.DrawText("one", 0, 0);
    // Drops what was rendered but not the fonts themselves, unlike ClearFonts, after which no font
    // can be selected.
    device_.ReleaseFonts();
    EXPECT_EQ(device_.GetTextCache().Size(), 0u);
    EXPECT_EQ(device_.GetFontCount(), 1u);
    EXPECT_FALSE(device_.IsPrivateFontRegistered()) << "no qmf.dat in the test's folder";
}

}  // namespace
