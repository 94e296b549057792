/*
 * Docks a scroll bar against the outside of its host's rectangle and decides when it shows. The
 * host is only read, through a kept pointer, so it must still exist whenever PlaceAlongHost runs.
 * That call has to be repeated after the host moves or resizes, as nothing here follows the host
 * by itself.
 */
#include "controls/EdgeScrollBar.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"

namespace cp = control_properties;

namespace {

constexpr int kScrollVertical = 1;
constexpr int kScrollHorizontal = 2;
constexpr int kScrollBoth = 3;

}  // namespace

EdgeScrollBar::EdgeScrollBar(const ControlBase* host, bool vertical, int pageSize)
    : Host(host), verticalKind_(vertical) {
    Left = host->Left;
    Top = host->Top;
    Width = 16;
    Height = 16;
    PageSize = pageSize;
    Orientation = vertical ? VERTICAL : HORIZONTAL;
}

void EdgeScrollBar::LoadProperties(DesignerObject& source, std::string_view prefix) {
    ScrollBar::LoadProperties(source, prefix);
    cp::LoadEnum(source, prefix, "ParentAlign", ParentAlign);
}

void EdgeScrollBar::SaveProperties(PropertyList& target, std::string_view prefix) {
    if (verticalKind_) {
        cp::SaveEnum(target, prefix, "ParentAlign", ParentAlign, {"PA_RIGHT", "PA_LEFT", "PA_NONE"});
    } else {
        cp::SaveEnum(target, prefix, "ParentAlign", ParentAlign, {"PA_BOTTOM", "PA_TOP", "PA_NONE"});
    }
    ScrollBar::SaveProperties(target, prefix);
}

void EdgeScrollBar::PlaceAlongHost() {
    if (ParentAlign != PA_NEAR_EDGE && ParentAlign != PA_FAR_EDGE) return;
    const ControlBase& host = *Host;
    const bool near = ParentAlign == PA_NEAR_EDGE;
    if (verticalKind_) {
        // The sum is made in 64 bits and then clamped, so extreme coordinates cannot overflow int.
        // With a host at Left 10 and Width 100, a bar 16 wide lands at 110 on the near edge and at
        // -6 on the far one.
        Left = range_math::ClampToInt(near ? static_cast<long long>(host.Left) + host.Width
                                           : static_cast<long long>(host.Left) - Width);
        Top = host.Top;
        Height = host.Height;
    } else {
        Top = range_math::ClampToInt(near ? static_cast<long long>(host.Top) + host.Height
                                          : static_cast<long long>(host.Top) - Height);
        Left = host.Left;
        Width = host.Width;
    }
}

void EdgeScrollBar::ShowFor(bool autoScroll, int scrollType) {
    const int own = verticalKind_ ? kScrollVertical : kScrollHorizontal;
    // An empty range hides the bar only when AutoScroll alone asks for it; a matching scrollType
    // shows it regardless.
    Visible = (autoScroll && Min < Max) || scrollType == own || scrollType == kScrollBoth;
}
