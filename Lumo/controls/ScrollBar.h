// An integer Position between Min and Max, shown by a drag bar that slides
// along a track between two arrow buttons. Clicks on the track and on the
// arrows step Position by PageSize; dragging the bar sets it from the bar's
// place. Each change the user makes raises the change event (Kind1, see
// controls/ChangeEvent.h); hosts read Position in their own update.
//
// Hosts (lists, memos, viewers) derive their own bars from it: they set Min,
// Max and Position, place the bar, then call ScrollBar::Update.
#pragma once

#include "controls/BitPanel.h"
#include "controls/ScrollBarArrow.h"
#include "controls/ScrollBarDragBar.h"

#include <string>

class ScrollBar : public BitPanel {
public:
    enum Orientations { VERTICAL = 0, HORIZONTAL = 1 };

    // Makes the minus arrow, the plus arrow and the drag bar, in this order,
    // so hit tests try the drag bar first.
    ScrollBar();
    ~ScrollBar() override = default;

    // The panel's properties, the bar's own, then the arrows' and the drag
    // bar's under "MinusButton.", "PlusButton." and "DragBar.".
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // Lays out the track, sizes the drag bar (AutoDragSize), clamps Position
    // and places the arrows and the drag bar.
    void Update() override;
    // A left click on the track steps Position toward the click.
    void OnMouseDown(int button, int x, int y) override;
    virtual void RaiseChange();

    // Position + delta clamped to [Min, Max].
    void StepPosition(long long delta);
    bool IsVertical() const { return Orientation == VERTICAL; }
    int TrackLength() const { return IsVertical() ? TrackHeight : TrackWidth; }

    int Position = 0;
    int Max = 10;
    int Min = 0;
    int PageSize = 1;
    bool AutoDragSize = false;
    std::string DraggedSoundName;
    int Orientation = HORIZONTAL;
    ScrollBarArrow* MinusButton;
    ScrollBarArrow* PlusButton;
    ScrollBarDragBar* DragBar;
    // The track between the arrows, in desktop pixels.
    int TrackX = 0;
    int TrackY = 0;
    int TrackWidth = 0;
    int TrackHeight = 0;

private:
    void LayOutTrack();
    void SizeDragBar();
};
