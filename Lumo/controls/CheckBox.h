// A panel used as a check box square, with a caption to its right, a check
// mark, a second font for the checked state and a sound for each new state.
// The square is Width x Height; GetFullWidth and GetFullHeight give the
// extent with the caption as measured by the last Update.
#pragma once

#include "controls/Panel.h"
#include "controls/RangeMath.h"

class CheckBox : public Panel {
public:
    CheckBox();
    ~CheckBox() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // The box, or the caption band beside it (half-open ranges); children
    // are not visited.
    ControlBase* HitTest(int x, int y) override;
    // Measures the caption; children are not updated.
    void Update() override;
    void Draw() override;
    // Inverts Checked and plays the new state's sound before the handler runs.
    void OnClick() override;
    virtual void DrawMark();
    virtual void DrawCaption();

    int GetFullWidth() const { return range_math::SatSum(Width, CaptionPadding, CaptionWidth); }
    int GetFullHeight() const { return CaptionHeight > Height ? CaptionHeight : Height; }

    std::string Caption;
    std::string OnCheckedSound;
    std::string OnUncheckedSound;
    FontDesc Font;
    ColorRGBA MarkColor{1.0f, 0.0f, 0.0f, 1.0f};
    bool Checked = false;
    bool UseCheckedFont = false;
    FontDesc CheckedFont;
    int CaptionPadding = 0;
    int CaptionWidth = 0;
    int CaptionHeight = 0;
};
