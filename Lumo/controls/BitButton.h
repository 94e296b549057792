// A button whose face is drawn from up to four bitmaps chosen by state; a
// state bitmap without an image falls back to Glyph.
#pragma once

#include "controls/Button.h"

class BitButton : public Button {
public:
    BitButton() = default;
    ~BitButton() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    void DrawFace() override;

    DesignerBitmap Glyph;
    DesignerBitmap DownGlyph;
    DesignerBitmap DisableGlyph;
    DesignerBitmap EnterGlyph;

    // The bitmap of the state (disabled, hovered or normal) an unpressed face shows.
    const DesignerBitmap& StateGlyph() const;
};
