// An image control that shows its Glyph bitmap, or animates through the cells
// of a Columns x Rows grid laid over it (cells counted left to right, then
// top to bottom).
#pragma once

#include "controls/AnimatedImage.h"

class Picture : public AnimatedImage {
public:
    Picture() = default;
    ~Picture() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    void Draw() override;

    // The bitmap cut to the frame's grid cell; the whole bitmap while
    // FrameCount, Columns or Rows is 0 or less.
    DesignerBitmap GetFrameRect(int index) const;

    int Columns = 1;
    int Rows = 1;
};
