/*
 * Draws the check box in layers, the box first, then the mark when checked, then the caption, so
 * later layers lie on top. Box and mark fall back separately, so a bitmap box can carry the plain
 * mark of CheckBox.
 */
#include "controls/BitCheckBox.h"

#include "controls/ControlProperties.h"

namespace cp = control_properties;

void BitCheckBox::LoadProperties(DesignerObject& source, std::string_view prefix) {
    CheckBox::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Box", Box);
    cp::Load(source, prefix, "Mark", Mark);
    cp::Load(source, prefix, "ApplyColor", ApplyColor);
}

void BitCheckBox::SaveProperties(PropertyList& target, std::string_view prefix) {
    CheckBox::SaveProperties(target, prefix);
    cp::SaveBitmap(target, prefix, "Box", Box);
    cp::SaveBitmap(target, prefix, "Mark", Mark);
    cp::SaveBool(target, prefix, "ApplyColor", ApplyColor);
}

void BitCheckBox::Draw() {
    DrawBox();
    if (Checked) DrawMark();
    DrawCaption();
}

void BitCheckBox::DrawBox() {
    if (Box.Image == nullptr) {
        // Covers the box layer only, as Draw adds the mark and caption afterwards.
        Panel::Draw();
        return;
    }
    Canvas.MoveTo(0, 0);
    Canvas.Color = Color;
    Canvas.DrawImage(Box, ApplyColor);
}

void BitCheckBox::DrawMark() {
    if (Mark.Image == nullptr) {
        CheckBox::DrawMark();
        return;
    }
    Canvas.MoveTo(0, 0);
    // The colour is set anew because DrawBox may have left the canvas on the panel colour.
    Canvas.Color = MarkColor;
    Canvas.DrawImage(Mark, ApplyColor);
}
