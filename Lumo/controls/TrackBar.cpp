/*
 * Shows Position by the centre of a tick on a bar, and sets it from clicks on the bar or from
 * dragging the tick. Update places the tick for Position unless it is being dragged, then holds
 * its centre on the bar in either case. A drag reads the tick's centre back into Position. The
 * whole length of the bar stands for the range, so at either end half of the tick hangs over.
 */
#include "controls/TrackBar.h"

#include "controls/ChangeEvent.h"
#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"

#include <string>

namespace cp = control_properties;

namespace {

constexpr int kLeftButton = 0;

}  // namespace

TrackBarTick::TrackBarTick(TrackBar* bar) : Bar(bar) {
    Width = 16;
    Height = 15;
    BevelStyle = BEVEL_RAISED;
    Draggable = true;
}

// Needs Max above Min, since the range is the divisor; Update checks this. It sets only the place
// along the bar and leaves the other axis to KeepOnBar. With Left 100, Width 200, a range of 0 to
// 10 and a tick 16 wide, Position 5 gives 100 + 100 - 8 = 192.
void TrackBarTick::PlaceForPosition() {
    const TrackBar& bar = *Bar;
    const long long offset = static_cast<long long>(bar.Position) - bar.Min;
    const long long range = static_cast<long long>(bar.Max) - bar.Min;
    if (bar.IsVertical()) {
        Top = range_math::ClampToInt(bar.Top + static_cast<long long>(range_math::MulDiv(offset, bar.Height, range)) -
                                     Height / 2);
    } else {
        Left = range_math::ClampToInt(bar.Left + static_cast<long long>(range_math::MulDiv(offset, bar.Width, range)) -
                                      Width / 2);
    }
}

// Centres the tick across the bar and pulls its centre back onto the bar.
void TrackBarTick::KeepOnBar() {
    const TrackBar& bar = *Bar;
    auto align = [](int& start, int size, int barStart, int barLength, int& across, int acrossSize, int barAcross,
                    int barAcrossLength) {
        across = range_math::ClampToInt(barAcross + (static_cast<long long>(barAcrossLength) - acrossSize) / 2);
        // The centre is what must stay on the bar, not the edges. On a bar from 100 to 300, a tick
        // 16 wide dragged to Left 310 has its centre at 318 and is set back to 292, centred on the
        // bar's end.
        const long long centre = static_cast<long long>(start) + size / 2;
        if (centre < barStart) {
            start = range_math::ClampToInt(static_cast<long long>(barStart) - size / 2);
        } else if (centre > static_cast<long long>(barStart) + barLength) {
            start = range_math::ClampToInt(static_cast<long long>(barStart) + barLength - size / 2);
        }
    };
    if (bar.IsVertical()) {
        align(Top, Height, bar.Top, bar.Height, Left, Width, bar.Left, bar.Width);
    } else {
        align(Left, Width, bar.Left, bar.Width, Top, Height, bar.Top, bar.Height);
    }
}

void TrackBarTick::Update() {
    if (!Dragging && Bar->Max > Bar->Min) PlaceForPosition();
    // This also runs during a drag and for an empty range, when the tick's place along the bar
    // does not come from Position.
    KeepOnBar();
    ControlBase::Update();
}

void TrackBarTick::OnMouseMove(int x, int y) {
    TrackBar& bar = *Bar;
    const int length = bar.IsVertical() ? bar.Height : bar.Width;
    // A bar without length maps no place to a value.
    if (!Dragging || bar.Max <= bar.Min || length <= 0) return;
    const long long centre = bar.IsVertical() ? static_cast<long long>(Top) + Height / 2 - bar.Top
                                              : static_cast<long long>(Left) + Width / 2 - bar.Left;
    const long long range = static_cast<long long>(bar.Max) - bar.Min;
    // A centre 60 pixels along a bar of 200 gives 3 in a range of 0 to 10. The tick may still be
    // past the end here, as only Update pulls it back: a centre at 220 gives 11, which the clamp
    // below turns into 10.
    const long long value = bar.Min + static_cast<long long>(range_math::MulDiv(range, centre, length));
    bar.Position = range_math::Clamp(value, bar.Min, bar.Max);
    bar.RaiseChange();
    ControlBase::OnMouseMove(x, y);
}

TrackBar::TrackBar() : Tick(new TrackBarTick(this)) { AddChild(Tick); }

void TrackBar::LoadProperties(DesignerObject& source, std::string_view prefix) {
    BitPanel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Position", Position);
    cp::Load(source, prefix, "Max", Max);
    cp::Load(source, prefix, "Min", Min);
    cp::Load(source, prefix, "PageSize", PageSize);
    cp::LoadEnum(source, prefix, "Orientation", Orientation);
    Tick->LoadProperties(source, std::string(prefix) + "Tick.");
}

void TrackBar::SaveProperties(PropertyList& target, std::string_view prefix) {
    BitPanel::SaveProperties(target, prefix);
    cp::SaveInt(target, prefix, "Position", Position);
    cp::SaveInt(target, prefix, "Max", Max);
    cp::SaveInt(target, prefix, "Min", Min);
    cp::SaveInt(target, prefix, "PageSize", PageSize);
    cp::SaveEnum(target, prefix, "Orientation", Orientation, {"VERTICAL", "HORIZONTAL"});
    Tick->SaveProperties(target, std::string(prefix) + "Tick.");
}

void TrackBar::OnMouseDown(int button, int x, int y) {
    if (button == kLeftButton) {
        // The tick's leading edge divides the bar, not its centre. With the tick at 192 on a bar
        // whose Left is 100, x 91 steps down and x 92 steps up.
        const bool before = IsVertical() ? y < static_cast<long long>(Tick->Top) - Top
                                         : x < static_cast<long long>(Tick->Left) - Left;
        const long long step = before ? -static_cast<long long>(PageSize) : PageSize;
        // The sum is formed in long long, so a large PageSize ends at Min or Max instead of
        // overflowing.
        Position = range_math::Clamp(static_cast<long long>(Position) + step, Min, Max);
        RaiseChange();
    }
    ControlBase::OnMouseDown(button, x, y);
}

void TrackBar::RaiseChange() { RaiseChangeEvent(*this); }
