/*
 * Draws a rounded rectangle over a panel's area; a control that is not a Panel leaves the colour
 * zeroed, so its fill is opaque and its outline fully transparent.
 */
#include "screens/PanelBoard.h"

#include "controls/Panel.h"
#include "screens/CustomUI.h"

void DrawPanelBoard(const ControlBase& panel, const ControlBase* radiusFrom) {
    ColorRGBA outline{};
    if (const auto* colored = dynamic_cast<const Panel*>(&panel)) outline = colored->Color;
    ColorRGBA fill = outline;
    fill.A = 1.0f;
    const float radius = radiusFrom != nullptr ? 0.3f * static_cast<float>(radiusFrom->Height) : 0.0f;
    DrawRoundRect(ScreenRect{panel.Left, panel.Top, panel.Left + panel.Width, panel.Top + panel.Height}, outline, fill,
                  radius, 1.0f);
}
