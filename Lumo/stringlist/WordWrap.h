// Word wrap of a string list to the width of a canvas's owner, measured with
// that canvas in its current font (select it as it will be drawn). A wrapped
// list holds one entry per visual line; joining it without separators gives
// the text back.
#pragma once

#include "canvas/Canvas.h"
#include "stringlist/StringList.h"

// Wraps entry `index` (below the list's size) to the owner's Width as it is
// at the call: the entry is cut after its last break opportunity that fits,
// and the rest becomes the next entry (a new one, or put in front of the
// paragraph's next soft line), which is wrapped in turn. Answers how many
// entries after `index` were made or re-wrapped; 0 when the entry fits.
int WrapLine(StringList& list, Canvas& canvas, int index);

// Wraps every entry of the list.
void WrapLines(StringList& list, Canvas& canvas);

// The same for anything that carries a Canvas member, such as a control.
template <typename Control>
    requires requires(Control& control) { control.Canvas.Owner(); }
int WrapLine(StringList& list, Control& control, int index) {
    return WrapLine(list, control.Canvas, index);
}

template <typename Control>
    requires requires(Control& control) { control.Canvas.Owner(); }
void WrapLines(StringList& list, Control& control) {
    WrapLines(list, control.Canvas);
}
