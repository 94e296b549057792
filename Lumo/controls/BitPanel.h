// A panel with a bitmap drawn over its colour. The desktop manager's desktop
// and cursor panels are BitPanels, and so is the base of the composite kinds.
#pragma once

#include "controls/Panel.h"

class BitPanel : public Panel {
public:
    BitPanel() = default;
    ~BitPanel() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // The colour fill, then Glyph untinted whatever the colour's alpha.
    void DrawBackground() override;

    DesignerBitmap Glyph;
};
