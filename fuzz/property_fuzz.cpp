// Feeds arbitrary text to a designer property of every type. Parsing never
// fails; afterwards Text must be the text form of the value, and for every
// type whose text form reads back exactly, parsing that text again must
// change nothing.
#include "designer/DesignerProperty.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

DesignerProperty Start(int type) {
    DesignerProperty property = DesignerProperty::MakeInt("P", 7);
    property.Type = type;
    property.FloatValue = 1.5f;
    property.ColorValue = ColorRGBA{0.2f, 0.4f, 0.6f, 0.8f};
    property.Enum.Names.items = {"NONE", "HORIZONTAL", "VERTICAL", "true"};
    property.Enum.Index = 2;
    return property;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameValue(const DesignerProperty& a, const DesignerProperty& b) {
    return a.IntValue == b.IntValue && a.BoolValue == b.BoolValue && a.StringValue == b.StringValue &&
           a.Lines.items == b.Lines.items && a.Enum.Index == b.Enum.Index && a.Text == b.Text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int type = kPropertyInt; type <= kPropertySound; ++type) {
        DesignerProperty property = Start(type);
        property.Text = text;
        property.ParseText();

        DesignerProperty rewritten = property;
        rewritten.UpdateText();
        Check(rewritten.Text == property.Text);
        if (type == kPropertyFloat) Check(std::isfinite(property.FloatValue));

        if (type == kPropertyFloat || type == kPropertyColor) continue;  // "%f" and /255 round
        DesignerProperty again = property;
        again.ParseText();
        Check(SameValue(again, property));
    }
    return 0;
}
