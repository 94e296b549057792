// A slider: an integer Position between Min and Max shown by a draggable
// tick whose centre stands at the value's place along the whole bar. A click
// beside the tick steps Position by PageSize; dragging the tick sets it from
// the tick's centre. Each change the user makes raises the change event
// (Kind1, see controls/ChangeEvent.h).
#pragma once

#include "controls/BitPanel.h"

class TrackBar;

class TrackBarTick : public BitPanel {
public:
    // 16 x 15, raised and draggable; the track bar owns it as its child.
    explicit TrackBarTick(TrackBar* bar);
    ~TrackBarTick() override = default;

    // Places the tick for Position (not while dragged or for an empty range)
    // and keeps its centre on the bar.
    void Update() override;
    // Only while dragged over a non-empty range of a bar with a length: sets
    // Position from the tick's centre, raises the change event, then calls the
    // tick's bound handler.
    void OnMouseMove(int x, int y) override;

    TrackBar* Bar;

private:
    void PlaceForPosition();
    void KeepOnBar();
};

class TrackBar : public BitPanel {
public:
    enum Orientations { VERTICAL = 0, HORIZONTAL = 1 };

    TrackBar();
    ~TrackBar() override = default;

    // The panel's properties, the bar's own, then the tick's under "Tick.".
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // A left click beside the tick steps Position toward the click.
    void OnMouseDown(int button, int x, int y) override;
    virtual void RaiseChange();

    bool IsVertical() const { return Orientation == VERTICAL; }

    int Position = 0;
    int Max = 10;
    int Min = 0;
    int PageSize = 1;
    int Orientation = HORIZONTAL;
    TrackBarTick* Tick;
};
