// Word wrap of a string list to the width of a canvas's owner, measured with
// that canvas in its current font (select it as it will be drawn). A wrapped
// list holds one entry per visual line; joining it without separators gives
// the text back.
#pragma once

#include "canvas/Canvas.h"
#include "stringlist/StringList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The widths of the heads of one entry that a wrap measured, kept for the
// next wrap of an entry through the same keeper. An edit leaves the bytes
// before it as they were, and the heads within them are the same texts in
// the same font: the next wrap takes their widths from here instead of
// measuring (and hashing) each head again, so typing into a line measures
// only the heads that reach the changed bytes. The widths hold while the
// canvas font's face, size and measuring style and the device's measuring
// set-up (MeasureEpoch) stay as they were.
class WrapHeadWidths {
public:
    void Clear();

    // Starts measuring heads of `text` (which must stay as it is until End)
    // in the canvas's font on the current device: widths of heads longer than
    // the part `text` shares with the entry they were measured on are
    // dropped, all of them when the font or the device changed.
    void Begin(const Canvas& canvas, std::string_view text);
    // The width of the head of the given length, measured when not kept.
    int Width(Canvas& canvas, std::size_t headLength);
    // Keeps the bytes the kept widths cover, so a long paragraph is not held.
    void End();

private:
    struct Head {
        std::size_t length;
        int width;
    };

    std::string_view text_;  // the text between Begin and End
    std::string covered_;    // its bytes up to the longest kept head
    std::vector<Head> heads_;  // by length, ascending
    std::string face_;
    int size_ = 0;
    int style_ = 0;
    std::uint64_t epoch_ = 0;
};

// Wraps entry `index` (below the list's size) to the owner's Width as it is
// at the call: the entry is cut after its last break opportunity that fits,
// and the rest becomes the next entry (a new one, or put in front of the
// paragraph's next soft line), which is wrapped in turn. Answers how many
// entries after `index` were made or re-wrapped; 0 when the entry fits.
int WrapLine(StringList& list, Canvas& canvas, int index);
// The same, taking the widths of unchanged heads of the entry from `heads`
// and keeping those it measures there.
int WrapLine(StringList& list, Canvas& canvas, int index, WrapHeadWidths& heads);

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
