// A control's named, typed setting as layouts and controls exchange it. Only
// the field of the property's type is meaningful; Text always shows that
// value in the type's text form once the value was set through a
// constructor, ParseText or UpdateText.
#pragma once

#include "canvas/PackedColor.h"
#include "designer/DesignerBitmap.h"
#include "designer/FontDesc.h"
#include "stringlist/StringList.h"

#include <string>
#include <vector>

enum DesignerPropertyType {
    kPropertyInt = 0,
    kPropertyFloat = 1,
    kPropertyBool = 2,
    kPropertyString = 3,
    kPropertyStringList = 4,
    kPropertyEnum = 5,
    kPropertyColor = 6,
    kPropertyFont = 7,
    kPropertyBitmap = 8,
    kPropertySound = 9,
};

// A choice among names; Index -1 is no choice.
struct PropertyEnum {
    int Index = -1;
    StringList Names;
};

class DesignerProperty {
public:
    // Names of types 2 and 5 are compared on their first word, which counts
    // at most this many bytes; a longer word matches nothing.
    static constexpr std::size_t kMaxWordLength = 127;

    DesignerProperty(std::string name, int type);
    DesignerProperty(const DesignerProperty&) = default;
    DesignerProperty& operator=(const DesignerProperty&) = default;
    // Both take everything over and leave `other`'s strings and lists empty.
    DesignerProperty(DesignerProperty&& other) noexcept;
    DesignerProperty& operator=(DesignerProperty&& other) noexcept;
    ~DesignerProperty() = default;

    static DesignerProperty MakeInt(std::string name, int value);
    static DesignerProperty MakeFloat(std::string name, float value);
    static DesignerProperty MakeBool(std::string name, bool value);
    static DesignerProperty MakeString(std::string name, std::string value);
    static DesignerProperty MakeStringList(std::string name, const StringList& lines);
    static DesignerProperty MakeEnum(std::string name, const PropertyEnum& value);
    static DesignerProperty MakeColor(std::string name, const ColorRGBA& value);
    static DesignerProperty MakeFont(std::string name, const FontDesc& font);
    // The image pointer is shared, never owned.
    static DesignerProperty MakeBitmap(std::string name, const DesignerBitmap& bitmap);
    // Text set, then parsed into the value of the given type.
    static DesignerProperty MakeFromText(std::string name, int type, std::string text);

    void MoveFrom(DesignerProperty& other);

    // Sets the typed value from Text (text without a value leaves it as it
    // was), then rewrites Text from the value.
    void ParseText();
    // Writes Text from the typed value. For a bitmap whose image has an alpha
    // channel it also switches the image to alpha blending.
    void UpdateText();

    std::string Name;
    std::string Text;
    int Type;
    float FloatValue = 0.0f;
    int IntValue = 0;
    bool BoolValue = false;
    ColorRGBA ColorValue;
    std::string StringValue;  // types 3 and 9
    StringList Lines;
    PropertyEnum Enum;
    FontDesc Font;
    DesignerBitmap Bitmap;
};

// What a control's SaveProperties appends to and LoadProperties reads: the
// properties in the order they were listed.
using PropertyList = std::vector<DesignerProperty>;
