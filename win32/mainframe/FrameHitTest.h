// The main window has no system caption and a thin border: where its own
// area shows (its edges), a press resizes it from the nearest edge or corner;
// anywhere else inside it moves it. The member cannot make it smaller than
// its pages can be used at.
#pragma once

#include "plat/window.h"

// The WM_NCHITTEST answer for the cursor at `screen` in a window whose
// rectangle is `window` (screen coordinates): 2 pixels from an edge count as
// that edge, the bottom and top rows before the sides.
plat::LResult FrameHitTest(const plat::Rect& window, plat::Point screen);

// The least window size the member may give the main window at `dpi` (the
// WM_GETMINMAXINFO answer): below it the strategy page's tree, list and
// editor and the building-block page's cards crowd each other.
plat::Point FrameMinimumSize(int dpi);
