// Panel, BitPanel, CheckBox and BitCheckBox: background and frame, the
// glyph, hit testing of the box with its caption, clicks, the mark, the
// caption's clip and the properties.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/BitCheckBox.h"
#include "controls/BitPanel.h"

namespace {
namespace suite {

// Inside the suite namespace the plain name means this fixture, so the tests reach the control
// itself as ::Panel.
class Panel : public ControlTest {};

// Draws a new panel for each style and compares the order of device calls, then the colour of the
// first line. That first line tells raised from lowered, because both make the same nine calls:
// raised starts with the light edge, lowered with the dark one. An alpha of 0.5 becomes 0x7F,
// since 127.5 is cut down to 127.
TEST_F(Panel, BackgroundAndFrameByStyle) {
    struct Case {
        const char* name;
        int style;
        float alpha;
        std::vector<std::string> calls;
        std::uint32_t firstLineColor;
    };
    const std::vector<std::string> bevel(8, "DrawLine");
    // Takes head by value, so the appended calls go into a copy and bevel can be reused by the
    // next case.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Colour (0.5, 0.5, 0.5, 1): the light edge is (1, 1, 1, 0.5), the dark (0, 0, 0, 0.5).
    const Case cases[] = {
        {"None", ::Panel::BEVEL_NONE, 1.0f, {"FillRect"}, 0},
        {"Raised", ::Panel::BEVEL_RAISED, 1.0f, with({"FillRect"}, bevel), 0x7FFFFFFFu},
        {"Lowered", ::Panel::BEVEL_LOWERED, 1.0f, with({"FillRect"}, bevel), 0x7F000000u},
        {"Transparent", ::Panel::BEVEL_RAISED, 0.0f, {}, 0},
    };
    for (const Case& c : cases) {
        ::Panel panel;
        panel.Width = 20;
        panel.Height = 10;
        panel.Color = ColorRGBA{0.5f, 0.5f, 0.5f, c.alpha};
        panel.BevelStyle = c.style;
        device_.ClearCalls();
        panel.Draw();
        EXPECT_EQ(CallNames(), c.calls) << c.name;
        // Zero marks the cases that draw no line; indexing the empty result of Named would be
        // undefined behaviour.
        if (c.firstLineColor != 0) {
            EXPECT_EQ(Named("DrawLine")[0].color, c.firstLineColor) << c.name;
        }
    }
}

// The frame's alpha is 0.5 x 0.8 = 0.4, and 0.4 x 255 = 102 = 0x66, with all three colour bytes at
// zero.
TEST_F(Panel, FlatFrameIsBlackWithEightTenthsOfTheAlpha) {
    ::Panel panel;
    panel.Width = 20;
    panel.Height = 10;
    panel.BevelStyle = ::Panel::BEVEL_FLAT;
    panel.Color.A = 0.5f;
    // Called directly rather than through Draw, so no background fill in the panel's own colour
    // mixes with the frame's calls.
    panel.DrawFrame();
    // Without this check the loop below would pass on a frame that drew nothing.
    EXPECT_FALSE(device_.Calls().empty());
    for (const auto& call : device_.Calls()) EXPECT_EQ(call.color, 0x66000000u) << call.name;
}

TEST_F(Panel, PropertiesRoundTrip) {
    ::Panel panel;
    panel.Color = ColorRGBA{0.0f, 1.0f, 0.0f, 0.5f};
    panel.BevelStyle = ::Panel::BEVEL_FLAT;
    const auto [saved, again] = RoundTrip(panel, 2);
    EXPECT_EQ(saved, again);
    // The last two entries are the panel's own properties. Colour channels are saved as 0 to 255,
    // so the alpha of 0.5 is written as 127.
    EXPECT_EQ(std::vector<std::string>(saved.end() - 2, saved.end()),
              (std::vector<std::string>{"Color=0 255 0 127:6", "BevelStyle=BEVEL_FLAT:5"}));
}

class BitPanel : public ControlTest {};

// An alpha of zero suppresses background and frame but not the glyph. The first Draw records
// nothing, so the list needs no clearing before the second one.
TEST_F(BitPanel, GlyphIsDrawnEvenWithoutColour) {
    ::BitPanel panel;
    panel.Width = 20;
    panel.Height = 10;
    panel.Color.A = 0.0f;
    panel.Draw();
    EXPECT_TRUE(device_.Calls().empty());  // no image yet
    panel.Glyph.Image = MakeImage("g.bmp", 4, 4);
    panel.Draw();
    EXPECT_EQ(CallNames(), std::vector<std::string>{"DrawTexture"});
    EXPECT_EQ(Named("DrawTexture")[0].color, 0xFFFFFFFFu);  // untinted
}

TEST_F(BitPanel, PropertiesRoundTripWithTheGlyphLast) {
    ::BitPanel panel;
    panel.Glyph.Stretch = true;
    panel.Glyph.Rotation = 90.0f;
    const auto [saved, again] = RoundTrip(panel, 3);
    EXPECT_EQ(saved, again);
    // Only the name is compared, because the glyph's value follows it in the same string.
    EXPECT_EQ(saved.back().substr(0, 6), "Glyph=");
}

class CheckBox : public ControlTest {
protected:
    // A 10 x 8 box at (10, 10) with a 2-pixel gap before its caption.
    static std::unique_ptr<::CheckBox> Make(const std::string& caption) {
        // Width and Height are not set here: the 10 x 8 box is the control's default size.
        auto box = std::make_unique<::CheckBox>();
        box->Left = 10;
        box->Top = 10;
        box->CaptionPadding = 2;
        box->Caption = caption;
        box->Font.Size = kFontSize;
        // Runs after caption, font and padding are set, because the tests read the full size
        // straight from the returned box.
        box->Update();
        return box;
    }
};

// The full width is 10 + 2 + 4 x 5 = 32, so x runs from 10 to 41. The caption is 2 pixels taller
// than the box and centred on it, so the band starts at 10 + (8 - 10) / 2 = 9 and its last row is
// 18. The band also counts under the box itself, which is why (15, 18) hits.
TEST_F(CheckBox, HitTestCoversTheBoxAndTheCaptionBand) {
    auto box = Make("abcd");  // 20 x 10: the band runs from y 9 to 18 beside an 8-high box
    ASSERT_EQ(box->GetFullWidth(), 32);
    ASSERT_EQ(box->GetFullHeight(), 10);
    struct Case {
        int x, y;
        bool hit;
    };
    const Case cases[] = {
        {25, 12, true},   // over the caption
        {25, 9, true},    // top of the band
        {25, 8, false},   // above it
        {25, 19, false},  // below it
        {41, 12, true},   // last column
        {42, 12, false},  // Left + GetFullWidth is outside
        {9, 12, false},
        {15, 18, true},   // below the box but inside the band
    };
    for (const Case& c : cases) EXPECT_EQ(box->HitTest(c.x, c.y) != nullptr, c.hit) << c.x << "," << c.y;

    // An empty caption still counts the 2-pixel gap, giving 10 + 2 = 12, but adds no band: y ends
    // at 17, so the point (15, 18) that hit above now misses.
    auto bare = Make("");
    EXPECT_EQ(bare->GetFullWidth(), 12);
    EXPECT_EQ(bare->GetFullHeight(), 8);
    EXPECT_NE(bare->HitTest(21, 17), nullptr);
    EXPECT_EQ(bare->HitTest(22, 12), nullptr);
    EXPECT_EQ(bare->HitTest(15, 18), nullptr);  // Top + Height is outside too
}

TEST_F(CheckBox, ClickChecksPlaysTheSoundThenCallsTheHandler) {
    struct Screen {
        std::vector<std::string> seen;
        // Records the state and the number of sounds at the moment of the call, which proves that
        // both the toggle and the sound come before the handler.
        void Click(::ControlBase* c) {
            seen.push_back(static_cast<::CheckBox*>(c)->Checked ? "checked" : "unchecked");
            seen.push_back(std::to_string(sounds().size()) + " sounds");
        }
    } screen;
    auto* box = new ::CheckBox;
    box->OnCheckedSound = "on";
    box->OnUncheckedSound = "off";
    box->Handlers.Owner = &screen;
    box->Handlers.Click.Bind(&Screen::Click);
    desktop_->AttachControl(box);
    box->OnClick();
    box->OnClick();
    EXPECT_EQ(sounds(), (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(screen.seen, (std::vector<std::string>{"checked", "1 sounds", "unchecked", "2 sounds"}));
    // The test created the box and deletes it itself, while the screen its handler points to still
    // exists.
    delete box;
}

TEST_F(CheckBox, TallCaptionIsCentredOnTheBoxAndClipWidened) {
    auto box = Make("ab");
    box->Font.Size = 20;  // 20 high beside the 8-high box
    // The font changed after Make had updated the box, so it is updated again before its full
    // height is read.
    box->Update();
    EXPECT_EQ(box->GetFullHeight(), 20);
    // The rectangle is relative to the control: its right edge of 11 becomes 21 on the device,
    // with the box at x 10.
    const RenderRect own{0, 0, box->Width + 1, box->Height + 1};
    box->Canvas.SetClipRect(&own);
    device_.ClearCalls();
    box->DrawCaption();
    const auto texts = Named("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    // The text starts at x 22, past box and gap, and at y 10 + (8 - 20) / 2 = 4, above the top of
    // the box.
    EXPECT_EQ(texts[0].values, (std::vector<int>{10 + 10 + 2, 10 + (8 - 20) / 2}));
    EXPECT_EQ(texts[0].clip.left, 20);
    EXPECT_EQ(texts[0].clip.top, 10 - 6);
    EXPECT_EQ(texts[0].clip.right, 10 + box->GetFullWidth());
    // The bottom is counted from Top and not from the raised clip top of 4, so it is 30.
    EXPECT_EQ(texts[0].clip.bottom, 10 + 20);
    EXPECT_EQ(device_.GetClip().right, 21);  // put back
    EXPECT_EQ(box->Font.HAlign, 0);
}

TEST_F(CheckBox, MarkIsTwoQuadrilateralsInTheMarkColour) {
    ::CheckBox box;
    box.Checked = true;
    box.BevelStyle = ::Panel::BEVEL_NONE;
    box.Draw();
    const auto polygons = Named("FillPolygon");
    ASSERT_EQ(polygons.size(), 2u);
    // The values are x, y pairs. Each shape repeats its first point, so it is really a triangle
    // passed as four points; the two share the edge from (3, 5) to (3, 8), where the strokes of
    // the mark meet.
    EXPECT_EQ(polygons[0].values, (std::vector<int>{0, 4, 0, 4, 3, 8, 3, 5}));
    EXPECT_EQ(polygons[1].values, (std::vector<int>{10, 0, 10, 0, 3, 5, 3, 8}));
    EXPECT_EQ(polygons[0].color, 0xFF0000FFu);
    box.Checked = false;
    device_.ClearCalls();
    box.Draw();
    EXPECT_TRUE(Named("FillPolygon").empty());
}

TEST_F(CheckBox, PropertiesRoundTripWithSoundsMarked) {
    ::CheckBox box;
    box.Caption = "Remember";
    box.Checked = true;
    box.UseCheckedFont = true;
    box.CheckedFont.Italic = true;
    box.MarkColor = ColorRGBA{0.0f, 0.0f, 1.0f, 1.0f};
    box.CaptionPadding = 6;
    box.OnCheckedSound = "on";
    box.OnUncheckedSound = "off";
    const auto [saved, again] = RoundTrip(box, 4);
    EXPECT_EQ(saved, again);
    // The sounds are saved last, unchecked before checked, whatever order they were set in.
    EXPECT_EQ(std::vector<std::string>(saved.end() - 2, saved.end()),
              (std::vector<std::string>{"OnUncheckedSound=off:9", "OnCheckedSound=on:9"}));
    // The fixed index ties the test to the save order: a property added ahead of Color moves it.
    EXPECT_EQ(saved[11].substr(0, 6), "Color=");  // the panel's properties come first
}

// Derives from the other fixture only to give these tests their own suite name.
class BitCheckBox : public CheckBox {};

TEST_F(BitCheckBox, WithoutBitmapsItDrawsLikeACheckBox) {
    ::CheckBox plain;
    ::BitCheckBox bit;
    for (::CheckBox* box : {static_cast<::CheckBox*>(&plain), static_cast<::CheckBox*>(&bit)}) {
        box->Caption = "ab";
        box->Font.Size = kFontSize;
        box->Checked = true;
        box->Update();
    }
    plain.Draw();
    const auto plainCalls = CallNames();
    device_.ClearCalls();
    bit.Draw();
    EXPECT_EQ(CallNames(), plainCalls);
    // Makes sure the mark was really drawn, so the comparison above is not between two lists that
    // both lack it.
    EXPECT_EQ(Named("FillPolygon").size(), 2u);
}

// The box bitmap is drawn first and the mark over it. With ApplyColor the box takes Color, where
// 0.5 becomes 0x7F in each channel, and the mark takes MarkColor, whose red lands in the lowest
// byte. The polygons of the plain mark are not drawn when a mark bitmap is present.
TEST_F(BitCheckBox, BitmapsAreTintedOnlyWithApplyColor) {
    ::BitCheckBox box;
    box.Box.Image = MakeImage("box.bmp", 4, 4);
    box.Mark.Image = MakeImage("mark.bmp", 4, 4);
    box.Checked = true;
    box.Color = ColorRGBA{0.5f, 0.5f, 0.5f, 1.0f};
    box.MarkColor = ColorRGBA{1.0f, 0.0f, 0.0f, 1.0f};
    box.Draw();
    auto draws = Named("DrawTexture");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(draws[1].color, 0xFFFFFFFFu);
    EXPECT_TRUE(Named("FillPolygon").empty());

    box.ApplyColor = true;
    device_.ClearCalls();
    box.Draw();
    // The variable holds a copy of the earlier draws, so it must be fetched again after the second
    // Draw.
    draws = Named("DrawTexture");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].color, 0xFF7F7F7Fu);
    EXPECT_EQ(draws[1].color, 0xFF0000FFu);
}

TEST_F(BitCheckBox, PropertiesRoundTripWithoutAGlyph) {
    ::BitCheckBox box;
    box.ApplyColor = true;
    box.Caption = "x";
    const auto [saved, again] = RoundTrip(box, 5);
    EXPECT_EQ(saved, again);
    EXPECT_EQ(saved.back(), "ApplyColor=true:2");
    // Checks every saved line, because a Glyph property could appear anywhere before the last one.
    for (const std::string& line : saved) EXPECT_NE(line.substr(0, 6), "Glyph=");
}

}  // namespace suite
}  // namespace
