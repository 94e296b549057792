// The rounded board several dialogs draw over their background panel.
#pragma once

class ControlBase;

// Fills the panel's rectangle with its Color made opaque, outlined in the
// Color as it is, with corners of 0.3 x the height of `radiusFrom` (square
// without it) and a line width of 1.
void DrawPanelBoard(const ControlBase& panel, const ControlBase* radiusFrom);
