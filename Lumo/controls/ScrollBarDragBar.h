// The bar that slides along a scroll bar's track. Its place shows Position;
// dragging it (the desktop manager moves it) sets Position from its place.
#pragma once

#include "controls/BitPanel.h"

class ScrollBar;

class ScrollBarDragBar : public BitPanel {
public:
    // Raised and draggable; the bar owns it as its child.
    explicit ScrollBarDragBar(ScrollBar* bar);
    ~ScrollBarDragBar() override = default;

    // Null while the bar's range is empty.
    ControlBase* HitTest(int x, int y) override;
    // Places the bar for Position, except while it is dragged or the range
    // is empty.
    void Update() override;
    // Nothing for an empty range; a glyph is drawn in three slices whose end
    // caps keep their source length, else the panel's fill and bevel.
    void Draw() override;
    // While dragged: keeps the bar on the track and sets Position from its
    // place, plays the dragged sound and raises the change event.
    void OnMouseMove(int x, int y) override;

    // The glyph's drawn size along x or y; 16 and 15 without a glyph texture.
    int NaturalWidth() const;
    int NaturalHeight() const;

    ScrollBar* Bar;

private:
    bool EmptyRange() const;
    // The colour fill and the bevel, without the glyph.
    void DrawPlain();
    void DrawGlyphSlices();
};
