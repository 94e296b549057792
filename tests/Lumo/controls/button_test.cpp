// Button and BitButton: the Down state, sounds, face and bevel drawing, the
// caption's disabled and pressed looks, glyph choice and properties.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/BitButton.h"

namespace {
namespace suite {

class Button : public ControlTest {
protected:
    // An attached 50 x 20 button at (0, 0) with the fixture's font.
    // A 50 x 20 button at (0, 0) with the fixture's font and the caption "ok".
    static void Captioned(::Button& button) {
        Placed(&button, 0, 0, 50, 20);
        button.Font.Size = kFontSize;
        button.Caption = "ok";
    }
    // The same, attached.
    ::Button* Attach() {
        // The button stays the test's own: attaching does not hand it over, so each test that
        // calls this deletes it at the end.
        auto* button = new ::Button;
        Captioned(*button);
        desktop_->AttachControl(button);
        return button;
    }
    // Alpha is the top byte of the packed colour of the last text drawn. With no text the result
    // is 0, which matches neither of the values the tests expect, so a missing caption fails
    // instead of passing unnoticed.
    std::uint32_t TextAlpha() const { return device_.textColors.empty() ? 0 : device_.textColors.back() >> 24; }
};

TEST_F(Button, SelectableTogglesOnEveryLeftRelease) {
    ::Button* button = Attach();
    button->Selectable = true;
    desktop_->OnButtonDown(0, 5, 5);
    EXPECT_FALSE(button->Down);  // a toggle button does not hold Down while pressed
    desktop_->OnButtonUp(0, 5, 5);
    EXPECT_TRUE(button->Down);
    desktop_->OnButtonDown(0, 5, 5);
    // Down is true from the first click. The release at 200,200 is outside the button but still
    // reaches it and toggles it back to false, so leaving does not cancel the toggle.
    desktop_->OnMouseMove(200, 200);  // leaves while pressed
    desktop_->OnButtonUp(0, 200, 200);
    EXPECT_FALSE(button->Down);
    // Down is false at this point, so a toggle by button 1 would be seen as true.
    desktop_->OnButtonDown(1, 5, 5);
    desktop_->OnButtonUp(1, 5, 5);
    EXPECT_FALSE(button->Down);  // the right button never toggles
    delete button;
}

TEST_F(Button, PlainButtonIsDownOnlyWhileHeld) {
    ::Button button;
    // Each entry is one way for a hold to end. The lambdas capture nothing, which lets them
    // convert to plain function pointers.
    const struct {
        const char* name;
        void (*end)(::Button&);
    } ends[] = {
        {"release", [](::Button& b) { b.OnMouseUp(0, 1, 1, false); }},
        {"silent release", [](::Button& b) { b.OnMouseUp(0, 1, 1, true); }},
        {"leave", [](::Button& b) { b.OnMouseLeave(); }},
        {"detach", [](::Button& b) { b.OnDetach(); }},
    };
    // One button goes through all the endings in turn, so each ending must also leave it able to
    // take the next press.
    for (const auto& end : ends) {
        button.OnMouseDown(0, 1, 1);
        EXPECT_TRUE(button.Down) << end.name;
        end.end(button);
        EXPECT_FALSE(button.Down) << end.name;
    }
    button.OnMouseDown(1, 1, 1);
    EXPECT_FALSE(button.Down);
}

TEST_F(Button, SoundsFollowEnterPressReleaseAndClick) {
    ::Button* button = Attach();
    button->OnSoundName = "enter";
    button->DownSoundName = "down";
    button->UpSoundName = "up";
    button->SoundName = "click";
    EventLog log;
    log.BindAll(*button);
    // The move has to come first, since it is what makes the button hovered and produces the enter
    // sound ahead of the press.
    desktop_->OnMouseMove(5, 5);
    desktop_->OnButtonDown(0, 5, 5);
    desktop_->OnButtonUp(0, 5, 5);
    // A release over the button plays the up sound before the click sound, in the same order as
    // the handlers run. The move event has a handler call but no sound.
    EXPECT_EQ(sounds(), (std::vector<std::string>{"enter", "down", "up", "click"}));
    EXPECT_EQ(log.events, (std::vector<std::string>{"enter", "move 5,5", "down 0 5,5", "up 0 5,5", "click"}));
    desktop_->DetachControl(button);
    // The click is called directly because the desktop no longer routes input to a detached
    // button. The count stays at the four sounds already played.
    button->OnClick();
    EXPECT_EQ(sounds().size(), 4u);  // nothing is played while detached
    delete button;
}

TEST_F(Button, FaceBevelThenCaption) {
    ::Button button;
    Captioned(button);
    button.Draw();
    std::vector<std::string> expected{"FillRect"};
    // A raised bevel takes eight lines. The fill has to precede them and the caption, or it would
    // paint over both.
    expected.insert(expected.end(), 8, "DrawLine");
    expected.push_back("DrawText");
    expected.push_back("DrawTexture");
    EXPECT_EQ(CallNames(), expected);

    struct Case {
        const char* name;
        int bevel;
        bool flat;
        float alpha;
        std::size_t lines;
        // This is used as a flag, 0 or 1, and not as a count of calls.
        std::size_t frames;
    };
    // The last two rows keep BEVEL_RAISED and still expect no lines: either Flat or a colour with
    // alpha 0 is enough to suppress the bevel.
    const Case cases[] = {
        {"Raised", ::Button::BEVEL_RAISED, false, 1.0f, 8, 0},
        {"FlatStyle", ::Button::BEVEL_FLAT, false, 1.0f, 0, 1},
        {"None", ::Button::BEVEL_NONE, false, 1.0f, 0, 0},
        {"FlatButton", ::Button::BEVEL_RAISED, true, 1.0f, 0, 0},
        {"Transparent", ::Button::BEVEL_RAISED, false, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        button.BevelStyle = c.bevel;
        button.Flat = c.flat;
        button.Color.A = c.alpha;
        device_.ClearCalls();
        // Calling DrawBevel alone keeps the fill and the caption out of the counts.
        button.DrawBevel();
        EXPECT_EQ(Named("DrawLine").size(), c.lines) << c.name;
        // The frame may be drawn with either call, so the test accepts both and only asks whether
        // there was one.
        const auto frames = Named("DrawLineLoop").size() + Named("FrameRect").size();
        EXPECT_EQ(frames > 0 ? 1u : 0u, c.frames) << c.name;
        if (c.frames > 0) {
            // 0.9 * 255 is 229.5, which is cut to 229 and not rounded up.
            EXPECT_EQ(device_.GetColor() >> 24, 229u) << "frame alpha is 0.9 of the colour's";
        }
    }
}

TEST_F(Button, DisabledCaptionIsHalfOpaqueAndDownCaptionMoves) {
    ::Button button;
    Captioned(button);
    button.Draw();
    const auto up = Named("DrawText").back().values;
    EXPECT_EQ(TextAlpha(), 255u);

    button.Enabled = false;
    button.Draw();
    // Half of 255 is 127.5, cut to 127.
    EXPECT_EQ(TextAlpha(), 127u);
    // The fading must not outlast the caption: an opacity left at one half would also fade
    // whatever the canvas draws next.
    EXPECT_FLOAT_EQ(button.Canvas.Opacity, 1.0f);

    button.Enabled = true;
    button.Down = true;
    button.Draw();
    // The pressed caption sits one pixel right and one pixel down from the position recorded while
    // up. Left is checked afterwards because the shift must not remain in the control's own
    // position.
    EXPECT_EQ(Named("DrawText").back().values, (std::vector<int>{up[0] + 1, up[1] + 1}));
    EXPECT_EQ(button.Left, 0);
    // Down is still true, so the caption's return to its first position is due to Flat alone.
    button.Flat = true;
    button.Draw();
    EXPECT_EQ(Named("DrawText").back().values, up);
}

TEST_F(Button, DownFontIsUsedOnlyWhileDown) {
    ::Button button;
    Captioned(button);
    button.UseDownFont = true;
    button.DownFont.Color = ColorRGBA{1.0f, 0.0f, 0.0f, 1.0f};
    button.Draw();
    EXPECT_EQ(device_.textColors.back(), 0xFFFFFFFFu);
    button.Down = true;
    button.Draw();
    // The packed order is alpha, blue, green, red from the top byte down, so 0xFF0000FF is opaque
    // red.
    EXPECT_EQ(device_.textColors.back(), 0xFF0000FFu);
    // Green tells the fonts apart: it is 1 in the white normal font and 0 in the red DownFont.
    EXPECT_EQ(button.Font.Color.G, 1.0f);  // the font is put back
}

TEST_F(Button, NegativePaddingLoadsAsZeroWithCentredFonts) {
    DesignerObject object(nullptr, 0, "b");
    // The object makes its control from the kind number, and kind 0 is a ::Button, which is what
    // makes this cast valid. The test does not delete the control.
    auto& button = *static_cast<::Button*>(object.GetControl());
    button.Font.HAlign = 0;
    button.DownFont.HAlign = 1;
    SetProperty(object, "FitCaptionPadding", "-4");
    SetProperty(object, "Font", "");
    // The property carries a font of its own, also with HAlign 0. The expected 2 therefore has to
    // be set after the loaded font is applied, not before. DownFont gets no property here and is
    // centred all the same.
    object.Properties[static_cast<std::size_t>(object.FindProperty("Font"))].Font.HAlign = 0;
    object.ApplyProperties();
    EXPECT_EQ(button.FitCaptionPadding, 0);
    EXPECT_EQ(button.Font.HAlign, 2);
    EXPECT_EQ(button.DownFont.HAlign, 2);
}

TEST_F(Button, SoundNamesAreMarkedAsSoundsOnLoad) {
    DesignerObject object(nullptr, 0, "b");
    for (const char* name : {"SoundName", "OnSoundName", "DownSoundName", "UpSoundName"}) {
        DesignerProperty& p = object.Properties[static_cast<std::size_t>(object.FindProperty(name))];
        // All four names start out as plain strings, so a sound type seen afterwards can only come
        // from loading.
        p.Type = kPropertyString;
        p.Text = std::string(name) + ".wav";
        p.ParseText();
    }
    object.ApplyProperties();
    auto& button = *static_cast<::Button*>(object.GetControl());
    EXPECT_EQ(button.UpSoundName, "UpSoundName.wav");
    // SoundName is the exception and keeps the string type, which agrees with the codes in the
    // saved list: 3 for it and 9 for the other three.
    EXPECT_EQ(object.Properties[static_cast<std::size_t>(object.FindProperty("SoundName"))].Type, kPropertyString);
    for (const char* name : {"OnSoundName", "DownSoundName", "UpSoundName"}) {
        EXPECT_EQ(object.Properties[static_cast<std::size_t>(object.FindProperty(name))].Type, kPropertySound) << name;
    }
}

TEST_F(Button, PropertiesRoundTrip) {
    ::Button button;
    button.Caption = "Go";
    button.Color = ColorRGBA{0.2f, 0.4f, 0.6f, 1.0f};
    button.BevelStyle = ::Button::BEVEL_FLAT;
    button.Flat = true;
    button.Selectable = true;
    button.Down = true;
    button.UseDownFont = true;
    button.DownFont.Size = 20;
    button.SoundName = "a";
    button.OnSoundName = "b";
    button.DownSoundName = "c";
    button.UpSoundName = "d";
    const auto [saved, again] = RoundTrip(button, 0);
    EXPECT_EQ(saved, again);
    // A saved line has the form name=value:type. These five must stay last and in this order, and
    // BevelStyle is written by its name instead of its number.
    EXPECT_EQ(std::vector<std::string>(saved.end() - 5, saved.end()),
              (std::vector<std::string>{"SoundName=a:3", "OnSoundName=b:9", "DownSoundName=c:9", "UpSoundName=d:9",
                                        "BevelStyle=BEVEL_FLAT:5"}));
}

// This derives from the Button fixture, not from a control, and exists to give the tests below
// their own suite name.
class BitButton : public Button {};

TEST_F(BitButton, GlyphFollowsTheState) {
    Image* glyph = MakeImage("g.bmp", 4, 4);
    Image* down = MakeImage("d.bmp", 4, 4);
    Image* disabled = MakeImage("x.bmp", 4, 4);
    Image* enter = MakeImage("e.bmp", 4, 4);
    // A null image would look like a glyph that was left out on purpose, and the loop below calls
    // GetTexture on the expected one.
    ASSERT_TRUE(glyph && down && disabled && enter);

    struct Case {
        const char* name;
        bool enabled, hovered, down, flat, withDownGlyph, withDisableGlyph;
        Image* drawn;
        // The offset added to both Left and Top: 1 where the glyph is drawn pressed in, otherwise
        // 0.
        int at;
    };
    // Disabled wins over hovered, and without its own glyph it falls back to the normal one. Down
    // without a DownGlyph uses the hovered or normal glyph, moved by one pixel unless Flat is set.
    // A DownGlyph is drawn unmoved.
    const Case cases[] = {
        {"Normal", true, false, false, false, true, true, glyph, 0},
        {"Hovered", true, true, false, false, true, true, enter, 0},
        {"Disabled", false, true, false, false, true, true, disabled, 0},
        {"DisabledWithoutItsGlyph", false, false, false, false, true, false, glyph, 0},
        {"DownGlyph", true, false, true, false, true, true, down, 0},
        {"DownWithoutItsGlyph", true, true, true, false, false, true, enter, 1},
        {"DownFlatWithoutItsGlyph", true, false, true, true, false, true, glyph, 0},
    };
    for (const Case& c : cases) {
        ::BitButton button;
        button.Left = 10;
        button.Top = 10;
        button.Glyph.Image = glyph;
        button.EnterGlyph.Image = enter;
        button.DownGlyph.Image = c.withDownGlyph ? down : nullptr;
        button.DisableGlyph.Image = c.withDisableGlyph ? disabled : nullptr;
        button.Enabled = c.enabled;
        button.Hovered = c.hovered;
        button.Down = c.down;
        button.Flat = c.flat;
        device_.ClearCalls();
        button.DrawFace();
        const auto draws = Named("DrawTexture");
        ASSERT_EQ(draws.size(), 1u) << c.name;
        EXPECT_EQ(draws[0].texture, c.drawn->GetTexture()) << c.name;
        // Values 4 and 5 are the left and top of the destination, so a pressed glyph on this
        // button is expected at 11, 11.
        EXPECT_EQ(draws[0].values[4], 10 + c.at) << c.name;
        EXPECT_EQ(draws[0].values[5], 10 + c.at) << c.name;
    }
}

TEST_F(BitButton, WithoutImagesOnlyTheColourFillShows) {
    ::BitButton button;
    button.Width = 8;
    button.Height = 8;
    button.DrawFace();
    EXPECT_EQ(CallNames(), std::vector<std::string>{"FillRect"});
}

TEST_F(BitButton, PropertiesRoundTripAfterTheButtonOnes) {
    ::BitButton button;
    button.Glyph.UV = UVRect{0.5f, 0.0f, 0.5f, 1.0f};
    button.EnterGlyph.Flip = 1;
    const auto [saved, again] = RoundTrip(button, 1);
    EXPECT_EQ(saved, again);
    // The loop subtracts 4 from an unsigned size, which would wrap round to a huge index on a
    // shorter list.
    ASSERT_GE(saved.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& line = saved[saved.size() - 4 + i];
        EXPECT_EQ(line.substr(0, line.find('=')),
                  (std::vector<std::string>{"Glyph", "DownGlyph", "DisableGlyph", "EnterGlyph"})[i]);
        // The last character is the type code, 8 for each of the four glyph properties.
        EXPECT_EQ(line.back(), '8');
    }
}

}  // namespace suite
}  // namespace
