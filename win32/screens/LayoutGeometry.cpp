/*
 * Stateless helpers for relayout: one filters a property list in place, one scales and rounds a
 * coordinate, one picks the free strip beside a panel.
 */
#include "screens/LayoutGeometry.h"

#include <string>

namespace {

bool IsGeometryProperty(const DesignerProperty& property) {
    if (property.Type == kPropertyFont) return true;
    if (property.Type != kPropertyInt) return false;
    for (const char* part : {"Left", "Top", "Width", "Height", "Padding", "ClientMargin", "Spacing"}) {
        // A case-sensitive match anywhere in the name, so "MinWidth" counts too.
        if (property.Name.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

void ReduceToGeometry(PropertyList& properties) {
    std::erase_if(properties, [](const DesignerProperty& property) { return !IsGeometryProperty(property); });
}

int ScalePosition(int value, float factor) {
    const float scaled = static_cast<float>(value) * factor;
    // The cast cuts toward zero, so the half is added away from it: 3 at 0.5 gives 2, -3 gives -2.
    // The sign is taken from value, which presumes a factor that is not negative.
    return static_cast<int>(value > 0 ? scaled + 0.5f : scaled - 0.5f);
}

plat::Rect OpenPartBeside(const plat::Rect& area, const plat::Rect& panel) {
    const bool overlaps = panel.left < area.right && area.left < panel.right && panel.top < area.bottom &&
                          area.top < panel.bottom;
    if (!overlaps) return area;
    const plat::Rect strips[] = {
        {area.left, area.top, panel.left, area.bottom},
        {panel.right, area.top, area.right, area.bottom},
        {area.left, area.top, area.right, panel.top},
        {area.left, panel.bottom, area.right, area.bottom},
    };
    plat::Rect open{area.left, area.top, area.left, area.top};
    long long largest = 0;
    for (const plat::Rect& strip : strips) {
        if (strip.Width() <= 0 || strip.Height() <= 0) continue;
        const long long size = static_cast<long long>(strip.Width()) * strip.Height();
        // Sizes are compared as 64-bit products to avoid overflow; on a tie the earlier strip
        // wins, in the order left, right, above, below.
        if (size > largest) {
            largest = size;
            open = strip;
        }
    }
    return open;
}
