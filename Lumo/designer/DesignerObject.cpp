/*
 * Moves settings between a layout's element tree and a live control through a list of properties.
 * Construction fills the list from the control's current values; ReadXml overwrites the entries
 * the layout names and then hands the whole list back to the control. Settings the layout leaves
 * out therefore keep the values the control had when the list was collected. The list is a
 * snapshot: later changes to the control show in it only after CollectProperties runs again.
 */
#include "designer/DesignerObject.h"

#include "controls/BitPanel.h"
#include "designer/ColorText.h"
#include "designer/ScanText.h"
#include "desktop/DesktopManager.h"
#include "image/Image.h"
#include "json/JsonNode.h"
#include "project/UIProject.h"
#include "text/NumberText.h"
#include "texturecache/TextureCache.h"

namespace {

// The first child with the key wins when there are duplicates. The pointer refers into `node` and
// is valid only as long as that tree is.
const JsonNode* ChildOf(const JsonNode& node, std::string_view key) {
    for (const JsonNode& child : node.children) {
        if (child.key == key) return &child;
    }
    return nullptr;
}

// A font "Color" or "ShadowColor": decimal channels, "#" hexadecimal, or a
// packed hexadecimal word; text in none of them keeps the default.
void ReadFontColor(const JsonNode& font, std::string_view key, ColorRGBA& color) {
    const JsonNode* element = ChildOf(font, key);
    if (element == nullptr) return;
    const std::string& text = element->value;
    // A parser that fails leaves `color` alone, so the next form starts from the same default. The
    // packed form comes last: "FF0000FF" is neither three numbers nor '#' text, and unpacks to
    // opaque red.
    if (ParseColorText(text, color) || ParseHexColorText(text, color)) return;
    std::uint32_t word = 0;
    if (scan_text::ReadHex32(scan_text::UpToZero(text), word)) color = UnpackColor(word);
}

// Every sub-element missing gives its default, not the property's old value.
FontDesc ReadFont(const JsonNode& element) {
    FontDesc font;
    if (const JsonNode* name = ChildOf(element, "Name")) font.Face = name->value;
    if (const JsonNode* size = ChildOf(element, "Size")) ReadIntFromText(size->value, font.Size);
    ReadFontColor(element, "Color", font.Color);
    ReadFontColor(element, "ShadowColor", font.ShadowColor);
    if (const JsonNode* flags = ChildOf(element, "Flags")) {
        std::uint32_t word = 0;
        if (scan_text::ReadHex32(scan_text::UpToZero(flags->value), word)) font.SetFlags(static_cast<int>(word));
    }
    return font;
}

// Each read continues with what the previous one left over. Once nothing remains, the later parts
// keep their defaults: "0.5 0.25" sets U and V and leaves Width and Height at 1. The first part is
// read even from an empty text.
void ReadUV(const std::string& text, UVRect& uv) {
    std::string rest = text;
    float* parts[] = {&uv.U, &uv.V, &uv.Width, &uv.Height};
    for (float* part : parts) {
        if (rest.empty() && part != parts[0]) break;
        rest = ReadFloatFromText(rest, *part);
    }
}

// A bitmap "Color": decimal channels, "#" hexadecimal, or a packed decimal
// word that starts with all bits set (an empty text is opaque white).
void ReadBitmapColor(const std::string& text, ColorRGBA& color) {
    if (ParseColorText(text, color) || ParseHexColorText(text, color)) return;
    unsigned int word = 0xFFFFFFFFu;
    ReadUIntFromText(text, word);
    color = UnpackColor(word);
}

DesignerBitmap ReadBitmap(const JsonNode& element) {
    DesignerBitmap bitmap;
    if (const JsonNode* uv = ChildOf(element, "UV")) ReadUV(uv->value, bitmap.UV);
    if (const JsonNode* stretch = ChildOf(element, "Stretch")) ReadBoolFromText(stretch->value, bitmap.Stretch);
    if (const JsonNode* bright = ChildOf(element, "Brightness")) ReadBoolFromText(bright->value, bitmap.Brightness);
    // Transparency runs opposite to alpha: 0 is opaque, 255 invisible, and 51 gives an alpha of
    // 0.8.
    if (const JsonNode* transparency = ChildOf(element, "Transparency")) {
        int level = 0;
        ReadIntFromText(transparency->value, level);
        bitmap.Color.A = 1.0f - static_cast<float>(level) / 255.0f;
    }
    // Must stay after Transparency: a "Color" element sets all four channels whatever its text, so
    // its alpha replaces the one computed above.
    if (const JsonNode* color = ChildOf(element, "Color")) ReadBitmapColor(color->value, bitmap.Color);
    if (const JsonNode* file = ChildOf(element, "Bitmap")) {
        TextureCache* cache = TextureCache::GetCurrent();
        // Without a current cache or a file name the image stays null, which means no image.
        if (cache != nullptr && !file->value.empty()) bitmap.Image = cache->Get(file->value);
    }
    if (const JsonNode* flip = ChildOf(element, "Flip")) ReadIntFromText(flip->value, bitmap.Flip);
    if (const JsonNode* rotation = ChildOf(element, "Rotation")) ReadFloatFromText(rotation->value, bitmap.Rotation);
    return bitmap;
}

void ReadPropertyValue(const JsonNode& element, DesignerProperty& property) {
    switch (property.Type) {
        case kPropertyBitmap:
            property.Bitmap = ReadBitmap(element);
            property.UpdateText();  // also switches an image with alpha to alpha blending
            break;
        case kPropertyFont:
            property.Font = ReadFont(element);
            property.UpdateText();
            break;
        default:
            property.Text = element.value;
            // The property still holds the control's own value here, so text that carries no value
            // keeps that setting.
            property.ParseText();
            break;
    }
}

}  // namespace

