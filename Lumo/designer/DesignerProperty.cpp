/*
 * Keeps a property's typed value and its text in step. The Make functions store a value and derive
 * the text; MakeFromText and ParseText go the other way and then rewrite the text from the value,
 * so differently written inputs end in one form. Fonts and bitmaps have no text form: their values
 * are set directly and their Text is left empty. The type chosen at construction decides which
 * field both directions use.
 */
#include "designer/DesignerProperty.h"

#include "designer/ColorText.h"
#include "designer/ScanText.h"
#include "image/Image.h"

#include <cstdio>
#include <utility>

namespace {

std::string FloatText(float value) {
    // The half-unit is added in single precision before printing, so 0.1f
    // shows as 0.100001.
    const double shown = static_cast<double>(value + 0.0000005f);
    // The first call only measures, since "%f" can print a large float with dozens of digits. The
    // second writes its terminator onto the string's own, hence size + 1.
    const int length = std::snprintf(nullptr, 0, "%f", shown);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) std::snprintf(text.data(), text.size() + 1, "%f", shown);
    return text;
}

// A channel as the integer colour text shows: times 255 in single precision,
// truncated.
int ChannelText(float channel) { return TruncateToInt(static_cast<float>(channel * 255.0f)); }

// Truncation means 0.5 shows as 127, from 127.5. Four integers of at most 11 characters with three
// spaces fit the buffer.
std::string ColorText(const ColorRGBA& color) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d", ChannelText(color.R), ChannelText(color.G),
                  ChannelText(color.B), ChannelText(color.A));
    return buffer;
}

// The first word of the text; false for a blank text, whose value stays.
bool NameWord(std::string_view text, std::string_view& word) {
    word = scan_text::FirstWord(scan_text::UpToZero(text));
    return !word.empty();
}

void ParseEnum(std::string_view text, PropertyEnum& value) {
    std::string_view word;
    if (!NameWord(text, word)) return;
    // Cleared before the length check, so an overlong word also means no choice. The comparison is
    // exact: with the names "Left" and "Right", "Right" gives 1 and "right" gives -1. A blank text
    // has already returned and keeps the old choice.
    value.Index = -1;
    if (word.size() > DesignerProperty::kMaxWordLength) return;
    const auto& names = value.Names.items;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == word) {
            value.Index = static_cast<int>(i);
            return;
        }
    }
}

void ParseColor(std::string_view text, ColorRGBA& color) {
    // The text forms are tried in turn on the same variable; text that fits none of them leaves
    // the colour as it was.
    if (ParseColorText(text, color) || ParseHexColorText(text, color)) return;
    std::uint32_t word = 0;
    if (scan_text::ReadHex32(scan_text::UpToZero(text), word)) color = UnpackColor(word);
}

}  // namespace

DesignerProperty::DesignerProperty(std::string name, int type) : Name(std::move(name)), Type(type) {}

// Type has no default value in the class, so it is set here; the remaining members start from
// their defaults and MoveFrom fills them.
DesignerProperty::DesignerProperty(DesignerProperty&& other) noexcept : Type(other.Type) { MoveFrom(other); }

DesignerProperty& DesignerProperty::operator=(DesignerProperty&& other) noexcept {
    // Self-assignment has to be skipped, because MoveFrom ends by clearing the source's strings
    // and lists.
    if (this != &other) MoveFrom(other);
    return *this;
}

void DesignerProperty::MoveFrom(DesignerProperty& other) {
    Name = std::move(other.Name);
    Text = std::move(other.Text);
    Type = other.Type;
    FloatValue = other.FloatValue;
    IntValue = other.IntValue;
    BoolValue = other.BoolValue;
    ColorValue = other.ColorValue;
    StringValue = std::move(other.StringValue);
    Lines = std::move(other.Lines);
    Enum.Index = other.Enum.Index;
    Enum.Names = std::move(other.Enum.Names);
    Font = std::move(other.Font);
    // Copied rather than moved: `other` keeps its image pointer too, which does no harm because
    // neither property owns the image.
    Bitmap = other.Bitmap;
    // A moved-from standard string is valid but its content is unspecified, so it is cleared
    // explicitly to guarantee that it is empty.
    other.Name.clear();
    other.Text.clear();
    other.StringValue.clear();
    other.Lines.items.clear();
    other.Enum.Names.items.clear();
    other.Font.Face.clear();
}

namespace {

// A property of the type with its value stored by `store`, Text written.
template <typename Store>
DesignerProperty Made(std::string name, int type, Store store) {
    // `store` must fill the field that belongs to `type`, because UpdateText reads that one. It
    // runs before this function returns, so the callers' lambdas may capture their arguments by
    // reference.
    DesignerProperty property(std::move(name), type);
    store(property);
    property.UpdateText();
    return property;
}

}  // namespace

