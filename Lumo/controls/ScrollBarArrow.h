// The arrow buttons at the two ends of a scroll bar: a press steps the bar's
// Position by its PageSize toward the arrow's end.
#pragma once

#include "controls/BitButton.h"

class ScrollBar;

class ScrollBarArrow : public BitButton {
public:
    // 16 x 15 pixels; the bar owns the arrow as its child.
    ScrollBarArrow(ScrollBar* bar, bool isPlus);
    ~ScrollBarArrow() override = default;

    // Places the arrow at its end of the bar; arrows lay out no caption.
    void Update() override;
    // For either button: steps Position (raising the bar's change event when
    // it moved), then the button's own press.
    void OnMouseDown(int button, int x, int y) override;

    ScrollBar* Bar;
    bool IsPlus;
};
