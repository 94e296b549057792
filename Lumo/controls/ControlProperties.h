// Reading and writing a control's fields as designer properties. Every name
// is the caller's prefix followed by the property's own name; a property that
// is missing from the source leaves its field as it is.
#pragma once

#include "canvas/PackedColor.h"
#include "designer/DesignerBitmap.h"
#include "designer/DesignerProperty.h"
#include "designer/FontDesc.h"

#include <initializer_list>
#include <string>
#include <string_view>

class DesignerObject;

namespace control_properties {

// The source's property named prefix + name, or null.
DesignerProperty* Find(DesignerObject& source, std::string_view prefix, std::string_view name);

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, int& field);
void Load(DesignerObject& source, std::string_view prefix, std::string_view name, bool& field);
void Load(DesignerObject& source, std::string_view prefix, std::string_view name, float& field);
void Load(DesignerObject& source, std::string_view prefix, std::string_view name, StringList& field);
void Load(DesignerObject& source, std::string_view prefix, std::string_view name, std::string& field);
void Load(DesignerObject& source, std::string_view prefix, std::string_view name, ColorRGBA& field);
void Load(DesignerObject& source, std::string_view prefix, std::string_view name, FontDesc& field);
// The bitmap part of the property.
void Load(DesignerObject& source, std::string_view prefix, std::string_view name, DesignerBitmap& field);
// The enumeration's selected index.
void LoadEnum(DesignerObject& source, std::string_view prefix, std::string_view name, int& field);
// A sound name; the source's property is marked as a sound (type 9), so a
// layout that stored it as a plain string is written back as one.
void LoadSound(DesignerObject& source, std::string_view prefix, std::string_view name, std::string& field);

void SaveInt(PropertyList& target, std::string_view prefix, std::string_view name, int value);
void SaveBool(PropertyList& target, std::string_view prefix, std::string_view name, bool value);
void SaveFloat(PropertyList& target, std::string_view prefix, std::string_view name, float value);
void SaveStringList(PropertyList& target, std::string_view prefix, std::string_view name, const StringList& value);
void SaveString(PropertyList& target, std::string_view prefix, std::string_view name, const std::string& value);
void SaveSound(PropertyList& target, std::string_view prefix, std::string_view name, const std::string& value);
void SaveColor(PropertyList& target, std::string_view prefix, std::string_view name, const ColorRGBA& value);
void SaveFont(PropertyList& target, std::string_view prefix, std::string_view name, const FontDesc& value);
void SaveBitmap(PropertyList& target, std::string_view prefix, std::string_view name, const DesignerBitmap& value);
void SaveEnum(PropertyList& target, std::string_view prefix, std::string_view name, int index,
              std::initializer_list<const char*> names);

}  // namespace control_properties
