/*
 * Keeps each arrow at its end of the bar and steps the bar's Position when pressed. Update takes
 * the bar's thickness but keeps the arrow's own length, which the bar has already subtracted from
 * its track.
 */
#include "controls/ScrollBarArrow.h"

#include "controls/RangeMath.h"
#include "controls/ScrollBar.h"

#include <algorithm>

ScrollBarArrow::ScrollBarArrow(ScrollBar* bar, bool isPlus) : Bar(bar), IsPlus(isPlus) {
    Width = 16;
    Height = 15;
}

void ScrollBarArrow::Update() {
    const ScrollBar& bar = *Bar;
    if (bar.IsVertical()) {
        Left = bar.Left;
        Width = bar.Width;
        Top = IsPlus ? range_math::ClampToInt(static_cast<long long>(bar.Top) + bar.Height - Height) : bar.Top;
    } else {
        Top = bar.Top;
        Height = bar.Height;
        Left = IsPlus ? range_math::ClampToInt(static_cast<long long>(bar.Left) + bar.Width - Width) : bar.Left;
    }
}

void ScrollBarArrow::OnMouseDown(int button, int x, int y) {
    // Each arrow steps toward its own end, so a Position a host left beyond
    // the range comes back one step at a time.
    ScrollBar& bar = *Bar;
    const long long position = bar.Position;
    // With Max 100 and PageSize 10, plus takes 95 to 100 and does nothing at 130, while minus
    // takes 130 to 120. At its end an arrow raises no event.
    if (IsPlus && position < bar.Max) {
        bar.Position = range_math::ClampToInt(std::min<long long>(position + bar.PageSize, bar.Max));
        bar.RaiseChange();
    } else if (!IsPlus && position > bar.Min) {
        bar.Position = range_math::ClampToInt(std::max<long long>(position - bar.PageSize, bar.Min));
        bar.RaiseChange();
    }
    BitButton::OnMouseDown(button, x, y);
}
