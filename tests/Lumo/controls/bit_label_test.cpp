// BitLabel: sizing to the glyph cells, the cells drawn for each caption byte
// (gaps, padding, alignment, stretching, vertical strips, multi-byte
// characters) and the plain label without a glyph image.
#include "Lumo/controls/ImageControlSupport.h"
#include "controls/BitLabel.h"

namespace {
namespace suite {

// A byte's position in this string is its cell number in the glyph strip, so "4" means cell 4,
// which starts at 4 * 20 = 80 in a strip of 20-pixel cells.
const char* const kDigits = "0123456789";

class BitLabel : public ClockedControlTest {
protected:
    // A label over a strip of ten 20 x 20 digit cells, lying or standing.
    ::BitLabel& Digits(bool vertical = false) {
        // The cell size follows from the strip length divided by the bytes of IndexText: 200 / 10
        // = 20. Changing either the image size or kDigits alone would shift the expected
        // rectangles below.
        label_.IndexText = kDigits;
        label_.Glyph.Image = vertical ? MakeImage("digits-v.bmp", 20, 200) : MakeImage("digits.bmp", 200, 20);
        label_.Orientation = vertical ? ::BitLabel::VERTICAL : ::BitLabel::HORIZONTAL;
        label_.Font.Size = kFontSize;
        return label_;
    }
    ::BitLabel label_;
};

TEST_F(BitLabel, AutoSizeTakesOneCellPerCaptionByte) {
    // Both passes reuse label_, and the vertical one runs last on purpose: the padding check after
    // the loop relies on the label still being vertical with AutoSize on.
    for (const bool vertical : {false, true}) {
        ::BitLabel& label = Digits(vertical);
        label.AutoSize = true;
        label.Caption = "42";
        label.Invalidate();
        label.Update();
        EXPECT_EQ(label.Width, vertical ? 20 : 40) << vertical;
        EXPECT_EQ(label.Height, vertical ? 40 : 20) << vertical;
    }
    // Padding does not shorten the fitted size.
    label_.IndexTextPadding = 2.0f;
    label_.Caption = "123";
    label_.Invalidate();
    label_.Update();
    // Three cells of 20 give 60. If the overlap of 2 between neighbouring cells were taken off,
    // the height would be 60 - 2 * 2 = 56.
    EXPECT_EQ(label_.Height, 60);
}

TEST_F(BitLabel, CellsDrawnForEachCaptionByte) {
    struct Case {
        const char* name;
        const char* caption;
        bool vertical;
        // Align works along the strip's direction: 0 is the start, 1 the end, 2 the centre. On a
        // vertical label it therefore moves the cells up and down, so 1 places two cells at 20..60
        // in a height of 60.
        int align;
        float padding;
        bool stretch;
        int vAlign;
        // Holds one rectangle per drawn cell, in caption order, as left, top, right, bottom. A
        // byte missing from IndexText has no entry but still uses up a cell's width, so in "4x2"
        // the second cell lands at 40.
        std::vector<Rect> sources;
        std::vector<Rect> destinations;
    };
    // With padding 2 the cells overlap by 2, so the pair is 38 wide, starts at 100 - 38 = 62 and
    // continues at 62 + 18 = 80. Stretching ignores the padding: 100 / 2 gives cells 0..50 and
    // 50..100.
    const Case cases[] = {
        {"digits", "42", false, 0, 0.0f, false, 1, {{80, 0, 100, 20}, {40, 0, 60, 20}}, {{0, 0, 20, 20}, {20, 0, 40, 20}}},
        {"unknown byte leaves a gap", "4x2", false, 0, 0.0f, false, 1, {{80, 0, 100, 20}, {40, 0, 60, 20}},
         {{0, 0, 20, 20}, {40, 0, 60, 20}}},
        {"padding 2, right", "42", false, 1, 2.0f, false, 1, {{80, 0, 100, 20}, {40, 0, 60, 20}},
         {{62, 0, 82, 20}, {80, 0, 100, 20}}},
        {"centred", "42", false, 2, 0.0f, false, 1, {{80, 0, 100, 20}, {40, 0, 60, 20}}, {{30, 0, 50, 20}, {50, 0, 70, 20}}},
        {"bottom", "4", false, 0, 0.0f, false, 2, {{80, 0, 100, 20}}, {{0, 20, 20, 40}}},
        {"middle", "4", false, 0, 0.0f, false, 3, {{80, 0, 100, 20}}, {{0, 10, 20, 30}}},
        {"stretched", "42", false, 0, 2.0f, true, 1, {{80, 0, 100, 20}, {40, 0, 60, 20}}, {{0, 0, 50, 40}, {50, 0, 100, 40}}},
        {"vertical", "42", true, 0, 0.0f, false, 1, {{0, 80, 20, 100}, {0, 40, 20, 60}}, {{0, 0, 20, 20}, {0, 20, 20, 40}}},
        {"vertical, bottom", "42", true, 1, 0.0f, false, 1, {{0, 80, 20, 100}, {0, 40, 20, 60}},
         {{0, 20, 20, 40}, {0, 40, 20, 60}}},
    };
    for (const Case& c : cases) {
        ::BitLabel& label = Digits(c.vertical);
        Placed(&label, 0, 0, 100, 40);
        if (c.vertical) Placed(&label, 0, 0, 20, 60);
        label.Caption = c.caption;
        label.Align = c.align;
        label.IndexTextPadding = c.padding;
        label.Glyph.Stretch = c.stretch;
        label.Font.VAlign = c.vAlign;
        label.Invalidate();
        // Clearing here keeps the cells of the previous case out of the comparison.
        device_.ClearCalls();
        label.Draw();
        EXPECT_EQ(Sources(), c.sources) << c.name;
        EXPECT_EQ(Destinations(), c.destinations) << c.name;
    }
}

TEST_F(BitLabel, MultiByteCharacterIsLookedUpByteByByte) {
    // The two bytes of the degree sign take positions 10 and 11, so the strip needs twelve cells:
    // 240 / 12 = 20. They are drawn as two cells, at 200 and 220.
    label_.IndexText = std::string(kDigits) + "\xC2\xB0";  // ten digits and the degree sign
    label_.Glyph.Image = MakeImage("twelve.bmp", 240, 20);
    Placed(&label_, 0, 0, 100, 20);
    label_.Caption = "4\xC2\xB0";
    label_.Draw();
    EXPECT_EQ(Sources(), (std::vector<Rect>{{80, 0, 100, 20}, {200, 0, 220, 20}, {220, 0, 240, 20}}));
}

TEST_F(BitLabel, WithoutGlyphImageIsAPlainLabel) {
    ::Label plain;
    ::BitLabel bit;
    // The cast gives both list entries the same pointer type, without which the braced list does
    // not compile.
    for (::Label* label : {&plain, static_cast<::Label*>(&bit)}) {
        Placed(label, 10, 10, 30, 30);
        label->Caption = "wrap these words";
        label->Font.Size = kFontSize;
        label->CaptionAutoWrap = true;
        label->AutoSize = false;
    }
    bit.IndexText = kDigits;
    plain.Draw();
    // This must be a copy, because the device's call list is cleared before the second label
    // draws.
    const auto expected = device_.Calls();
    device_.ClearCalls();
    bit.Draw();
    ASSERT_EQ(device_.Calls().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(device_.Calls()[i].name, expected[i].name) << i;
        EXPECT_EQ(device_.Calls()[i].values, expected[i].values) << i;
        EXPECT_EQ(device_.Calls()[i].text, expected[i].text) << i;
    }
    EXPECT_TRUE(bit.CaptionAutoWrap);  // kept without a glyph image
}

TEST_F(BitLabel, PropertiesRoundTrip) {
    ::BitLabel label;
    label.Caption = "12";
    label.IndexText = kDigits;
    label.Align = ::BitLabel::DA_CENTER;
    label.Orientation = ::BitLabel::VERTICAL;
    label.IndexTextPadding = 1.5f;
    // A property that is saved but not read back shows up as a difference between the lists only
    // if its value here is not the default.
    const auto [saved, again] = RoundTrip(label, 15);
    EXPECT_EQ(saved, again);
}

}  // namespace suite
}  // namespace
