/*
 * Paints a filled rectangle, then its bevel or flat frame, then the children on top, with Color
 * deciding both fill and frame.
 */
#include "controls/Panel.h"

#include "controls/ControlProperties.h"
#include "controls/FlatFrame.h"

namespace cp = control_properties;

void Panel::LoadProperties(DesignerObject& source, std::string_view prefix) {
    ControlBase::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Color", Color);
    cp::LoadEnum(source, prefix, "BevelStyle", BevelStyle);
}

void Panel::SaveProperties(PropertyList& target, std::string_view prefix) {
    ControlBase::SaveProperties(target, prefix);
    cp::SaveColor(target, prefix, "Color", Color);
    cp::SaveEnum(target, prefix, "BevelStyle", BevelStyle, {"BEVEL_NONE", "BEVEL_RAISED", "BEVEL_LOWERED", "BEVEL_FLAT"});
}

void Panel::Draw() {
    DrawBackground();
    DrawFrame();
    ControlBase::Draw();
}

void Panel::DrawFrame() {
    // Tests the alpha itself, since DrawFrame can be called without DrawBackground.
    if (Color.A <= 0.0f || BevelStyle == BEVEL_NONE) return;
    // Set again because an overriding DrawBackground may leave another colour on the canvas.
    Canvas.Color = Color;
    switch (BevelStyle) {
        case BEVEL_RAISED:
            Canvas.DrawBevel(Width, Height, false);
            break;
        case BEVEL_LOWERED:
            Canvas.DrawBevel(Width, Height, true);
            break;
        case BEVEL_FLAT:
            DrawFlatFrame(Canvas, Color, 0.8f, Width, Height);
            break;
        // A style outside the known values, which loading does not rule out here, draws no frame.
        default:
            break;
    }
}
