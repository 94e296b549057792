#include "screens/LayoutGeometry.h"

#include <string>

namespace {

bool IsGeometryProperty(const DesignerProperty& property) {
    if (property.Type == kPropertyFont) return true;
    if (property.Type != kPropertyInt) return false;
    for (const char* part : {"Left", "Top", "Width", "Height", "Padding", "ClientMargin", "Spacing"}) {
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
    return static_cast<int>(value > 0 ? scaled + 0.5f : scaled - 0.5f);
}
