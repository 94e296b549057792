/*
 * Keeps Down in step with the mouse events and paints from it. A press, release, leave or detach
 * can change Down, and the next Draw reads it for the raised bevel and for the caption's font and
 * offset. The event methods set the state and play their sound before passing the event on to
 * Label.
 */
#include "controls/Button.h"

#include "controls/ControlProperties.h"
#include "controls/FlatFrame.h"

namespace cp = control_properties;

namespace {

constexpr int kCentre = 2;
constexpr int kLeftButton = 0;

}  // namespace

Button::Button() {
    Font.HAlign = kCentre;
    AutoSize = false;
    // Copied after the alignment is set, so both fonts start out centred.
    DownFont = Font;
}

void Button::LoadProperties(DesignerObject& source, std::string_view prefix) {
    Label::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Color", Color);
    cp::LoadEnum(source, prefix, "BevelStyle", BevelStyle);
    cp::Load(source, prefix, "Flat", Flat);
    cp::Load(source, prefix, "Selectable", Selectable);
    cp::Load(source, prefix, "Down", Down);
    cp::Load(source, prefix, "UseDownFont", UseDownFont);
    cp::Load(source, prefix, "DownFont", DownFont);
    cp::Load(source, prefix, "SoundName", SoundName);
    cp::LoadSound(source, prefix, "OnSoundName", OnSoundName);
    cp::LoadSound(source, prefix, "DownSoundName", DownSoundName);
    cp::LoadSound(source, prefix, "UpSoundName", UpSoundName);
    // A negative padding acts as a request for centring: it becomes 0 and both fonts are centred.
    // This has to follow the loading of DownFont, which would otherwise replace the alignment.
    if (FitCaptionPadding < 0) {
        FitCaptionPadding = 0;
        Font.HAlign = kCentre;
        DownFont.HAlign = kCentre;
    }
}

void Button::SaveProperties(PropertyList& target, std::string_view prefix) {
    Label::SaveProperties(target, prefix);
    cp::SaveColor(target, prefix, "Color", Color);
    cp::SaveBool(target, prefix, "Flat", Flat);
    cp::SaveBool(target, prefix, "Selectable", Selectable);
    cp::SaveBool(target, prefix, "Down", Down);
    cp::SaveBool(target, prefix, "UseDownFont", UseDownFont);
    cp::SaveFont(target, prefix, "DownFont", DownFont);
    cp::SaveString(target, prefix, "SoundName", SoundName);
    cp::SaveSound(target, prefix, "OnSoundName", OnSoundName);
    cp::SaveSound(target, prefix, "DownSoundName", DownSoundName);
    cp::SaveSound(target, prefix, "UpSoundName", UpSoundName);
    cp::SaveEnum(target, prefix, "BevelStyle", BevelStyle, {"BEVEL_NONE", "BEVEL_RAISED", "BEVEL_FLAT"});
}

void Button::Draw() {
    DrawFace();
    DrawBevel();
    Label::Draw();
}

void Button::OnMouseDown(int button, int x, int y) {
    if (button == kLeftButton && !Selectable) Down = true;
    PlaySound(DownSoundName);
    Label::OnMouseDown(button, x, y);
}

void Button::OnMouseUp(int button, int x, int y, bool silent) {
    if (silent) {
        // Lifts a momentary button without a sound and leaves a Selectable one as it was.
        if (!Selectable) Down = false;
    } else {
        // Releasing another button leaves Down alone when Selectable is set and clears it
        // otherwise; the sound plays for either.
        if (button == kLeftButton) Down = Selectable ? !Down : false;
        PlaySound(UpSoundName);
    }
    Label::OnMouseUp(button, x, y, silent);
}

void Button::OnMouseEnter() {
    PlaySound(OnSoundName);
    Label::OnMouseEnter();
}

void Button::OnMouseLeave() {
    if (!Selectable) Down = false;
    Label::OnMouseLeave();
}

void Button::OnClick() {
    PlaySound(SoundName);
    Label::OnClick();
}

void Button::OnDetach() {
    // A release may not reach a detached control, so a held momentary button is let up here.
    if (!Selectable) Down = false;
}

void Button::DrawFace() {
    Canvas.Color = Color;
    Canvas.MoveTo(0, 0);
    Canvas.FillRect(Width, Height);
}

void Button::DrawBevel() {
    if (Flat || Color.A <= 0.0f) return;
    switch (BevelStyle) {
        case BEVEL_RAISED:
            Canvas.Color = Color;
            Canvas.DrawBevel(Width, Height, Down);
            break;
        case BEVEL_FLAT:
            DrawFlatFrame(Canvas, Color, 0.9f, Width, Height);
            break;
        // Loading does not check the index, so a value outside the enumeration ends here and draws
        // no bevel.
        default:
            break;
    }
}

void Button::DrawCaption() {
    const float savedOpacity = Canvas.Opacity;
    // DownFont is swapped in for the Label call alone; without the saved copy the button would
    // keep it after release. Opacity is scaled rather than set, so 0.8 becomes 0.4 when disabled.
    const FontDesc savedFont = Font;
    if (!Enabled) Canvas.Opacity *= 0.5f;
    if (Down && UseDownFont) Font = DownFont;
    const bool shifted = Down && !Flat;
    if (shifted) {
        ++Left;
        ++Top;
    }
    Label::DrawCaption();
    if (shifted) {
        --Left;
        --Top;
    }
    Font = savedFont;
    Canvas.Opacity = savedOpacity;
}
