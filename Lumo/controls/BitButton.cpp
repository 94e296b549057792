/*
 * Draws a bitmap over the face that Button draws. DrawFace gives a pressed bitmap priority over
 * the state ones; without it StateGlyph chooses the bitmap, and the pen position alone shows the
 * press.
 */
#include "controls/BitButton.h"

#include "controls/ControlProperties.h"

namespace cp = control_properties;

void BitButton::LoadProperties(DesignerObject& source, std::string_view prefix) {
    Button::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Glyph", Glyph);
    cp::Load(source, prefix, "DownGlyph", DownGlyph);
    cp::Load(source, prefix, "DisableGlyph", DisableGlyph);
    cp::Load(source, prefix, "EnterGlyph", EnterGlyph);
}

void BitButton::SaveProperties(PropertyList& target, std::string_view prefix) {
    Button::SaveProperties(target, prefix);
    cp::SaveBitmap(target, prefix, "Glyph", Glyph);
    cp::SaveBitmap(target, prefix, "DownGlyph", DownGlyph);
    cp::SaveBitmap(target, prefix, "DisableGlyph", DisableGlyph);
    cp::SaveBitmap(target, prefix, "EnterGlyph", EnterGlyph);
}

const DesignerBitmap& BitButton::StateGlyph() const {
    // Disabled is tested before hovered, so a disabled button under the pointer does not show
    // EnterGlyph.
    if (!Enabled) return DisableGlyph.Image != nullptr ? DisableGlyph : Glyph;
    if (Hovered) return EnterGlyph.Image != nullptr ? EnterGlyph : Glyph;
    return Glyph;
}

void BitButton::DrawFace() {
    Button::DrawFace();
    if (Down && DownGlyph.Image != nullptr) {
        Canvas.MoveTo(0, 0);
        Canvas.DrawImage(DownGlyph, false);
        return;
    }
    // A pressed button that is not flat shifts its glyph by 1 right and down; a flat one keeps it
    // at 0, 0.
    const int offset = Down && !Flat ? 1 : 0;
    Canvas.MoveTo(offset, offset);
    Canvas.DrawImage(StateGlyph(), false);
}
