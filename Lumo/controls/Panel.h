// A coloured rectangle with an optional bevel or frame; the parent of every
// kind that needs a background.
#pragma once

#include "controls/ControlBase.h"

class Panel : public ControlBase {
public:
    enum BevelStyles { BEVEL_NONE = 0, BEVEL_RAISED = 1, BEVEL_LOWERED = 2, BEVEL_FLAT = 3 };

    Panel() = default;
    ~Panel() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // Background, frame, then the children.
    void Draw() override;
    // The colour fill; nothing when Color's alpha is 0 or less. Inline: the
    // kinds with a background of their own draw this one first, every frame.
    virtual void DrawBackground() {
        if (Color.A <= 0.0f) return;
        Canvas.MoveTo(0, 0);
        Canvas.Color = Color;
        Canvas.FillRect(Width, Height);
    }
    // The bevel or flat frame of BevelStyle, in Color.
    virtual void DrawFrame();

    // An alpha of 0 or less switches background and frame off.
    ColorRGBA Color{0.75f, 0.75f, 0.75f, 1.0f};
    int BevelStyle = BEVEL_LOWERED;
};
