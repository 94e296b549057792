/*
 * Draws a box, a check mark and a caption that lies outside the control's own Width and Height.
 * Update measures the caption, and HitTest and DrawCaption build on that size, so Update has to
 * run after Caption or Font changes. A click flips Checked, which decides the mark, the font and
 * the sound.
 */
#include "controls/CheckBox.h"

#include "controls/ControlProperties.h"

namespace cp = control_properties;

namespace {

constexpr int kDefaultBoxWidth = 10;
constexpr int kDefaultBoxHeight = 8;

// The check mark as fractions of the box: two quadrilaterals.
constexpr float kMarkShapes[2][4][2] = {
    {{0.0f, 0.5f}, {0.0f, 0.56f}, {0.3f, 1.0f}, {0.3f, 0.7f}},
    {{1.0f, 0.06f}, {1.0f, 0.0f}, {0.3f, 0.7f}, {0.3f, 1.0f}},
};

}  // namespace

CheckBox::CheckBox() {
    Width = kDefaultBoxWidth;
    Height = kDefaultBoxHeight;
}

void CheckBox::LoadProperties(DesignerObject& source, std::string_view prefix) {
    Panel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Caption", Caption);
    cp::Load(source, prefix, "Font", Font);
    cp::Load(source, prefix, "MarkColor", MarkColor);
    cp::Load(source, prefix, "Checked", Checked);
    cp::Load(source, prefix, "UseCheckedFont", UseCheckedFont);
    cp::Load(source, prefix, "CheckedFont", CheckedFont);
    cp::Load(source, prefix, "CaptionPadding", CaptionPadding);
    cp::LoadSound(source, prefix, "OnCheckedSound", OnCheckedSound);
    cp::LoadSound(source, prefix, "OnUncheckedSound", OnUncheckedSound);
}

void CheckBox::SaveProperties(PropertyList& target, std::string_view prefix) {
    Panel::SaveProperties(target, prefix);
    cp::SaveString(target, prefix, "Caption", Caption);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveColor(target, prefix, "MarkColor", MarkColor);
    cp::SaveBool(target, prefix, "Checked", Checked);
    cp::SaveBool(target, prefix, "UseCheckedFont", UseCheckedFont);
    cp::SaveFont(target, prefix, "CheckedFont", CheckedFont);
    cp::SaveInt(target, prefix, "CaptionPadding", CaptionPadding);
    cp::SaveSound(target, prefix, "OnUncheckedSound", OnUncheckedSound);
    cp::SaveSound(target, prefix, "OnCheckedSound", OnCheckedSound);
}

ControlBase* CheckBox::HitTest(int x, int y) {
    if (x < Left || x >= range_math::SatSum(Left, GetFullWidth())) return nullptr;
    // The x test spans box, padding and caption together, and the rows decide the rest. With Top
    // 100, Height 8 and CaptionHeight 20, the box takes rows 100 to 107 and the caption rows 94 to
    // 113. The sums are 64-bit so that a large Top cannot overflow.
    const std::int64_t top = Top;
    const bool onBox = top <= y && y < top + Height;
    const bool onCaption = top + (std::int64_t{Height} - CaptionHeight) / 2 <= y &&
                           y < top + (std::int64_t{Height} + CaptionHeight) / 2;
    return onBox || onCaption ? this : nullptr;
}

void CheckBox::Update() {
    // Cleared first, so an empty caption or a failed measurement leaves a zero extent instead of
    // the previous one.
    CaptionWidth = 0;
    CaptionHeight = 0;
    if (Caption.empty()) return;
    Canvas.Font.CopyFrom(Font);
    int width = 0;
    int height = 0;
    if (Canvas.MeasureText(Caption, width, height)) {
        CaptionWidth = width;
        CaptionHeight = height;
    }
}

void CheckBox::Draw() {
    Panel::Draw();
    if (Checked) DrawMark();
    DrawCaption();
}

void CheckBox::OnClick() {
    Checked = !Checked;
    PlaySound(Checked ? OnCheckedSound : OnUncheckedSound);
    ControlBase::OnClick();
}

void CheckBox::DrawMark() {
    Canvas.Color = MarkColor;
    for (const auto& shape : kMarkShapes) {
        RenderPoint points[4];
        for (int i = 0; i < 4; ++i) {
            // In the default 10 x 8 box the first shape becomes (0,4), (0,4), (3,8), (3,5) and the
            // second (10,0), (10,0), (3,5), (3,8), so the two strokes share the edge at x = 3.
            points[i].x = TruncateToInt(Width * shape[i][0]);
            points[i].y = TruncateToInt(Height * shape[i][1]);
        }
        Canvas.FillPolygon(points, 4);
    }
}

void CheckBox::DrawCaption() {
    if (Caption.empty()) return;
    // The position is worked out below, so Font's own alignment is cleared. The zeros stay in the
    // field and are what a later SaveProperties writes.
    Font.HAlign = 0;
    Font.VAlign = 0;
    Canvas.Font.CopyFrom(Checked && UseCheckedFont ? CheckedFont : Font);

    const RenderRect saved = Canvas.GetClipRect();
    // Centres the caption on the box and turns negative when the caption is taller: heights 8 and
    // 20 give -6.
    const int captionTop = range_math::ClampToInt((std::int64_t{Height} - CaptionHeight) / 2);
    // A clip of the box's own rectangle (as the desktop manager sets it for a
    // top-level control) would cut the caption off: widen it to the caption.
    if (saved.right <= range_math::SatSum(Width, 1) && saved.bottom <= range_math::SatSum(Height, 1)) {
        const RenderRect widened{Width, captionTop, GetFullWidth(), GetFullHeight()};
        Canvas.SetClipRect(&widened);
    }
    Canvas.MoveTo(range_math::SatSum(Width, CaptionPadding), captionTop);
    Canvas.DrawText(Caption);
    // Put back whether or not it was widened, so later drawing has the clip it started with.
    Canvas.SetClipRect(&saved);
}