DesignerObject::DesignerObject(UIProject* project, int kind, std::string name)
    : DesignerObject(project, CreateControl(kind), kind, std::move(name)) {}

// Desktop is taken from the parameter because members are initialised in declaration order and
// Project comes last. Collecting waits for the body, as it needs Name and Kind.
DesignerObject::DesignerObject(UIProject* project, ControlBase* control, int kind, std::string name)
    : Desktop(project != nullptr ? project->GetDesktop() : nullptr),
      Control(control),
      Name(std::move(name)),
      Kind(kind),
      Project(project) {
    if (Control != nullptr) CollectProperties();
}

bool DesignerObject::OwnsControl() const {
    if (Control == nullptr) return false;
    // Without a desktop manager there are no shared panels to compare with, so the control counts
    // as owned.
    if (Desktop == nullptr) return true;
    return Control != Desktop->GetDesktopPanel() && Control != Desktop->GetCursorPanel();
}

DesignerObject::~DesignerObject() {
    // The ownership test asks the desktop manager for its panels, so the manager must still exist
    // when an object with a control is destroyed.
    if (OwnsControl()) delete Control;
}

int DesignerObject::FindProperty(std::string_view name) const {
    for (std::size_t i = 0; i < Properties.size(); ++i) {
        if (Properties[i].Name == name) return static_cast<int>(i);
    }
    return -1;
}

void DesignerObject::CollectProperties() {
    // SaveProperties appends, so without this a second call would list every property twice.
    Properties.clear();
    const char* kindName = IsControlKind(Kind) ? DesignerKindNames[Kind] : "";
    Properties.push_back(DesignerProperty::MakeFromText("ClassType", kPropertyString, kindName));
    Properties.push_back(DesignerProperty::MakeFromText("Name", kPropertyString, Name));
    if (Control != nullptr) Control->SaveProperties(Properties, "");
}

void DesignerObject::ApplyProperties() {
    if (Control != nullptr) Control->LoadProperties(*this, "");
}

void DesignerObject::ReadXml(const JsonNode& element) {
    if (const JsonNode* name = ChildOf(element, "Name")) Name = name->value;
    if (const JsonNode* type = ChildOf(element, "Type")) {
        // Starts outside the valid range, so a number that was not read fails the check below and
        // Kind stays as it was.
        int kind = -1;
        ReadIntFromText(type->value, kind);
        // Only a real kind: the name table and the factory know no other.
        if (IsControlKind(kind)) Kind = kind;
    }
    if (const JsonNode* values = ChildOf(element, "Property")) {
        for (const JsonNode& value : values->children) {
            if (value.key == "Name" || value.key == "ClassType") continue;
            // Names the control did not list are skipped, and a name given twice in the layout
            // ends with its last value.
            const int index = FindProperty(value.key);
            if (index >= 0) ReadPropertyValue(value, Properties[static_cast<std::size_t>(index)]);
        }
    }
    // Runs once after all values are in, so the control sees the complete list, and runs even when
    // the layout has no "Property" element.
    ApplyProperties();
}
