// A scroll bar that a control owns and keeps along one of its edges, outside
// its rectangle: the list's, the memo's and the HTML viewer's bars derive
// from it. ParentAlign chooses the edge: for a vertical bar 0 right, 1 left,
// 2 none (the bar keeps its own rectangle); for a horizontal bar 0 bottom,
// 1 top, 2 none. The bar's kind (vertical or horizontal) is fixed when it is
// made; its Orientation starts out matching.
#pragma once

#include "controls/ScrollBar.h"

class EdgeScrollBar : public ScrollBar {
public:
    enum ParentAligns { PA_NEAR_EDGE = 0, PA_FAR_EDGE = 1, PA_NONE = 2 };

    // 16 x 16 at the host's corner with the given step.
    EdgeScrollBar(const ControlBase* host, bool vertical, int pageSize);
    ~EdgeScrollBar() override = default;

    // The scroll bar's properties, then "ParentAlign".
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    // "ParentAlign" first, then the scroll bar's properties.
    void SaveProperties(PropertyList& target, std::string_view prefix) override;

    // Moves the bar to its edge of the host and gives it the host's length.
    void PlaceAlongHost();
    // Shown while AutoScroll is on and the range is not empty, or while the
    // host's ScrollType (0 none, 1 vertical, 2 horizontal, 3 both) asks for
    // this bar.
    void ShowFor(bool autoScroll, int scrollType);
    bool IsVerticalKind() const { return verticalKind_; }

    int ParentAlign = PA_NEAR_EDGE;

protected:
    const ControlBase* Host;

private:
    bool verticalKind_;
};
