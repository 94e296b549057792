// A picture panel drawn as a box of any height: the panel's Glyph on top, a
// stretched middle, and the Glyph mirrored top to bottom at the bottom.
#pragma once

#include "canvas/PackedColor.h"
#include "screens/CustomUI.h"

class BitPanel;

// Draws `panel` at (x, y) moved from its place as a box `totalHeight` high:
// the top in `head`, an optional band of the picture's lowest fifth in
// `head` (`band` pixels), the middle and the mirrored bottom in `body`.
// Returns the box's rectangle. The panel keeps its place and height; its
// Glyph keeps the mirrored mode and the body colour.
ScreenRect DrawStretchedPanel(BitPanel& panel, int x, int y, int totalHeight, const ColorRGBA& body,
                              const ColorRGBA& head, int band);
// The rectangle DrawStretchedPanel covers, without drawing.
ScreenRect StretchedPanelBox(const BitPanel& panel, int x, int y, int totalHeight);
