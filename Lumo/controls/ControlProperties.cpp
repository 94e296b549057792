/*
 * Maps control fields to named designer properties and back. Loading goes through Find, which
 * joins prefix and name and looks the result up in the source; the field's type then picks the
 * Load overload and with it the property member that is read. Saving builds a new property under
 * the same joined name and appends it to the target list. Because lookup is by name, the order in
 * which a control loads need not match the order in which it saves.
 */
#include "controls/ControlProperties.h"

#include "designer/DesignerObject.h"

namespace control_properties {

namespace {

std::string FullName(std::string_view prefix, std::string_view name) {
    // The parts are joined with no separator, so a prefix has to bring its own: "Title." and
    // "Font" give "Title.Font", while an empty prefix leaves the bare name.
    std::string full(prefix);
    full.append(name);
    return full;
}

}  // namespace

DesignerProperty* Find(DesignerObject& source, std::string_view prefix, std::string_view name) {
    const int index = source.FindProperty(FullName(prefix, name));
    // A negative index means not found. The pointer refers to an element inside source.Properties,
    // so it must not be kept across a change to that list.
    return index < 0 ? nullptr : &source.Properties[static_cast<std::size_t>(index)];
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, int& field) {
    // The property's Type is not compared with the field; the member matching the overload is read
    // whatever the property was stored as. The overloads below work the same way.
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->IntValue;
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, bool& field) {
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->BoolValue;
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, float& field) {
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->FloatValue;
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, StringList& field) {
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->Lines;
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, std::string& field) {
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->StringValue;
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, ColorRGBA& field) {
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->ColorValue;
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, FontDesc& field) {
    if (const DesignerProperty* property = Find(source, prefix, name)) field.CopyFrom(property->Font);
}

void Load(DesignerObject& source, std::string_view prefix, std::string_view name, DesignerBitmap& field) {
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->Bitmap;
}

void LoadEnum(DesignerObject& source, std::string_view prefix, std::string_view name, int& field) {
    // Separate from Load because enumeration fields are plain int and would otherwise pick the
    // IntValue overload. The index is taken unchecked, so users of the field must cope with values
    // they do not know.
    if (const DesignerProperty* property = Find(source, prefix, name)) field = property->Enum.Index;
}

void LoadSound(DesignerObject& source, std::string_view prefix, std::string_view name, std::string& field) {
    DesignerProperty* property = Find(source, prefix, name);
    if (property == nullptr) return;
    field = property->StringValue;
    // This changes the source during a load, which is why Find and the loaders take it as
    // non-const. A missing property returns earlier and is not created.
    property->Type = kPropertySound;
}

void SaveInt(PropertyList& target, std::string_view prefix, std::string_view name, int value) {
    // Appends without searching for an existing entry, as the other savers do, so saving twice
    // into one list leaves two entries with the same name. Controls that call their base first get
    // the base's properties first.
    target.push_back(DesignerProperty::MakeInt(FullName(prefix, name), value));
}

void SaveBool(PropertyList& target, std::string_view prefix, std::string_view name, bool value) {
    target.push_back(DesignerProperty::MakeBool(FullName(prefix, name), value));
}

void SaveFloat(PropertyList& target, std::string_view prefix, std::string_view name, float value) {
    target.push_back(DesignerProperty::MakeFloat(FullName(prefix, name), value));
}

void SaveStringList(PropertyList& target, std::string_view prefix, std::string_view name, const StringList& value) {
    target.push_back(DesignerProperty::MakeStringList(FullName(prefix, name), value));
}

void SaveString(PropertyList& target, std::string_view prefix, std::string_view name, const std::string& value) {
    target.push_back(DesignerProperty::MakeString(FullName(prefix, name), value));
}

void SaveSound(PropertyList& target, std::string_view prefix, std::string_view name, const std::string& value) {
    DesignerProperty property = DesignerProperty::MakeString(FullName(prefix, name), value);
    // The value is built as an ordinary string and then retagged, matching the type LoadSound
    // sets.
    property.Type = kPropertySound;
    target.push_back(std::move(property));
}

void SaveColor(PropertyList& target, std::string_view prefix, std::string_view name, const ColorRGBA& value) {
    target.push_back(DesignerProperty::MakeColor(FullName(prefix, name), value));
}

void SaveFont(PropertyList& target, std::string_view prefix, std::string_view name, const FontDesc& value) {
    target.push_back(DesignerProperty::MakeFont(FullName(prefix, name), value));
}

void SaveBitmap(PropertyList& target, std::string_view prefix, std::string_view name, const DesignerBitmap& value) {
    target.push_back(DesignerProperty::MakeBitmap(FullName(prefix, name), value));
}

void SaveEnum(PropertyList& target, std::string_view prefix, std::string_view name, int index,
              std::initializer_list<const char*> names) {
    PropertyEnum value;
    value.Index = index;
    // Names must be listed in enumerator order starting at 0, since Index is a position in them:
    // index 1 with BEVEL_NONE, BEVEL_RAISED, BEVEL_FLAT selects BEVEL_RAISED. An index beyond the
    // list is stored as given.
    for (const char* entry : names) value.Names.items.emplace_back(entry);
    target.push_back(DesignerProperty::MakeEnum(FullName(prefix, name), value));
}

}  // namespace control_properties
