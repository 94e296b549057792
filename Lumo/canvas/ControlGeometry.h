// The rectangle every control has, in desktop pixels. A canvas draws relative
// to its owner's corner and word wrap reads the owner's width, so both take
// this plain record rather than a control: the control base derives from it
// first and hands itself to its canvas.
#pragma once

struct ControlGeometry {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};
