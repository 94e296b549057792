// The thin black frame of the flat bevel styles of panels and buttons.
#pragma once

#include "canvas/Canvas.h"

// A width x height frame at the owner's corner in black with `alphaShare` of
// the colour's alpha.
inline void DrawFlatFrame(Canvas& canvas, const ColorRGBA& color, float alphaShare, int width, int height) {
    canvas.Color = ColorRGBA{0.0f, 0.0f, 0.0f, alphaShare * color.A};
    canvas.MoveTo(0, 0);
    canvas.FrameRect(width, height);
}
