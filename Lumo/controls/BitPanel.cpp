/*
 * Adds Glyph to what a Panel loads, saves and paints; the image is drawn after the fill, from the
 * canvas position (0, 0), so it covers the colour.
 */
#include "controls/BitPanel.h"

#include "controls/ControlProperties.h"

namespace cp = control_properties;

void BitPanel::LoadProperties(DesignerObject& source, std::string_view prefix) {
    Panel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Glyph", Glyph);
}

void BitPanel::SaveProperties(PropertyList& target, std::string_view prefix) {
    Panel::SaveProperties(target, prefix);
    cp::SaveBitmap(target, prefix, "Glyph", Glyph);
}

void BitPanel::DrawBackground() {
    Panel::DrawBackground();
    Canvas.MoveTo(0, 0);
    Canvas.DrawImage(Glyph, false);
}