DesignerProperty DesignerProperty::MakeInt(std::string name, int value) {
    return Made(std::move(name), kPropertyInt, [value](DesignerProperty& p) { p.IntValue = value; });
}

DesignerProperty DesignerProperty::MakeFloat(std::string name, float value) {
    return Made(std::move(name), kPropertyFloat, [value](DesignerProperty& p) { p.FloatValue = value; });
}

DesignerProperty DesignerProperty::MakeBool(std::string name, bool value) {
    return Made(std::move(name), kPropertyBool, [value](DesignerProperty& p) { p.BoolValue = value; });
}

DesignerProperty DesignerProperty::MakeString(std::string name, std::string value) {
    return Made(std::move(name), kPropertyString, [&value](DesignerProperty& p) { p.StringValue = std::move(value); });
}

DesignerProperty DesignerProperty::MakeStringList(std::string name, const StringList& lines) {
    return Made(std::move(name), kPropertyStringList, [&lines](DesignerProperty& p) { p.Lines = lines; });
}

DesignerProperty DesignerProperty::MakeEnum(std::string name, const PropertyEnum& value) {
    return Made(std::move(name), kPropertyEnum, [&value](DesignerProperty& p) { p.Enum = value; });
}

DesignerProperty DesignerProperty::MakeColor(std::string name, const ColorRGBA& value) {
    return Made(std::move(name), kPropertyColor, [&value](DesignerProperty& p) { p.ColorValue = value; });
}

DesignerProperty DesignerProperty::MakeFont(std::string name, const FontDesc& font) {
    return Made(std::move(name), kPropertyFont, [&font](DesignerProperty& p) { p.Font.CopyFrom(font); });
}

DesignerProperty DesignerProperty::MakeBitmap(std::string name, const DesignerBitmap& bitmap) {
    return Made(std::move(name), kPropertyBitmap, [&bitmap](DesignerProperty& p) { p.Bitmap = bitmap; });
}

// Text without a value ends as the type's default: a blank text for an integer property leaves 0,
// and Text becomes "0".
DesignerProperty DesignerProperty::MakeFromText(std::string name, int type, std::string text) {
    DesignerProperty property(std::move(name), type);
    property.Text = std::move(text);
    property.ParseText();
    return property;
}

void DesignerProperty::ParseText() {
    switch (Type) {
        case kPropertyInt: {
            std::size_t pos = 0;
            scan_text::ReadInt(scan_text::UpToZero(Text), pos, IntValue);
            break;
        }
        case kPropertyFloat:
            scan_text::ReadFiniteFloat(scan_text::UpToZero(Text), FloatValue);
            break;
        case kPropertyBool: {
            std::string_view word;
            // Only the exact word "true" is true. Any other word, such as "True" or "1", gives
            // false, while a blank text keeps the old value.
            if (NameWord(Text, word)) BoolValue = word == "true";
            break;
        }
        case kPropertyString:
        case kPropertySound:
            StringValue = Text;
            break;
        case kPropertyStringList:
            SplitLines(Lines, Text, false);
            break;
        case kPropertyEnum:
            ParseEnum(Text, Enum);
            break;
        case kPropertyColor:
            ParseColor(Text, ColorValue);
            break;
        // The value is left alone, but the UpdateText call below still clears whatever Text held.
        default:  // fonts and bitmaps come from layout sub-elements, not text
            break;
    }
    // Replaces the input with the standard form, so rejected text disappears and the kept value
    // shows instead.
    UpdateText();
}

void DesignerProperty::UpdateText() {
    switch (Type) {
        case kPropertyInt:
            Text = std::to_string(IntValue);
            break;
        case kPropertyFloat:
            Text = FloatText(FloatValue);
            break;
        case kPropertyBool:
            Text = BoolValue ? "true" : "false";
            break;
        case kPropertyString:
        case kPropertySound:
            Text = StringValue;
            break;
        case kPropertyStringList:
            JoinLines(Lines, Text, false);
            break;
        case kPropertyEnum: {
            const auto& names = Enum.Names.items;
            // Index may be -1 or lie past the names, for example 3 with three names; both give an
            // empty text.
            const bool chosen = Enum.Index >= 0 && static_cast<std::size_t>(Enum.Index) < names.size();
            Text = chosen ? names[static_cast<std::size_t>(Enum.Index)] : std::string();
            break;
        }
        case kPropertyColor:
            Text = ColorText(ColorValue);
            break;
        case kPropertyBitmap:
            Text.clear();
            // This changes the image itself, which the texture cache shares, so other bitmaps that
            // use the same file are affected too.
            if (Bitmap.Image != nullptr && Bitmap.Image->HasAlpha()) Bitmap.Image->SetBlendMode(1);
            break;
        default:  // fonts keep no text form
            Text.clear();
            break;
    }
}
