// A label with a coloured, bevelled face and a Down state: held while the
// left button presses it, or toggled by each left release when Selectable.
// A second font may show while Down, and four named sounds accompany a click,
// the pointer entering, a press and a release.
#pragma once

#include "controls/Label.h"

class Button : public Label {
public:
    enum BevelStyles { BEVEL_NONE = 0, BEVEL_RAISED = 1, BEVEL_FLAT = 2 };

    Button();
    ~Button() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // Face, bevel, then the caption.
    void Draw() override;
    void OnMouseDown(int button, int x, int y) override;
    void OnMouseUp(int button, int x, int y, bool silent) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnClick() override;
    void OnDetach() override;
    // At half opacity when disabled; one pixel right and down while Down
    // (unless Flat).
    void DrawCaption() override;
    virtual void DrawFace();
    virtual void DrawBevel();

    ColorRGBA Color{0.75f, 0.75f, 0.75f, 1.0f};
    int BevelStyle = BEVEL_RAISED;
    bool Flat = false;
    bool Selectable = false;
    bool Down = false;
    bool UseDownFont = false;
    FontDesc DownFont;
    std::string SoundName;
    std::string OnSoundName;
    std::string DownSoundName;
    std::string UpSoundName;
};
