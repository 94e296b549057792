/*
 * Lays out a scroll bar from its own rectangle and steps Position for clicks on its track. Update
 * depends on its order: the arrows' lengths give the track, the track may give the drag bar its
 * length, and Position is clamped before the base update, so that the parts place themselves from
 * finished values. The arrows and the drag bar keep no value of their own; they read and write
 * Position here through their pointer to the bar.
 */
#include "controls/ScrollBar.h"

#include "controls/ChangeEvent.h"
#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"

#include <string>

namespace cp = control_properties;

namespace {

constexpr int kLeftButton = 0;

// The prefix "List." and the name "DragBar." give "List.DragBar.". The result is a temporary at
// the calls below, so a view of it is valid only until the call returns.
std::string SubPrefix(std::string_view prefix, std::string_view name) {
    std::string full(prefix);
    full.append(name);
    return full;
}

}  // namespace

ScrollBar::ScrollBar()
    : MinusButton(new ScrollBarArrow(this, false)),
      PlusButton(new ScrollBarArrow(this, true)),
      DragBar(new ScrollBarDragBar(this)) {
    AddChild(MinusButton);
    AddChild(PlusButton);
    AddChild(DragBar);
}

void ScrollBar::LoadProperties(DesignerObject& source, std::string_view prefix) {
    BitPanel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Position", Position);
    cp::Load(source, prefix, "Max", Max);
    cp::Load(source, prefix, "Min", Min);
    cp::Load(source, prefix, "PageSize", PageSize);
    cp::Load(source, prefix, "AutoDragSize", AutoDragSize);
    cp::LoadEnum(source, prefix, "Orientation", Orientation);
    cp::LoadSound(source, prefix, "DraggedSoundName", DraggedSoundName);
    MinusButton->LoadProperties(source, SubPrefix(prefix, "MinusButton."));
    PlusButton->LoadProperties(source, SubPrefix(prefix, "PlusButton."));
    DragBar->LoadProperties(source, SubPrefix(prefix, "DragBar."));
}

void ScrollBar::SaveProperties(PropertyList& target, std::string_view prefix) {
    BitPanel::SaveProperties(target, prefix);
    cp::SaveInt(target, prefix, "Position", Position);
    cp::SaveInt(target, prefix, "Max", Max);
    cp::SaveInt(target, prefix, "Min", Min);
    cp::SaveInt(target, prefix, "PageSize", PageSize);
    cp::SaveBool(target, prefix, "AutoDragSize", AutoDragSize);
    cp::SaveSound(target, prefix, "DraggedSoundName", DraggedSoundName);
    cp::SaveEnum(target, prefix, "Orientation", Orientation, {"VERTICAL", "HORIZONTAL"});
    MinusButton->SaveProperties(target, SubPrefix(prefix, "MinusButton."));
    PlusButton->SaveProperties(target, SubPrefix(prefix, "PlusButton."));
    DragBar->SaveProperties(target, SubPrefix(prefix, "DragBar."));
}

// A vertical bar with Top 10, Height 200 and arrows 15 high gets TrackY 25 and TrackHeight 170.
// Only the arrows' size along the bar counts, and their own Update leaves that size alone.
void ScrollBar::LayOutTrack() {
    if (IsVertical()) {
        TrackX = Left;
        TrackY = range_math::ClampToInt(static_cast<long long>(Top) + MinusButton->Height);
        TrackWidth = Width;
        TrackHeight = range_math::ClampToInt(static_cast<long long>(Height) - PlusButton->Height - MinusButton->Height);
    } else {
        TrackX = range_math::ClampToInt(static_cast<long long>(Left) + MinusButton->Width);
        TrackY = Top;
        TrackWidth = range_math::ClampToInt(static_cast<long long>(Width) - PlusButton->Width - MinusButton->Width);
        TrackHeight = Height;
    }
}

void ScrollBar::SizeDragBar() {
    // Max one below Min leaves no values to share the track out among: the
    // bar takes its natural length.
    const long long values = static_cast<long long>(Max) - Min + 1;
    // On a track of 170 pixels, Min 0 and Max 9 give a share of 17; Max 99 gives 1, and the
    // natural length wins.
    const long long share = values == 0 ? 0 : TrackLength() / values;
    if (IsVertical()) {
        DragBar->Height = range_math::ClampToInt(std::max<long long>(share, DragBar->NaturalHeight()));
    } else {
        DragBar->Width = range_math::ClampToInt(std::max<long long>(share, DragBar->NaturalWidth()));
    }
}

void ScrollBar::Update() {
    LayOutTrack();
    if (AutoDragSize) SizeDragBar();
    Position = range_math::Clamp(Position, Min, Max);
    ControlBase::Update();
}

void ScrollBar::StepPosition(long long delta) {
    Position = range_math::Clamp(static_cast<long long>(Position) + delta, Min, Max);
}

void ScrollBar::OnMouseDown(int button, int x, int y) {
    if (button == kLeftButton) {
        // The click counts from the bar's corner, so the drag bar's desktop place is made relative
        // to it first. With Top 10 and the drag bar at 60, y 49 steps back and y 50 steps forward.
        const bool before = IsVertical() ? y < static_cast<long long>(DragBar->Top) - Top
                                         : x < static_cast<long long>(DragBar->Left) - Left;
        // PageSize is widened before the minus sign, as the lowest int has no positive int
        // counterpart.
        StepPosition(before ? -static_cast<long long>(PageSize) : PageSize);
        RaiseChange();
    }
    ControlBase::OnMouseDown(button, x, y);
}

void ScrollBar::RaiseChange() { RaiseChangeEvent(*this); }
