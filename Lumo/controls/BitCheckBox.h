// A check box whose square and mark are bitmaps, optionally tinted with the
// panel colour and the mark colour; without a bitmap it draws as a CheckBox.
#pragma once

#include "controls/CheckBox.h"

class BitCheckBox : public CheckBox {
public:
    BitCheckBox() = default;
    ~BitCheckBox() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    void Draw() override;
    void DrawMark() override;
    virtual void DrawBox();

    DesignerBitmap Box;
    DesignerBitmap Mark;
    bool ApplyColor = false;
};
